// The first worksheet of an Office Open XML workbook (.xlsx). The sheet is streamed twice: once for
// the last used row, once for the cells, so a large sheet needs little memory; the shared strings
// are kept in one pool.
#include "formats/GsfFiles.h"
#include "formats/NumberFormat.h"
#include "formats/Texts.h"
#include "formats/Workbook.h"
#include "formats/XmlScanner.h"

#include "base/DbError.h"

#include <QDateTime>
#include <QXmlStreamReader>

#include <cmath>
#include <unordered_map>
#include <vector>

namespace formats {

namespace {

constexpr qint64 kMaxSharedChars = qint64(256) << 20;
// The sheet and its shared strings are inflated whole up to this size (one inflate for both passes
// over the sheet); a larger part is streamed.
constexpr qint64 kMaxWholePart = qint64(256) << 20;
constexpr int kMaxRow = 1048576;
constexpr int kMaxCol = 16384;

[[noreturn]] void damaged(const QString& what) {
    throw DbError(texts::kDamagedWorkbook.arg(what));
}

void checkXml(const QXmlStreamReader& x, const QString& part) {
    if (x.hasError() && x.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        damaged(QStringLiteral("%1 第 %2 行：%3").arg(part, QString::number(x.lineNumber()), x.errorString()));
    if (x.hasError())
        damaged(QStringLiteral("%1 不完整").arg(part));
}

// "AB12" → column 28, row 12 (1-based); false when it is no cell reference.
bool parseRef(QByteArrayView ref, int& col, int& row) {
    qsizetype i = 0;
    int c = 0, r = 0;
    while (i < ref.size()) {
        char ch = ref[i];
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
        if (ch < 'A' || ch > 'Z')
            break;
        c = c * 26 + (ch - 'A' + 1);
        if (c > kMaxCol)
            return false;
        ++i;
    }
    const qsizetype letters = i;
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') {
        r = r * 10 + (ref[i] - '0');
        if (r > kMaxRow)
            return false;
        ++i;
    }
    if (i != ref.size() || letters == 0 || r == 0 || i == letters)
        return false;
    col = c;
    row = r;
    return true;
}

QString resolveTarget(const QString& base, const QString& target) {
    // A target is relative to the folder of the part whose relationships name it, or absolute.
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    QStringList parts = base.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& p : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (p == QLatin1String(".."))
            parts.removeLast();
        else if (p != QLatin1String("."))
            parts << p;
        if (parts.size() > 64)
            break;
    }
    return parts.join(QLatin1Char('/'));
}

QString folderOf(const QString& part) {
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash);
}

QString relsOf(const QString& part) {
    const QString folder = folderOf(part);
    const QString name = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/") + name +
           QStringLiteral(".rels");
}

// Relationship id → target part, and the first target of a type ending in typeSuffix.
struct Relationships {
    std::unordered_map<QString, QString> byId;
    QString firstOfType;
};

Relationships readRels(const ZipFile& zip, const QString& part, const QString& typeSuffix) {
    Relationships out;
    const QString relsPart = relsOf(part);
    auto dev = zip.open(relsPart);
    if (!dev)
        return out;
    QXmlStreamReader x(dev.get());
    while (!x.atEnd() && !x.hasError()) {
        x.readNext();
        if (x.isStartElement() && x.name() == QLatin1String("Relationship")) {
            const auto a = x.attributes();
            if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
                continue;
            const QString target = resolveTarget(folderOf(part), a.value(QLatin1String("Target")).toString());
            out.byId[a.value(QLatin1String("Id")).toString()] = target;
            if (out.firstOfType.isEmpty() && a.value(QLatin1String("Type")).endsWith(typeSuffix))
                out.firstOfType = target;
        }
    }
    checkXml(x, relsPart);
    return out;
}

// The text of an <si> or <is> element (the scanner stands on its start) as raw UTF-8: its <t>
// elements, runs included, phonetic runs left out. Ends on the element's end.
void richText(XmlScanner& x, QByteArray& out, int depth = 0) {
    for (;;) {
        const XmlScanner::Kind k = x.next();
        if (k == XmlScanner::End || k == XmlScanner::Eof)
            return;
        if (k != XmlScanner::Start)
            continue;
        if (x.is("t"))
            x.appendElementText(out);
        else if (x.is("r") && depth < 4)
            richText(x, out, depth + 1);
        else
            x.skipElement();
    }
}

// A cell's t attribute; any other value reads as a number, as before.
enum class CellType { Number, InlineStr, Shared, Str, Bool, Error, Date };

CellType cellType(QByteArrayView t) {
    if (t == "s")
        return CellType::Shared;
    if (t == "str")
        return CellType::Str;
    if (t == "inlineStr")
        return CellType::InlineStr;
    if (t == "b")
        return CellType::Bool;
    if (t == "e")
        return CellType::Error;
    if (t == "d")
        return CellType::Date;
    return CellType::Number;
}

// The first n bytes at most, for a message.
QByteArrayView head(QByteArrayView v, qsizetype n) {
    return v.first(std::min(n, v.size()));
}

class XlsxReader final : public SheetReader {
public:
    XlsxReader(const QByteArray& bytes, int columnLimit) : m_zip(bytes), m_columnLimit(columnLimit) {
        QString workbook = readRels(m_zip, QString(), QStringLiteral("/officeDocument")).firstOfType;
        if (workbook.isEmpty())
            workbook = QStringLiteral("xl/workbook.xml");
        const QString sheetId = readWorkbook(workbook);
        const Relationships rels = readRels(m_zip, workbook, QStringLiteral("/worksheet"));
        const auto it = rels.byId.find(sheetId);
        if (it == rels.byId.end())
            throw DbError(texts::kNoWorksheet);
        m_sheetPart = it->second;
        QString sharedPart, stylesPart;
        for (const auto& [id, target] : rels.byId) {
            (void)id;
            const QString lower = target.toLower();
            if (lower.endsWith(QLatin1String("sharedstrings.xml")))
                sharedPart = target;
            else if (lower.endsWith(QLatin1String("styles.xml")))
                stylesPart = target;
        }
        if (sharedPart.isEmpty())
            sharedPart = resolveTarget(folderOf(workbook), QStringLiteral("sharedStrings.xml"));
        if (stylesPart.isEmpty())
            stylesPart = resolveTarget(folderOf(workbook), QStringLiteral("styles.xml"));
        readSharedStrings(sharedPart);
        readStyles(stylesPart);
        m_sheetWhole = m_zip.readWhole(m_sheetPart, m_sheetBytes, kMaxWholePart);
        scanLastRow();
        if (m_sheetWhole) {
            m_x = std::make_unique<XmlScanner>(m_sheetBytes, m_sheetPart);
        } else {
            m_sheet = m_zip.open(m_sheetPart);
            if (!m_sheet)
                throw DbError(texts::kNoWorksheet);
            m_x = std::make_unique<XmlScanner>(m_sheet.get(), m_sheetPart);
        }
    }

    int lastRow() const override { return m_lastRow; }

    bool nextRow(int& row, QStringList& cells) override {
        cells.clear();
        QByteArrayView r;
        for (;;) {
            const XmlScanner::Kind k = m_x->next();
            if (k == XmlScanner::Eof)
                return false;
            if (k != XmlScanner::Start || !m_x->is("row"))
                continue;
            int n = m_prevRow + 1;
            if (m_x->attribute("r", m_attrScratch, r)) {
                bool ok = false;
                n = r.trimmed().toInt(&ok);
                if (!ok || n < 1 || n > kMaxRow)
                    damaged(QStringLiteral("%1 中的行号“%2”无效").arg(m_sheetPart, QString::fromUtf8(head(r, 20))));
            }
            if (n <= m_prevRow)
                damaged(QStringLiteral("%1 中第 %2 行不在升序位置").arg(m_sheetPart, QString::number(n)));
            m_prevRow = n;
            if (readRowCells(n, cells)) {
                row = n;
                return true;
            }
        }
    }

private:
    // The relationship id of the first sheet; also the date system.
    QString readWorkbook(const QString& part) {
        auto dev = m_zip.open(part);
        if (!dev)
            throw DbError(texts::kNotWorkbook);
        QXmlStreamReader x(dev.get());
        QString first;
        while (!x.atEnd() && !x.hasError()) {
            x.readNext();
            if (!x.isStartElement())
                continue;
            if (x.name() == QLatin1String("workbookPr")) {
                const auto v = x.attributes().value(QLatin1String("date1904"));
                m_date1904 = v == QLatin1String("1") || v == QLatin1String("true");
            } else if (x.name() == QLatin1String("sheet") && first.isEmpty()) {
                for (const auto& a : x.attributes())
                    if (a.name() == QLatin1String("id"))
                        first = a.value().toString();
            } else if (x.name() == QLatin1String("fileSharing") || x.name() == QLatin1String("workbookProtection")) {
                // protection against changes only; the cells stay readable
            }
        }
        checkXml(x, part);
        if (first.isEmpty())
            throw DbError(texts::kNoWorksheet);
        return first;
    }

    void readSharedStrings(const QString& part) {
        QByteArray whole;
        std::unique_ptr<QIODevice> dev;
        if (!m_zip.readWhole(part, whole, kMaxWholePart)) {
            dev = m_zip.open(part);
            if (!dev)
                return;
        }
        XmlScanner x = dev ? XmlScanner(dev.get(), part) : XmlScanner(whole, part);
        QByteArray utf8;
        qint64 chars = 0;
        for (;;) {
            const XmlScanner::Kind k = x.next();
            if (k == XmlScanner::Eof)
                break;
            if (k == XmlScanner::Start && x.is("si")) {
                utf8.clear();
                richText(x, utf8);
                // Each string once; the cells that show it share it.
                QString t = QString::fromUtf8(utf8);
                if (t.isNull())
                    t = QString(QLatin1String(""));
                chars += t.size();
                if (chars > kMaxSharedChars)
                    throw DbError(texts::kStreamTooLarge);
                m_shared.push_back(std::move(t));
            }
        }
    }

    void readStyles(const QString& part) {
        auto dev = m_zip.open(part);
        if (!dev)
            return;
        QXmlStreamReader x(dev.get());
        bool inCellXfs = false;
        while (!x.atEnd() && !x.hasError()) {
            x.readNext();
            if (x.isStartElement()) {
                if (x.name() == QLatin1String("numFmt")) {
                    bool ok = false;
                    const int id = x.attributes().value(QLatin1String("numFmtId")).toInt(&ok);
                    if (ok)
                        m_formatCodes[id] = x.attributes().value(QLatin1String("formatCode")).toString();
                } else if (x.name() == QLatin1String("cellXfs")) {
                    inCellXfs = true;
                } else if (inCellXfs && x.name() == QLatin1String("xf")) {
                    m_xfFormat.push_back(x.attributes().value(QLatin1String("numFmtId")).toInt());
                    if (m_xfFormat.size() > 1000000)
                        damaged(QStringLiteral("%1 中的单元格格式过多").arg(part));
                }
            } else if (x.isEndElement() && x.name() == QLatin1String("cellXfs")) {
                inCellXfs = false;
            }
        }
        checkXml(x, part);
    }

    void scanLastRow() {
        std::unique_ptr<QIODevice> dev;
        if (!m_sheetWhole) {
            dev = m_zip.open(m_sheetPart);
            if (!dev)
                throw DbError(texts::kNoWorksheet);
        }
        XmlScanner x = dev ? XmlScanner(dev.get(), m_sheetPart) : XmlScanner(m_sheetBytes, m_sheetPart);
        int row = 0;
        QByteArray scratch;
        QByteArrayView v;
        for (;;) {
            const XmlScanner::Kind k = x.next();
            if (k == XmlScanner::Eof)
                break;
            if (k != XmlScanner::Start)
                continue;
            if (x.is("row")) {
                bool ok = false;
                const int r = x.attribute("r", scratch, v) ? v.trimmed().toInt(&ok) : 0;
                row = ok ? r : row + 1;
            } else if (x.is("c")) {
                int c = 0, r = row;
                if (x.attribute("r", scratch, v) && !parseRef(v, c, r))
                    damaged(
                        QStringLiteral("%1 中的单元格引用“%2”无效").arg(m_sheetPart, QString::fromUtf8(head(v, 20))));
                m_lastRow = std::max(m_lastRow, r);
                x.skipElement();
            }
        }
    }

    const NumberFormat& formatOf(int xf) {
        // Neighbouring cells mostly share a style.
        if (xf == m_lastXf && m_lastFormat)
            return *m_lastFormat;
        m_lastXf = xf;
        m_lastFormat = &formatOfId(xf);
        return *m_lastFormat;
    }

    const NumberFormat& formatOfId(int xf) {
        const int id = xf >= 0 && xf < static_cast<int>(m_xfFormat.size()) ? m_xfFormat[static_cast<size_t>(xf)] : 0;
        auto it = m_formats.find(id);
        if (it != m_formats.end())
            return it->second;
        QString code = NumberFormat::builtin(id);
        const auto stored = m_formatCodes.find(id);
        if (stored != m_formatCodes.end() && (code.isEmpty() || NumberFormat::storedCodeWins(id)))
            code = stored->second;
        if (code.isEmpty())
            code = QStringLiteral("General");
        return m_formats.emplace(id, NumberFormat(code)).first->second;
    }

    QString shared(QByteArrayView index) {
        bool ok = false;
        const qint64 i = index.trimmed().toLongLong(&ok);
        if (!ok || i < 0 || i >= static_cast<qint64>(m_shared.size()))
            damaged(QStringLiteral("单元格引用了不存在的共享字符串 %1").arg(QString::fromUtf8(head(index, 20))));
        return m_shared[static_cast<size_t>(i)];
    }

    // Reads the <c> elements of the current <row>; true when it held any.
    bool readRowCells(int row, QStringList& cells) {
        bool any = false;
        m_numbers.clear();
        int prevCol = 0;
        const int rowDepth = m_x->depth();
        QByteArrayView attr, value;
        for (;;) {
            const XmlScanner::Kind k = m_x->next();
            if (k == XmlScanner::Eof || (k == XmlScanner::End && m_x->depth() < rowDepth))
                break;
            if (k != XmlScanner::Start)
                continue;
            if (!m_x->is("c")) {
                m_x->skipElement();
                continue;
            }
            int col = prevCol + 1, r = row;
            if (m_x->attribute("r", m_attrScratch, attr) && (!parseRef(attr, col, r) || r != row))
                damaged(
                    QStringLiteral("%1 中的单元格引用“%2”无效").arg(m_sheetPart, QString::fromUtf8(head(attr, 20))));
            prevCol = col;
            any = true;
            // The attributes' views last only until the next token: the type is kept as a kind.
            const CellType type = m_x->attribute("t", m_attrScratch, attr) ? cellType(attr) : CellType::Number;
            int style = 0;
            if (m_x->attribute("s", m_attrScratch, attr))
                style = attr.trimmed().toInt();
            value = QByteArrayView();
            m_inlineText.resize(0);
            bool hasValue = false, hasInline = false;
            const int cellDepth = m_x->depth();
            for (;;) {
                const XmlScanner::Kind ck = m_x->next();
                if (ck == XmlScanner::Eof || (ck == XmlScanner::End && m_x->depth() < cellDepth))
                    break;
                if (ck != XmlScanner::Start)
                    continue;
                if (m_x->is("v")) {
                    value = m_x->elementText(m_valueScratch);
                    hasValue = true;
                } else if (m_x->is("is")) {
                    richText(*m_x, m_inlineText);
                    hasInline = true;
                } else {
                    m_x->skipElement();
                }
            }
            if (m_columnLimit > 0 && col > m_columnLimit)
                continue;
            QString shown;
            if (type == CellType::InlineStr) {
                shown = formatOf(style).text(QString::fromUtf8(hasInline ? QByteArrayView(m_inlineText) : value));
            } else if (!hasValue || (type != CellType::Shared && type != CellType::Str && value.trimmed().isEmpty())) {
                // An empty <v/> (some writers give one for a blank) or a formula never calculated.
                shown.clear();
            } else if (type == CellType::Shared) {
                shown = formatOf(style).text(shared(value));
            } else if (type == CellType::Str) {
                shown = formatOf(style).text(QString::fromUtf8(value));
            } else if (type == CellType::Bool) {
                const QByteArrayView t = value.trimmed();
                shown = t == "1" || t == "true" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            } else if (type == CellType::Error) {
                shown = QString::fromUtf8(value);
            } else if (type == CellType::Date) {
                shown = formatOf(style).number(dateSerial(QString::fromUtf8(value)), m_date1904);
            } else {
                bool ok = false;
                const double v = value.trimmed().toDouble(&ok);
                if (!ok)
                    damaged(QStringLiteral("%1 中的数值“%2”无效").arg(m_sheetPart, QString::fromUtf8(head(value, 40))));
                shown = formatOf(style).number(v, m_date1904);
                setNumber(col, v);
            }
            while (cells.size() < col)
                cells.append(QString());
            cells[col - 1] = std::move(shown);
        }
        return any;
    }

    double dateSerial(const QString& iso) const {
        QDateTime t = QDateTime::fromString(iso.trimmed(), Qt::ISODateWithMs);
        if (!t.isValid())
            t = QDateTime(QDate::fromString(iso.trimmed(), Qt::ISODate), QTime(0, 0));
        if (!t.isValid())
            damaged(QStringLiteral("%1 中的日期“%2”无效").arg(m_sheetPart, iso.left(40)));
        t.setTimeSpec(Qt::UTC);
        const QDateTime base(m_date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
        double serial = static_cast<double>(base.msecsTo(t)) / 86400000.0;
        if (!m_date1904 && serial < 61)
            serial -= 1; // before Excel's 29 February 1900
        return serial;
    }

    ZipFile m_zip;
    int m_columnLimit;
    bool m_date1904 = false;
    QString m_sheetPart;
    std::vector<QString> m_shared;
    QByteArray m_sheetBytes;
    bool m_sheetWhole = false;
    std::vector<int> m_xfFormat;
    std::unordered_map<int, QString> m_formatCodes;
    std::unordered_map<int, NumberFormat> m_formats;
    int m_lastXf = -1;
    const NumberFormat* m_lastFormat = nullptr;
    int m_lastRow = 0;
    std::unique_ptr<QIODevice> m_sheet;
    std::unique_ptr<XmlScanner> m_x;
    int m_prevRow = 0;
    // Reused from cell to cell.
    QByteArray m_attrScratch, m_valueScratch, m_inlineText;
};

} // namespace

std::unique_ptr<SheetReader> openXlsx(const QByteArray& bytes, int columnLimit) {
    return std::make_unique<XlsxReader>(bytes, columnLimit);
}

} // namespace formats
