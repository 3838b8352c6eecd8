/*
 * Loads a dBase or FoxPro table into memory and hands out its records as lists of text. open reads
 * the table with its optional .cpg and memo files; the constructor checks the header, picks the
 * code page, lays out the fields and settles the memo layout. next then walks the records through
 * readNext, value and memoText, which share the position m_next. A null QString stands for no
 * value and an empty one for blank text. A field whose type cannot be decoded does not stop the
 * table from opening: it is marked, reads as null, and requireDecoded throws for it.
 */
#include "formats/DbfReader.h"

#include "base/DbError.h"
#include "base/Files.h"
#include "formats/Texts.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iconv.h>

namespace formats {

namespace {

// 2 GiB, compared with the file size before readAll, so an oversized table or memo file is refused
// without being loaded.
constexpr qint64 kMaxTableFile = qint64(2) << 30;

// The message carries no file name here; open and next add it when they catch the DbError.
[[noreturn]] void damaged(const QString& what) {
    throw DbError(texts::kDamagedTable.arg(what));
}

// Little-endian. The casts to quint8 matter where char is signed: a byte such as 0xE1 would
// otherwise be sign-extended and spoil the high half.
quint16 u16(const char* p) {
    return static_cast<quint16>(static_cast<quint8>(p[0]) | (static_cast<quint8>(p[1]) << 8));
}
quint32 u32(const char* p) {
    return static_cast<quint32>(u16(p)) | (static_cast<quint32>(u16(p + 2)) << 16);
}

// The code page of a .cpg file's text ("936", "GBK", "UTF-8", "ANSI 1252"), or empty.
QByteArray codePageOfCpg(const QByteArray& cpg) {
    // Notepad saves a UTF-8 file with its byte-order mark.
    QByteArray t = (cpg.startsWith("\xEF\xBB\xBF") ? cpg.mid(3) : cpg).trimmed().toUpper();
    // An empty result sends the constructor on to the header's language byte.
    if (t.isEmpty())
        return {};
    // "ANSI 1252" becomes "1252" here and leaves as "CP1252" through the numeric case below.
    if (t.startsWith("ANSI ") || t.startsWith("OEM "))
        t = t.mid(t.indexOf(' ') + 1).trimmed();
    if (t.startsWith("CP"))
        t = t.mid(2);
    if (t == "UTF-8" || t == "UTF8" || t == "65001")
        return "UTF-8";
    // GB2312 is widened to GBK, its superset, so characters outside the smaller set still decode.
    if (t == "GBK" || t == "936" || t == "GB2312" || t == "GB18030")
        return t == "GB18030" ? "GB18030" : "GBK";
    if (t == "BIG5" || t == "950")
        return "BIG5";
    bool ok = false;
    const int n = t.toInt(&ok);
    if (ok && n > 0 && n < 65536)
        return "CP" + QByteArray::number(n);
    // An unrecognised name is passed on in upper case; the constructor keeps it only if iconv can
    // open it.
    return t;
}

// The language driver byte of the header.
QByteArray codePageOfLdid(quint8 id) {
    // An unlisted byte gives an empty name, which makes the constructor fall back to GBK.
    switch (id) {
    case 0x01:
        return "CP437";
    case 0x02:
        return "CP850";
    case 0x03:
    case 0x57:
        return "CP1252";
    case 0x4D:
    case 0x7A:
        return "GBK";
    case 0x4E:
    case 0x79:
        return "CP949";
    case 0x4F:
    case 0x78:
        return "BIG5";
    case 0x13:
    case 0x7B:
        return "CP932";
    case 0xC8:
        return "CP1250";
    case 0xC9:
        return "CP1251";
    default:
        return {};
    }
}

// The low three bits hold the level, so 0x83 and 0x8B both count as level 3. The Visual FoxPro
// values 0x30 to 0x32 have 0 to 2 there and must be listed by themselves.
bool knownVersion(quint8 v) {
    const int level = v & 0x07;
    return level == 3 || level == 4 || level == 5 || v == 0x30 || v == 0x31 || v == 0x32;
}

bool isVisualFoxPro(quint8 v) {
    return v == 0x30 || v == 0x31 || v == 0x32;
}

// Big-endian, unlike u32: the FoxPro memo file stores its lengths this way. Each byte is widened
// before the shift so that a high first byte does not run into the sign bit of an int.
quint32 be32(const char* p) {
    return static_cast<quint32>(static_cast<quint8>(p[0])) << 24 |
           static_cast<quint32>(static_cast<quint8>(p[1])) << 16 |
           static_cast<quint32>(static_cast<quint8>(p[2])) << 8 | static_cast<quint32>(static_cast<quint8>(p[3]));
}

qint64 i64(const char* p) {
    return static_cast<qint64>(static_cast<quint64>(u32(p)) | static_cast<quint64>(u32(p + 4)) << 32);
}

// A number as the engine writes it ("600", "512.5").
QString numberText(double v) {
    // Whole numbers below 1e15 are printed as integers, so "600.00" gives "600" and never an
    // exponent. Others get 15 significant digits, which keeps 0.1 from showing binary rounding
    // noise.
    if (std::fabs(v) < 1e15 && v == std::floor(v))
        return QString::number(static_cast<long long>(v));
    return QString::number(v, 'g', 15);
}

// The kind of a field type in the operator's words, for a refusal.
QString typeName(char t) {
    switch (t) {
    case 'G':
        return QStringLiteral("G（通用/OLE 对象）");
    case 'P':
        return QStringLiteral("P（图片）");
    case 'B':
        return QStringLiteral("B（二进制备注）");
    case 'Q':
        return QStringLiteral("Q（二进制变长）");
    case 'W':
        return QStringLiteral("W（二进制大对象）");
    default:
        // The hex code is shown as well because the type byte may be unprintable: 'X' appears with
        // 0x58, a control byte as "?" with its code.
        return QStringLiteral("“%1”（0x%2）")
            .arg(t >= 0x20 && t < 0x7F ? QString(QLatin1Char(t)) : QStringLiteral("?"),
                 QStringLiteral("%1").arg(static_cast<quint8>(t), 2, 16, QLatin1Char('0')));
    }
}

bool iconvKnows(const QByteArray& cp) {
    iconv_t cd = iconv_open("UTF-8", cp.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(cd);
    return true;
}

} // namespace

DbfReader DbfReader::open(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        throw DbError(texts::fileMissing(path));
    QFile f(path);
    if (const QString why = files::openForReading(f); !why.isEmpty())
        throw DbError(texts::fileUnreadable(path, why));
    if (f.size() > kMaxTableFile)
        throw DbError(texts::inFile(path, texts::kStreamTooLarge));
    const QByteArray bytes = f.readAll();
    QByteArray cpg;
    QString cpgPath;
    // Both spellings are tried for file systems that distinguish case; the first that opens wins.
    // 64 bytes are enough for a code page name.
    for (const char* ext : {".cpg", ".CPG"}) {
        const QString name = info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1String(ext);
        QFile c(name);
        if (files::openForReading(c).isEmpty()) {
            cpg = c.read(64);
            cpgPath = name;
            break;
        }
    }
    // The memo file of the same name: FoxPro's .fpt or dBase's .dbt (read only when the table's
    // memo fields ask for it; null when there is none).
    QByteArray memo;
    for (const char* ext : {".fpt", ".FPT", ".dbt", ".DBT"}) {
        const QString name = info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1String(ext);
        QFile m(name);
        // A candidate that is absent or cannot be opened is passed over. If none remains, memo
        // stays null, and the constructor marks the memo fields as undecoded instead of failing.
        if (!QFileInfo(name).isFile() || !files::openForReading(m).isEmpty())
            continue;
        if (m.size() > kMaxTableFile)
            throw DbError(texts::inFile(name, texts::kStreamTooLarge));
        memo = m.readAll();
        if (memo.isNull())
            memo = QByteArray(""); // an empty file is there, though it holds nothing
        break;
    }
    try {
        DbfReader table(bytes, cpg, memo);
        table.m_path = path;
        // The path is kept only if the .cpg really decided the code page, not when its content was
        // empty or unknown to iconv.
        if (table.m_codePageFrom == CodePageFrom::Cpg)
            table.m_cpgPath = cpgPath;
        return table;
    } catch (const DbError& e) {
        // m_path is not yet set while the constructor runs, so its errors get the file name here.
        throw e.reworded(texts::inFile(path, e.message()));
    }
}

DbfReader::DbfReader(const QByteArray& bytes, const QByteArray& cpg, const QByteArray& memo)
    : m_bytes(bytes), m_memo(memo) {
    // These versions are recognised first to give them their own message; 0x04 and 0x8C would
    // otherwise pass knownVersion as level 4.
    if (m_bytes.size() >= 32 && static_cast<quint8>(m_bytes[0]) == 0x02)
        throw DbError(texts::kDbaseII);
    if (m_bytes.size() >= 32 && (static_cast<quint8>(m_bytes[0]) == 0x04 || static_cast<quint8>(m_bytes[0]) == 0x8C))
        throw DbError(texts::kDbase7);
    if (m_bytes.size() < 32 || !knownVersion(static_cast<quint8>(m_bytes[0])))
        throw DbError(texts::kNotDbf);
    const char* h = m_bytes.constData();
    m_fox = isVisualFoxPro(static_cast<quint8>(h[0]));
    const quint32 claimed = u32(h + 4);
    m_headerLength = u16(h + 8);
    m_recordLength = u16(h + 10);
    // 32 bytes of fixed header plus at least one more. The upper bound keeps the descriptor loop
    // inside m_bytes.
    if (m_headerLength < 33 || m_headerLength > m_bytes.size())
        damaged(QStringLiteral("文件头长度 %1 无效").arg(m_headerLength));
    // The record count below divides by this length.
    if (m_recordLength < 1)
        damaged(QStringLiteral("记录长度为 0"));

    m_ldid = static_cast<quint8>(h[29]);
    // The code page is settled before the descriptors are read because decode needs it for the
    // field names. The order is .cpg, header byte, then GBK, and each candidate before the last
    // must be known to iconv.
    m_codePage = codePageOfCpg(cpg);
    m_codePageFrom = CodePageFrom::Cpg;
    if (m_codePage.isEmpty() || !iconvKnows(m_codePage)) {
        m_codePage = codePageOfLdid(m_ldid);
        m_codePageFrom = CodePageFrom::Header;
    }
    if (m_codePage.isEmpty() || !iconvKnows(m_codePage)) {
        m_codePage = "GBK";
        m_codePageFrom = CodePageFrom::Default;
    }

    // Field descriptors: 32 bytes each from byte 32, up to the 0x0D terminator or the header's end.
    int offset = 0;
    int nullBits = 0;
    for (int at = 32; at + 32 <= m_headerLength && h[at] != '\x0D'; at += 32) {
        DbfField f;
        int nameLength = 0;
        // A name may fill all 11 bytes without a closing zero.
        while (nameLength < 11 && h[at + nameLength] != '\0')
            ++nameLength;
        f.rawName = QByteArray(h + at, nameLength);
        f.name = decode(f.rawName.constData(), nameLength).trimmed();
        f.type = h[at + 11];
        f.length = static_cast<quint8>(h[at + 16]);
        f.decimals = static_cast<quint8>(h[at + 17]);
        // The decimals byte serves as the high byte of the length: length 44 with decimals 1 means
        // 1 * 256 + 44 = 300 characters.
        if (f.type == 'C' && f.decimals > 0)
            f.length += f.decimals << 8; // long character fields of Clipper and FoxPro
        // Byte 0 of a record is the deletion mark, so the first field starts at 1. Lengths 10 and
        // 5 give offsets 1 and 11 and need a record of at least 16 bytes. The check below is what
        // lets value read any field without testing bounds again.
        f.offset = 1 + offset;
        offset += f.length;
        if (1 + offset > m_recordLength)
            damaged(QStringLiteral("字段“%1”超出记录长度 %2").arg(f.name, QString::number(m_recordLength)));
        if (m_fox) {
            const quint8 flags = static_cast<quint8>(h[at + 18]);
            f.system = flags & 0x01;
            // Bits of _NullFlags, in field order: a varchar's length bit, then its null bit.
            if (f.type == 'V' || f.type == 'Q')
                f.varLengthBit = nullBits++;
            if (flags & 0x02)
                f.nullBit = nullBits++;
            // The size before push_back is the index this field is about to get.
            if (f.system && f.type == '0')
                m_nullFlags = static_cast<int>(m_fields.size());
        }
        m_fields.push_back(f);
    }
    if (m_fields.empty())
        damaged(QStringLiteral("没有字段"));
    bool memoFields = false;
    // Types and lengths are checked once here, and value relies on it: it reads 4 or 8 bytes for
    // I, B, Y and T without looking at the length again.
    for (DbfField& f : m_fields) {
        if (f.system)
            continue;
        switch (f.type) {
        case 'C':
        case 'N':
        case 'F':
        case 'D':
        case 'L':
        case 'V':
            break;
        case 'I':
            if (f.length != 4)
                f.undecoded = QStringLiteral("字段“%1”的类型为 I、长度为 %2").arg(f.name, QString::number(f.length));
            break;
        case 'B':
            // A double in Visual FoxPro; a binary memo in dBase.
            if (!m_fox || f.length != 8)
                f.undecoded = QStringLiteral("字段“%1”的类型为 %2").arg(f.name, typeName(f.type));
            break;
        case 'Y':
        case 'T':
            if (f.length != 8)
                f.undecoded = QStringLiteral("字段“%1”的类型为 %2、长度为 %3")
                                  .arg(f.name, QString(QLatin1Char(f.type)), QString::number(f.length));
            break;
        case 'M':
            memoFields = true;
            // Visual FoxPro stores the block number as 4 binary bytes; other tables use 10 digits
            // or 4 binary bytes. memoText tells the two forms apart by the length alone.
            if ((m_fox && f.length != 4) || (!m_fox && f.length != 10 && f.length != 4))
                f.undecoded = QStringLiteral("字段“%1”的类型为 M、长度为 %2").arg(f.name, QString::number(f.length));
            break;
        default:
            f.undecoded = QStringLiteral("字段“%1”的类型为 %2").arg(f.name, typeName(f.type));
            break;
        }
    }
    if (memoFields) {
        // The memo file's block size: FoxPro keeps it (big-endian) at byte 6, dBase IV at byte 20;
        // dBase III blocks are 512 bytes.
        const quint8 version = static_cast<quint8>(h[0]);
        const bool fpt = m_fox || version == 0xF5 || version == 0xFB;
        if (m_memo.isNull()) {
            for (DbfField& f : m_fields)
                if (f.type == 'M' && f.undecoded.isEmpty())
                    f.undecoded = QStringLiteral("备注字段“%1”的备注文件（.%2）不存在")
                                      .arg(f.name, QLatin1String(fpt ? "fpt" : "dbt"));
        } else if (fpt) {
            m_fpt = true;
            // Bytes 0x00 0x40 give 64. A file too short to hold the size, or one that says 0, gets
            // the default.
            m_memoBlock =
                m_memo.size() >= 8 ? (static_cast<quint8>(m_memo[6]) << 8 | static_cast<quint8>(m_memo[7])) : 0;
            if (m_memoBlock <= 0)
                m_memoBlock = 64; // FoxPro's default
        } else {
            const int size = m_memo.size() >= 22 ? u16(m_memo.constData() + 20) : 0;
            // The stored size counts only if the version byte has bit 0x08 and the size is at
            // least 64. Version 0x8B with 1024 gives 1024; version 0x03 gives 512 whatever the
            // bytes say.
            m_memoBlock = (version & 0x08) && version != 0x83 && size >= 64 ? size : 512;
        }
    }
    // Never more records than the file holds, whatever the header claims.
    const qint64 fit = (m_bytes.size() - m_headerLength) / m_recordLength;
    m_claimed = claimed;
    m_records = std::min<qint64>(claimed, fit);
}

// For callers that need a certain field: value returns null for an undecoded one, which would look
// like missing data. An index out of range is ignored.
void DbfReader::requireDecoded(int field) const {
    if (field >= 0 && field < static_cast<int>(m_fields.size()) &&
        !m_fields[static_cast<size_t>(field)].undecoded.isEmpty())
        throw DbError(named(texts::kUndecodedField.arg(m_fields[static_cast<size_t>(field)].undecoded)));
}

// Case is ignored, and of two fields with the same name the first is found.
int DbfReader::fieldIndex(const QString& name) const {
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

// Decodes the stored raw names anew under the given code page, leaving m_codePage and the names in
// m_fields as they are.
int DbfReader::fieldIndexIn(const QString& name, const QByteArray& codePage) const {
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (decodeIn(codePage, m_fields[i].rawName.constData(), int(m_fields[i].rawName.size()))
                .trimmed()
                .compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

QString DbfReader::decode(const char* p, int n) const {
    return decodeIn(m_codePage, p, n);
}

QString DbfReader::decodeIn(const QByteArray& codePage, const char* p, int n) {
    // Null, not empty: memoText and value turn it into the empty text where a blank has to stay
    // apart from no value.
    if (n <= 0)
        return QString();
    bool ascii = true;
    for (int i = 0; i < n && ascii; ++i)
        ascii = static_cast<quint8>(p[i]) < 0x80;
    if (ascii)
        return QString::fromLatin1(p, n);
    iconv_t cd = iconv_open("UTF-16LE", codePage.constData());
    // Without a converter the bytes are taken as Latin-1, so the text is still returned, one
    // character per byte.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(p, n);
    // An invalid byte becomes U+FFFD and the rest goes on; a character cut at the field's end is dropped.
    QByteArray out(n * 4 + 8, '\0');
    char* ip = const_cast<char*>(p);
    size_t il = static_cast<size_t>(n);
    char* op = out.data();
    size_t ol = static_cast<size_t>(out.size());
    while (il > 0) {
        // iconv moves ip and op past whatever it has converted, so after an error ip stands on the
        // offending byte and the loop can resume behind it.
        if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1))
            break;
        if (errno == EINVAL)
            break;
        // Only an invalid sequence is replaced, and only with room for the two bytes of U+FFFD,
        // written low byte first. Any other error ends the loop and keeps the text converted so
        // far.
        if (errno != EILSEQ || ol < 2)
            break;
        *op++ = static_cast<char>(0xFD);
        *op++ = static_cast<char>(0xFF);
        ol -= 2;
        ++ip;
        --il;
    }
    iconv_close(cd);
    // Counts UTF-16 units, not characters: one outside the basic plane takes two.
    const qsizetype units = (op - out.data()) / 2;
    QString s(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i)
        s[i] = QChar(u16(out.constData() + 2 * i));
    return s;
}

// Returns null when the record refers to no memo (a blank or zero block number) and the empty text
// when the memo exists but is blank. A reference that does not fit the memo file throws.
QString DbfReader::memoText(const DbfField& f, const char* p) const {
    qint64 block = 0;
    if (f.length == 4) {
        block = u32(p);
    } else {
        const QByteArray raw = QByteArray(p, f.length).trimmed();
        if (raw.isEmpty())
            return QString();
        bool ok = false;
        block = raw.toLongLong(&ok);
        if (!ok)
            damaged(QStringLiteral("第 %1 条记录的备注字段“%2”的块号“%3”无效")
                        .arg(QString::number(m_next), f.name, QString::fromLatin1(raw.left(10))));
    }
    if (block == 0)
        return QString();
    // Block 5 with blocks of 64 bytes starts at byte 320. The product is 64-bit, so even a
    // ten-digit block number cannot overflow it.
    const qint64 at = block * m_memoBlock;
    // Does not return, since damaged throws; the code after each call relies on the check having
    // passed.
    const auto bad = [&] {
        damaged(QStringLiteral("第 %1 条记录的备注字段“%2”指向备注文件之外").arg(QString::number(m_next), f.name));
    };
    if (block < 0 || at >= m_memo.size())
        bad();
    const char* m = m_memo.constData() + at;
    const qint64 left = m_memo.size() - at;
    qint64 start = 0, length = 0;
    if (m_fpt) {
        // A block header: the kind (1: text), the length, both big-endian.
        if (left < 8)
            bad();
        length = be32(m + 4);
        start = 8;
    } else if (left >= 8 && static_cast<quint8>(m[0]) == 0xFF && static_cast<quint8>(m[1]) == 0xFF && m[2] == '\x08' &&
               m[3] == '\x00') {
        // dBase IV: the length counts the eight bytes of the block's header.
        length = static_cast<qint64>(u32(m + 4)) - 8;
        start = 8;
    } else {
        // dBase III: the text runs to the end mark.
        const void* end = std::memchr(m, '\x1A', static_cast<size_t>(left));
        // Without an end mark the text takes the rest of the file.
        length = end ? static_cast<const char*>(end) - m : left;
    }
    // Lengths come from the file, so both layouts with a header are checked against the bytes left
    // before anything is read.
    if (length < 0 || start + length > left)
        bad();
    int n = static_cast<int>(length);
    while (n > 0 && (m[start + n - 1] == '\0' || m[start + n - 1] == ' '))
        --n;
    const QString s = decode(m + start, n);
    return s.isNull() ? QString(QLatin1String("")) : s;
}

// p points at the field inside record; the record itself is needed because the null and length
// bits lie in another field, the one at m_nullFlags.
QString DbfReader::value(const DbfField& f, const char* p, const char* record) const {
    if (f.system || !f.undecoded.isEmpty())
        return QString();
    if (f.nullBit >= 0 && m_nullFlags >= 0) {
        const DbfField& flags = m_fields[static_cast<size_t>(m_nullFlags)];
        // Bit 10 is bit 2 of byte 1. A bit beyond the flags field is ignored and the value is read
        // normally.
        if (f.nullBit / 8 < flags.length && (record[flags.offset + f.nullBit / 8] >> (f.nullBit % 8) & 1))
            return QString();
    }
    switch (f.type) {
    case 'N':
    case 'F': {
        const QByteArray raw = QByteArray(p, f.length).trimmed();
        bool ok = false;
        const double v = raw.toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return QString(); // blank, '*' filling or '?': no value
        return numberText(v);
    }
    case 'B': {
        double v;
        std::memcpy(&v, p, 8);
        return std::isfinite(v) ? numberText(v) : QString();
    }
    case 'Y': {
        // Currency: a 64-bit integer of ten-thousandths.
        const qint64 v = i64(p);
        // -5000 has whole part 0, which would lose the sign, hence the "-" put in front: "-0.5".
        // 12345600 gives 1234 and 5600, written "1234.56".
        const qint64 whole = v / 10000, frac = std::abs(v % 10000);
        QString s = (v < 0 && whole == 0 ? QStringLiteral("-") : QString()) + QString::number(whole);
        if (frac) {
            // Padded to four digits before the zeros are cut, so that 50 becomes ".005" and not
            // ".5".
            QString f4 = QString::number(frac).rightJustified(4, QLatin1Char('0'));
            while (f4.endsWith(QLatin1Char('0')))
                f4.chop(1);
            s += QLatin1Char('.') + f4;
        }
        return s;
    }
    case 'T': {
        // Date and time: the Julian day number and the milliseconds since midnight.
        const qint32 day = static_cast<qint32>(u32(p));
        const qint32 ms = static_cast<qint32>(u32(p + 4));
        if (day == 0 && ms == 0)
            return QString();
        // Day 2451545 with 45296000 ms reads "2000-01-01 12:34:56"; fractions of a second are
        // dropped.
        const QDate d = QDate::fromJulianDay(day);
        if (!d.isValid() || ms < 0 || ms >= 86400000)
            damaged(QStringLiteral("第 %1 条记录的日期时间字段“%2”无效").arg(QString::number(m_next), f.name));
        return d.toString(QStringLiteral("yyyy-MM-dd ")) +
               QTime::fromMSecsSinceStartOfDay(ms).toString(QStringLiteral("hh:mm:ss"));
    }
    case 'D': {
        const QByteArray raw = QByteArray(p, f.length).trimmed();
        if (raw.isEmpty() || raw == "00000000" || raw.count('?') > 0)
            return QString();
        // The digits are passed on as stored, "20240131" for instance, without the dashes a T
        // field gets and without a check that the day exists.
        return QString::fromLatin1(raw);
    }
    case 'L': {
        const char c = f.length > 0 ? p[0] : '?';
        if (c == 'T' || c == 't' || c == 'Y' || c == 'y')
            return QStringLiteral("T");
        if (c == 'F' || c == 'f' || c == 'N' || c == 'n')
            return QStringLiteral("F");
        // A blank, '?' or any other byte means the value was never set.
        return QString();
    }
    case 'I':
        return QString::number(static_cast<qint32>(u32(p)));
    case 'M':
        return memoText(f, p);
    default: {
        int n = f.length;
        // When its bit is set, a varchar keeps its length in its last byte: a field of 20 ending
        // in byte 7 holds 7 characters. The cap at n - 1 keeps a larger byte from reaching past
        // the field. With the bit clear the full width is text.
        if (f.type == 'V' && f.varLengthBit >= 0 && m_nullFlags >= 0) {
            const DbfField& flags = m_fields[static_cast<size_t>(m_nullFlags)];
            if (f.varLengthBit / 8 < flags.length &&
                (record[flags.offset + f.varLengthBit / 8] >> (f.varLengthBit % 8) & 1) && n > 0)
                n = std::min<int>(static_cast<quint8>(p[n - 1]), n - 1);
        }
        while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0'))
            --n;
        // A blank text field holds the empty text, not "no value".
        const QString s = decode(p, n);
        return s.isNull() ? QString(QLatin1String("")) : s;
    }
    }
}

QString DbfReader::named(const QString& message) const {
    return m_path.isEmpty() ? message : texts::inFile(m_path, message);
}

// Gives the next record that is not deleted, or false at the end. Errors from below name the
// record and field; the file is added here if the table came from open.
bool DbfReader::next(QStringList& values) {
    try {
        return readNext(values);
    } catch (const DbError& e) {
        throw e.reworded(named(e.message()));
    }
}

bool DbfReader::readNext(QStringList& values) {
    while (m_next < m_records) {
        const char* rec = m_bytes.constData() + m_headerLength + m_next * m_recordLength;
        // Advanced before any check, so messages count records from 1. Deleted records are counted
        // too, which makes the number the position in the file.
        ++m_next;
        if (rec[0] == '\x1A')
            return false; // the end byte where a record should start
        if (rec[0] == '*')
            continue;
        // Anything else than a blank (a zeroed record, say) is no record at all.
        if (rec[0] != ' ')
            damaged(QStringLiteral("第 %1 条记录的删除标记无效（0x%2）")
                        .arg(m_next)
                        .arg(static_cast<quint8>(rec[0]), 2, 16, QLatin1Char('0')));
        // Reached only for a live record; on false the caller's list is left untouched. One entry
        // is added per field, system and undecoded ones included as null, so an index from
        // fieldIndex fits this list.
        values.clear();
        values.reserve(static_cast<qsizetype>(m_fields.size()));
        for (const DbfField& f : m_fields)
            values.append(value(f, rec + f.offset, rec));
        return true;
    }
    return false;
}

} // namespace formats
