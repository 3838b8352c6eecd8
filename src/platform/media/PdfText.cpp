#include "platform/media/PdfText.h"

#include <QFile>
#include <QFont>
#include <QHash>
#include <QMap>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVector>

#include <algorithm>
#include <unistd.h>

namespace pdftext {

namespace {

constexpr char16_t kFirstRadical = 0x2E80, kLastRadical = 0x2FDF;

// Radical -> ideograph. Kangxi radicals decompose to their ideographs; the supplement's (and any
// other code of the range) are found through the glyph they share with an ideograph in the CJK font
// in use, which is looked at only when such a radical turns up: most tables name none.
const QHash<char16_t, char16_t>& kangxiRadicals() {
    static const QHash<char16_t, char16_t> map = [] {
        QHash<char16_t, char16_t> m;
        for (char16_t c = 0x2F00; c <= 0x2FD5; ++c) {
            const QString n = QString(QChar(c)).normalized(QString::NormalizationForm_KC);
            if (n.size() == 1 && n[0].unicode() != c)
                m.insert(c, n[0].unicode());
        }
        return m;
    }();
    return map;
}

const QHash<char16_t, char16_t>& otherRadicals() {
    static const QHash<char16_t, char16_t> map = [] {
        QHash<char16_t, char16_t> m;
        const QRawFont raw = QRawFont::fromFont(QFont(QStringLiteral("Noto Sans CJK SC")));
        if (!raw.isValid())
            return m;
        QString supplement;
        for (char16_t c = kFirstRadical; c <= kLastRadical; ++c)
            if (!kangxiRadicals().contains(c))
                supplement += QChar(c);
        const QVector<quint32> rg = raw.glyphIndexesForString(supplement);
        // Glyph -> the radicals drawn with it; only these glyphs are looked for among the ideographs.
        QHash<quint32, QList<char16_t>> wanted;
        for (qsizetype i = 0; i < rg.size(); ++i)
            if (rg[i] != 0)
                wanted[rg[i]].append(supplement[i].unicode());
        QString ideographs;
        for (char16_t u = 0x4E00; u <= 0x9FFF; ++u)
            ideographs += QChar(u);
        const QVector<quint32> glyphs = raw.glyphIndexesForString(ideographs);
        for (qsizetype i = 0; i < glyphs.size() && !wanted.isEmpty(); ++i) {
            const auto it = wanted.constFind(glyphs[i]);
            if (it == wanted.constEnd())
                continue;
            // The first ideograph of a glyph, in code order.
            for (const char16_t radical : it.value())
                m.insert(radical, ideographs[i].unicode());
            wanted.erase(it);
        }
        return m;
    }();
    return map;
}

// The ideograph of a radical, or 0.
char16_t ideographOf(char16_t radical) {
    if (const auto k = kangxiRadicals().constFind(radical); k != kangxiRadicals().constEnd())
        return k.value();
    return otherRadicals().value(radical, 0);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Rewrites every <XXXX> between from and to that names a radical, and says whether there was one.
// The glyph codes beside them are those of a font subset, numbered from 0, far below the radicals.
bool rewrite(QByteArray& pdf, qsizetype from, qsizetype to) {
    static const char digits[] = "0123456789ABCDEF";
    bool changed = false;
    for (qsizetype i = from; i + 5 < to; ++i) {
        if (pdf[i] != '<' || pdf[i + 5] != '>')
            continue;
        int v = 0;
        bool ok = true;
        for (int k = 1; k <= 4 && ok; ++k) {
            const int h = hexValue(pdf[i + k]);
            ok = h >= 0;
            v = v * 16 + h;
        }
        if (!ok || v < kFirstRadical || v > kLastRadical)
            continue;
        const char16_t ideograph = ideographOf(static_cast<char16_t>(v));
        if (ideograph == 0)
            continue;
        for (int k = 0; k < 4; ++k)
            pdf[i + 4 - k] = digits[(ideograph >> (4 * k)) & 0xF];
        changed = true;
        i += 5;
    }
    return changed;
}

// Rewrites the radicals of every section of the maps in pdf; whether any was rewritten.
bool unify(QByteArray& pdf) {
    bool changed = false;
    for (const char* section : {"bfrange", "bfchar"}) {
        const QByteArray begin = QByteArray("begin") + section, end = QByteArray("end") + section;
        qsizetype at = 0;
        while ((at = pdf.indexOf(begin, at)) >= 0) {
            const qsizetype stop = pdf.indexOf(end, at);
            if (stop < 0)
                break;
            changed = rewrite(pdf, at, stop) || changed;
            at = stop;
        }
    }
    return changed;
}

} // namespace

void unifyRadicals(QByteArray& pdf) {
    unify(pdf);
}

bool unifyRadicals(QFile& pdf) {
    // Pieces overlap by more than a section of a ToUnicode map is long (at most 100 ranges of at most
    // 256 glyphs each), so each section lies whole in some piece; one that lies in two is rewritten
    // twice, which changes nothing the second time. A province's table is read a megabyte at a time.
    constexpr qint64 kPiece = 1 << 20, kOverlap = 256 << 10;
    const qint64 size = pdf.size();
    for (qint64 at = 0; at < size; at += kPiece - kOverlap) {
        if (!pdf.seek(at))
            return false;
        QByteArray piece = pdf.read(kPiece);
        if (piece.isEmpty() && pdf.error() != QFile::NoError)
            return false;
        if (unify(piece) && (!pdf.seek(at) || pdf.write(piece) != piece.size()))
            return false;
        if (at + piece.size() >= size)
            break;
    }
    return pdf.flush();
}

namespace {

// Characters Qt's engine draws no glyph for on one line: controls and line separators.
bool drawsNoGlyph(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// The objects of a PDF as Qt's engine writes it: one classic cross-reference table, objects read
// by their offsets.
class PdfFile {
public:
    explicit PdfFile(QFile& f) : m_f(f) {}

    bool open() {
        const qint64 size = m_f.size();
        const QByteArray tail = readAt(std::max<qint64>(0, size - 1024), 1024);
        const qsizetype sx = tail.lastIndexOf("startxref");
        if (sx < 0)
            return false;
        bool ok = false;
        m_xref = tail.mid(sx + 9).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
        if (!ok || m_xref <= 0 || m_xref >= size)
            return false;
        const QByteArray table = readAt(m_xref, size - m_xref);
        if (!table.startsWith("xref\n"))
            return false;
        const qsizetype lineEnd = table.indexOf('\n', 5);
        const QList<QByteArray> head = table.mid(5, lineEnd - 5).trimmed().split(' ');
        const int count = head.value(1).toInt();
        if (lineEnd < 0 || head.size() != 2 || head[0] != "0" || count <= 0 ||
            lineEnd + 1 + qint64(count) * 20 > table.size())
            return false;
        for (int i = 0; i < count; ++i) {
            const QByteArray e = table.mid(lineEnd + 1 + qint64(i) * 20, 20);
            m_offsets << (e.at(17) == 'n' ? e.left(10).toLongLong() : -1);
        }
        m_trailer = table.mid(lineEnd + 1 + qint64(count) * 20);
        m_sorted = m_offsets;
        m_sorted.removeAll(-1);
        std::sort(m_sorted.begin(), m_sorted.end());
        return true;
    }
    // The object's text from "N 0 obj" to the next object (or the table); empty when there is none.
    QByteArray object(int n) const {
        if (n <= 0 || n >= m_offsets.size() || m_offsets[n] < 0)
            return {};
        const qint64 at = m_offsets[n];
        const auto next = std::upper_bound(m_sorted.begin(), m_sorted.end(), at);
        const qint64 end = next == m_sorted.end() ? m_xref : *next;
        return readAt(at, end - at);
    }
    // The number of the object a key refers to ("/Key N 0 R") in text, or 0.
    static int ref(const QByteArray& text, const char* key) {
        const qsizetype k = text.indexOf(key);
        if (k < 0)
            return 0;
        const QList<QByteArray> words = text.mid(k + qstrlen(key), 32).simplified().split(' ');
        return words.size() >= 3 && words[2].startsWith('R') ? words[0].toInt() : 0;
    }
    // A stream's bytes, inflated when the stream is compressed.
    QByteArray stream(const QByteArray& obj) const {
        const qsizetype s = obj.indexOf("stream\n");
        if (s < 0)
            return {};
        const QByteArray dict = obj.left(s);
        qint64 length = -1;
        if (const int lr = ref(dict, "/Length"))
            length = body(object(lr)).trimmed().toLongLong();
        else if (const qsizetype l = dict.indexOf("/Length"); l >= 0)
            length = dict.mid(l + 7, 24).simplified().split(' ').value(0).toLongLong();
        if (length < 0 || s + 7 + length > obj.size())
            return {};
        const QByteArray data = obj.mid(s + 7, length);
        if (!dict.contains("/FlateDecode"))
            return data;
        // qUncompress takes zlib's format after the inflated size; the size is only where it starts.
        QByteArray framed(4, '\0');
        const quint32 guess = quint32(std::min<qint64>(qint64(data.size()) * 8 + 1024, 1 << 30));
        for (int i = 0; i < 4; ++i)
            framed[i] = char(guess >> (24 - 8 * i));
        return qUncompress(framed + data);
    }
    // What stands between "N 0 obj" and "endobj".
    static QByteArray body(const QByteArray& obj) {
        const qsizetype b = obj.indexOf("obj");
        const qsizetype e = obj.lastIndexOf("endobj");
        return b < 0 || e < b ? QByteArray() : obj.mid(b + 3, e - b - 3);
    }
    QByteArray trailer() const { return m_trailer; }
    qint64 xref() const { return m_xref; }
    int size() const { return int(m_offsets.size()); }

private:
    QByteArray readAt(qint64 at, qint64 n) const {
        if (!m_f.seek(at))
            return {};
        return m_f.read(n);
    }
    QFile& m_f;
    QList<qint64> m_offsets, m_sorted;
    QByteArray m_trailer;
    qint64 m_xref = 0;
};

// The glyph a content stream shows at a place of the whole document's glyphs: the font
// resource's name and the glyph's code.
struct Shown {
    QByteArray font;
    quint16 code = 0;
};

// Counts the glyphs of a content stream on from counted, keeping those at the places wanted
// (ascending) in found. Glyphs in marked content with an ActualText (a bold the font lacks is the
// glyph drawn twice, the second time with an empty one) count as the characters of that text.
void glyphsOf(const QByteArray& content, qint64& counted, const QList<qint64>& wanted, QHash<qint64, Shown>& found) {
    const auto delimiter = [](char c) {
        return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '/' || c == '[' || c == ']' || c == '<' ||
               c == '>' || c == '(' || c == ')';
    };
    QByteArray font;
    QByteArray last;    // the last name operand
    qint64 actual = -1; // the characters of the ActualText just read, until its BDC
    int spans = 0;      // marked content with an ActualText the glyphs are in
    const auto word = [&](qsizetype i, const char* op) {
        const qsizetype n = qsizetype(qstrlen(op));
        return content.mid(i, n) == op && (i == 0 || delimiter(content[i - 1])) &&
               (i + n >= content.size() || delimiter(content[i + n]));
    };
    for (qsizetype i = 0; i < content.size();) {
        const char c = content[i];
        if (word(i, "BDC")) {
            if (actual >= 0) {
                ++spans;
                counted += actual;
            }
            actual = -1;
            i += 3;
        } else if (word(i, "EMC")) {
            if (spans > 0)
                --spans;
            i += 3;
        } else if (c == '/') {
            qsizetype j = i + 1;
            while (j < content.size() && !delimiter(content[j]))
                ++j;
            last = content.mid(i + 1, j - i - 1);
            i = j;
        } else if (c == '<' && i + 1 < content.size() && content[i + 1] == '<') {
            i += 2; // a dictionary
        } else if (c == '<') {
            const qsizetype j = content.indexOf('>', i);
            if (j < 0)
                return;
            if (last == "ActualText") {
                // UTF-16 after its byte-order mark: the characters, a pair of surrogates as one.
                const QByteArray hex = content.mid(i + 1, j - i - 1);
                qint64 n = 0;
                for (qsizetype k = hex.startsWith("FEFF") || hex.startsWith("feff") ? 4 : 0; k + 4 <= hex.size();
                     k += 4) {
                    const uint u = hex.mid(k, 4).toUInt(nullptr, 16);
                    if (u < 0xDC00 || u > 0xDFFF)
                        ++n;
                }
                actual = n;
                last.clear();
                i = j + 1;
                continue;
            }
            for (qsizetype k = i + 1; k + 4 <= j && spans == 0; k += 4) {
                if (std::binary_search(wanted.begin(), wanted.end(), counted))
                    found.insert(counted, {font, quint16(content.mid(k, 4).toUShort(nullptr, 16))});
                ++counted;
            }
            i = j + 1;
        } else if (c == 'T' && i + 1 < content.size() && content[i + 1] == 'f') {
            font = last;
            i += 2;
        } else if (c == '(') {
            // A literal string: no glyph codes of the CID fonts; skipped whole.
            int depth = 0;
            for (; i < content.size(); ++i) {
                if (content[i] == '\\') {
                    ++i;
                    continue;
                }
                if (content[i] == '(')
                    ++depth;
                else if (content[i] == ')' && --depth == 0)
                    break;
            }
            ++i;
        } else {
            ++i;
        }
    }
}

// The codes a ToUnicode map names.
QSet<quint16> namedCodes(const QByteArray& cmap) {
    QSet<quint16> named;
    static const QRegularExpression range(QStringLiteral("<([0-9A-Fa-f]{4})>\\s*<([0-9A-Fa-f]{4})>\\s*[<\\[]"));
    static const QRegularExpression single(QStringLiteral("<([0-9A-Fa-f]{4})>\\s*<[0-9A-Fa-f]+>"));
    const QString text = QString::fromLatin1(cmap);
    for (const char* section : {"bfrange", "bfchar"}) {
        const QString begin = QStringLiteral("begin") + QLatin1String(section);
        const QString end = QStringLiteral("end") + QLatin1String(section);
        for (qsizetype at = text.indexOf(begin); at >= 0; at = text.indexOf(begin, at + 1)) {
            const qsizetype stop = text.indexOf(end, at);
            if (stop < 0)
                break;
            const QString part = text.mid(at, stop - at);
            if (section[2] == 'r') {
                for (auto it = range.globalMatch(part); it.hasNext();) {
                    const auto m = it.next();
                    for (uint c = m.captured(1).toUInt(nullptr, 16); c <= m.captured(2).toUInt(nullptr, 16); ++c)
                        named.insert(quint16(c));
                }
            } else {
                for (auto it = single.globalMatch(part); it.hasNext();)
                    named.insert(quint16(it.next().captured(1).toUInt(nullptr, 16)));
            }
        }
    }
    return named;
}

QByteArray hex4(uint v) {
    return QByteArray::number(v, 16).toUpper().rightJustified(4, '0');
}

} // namespace

void Drawn::add(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (drawsNoGlyph(c))
            continue;
        if (c > 0xFFFF)
            m_beyond.append({m_count, c});
        ++m_count;
    }
}

bool nameBeyondBmp(QFile& pdf, const Drawn& drawn) {
    if (drawn.beyondBmp().isEmpty())
        return true;
    PdfFile file(pdf);
    if (!file.open())
        return false;
    const int root = PdfFile::ref(file.trailer(), "/Root");
    const int pages = PdfFile::ref(file.object(root), "/Pages");
    const QByteArray kids = file.object(pages);
    const qsizetype k = kids.indexOf("/Kids");
    if (k < 0)
        return false;
    const QByteArray list = kids.mid(k, kids.indexOf(']', k) - k);
    // The glyphs at the places of the characters beyond the BMP, and the font resources' objects.
    QList<qint64> wanted;
    for (const auto& b : drawn.beyondBmp())
        wanted << b.first;
    qint64 counted = 0;
    QHash<qint64, Shown> found;
    QHash<QByteArray, int> fonts;
    static const QRegularExpression pageRef(QStringLiteral("(\\d+) 0 R"));
    static const QRegularExpression fontRef(QStringLiteral("/([^\\s/]+)\\s+(\\d+) 0 R"));
    for (auto it = pageRef.globalMatch(QString::fromLatin1(list)); it.hasNext();) {
        const QByteArray page = file.object(it.next().captured(1).toInt());
        QByteArray resources = page;
        if (const int r = PdfFile::ref(page, "/Resources"))
            resources = file.object(r);
        const qsizetype f = resources.indexOf("/Font");
        if (f >= 0) {
            const QByteArray dict = resources.mid(f, resources.indexOf(">>", f) - f);
            for (auto m = fontRef.globalMatch(QString::fromLatin1(dict)); m.hasNext();) {
                const auto one = m.next();
                fonts.insert(one.captured(1).toLatin1(), one.captured(2).toInt());
            }
        }
        glyphsOf(file.stream(file.object(PdfFile::ref(page, "/Contents"))), counted, wanted, found);
    }
    // The pairing holds only when every drawn character is one glyph, in order.
    if (counted != drawn.count())
        return true;
    // Font object -> (its ToUnicode object, the codes to add with their characters).
    QMap<int, QMap<quint16, char32_t>> adds;
    QHash<int, QSet<quint16>> named;
    QHash<int, int> toUnicode;
    for (const auto& [at, c] : drawn.beyondBmp()) {
        const Shown shown = found.value(at);
        const quint16 code = shown.code;
        const int font = fonts.value(shown.font);
        if (!font)
            continue;
        if (!toUnicode.contains(font)) {
            toUnicode.insert(font, PdfFile::ref(file.object(font), "/ToUnicode"));
            named.insert(font, namedCodes(file.stream(file.object(toUnicode.value(font)))));
        }
        if (toUnicode.value(font) && !named.value(font).contains(code) && !adds[font].contains(code))
            adds[font].insert(code, c);
    }
    adds.removeIf([](const auto& e) { return e.value().isEmpty(); });
    if (adds.isEmpty())
        return true;
    // The maps again, each with the codes it lacked, as an update after the file's end.
    if (!pdf.flush())
        return false;
    const qint64 at = pdf.size();
    QByteArray update = "\n";
    QMap<int, qint64> written;
    for (auto it = adds.cbegin(); it != adds.cend(); ++it) {
        const int number = toUnicode.value(it.key());
        QByteArray cmap = file.stream(file.object(number));
        QByteArray chars = QByteArray::number(it.value().size()) + " beginbfchar\n";
        for (auto c = it.value().cbegin(); c != it.value().cend(); ++c) {
            const QString s = QString::fromUcs4(&c.value(), 1);
            chars += '<' + hex4(c.key()) + "> <" + hex4(s[0].unicode()) + hex4(s[1].unicode()) + ">\n";
        }
        chars += "endbfchar\n";
        const qsizetype end = cmap.lastIndexOf("endcmap");
        if (end < 0)
            continue;
        cmap.insert(end, chars);
        written.insert(number, at + update.size());
        update += QByteArray::number(number) + " 0 obj\n<< /Length " + QByteArray::number(cmap.size()) +
                  " >>\nstream\n" + cmap + "\nendstream\nendobj\n";
    }
    if (written.isEmpty())
        return true;
    const qint64 xref = at + update.size();
    update += "xref\n";
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        update += QByteArray::number(it.key()) + " 1\n" + QByteArray::number(it.value()).rightJustified(10, '0') +
                  " 00000 n \n";
    const int info = PdfFile::ref(file.trailer(), "/Info");
    update += "trailer\n<< /Size " + QByteArray::number(file.size()) + " /Root " + QByteArray::number(root) + " 0 R" +
              (info ? " /Info " + QByteArray::number(info) + " 0 R" : QByteArray()) + " /Prev " +
              QByteArray::number(file.xref()) + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    // Written where the file ends, past whatever the device's own buffer and position hold.
    for (qint64 done = 0; done < update.size();) {
        const ssize_t n = ::pwrite(pdf.handle(), update.constData() + done, size_t(update.size() - done), at + done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace pdftext
