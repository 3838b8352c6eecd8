#include "formats/DbfReader.h"

#include "base/DbError.h"
#include "base/Files.h"
#include "formats/Texts.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iconv.h>

namespace formats {

namespace {

constexpr qint64 kMaxTableFile = qint64(2) << 30;

[[noreturn]] void damaged(const QString& what) {
    throw DbError(texts::kDamagedTable.arg(what));
}

quint16 u16(const char* p) {
    return static_cast<quint16>(static_cast<quint8>(p[0]) | (static_cast<quint8>(p[1]) << 8));
}
quint32 u32(const char* p) {
    return static_cast<quint32>(u16(p)) | (static_cast<quint32>(u16(p + 2)) << 16);
}

// The code page of a .cpg file's text ("936", "GBK", "UTF-8", "ANSI 1252"), or empty.
QByteArray codePageOfCpg(const QByteArray& cpg) {
    QByteArray t = cpg.trimmed().toUpper();
    if (t.isEmpty())
        return {};
    if (t.startsWith("ANSI ") || t.startsWith("OEM "))
        t = t.mid(t.indexOf(' ') + 1).trimmed();
    if (t.startsWith("CP"))
        t = t.mid(2);
    if (t == "UTF-8" || t == "UTF8" || t == "65001")
        return "UTF-8";
    if (t == "GBK" || t == "936" || t == "GB2312" || t == "GB18030")
        return t == "GB18030" ? "GB18030" : "GBK";
    if (t == "BIG5" || t == "950")
        return "BIG5";
    bool ok = false;
    const int n = t.toInt(&ok);
    if (ok && n > 0 && n < 65536)
        return "CP" + QByteArray::number(n);
    return t;
}

// The language driver byte of the header.
QByteArray codePageOfLdid(quint8 id) {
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

bool knownVersion(quint8 v) {
    const int level = v & 0x07;
    return level == 3 || level == 4 || level == 5 || v == 0x30 || v == 0x31 || v == 0x32;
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
        throw DbError(texts::kFileMissing.arg(path));
    QFile f(path);
    if (const QString why = files::openForReading(f); !why.isEmpty())
        throw DbError(texts::kFileUnreadable.arg(path, why));
    if (f.size() > kMaxTableFile)
        throw DbError(texts::kInFile.arg(info.fileName(), texts::kStreamTooLarge));
    const QByteArray bytes = f.readAll();
    QByteArray cpg;
    for (const char* ext : {".cpg", ".CPG"}) {
        QFile c(info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1String(ext));
        if (files::openForReading(c).isEmpty()) {
            cpg = c.read(64);
            break;
        }
    }
    try {
        return DbfReader(bytes, cpg);
    } catch (const DbError& e) {
        throw DbError(texts::kInFile.arg(info.fileName(), e.message()));
    }
}

DbfReader::DbfReader(const QByteArray& bytes, const QByteArray& cpg) : m_bytes(bytes) {
    if (m_bytes.size() < 32 || !knownVersion(static_cast<quint8>(m_bytes[0])))
        throw DbError(texts::kNotDbf);
    const char* h = m_bytes.constData();
    const quint32 claimed = u32(h + 4);
    m_headerLength = u16(h + 8);
    m_recordLength = u16(h + 10);
    if (m_headerLength < 33 || m_headerLength > m_bytes.size())
        damaged(QStringLiteral("文件头长度 %1 无效").arg(m_headerLength));
    if (m_recordLength < 1)
        damaged(QStringLiteral("记录长度为 0"));

    m_codePage = codePageOfCpg(cpg);
    if (m_codePage.isEmpty() || !iconvKnows(m_codePage))
        m_codePage = codePageOfLdid(static_cast<quint8>(h[29]));
    if (m_codePage.isEmpty() || !iconvKnows(m_codePage))
        m_codePage = "GBK";

    // Field descriptors: 32 bytes each from byte 32, up to the 0x0D terminator or the header's end.
    int offset = 0;
    for (int at = 32; at + 32 <= m_headerLength && h[at] != '\x0D'; at += 32) {
        DbfField f;
        int nameLength = 0;
        while (nameLength < 11 && h[at + nameLength] != '\0')
            ++nameLength;
        f.name = decode(h + at, nameLength).trimmed();
        f.type = h[at + 11];
        f.length = static_cast<quint8>(h[at + 16]);
        f.decimals = static_cast<quint8>(h[at + 17]);
        if (f.type == 'C' && f.decimals > 0)
            f.length += f.decimals << 8; // long character fields of Clipper and FoxPro
        f.offset = 1 + offset;
        offset += f.length;
        if (1 + offset > m_recordLength)
            damaged(QStringLiteral("字段“%1”超出记录长度 %2").arg(f.name, QString::number(m_recordLength)));
        m_fields.push_back(f);
    }
    if (m_fields.empty())
        damaged(QStringLiteral("没有字段"));
    // Never more records than the file holds, whatever the header claims.
    const qint64 fit = (m_bytes.size() - m_headerLength) / m_recordLength;
    m_claimed = claimed;
    m_records = std::min<qint64>(claimed, fit);
}

int DbfReader::fieldIndex(const QString& name) const {
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

QString DbfReader::decode(const char* p, int n) const {
    if (n <= 0)
        return QString();
    bool ascii = true;
    for (int i = 0; i < n && ascii; ++i)
        ascii = static_cast<quint8>(p[i]) < 0x80;
    if (ascii)
        return QString::fromLatin1(p, n);
    iconv_t cd = iconv_open("UTF-16LE", m_codePage.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(p, n);
    // An invalid byte becomes U+FFFD and the rest goes on; a character cut at the field's end is dropped.
    QByteArray out(n * 4 + 8, '\0');
    char* ip = const_cast<char*>(p);
    size_t il = static_cast<size_t>(n);
    char* op = out.data();
    size_t ol = static_cast<size_t>(out.size());
    while (il > 0) {
        if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1))
            break;
        if (errno == EINVAL)
            break;
        if (errno != EILSEQ || ol < 2)
            break;
        *op++ = static_cast<char>(0xFD);
        *op++ = static_cast<char>(0xFF);
        ol -= 2;
        ++ip;
        --il;
    }
    iconv_close(cd);
    const qsizetype units = (op - out.data()) / 2;
    QString s(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i)
        s[i] = QChar(u16(out.constData() + 2 * i));
    return s;
}

QString DbfReader::value(const DbfField& f, const char* p) const {
    switch (f.type) {
    case 'N':
    case 'F': {
        const QByteArray raw = QByteArray(p, f.length).trimmed();
        bool ok = false;
        const double v = raw.toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return QString(); // blank, '*' filling or '?': no value
        if (std::fabs(v) < 1e15 && v == std::floor(v))
            return QString::number(static_cast<long long>(v));
        return QString::number(v, 'g', 15);
    }
    case 'D': {
        const QByteArray raw = QByteArray(p, f.length).trimmed();
        if (raw.isEmpty() || raw == "00000000" || raw.count('?') > 0)
            return QString();
        return QString::fromLatin1(raw);
    }
    case 'L': {
        const char c = f.length > 0 ? p[0] : '?';
        if (c == 'T' || c == 't' || c == 'Y' || c == 'y')
            return QStringLiteral("T");
        if (c == 'F' || c == 'f' || c == 'N' || c == 'n')
            return QStringLiteral("F");
        return QString();
    }
    case 'I':
        if (f.length == 4)
            return QString::number(static_cast<qint32>(u32(p)));
        return QString();
    case 'M':
    case 'G':
    case 'B':
        return QString(); // memo blocks live in another file
    default: {
        int n = f.length;
        while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0'))
            --n;
        // A blank text field holds the empty text, not "no value".
        const QString s = decode(p, n);
        return s.isNull() ? QString(QLatin1String("")) : s;
    }
    }
}

bool DbfReader::next(QStringList& values) {
    while (m_next < m_records) {
        const char* rec = m_bytes.constData() + m_headerLength + m_next * m_recordLength;
        ++m_next;
        if (rec[0] == '\x1A')
            return false; // the end byte where a record should start
        if (rec[0] == '*')
            continue;
        values.clear();
        values.reserve(static_cast<qsizetype>(m_fields.size()));
        for (const DbfField& f : m_fields)
            values.append(value(f, rec + f.offset));
        return true;
    }
    return false;
}

} // namespace formats
