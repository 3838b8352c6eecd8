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

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace formats {

namespace {

constexpr qint64 kMaxSharedChars = qint64(64) << 20;
// The sheet and its shared strings are inflated whole up to this size (one inflate for both passes
// over the sheet); a larger part is streamed (a sheet of a million rows is some 300 MB of XML).
constexpr qint64 kMaxWholePart = qint64(32) << 20;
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

// The namespaces of the two forms of the format (transitional as Excel writes it, and strict).
const QLatin1String kMainNs[] = {QLatin1String("http://schemas.openxmlformats.org/spreadsheetml/2006/main"),
                                 QLatin1String("http://purl.oclc.org/ooxml/spreadsheetml/main")};
const QLatin1String kRelNs[] = {QLatin1String("http://schemas.openxmlformats.org/officeDocument/2006/relationships"),
                                QLatin1String("http://purl.oclc.org/ooxml/officeDocument/relationships")};

bool isMainNs(QStringView ns) {
    return ns == kMainNs[0] || ns == kMainNs[1];
}

// A relationship's type is one of the package's ("officeDocument", "worksheet", "styles", ...).
bool hasType(QStringView type, QLatin1String name) {
    for (const QLatin1String& ns : kRelNs)
        if (type.size() == ns.size() + 1 + name.size() && type.startsWith(ns) && type[ns.size()] == QLatin1Char('/') &&
            type.endsWith(name))
            return true;
    return false;
}

// No part of a workbook nests deeper than a few dozen elements; the deeper part is damaged (a
// reader keeping every open element would grow without bound).
constexpr int kMaxDepth = 256;
// Relationships of one part and sheets of one workbook: far more than any workbook holds.
constexpr int kMaxRelationships = 100000;
// Excel's own limits: 64,000 cell formats, some 250 number formats of a workbook's own.
constexpr int kMaxCellFormats = 65536;
constexpr int kMaxNumberFormats = 65536;
// A shared-string table up to this size is kept whole (at most 3.4 million strings of five bytes);
// of a larger one only the strings the sheet uses: at most this many, of at most kMaxSharedChars.
constexpr qint64 kWholeSharedTable = qint64(16) << 20;
constexpr qint64 kMaxSharedStrings = 8 << 20;
// A row holds at most this much text (16,384 cells of Excel's 32,767 characters is more than any
// import reads; a row beyond it is a memory bomb).
constexpr qint64 kMaxRowChars = qint64(64) << 20;

// Reads the next token of a QXmlStreamReader part, counting the depth.
bool nextToken(QXmlStreamReader& x, int& depth, const QString& part) {
    if (x.atEnd() || x.hasError())
        return false;
    x.readNext();
    if (x.isStartElement() && ++depth > kMaxDepth)
        damaged(QStringLiteral("%1 中的元素嵌套过深").arg(part));
    if (x.isEndElement())
        --depth;
    return true;
}

QString resolveTarget(const QString& base, const QString& target) {
    // A target is relative to the folder of the part whose relationships name it, or absolute.
    // One that climbs above the package's root names no part: the package is damaged.
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    QStringList parts = base.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& p : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (p == QLatin1String("..")) {
            if (parts.isEmpty())
                damaged(QStringLiteral("关系目标“%1”超出了文件的根目录").arg(target.left(80)));
            parts.removeLast();
        } else if (p != QLatin1String(".")) {
            parts << p;
        }
        if (parts.size() > 64)
            damaged(QStringLiteral("关系目标“%1”过长").arg(target.left(80)));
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

struct Relationship {
    QString target;
    QString type;
};

// The internal relationships of a part, by id.
std::unordered_map<QString, Relationship> readRels(const ZipFile& zip, const QString& part) {
    std::unordered_map<QString, Relationship> out;
    const QString relsPart = relsOf(part);
    auto dev = zip.open(relsPart);
    if (!dev)
        return out;
    QXmlStreamReader x(dev.get());
    int depth = 0;
    while (nextToken(x, depth, relsPart)) {
        if (x.isStartElement() && x.name() == QLatin1String("Relationship")) {
            const auto a = x.attributes();
            if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
                continue;
            if (out.size() >= kMaxRelationships)
                damaged(QStringLiteral("%1 中的关系过多").arg(relsPart));
            out[a.value(QLatin1String("Id")).toString()] = {
                resolveTarget(folderOf(part), a.value(QLatin1String("Target")).toString()),
                a.value(QLatin1String("Type")).toString()};
        }
    }
    checkXml(x, relsPart);
    return out;
}

// The target of the first relationship of that type (in id order, for a stable choice), or empty.
QString targetOfType(const std::unordered_map<QString, Relationship>& rels, QLatin1String type) {
    QString id, target;
    for (const auto& [rid, r] : rels)
        if (hasType(r.type, type) && (target.isEmpty() || rid < id)) {
            id = rid;
            target = r.target;
        }
    return target;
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

int hexDigit(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Excel's escapes of characters XML cannot hold in a string: _xHHHH_ is the UTF-16 unit HHHH, and
// a text that looks like an escape is written with its underscore escaped (_x005F_x0031_ shows
// _x0031_). Read from left to right, as Excel reads them.
void decodeEscapes(QString& t) {
    if (!t.contains(QLatin1String("_x")))
        return;
    QString out;
    out.reserve(t.size());
    const qsizetype n = t.size();
    for (qsizetype i = 0; i < n;) {
        if (t[i] == QLatin1Char('_') && i + 6 < n && t[i + 1] == QLatin1Char('x') && t[i + 6] == QLatin1Char('_')) {
            int v = 0;
            bool hex = true;
            for (int k = 2; k < 6 && hex; ++k) {
                const int d = hexDigit(t[i + k]);
                hex = d >= 0;
                v = v * 16 + d;
            }
            if (hex) {
                out += QChar(char16_t(v));
                i += 7;
                continue;
            }
        }
        out += t[i++];
    }
    t = std::move(out);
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
        QString workbook = targetOfType(readRels(m_zip, QString()), QLatin1String("officeDocument"));
        if (workbook.isEmpty())
            workbook = QStringLiteral("xl/workbook.xml");
        // Excel's binary workbook is a zip too, its workbook part a .bin of records.
        if (workbook.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive) ||
            (!m_zip.open(workbook) && m_zip.open(QStringLiteral("xl/workbook.bin"))))
            throw DbError(texts::kXlsb);
        const QStringList sheetIds = readWorkbook(workbook);
        const auto rels = readRels(m_zip, workbook);
        // The first sheet that is a worksheet: chart sheets and dialog sheets hold no cells.
        for (const QString& id : sheetIds) {
            const auto it = rels.find(id);
            if (it != rels.end() && hasType(it->second.type, QLatin1String("worksheet"))) {
                m_sheetPart = it->second.target;
                break;
            }
        }
        if (m_sheetPart.isEmpty())
            throw DbError(sheetIds.isEmpty() ? texts::kNoWorksheet : texts::kOnlyChartSheets);
        // The workbook's parts by the relationship types the format gives them; a part's name says
        // nothing (Excel 365 adds xl/richData/richStyles.xml beside xl/styles.xml). A workbook
        // without such a relationship may still keep the part under its usual name.
        QString sharedPart = targetOfType(rels, QLatin1String("sharedStrings"));
        QString stylesPart = targetOfType(rels, QLatin1String("styles"));
        if (sharedPart.isEmpty())
            sharedPart = resolveTarget(folderOf(workbook), QStringLiteral("sharedStrings.xml"));
        if (stylesPart.isEmpty())
            stylesPart = resolveTarget(folderOf(workbook), QStringLiteral("styles.xml"));
        readStyles(stylesPart);
        // A small table is kept whole, as it can hold few strings; of a larger one (a table of a
        // hundred million empty strings inflates from a few hundred kilobytes) only the strings
        // the sheet uses.
        m_sharedSize = m_zip.size(sharedPart);
        m_markShared = m_sharedSize > kWholeSharedTable;
        if (m_markShared) {
            m_sheetWhole = m_zip.readWhole(m_sheetPart, m_sheetBytes, kMaxWholePart);
            scanLastRow();
            readSharedStrings(m_zip, sharedPart);
        } else {
            // A whole table does not depend on the sheet's cells: it is read beside the first pass,
            // from an archive of its own over the same bytes (one archive reads on one thread).
            readBeside(
                [&] {
                    m_sheetWhole = m_zip.readWhole(m_sheetPart, m_sheetBytes, kMaxWholePart);
                    scanLastRow();
                },
                [&, bytes] {
                    const ZipFile own(bytes);
                    readSharedStrings(own, sharedPart);
                });
        }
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
    const std::vector<int>& staleColumns() const override { return m_stale; }

    bool readRow(int& row, QStringList& cells) override {
        cells.clear();
        QByteArrayView r;
        for (;;) {
            const XmlScanner::Kind k = m_x->next();
            if (k == XmlScanner::Eof)
                return false;
            if (k != XmlScanner::Start || !m_x->is("row"))
                continue;
            int n = m_prevRow + 1;
            if (n > kMaxRow)
                damaged(QStringLiteral("%1 超过 %2 行").arg(m_sheetPart, QString::number(kMaxRow)));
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
    // Runs first here and second on a thread of its own, both to their end; what either throws is
    // thrown here, first's before second's, as when they ran one after the other. Without a thread
    // to be had, one after the other.
    template <class First, class Second> static void readBeside(First first, Second second) {
        std::exception_ptr secondFailed;
        std::thread beside;
        try {
            beside = std::thread([&] {
                try {
                    second();
                } catch (...) {
                    secondFailed = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            first();
            second();
            return;
        }
        try {
            first();
        } catch (...) {
            beside.join();
            throw;
        }
        beside.join();
        if (secondFailed)
            std::rethrow_exception(secondFailed);
    }

    // The relationship ids of the sheets in tab order; also the date system. Elements count only
    // in the workbook's namespace: <x15:workbookPr> of an extension is not its workbookPr.
    QStringList readWorkbook(const QString& part) {
        auto dev = m_zip.open(part);
        if (!dev)
            throw DbError(texts::kNotWorkbook);
        QXmlStreamReader x(dev.get());
        QStringList ids;
        int depth = 0;
        while (nextToken(x, depth, part)) {
            if (!x.isStartElement() || !isMainNs(x.namespaceUri()))
                continue;
            if (x.name() == QLatin1String("workbookPr")) {
                const auto v = x.attributes().value(QLatin1String("date1904"));
                m_date1904 = v == QLatin1String("1") || v == QLatin1String("true");
            } else if (x.name() == QLatin1String("calcPr")) {
                const auto v = x.attributes().value(QLatin1String("fullCalcOnLoad"));
                m_fullCalcOnLoad = v == QLatin1String("1") || v == QLatin1String("true");
            } else if (x.name() == QLatin1String("sheet")) {
                if (ids.size() >= kMaxRelationships)
                    damaged(QStringLiteral("%1 中的工作表过多").arg(part));
                for (const auto& a : x.attributes())
                    if (a.name() == QLatin1String("id") &&
                        (a.namespaceUri() == kRelNs[0] || a.namespaceUri() == kRelNs[1]))
                        ids << a.value().toString();
            }
        }
        checkXml(x, part);
        return ids;
    }

    // The shared strings in index order: all of them when the table is small; else only those the
    // sheet's cells refer to (scanLastRow() marked them), reading no further than the last one.
    void readSharedStrings(const ZipFile& zip, const QString& part) {
        if (m_markShared && m_wantedCount == 0)
            return;
        QByteArray whole;
        std::unique_ptr<QIODevice> dev;
        if (!zip.readWhole(part, whole, kMaxWholePart)) {
            dev = zip.open(part);
            if (!dev)
                return; // a cell that refers to a shared string is refused when it is read
        }
        XmlScanner x = dev ? XmlScanner(dev.get(), part) : XmlScanner(whole, part);
        if (m_markShared)
            m_sharedStarts.reserve(static_cast<size_t>(m_wantedCount));
        // Only the pages the text fills count: the reservation is address space.
        m_sharedBytes.reserve(static_cast<size_t>(std::clamp<qint64>(m_sharedSize, 0, 2 * kMaxSharedChars)));
        QByteArray utf8;
        qint64 index = 0, chars = 0;
        while (!m_markShared || static_cast<qint64>(m_sharedStarts.size()) < m_wantedCount) {
            const XmlScanner::Kind k = x.next();
            if (k == XmlScanner::Eof)
                break;
            if (k != XmlScanner::Start || !x.is("si"))
                continue;
            if (m_markShared && !wanted(index++)) {
                x.skipElement();
                continue;
            }
            utf8.clear();
            richText(x, utf8);
            // Each string once; the cells that show it share it.
            QString t = QString::fromUtf8(utf8);
            if (utf8.contains('_'))
                decodeEscapes(t);
            chars += t.size();
            if (chars > kMaxSharedChars)
                damaged(QStringLiteral("%1 中的文字过多").arg(part));
            // Codes and numbers are ASCII: one byte a character; other texts keep their UTF-16.
            bool narrow = true;
            for (const QChar ch : t)
                narrow = narrow && ch.unicode() < 0x80;
            m_sharedStarts.push_back(static_cast<quint32>(m_sharedBytes.size()) | (narrow ? 0 : kWide));
            if (narrow) {
                for (const QChar ch : t)
                    m_sharedBytes.push_back(char(ch.unicode()));
            } else {
                const char* p = reinterpret_cast<const char*>(t.utf16());
                m_sharedBytes.insert(m_sharedBytes.end(), p, p + 2 * t.size());
            }
        }
    }

    bool wanted(qint64 i) const {
        const size_t w = static_cast<size_t>(i >> 6);
        return w < m_wantedBits.size() && (m_wantedBits[w] >> (i & 63) & 1);
    }

    // The string kept for shared index i; false when there is none.
    bool sharedAt(qint64 i, QString& out) const {
        size_t slot = 0;
        if (!m_markShared) {
            if (i < 0 || i >= static_cast<qint64>(m_sharedStarts.size()))
                return false;
            slot = static_cast<size_t>(i);
        } else {
            if (i < 0 || !wanted(i))
                return false;
            const size_t w = static_cast<size_t>(i >> 6);
            const quint64 below = m_wantedBits[w] & ((quint64(1) << (i & 63)) - 1);
            slot = m_wantedRank[w] + static_cast<size_t>(std::popcount(below));
            if (slot >= m_sharedStarts.size())
                return false;
        }
        const size_t from = m_sharedStarts[slot] & ~kWide;
        const size_t to = slot + 1 < m_sharedStarts.size() ? (m_sharedStarts[slot + 1] & ~kWide) : m_sharedBytes.size();
        const char* p = m_sharedBytes.data() + from;
        if (to <= from) {
            out = QString(QLatin1String(""));
        } else if (m_sharedStarts[slot] & kWide) {
            out = QString(qsizetype(to - from) / 2, Qt::Uninitialized);
            std::memcpy(out.data(), p, to - from);
        } else {
            out = QString::fromLatin1(p, qsizetype(to - from));
        }
        return true;
    }

    void readStyles(const QString& part) {
        auto dev = m_zip.open(part);
        if (!dev)
            return;
        QXmlStreamReader x(dev.get());
        bool inCellXfs = false;
        int depth = 0;
        while (nextToken(x, depth, part)) {
            if (x.isStartElement() && isMainNs(x.namespaceUri())) {
                if (x.name() == QLatin1String("numFmt")) {
                    bool ok = false;
                    const int id = x.attributes().value(QLatin1String("numFmtId")).toInt(&ok);
                    if (ok)
                        m_formatCodes[id] = x.attributes().value(QLatin1String("formatCode")).toString();
                    if (m_formatCodes.size() > kMaxNumberFormats)
                        damaged(QStringLiteral("%1 中的数字格式过多").arg(part));
                } else if (x.name() == QLatin1String("cellXfs")) {
                    inCellXfs = true;
                } else if (inCellXfs && x.name() == QLatin1String("xf")) {
                    m_xfFormat.push_back(x.attributes().value(QLatin1String("numFmtId")).toInt());
                    if (m_xfFormat.size() > kMaxCellFormats)
                        damaged(QStringLiteral("%1 中的单元格格式过多").arg(part));
                }
            } else if (x.isEndElement() && x.name() == QLatin1String("cellXfs") && isMainNs(x.namespaceUri())) {
                inCellXfs = false;
            }
        }
        checkXml(x, part);
    }

    // The first pass: the last used row, and which shared strings the cells use (a shared index
    // is bounded by what the string table's size can hold: every <si/> takes five bytes).
    void scanLastRow() {
        std::unique_ptr<QIODevice> dev;
        if (!m_sheetWhole) {
            dev = m_zip.open(m_sheetPart);
            if (!dev)
                throw DbError(texts::kNoWorksheet);
        }
        XmlScanner x = dev ? XmlScanner(dev.get(), m_sheetPart) : XmlScanner(m_sheetBytes, m_sheetPart);
        const qint64 maxShared = std::max<qint64>(m_sharedSize, 0) / 5;
        int row = 0;
        QByteArray scratch, valueScratch;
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
                if (row < 1 || row > kMaxRow)
                    damaged(QStringLiteral("%1 中的行号无效或超过 %2 行").arg(m_sheetPart, QString::number(kMaxRow)));
            } else if (x.is("c")) {
                int c = 0, r = row;
                if (x.attribute("r", scratch, v) && !parseRef(v, c, r))
                    damaged(
                        QStringLiteral("%1 中的单元格引用“%2”无效").arg(m_sheetPart, QString::fromUtf8(head(v, 20))));
                m_lastRow = std::max(m_lastRow, r);
                if (!m_markShared || !x.attribute("t", scratch, v) || v != "s") {
                    x.skipElement();
                    continue;
                }
                // A shared-string cell: its index is marked as wanted.
                const int cellDepth = x.depth();
                for (;;) {
                    const XmlScanner::Kind ck = x.next();
                    if (ck == XmlScanner::Eof || (ck == XmlScanner::End && x.depth() < cellDepth))
                        break;
                    if (ck != XmlScanner::Start)
                        continue;
                    if (!x.is("v")) {
                        x.skipElement();
                        continue;
                    }
                    // Digits by hand: this runs for every shared-string cell of the sheet.
                    const QByteArrayView t = x.elementText(valueScratch).trimmed();
                    qint64 i = 0;
                    bool ok = !t.isEmpty() && t.size() <= 12;
                    for (qsizetype k = 0; ok && k < t.size(); ++k) {
                        ok = t[k] >= '0' && t[k] <= '9';
                        i = i * 10 + (t[k] - '0');
                    }
                    if (ok && i < maxShared)
                        markWanted(i); // else refused when the cell is read
                }
            }
        }
        m_wantedRank.assign(m_wantedBits.size() + 1, 0);
        for (size_t w = 0; w < m_wantedBits.size(); ++w)
            m_wantedRank[w + 1] = m_wantedRank[w] + static_cast<quint32>(std::popcount(m_wantedBits[w]));
        m_wantedCount = m_wantedRank.back();
        if (m_wantedCount > kMaxSharedStrings)
            damaged(QStringLiteral("%1 引用的共享字符串过多").arg(m_sheetPart));
    }

    void markWanted(qint64 i) {
        const size_t w = static_cast<size_t>(i >> 6);
        if (w >= m_wantedBits.size())
            m_wantedBits.resize(std::max(w + 1, m_wantedBits.size() * 2), 0);
        m_wantedBits[w] |= quint64(1) << (i & 63);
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
        return m_formats.emplace(id, NumberFormat(NumberFormat::codeFor(id, m_formatCodes))).first->second;
    }

    QString shared(QByteArrayView index) {
        bool ok = false;
        const qint64 i = index.trimmed().toLongLong(&ok);
        QString s;
        if (!ok || !sharedAt(i, s))
            damaged(QStringLiteral("单元格引用了不存在的共享字符串 %1").arg(QString::fromUtf8(head(index, 20))));
        return s;
    }

    // Reads the <c> elements of the current <row>; true when it held any.
    bool readRowCells(int row, QStringList& cells) {
        bool any = false;
        m_numbers.clear();
        m_stale.clear();
        int prevCol = 0;
        qint64 rowChars = 0;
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
            if (col > kMaxCol)
                damaged(QStringLiteral("%1 第 %2 行超过 %3 列")
                            .arg(m_sheetPart, QString::number(row), QString::number(kMaxCol)));
            prevCol = col;
            any = true;
            // The attributes' views last only until the next token: the type is kept as a kind.
            const CellType type = m_x->attribute("t", m_attrScratch, attr) ? cellType(attr) : CellType::Number;
            int style = 0;
            if (m_x->attribute("s", m_attrScratch, attr))
                style = attr.trimmed().toInt();
            value = QByteArrayView();
            m_inlineText.resize(0);
            bool hasValue = false, hasInline = false, hasFormula = false;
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
                } else if (m_x->is("f")) {
                    hasFormula = true;
                    m_x->skipElement();
                } else {
                    m_x->skipElement();
                }
            }
            if (m_columnLimit > 0 && col > m_columnLimit)
                continue;
            // A formula the writer never calculated: no result at all, or, in a workbook to be
            // calculated when it is opened, the 0 that libraries store for every formula.
            const bool stale = hasFormula && type != CellType::InlineStr &&
                               (!hasValue || (type != CellType::Str && value.trimmed().isEmpty()) ||
                                (m_fullCalcOnLoad && type == CellType::Number && value.trimmed() == "0"));
            QString shown;
            if (type == CellType::InlineStr) {
                QString t = QString::fromUtf8(hasInline ? QByteArrayView(m_inlineText) : value);
                if (hasInline)
                    decodeEscapes(t);
                shown = formatOf(style).text(t);
            } else if (stale) {
                shown.clear();
                m_stale.push_back(col);
            } else if (!hasValue || (type != CellType::Str && value.trimmed().isEmpty())) {
                // An empty <v/>: some writers give one for a blank, a shared-string cell included.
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
            rowChars += shown.size();
            if (rowChars > kMaxRowChars)
                damaged(QStringLiteral("%1 第 %2 行的文字过多").arg(m_sheetPart, QString::number(row)));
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
        if (!t.isValid()) {
            // A time of day alone (openpyxl writes one so): the fraction of a day.
            QString time = iso.trimmed();
            if (time.startsWith(QLatin1Char('T')))
                time.remove(0, 1);
            const QTime clock = QTime::fromString(time, Qt::ISODateWithMs);
            if (clock.isValid())
                return static_cast<double>(clock.msecsSinceStartOfDay()) / 86400000.0;
        }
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
    bool m_fullCalcOnLoad = false;
    std::vector<int> m_stale;
    QString m_sheetPart;
    // The shared strings the sheet uses, in index order: bit i of m_wantedBits marks index i, and
    // m_wantedRank counts the marks before each word.
    // The strings one after another, and where each starts (kWide: in UTF-16, else one byte a
    // character): two million strings as QStrings of their own took three times their text.
    static constexpr quint32 kWide = 0x80000000u;
    std::vector<char> m_sharedBytes;
    std::vector<quint32> m_sharedStarts;
    std::vector<quint64> m_wantedBits;
    std::vector<quint32> m_wantedRank;
    qint64 m_wantedCount = 0;
    qint64 m_sharedSize = 0;
    bool m_markShared = false;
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
