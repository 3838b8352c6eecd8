/*
 * Trims text, converts it between QString and GBK through iconv, and checks, pads and parses
 * decimal numbers. Encoding goes by way of UTF-8 one character at a time, while decoding takes the
 * whole buffer and gives up at the first error. gbkLength measures through toGbk, so both agree on
 * the '?' put in for a character GBK lacks.
 */
#include "base/Text.h"

#include "base/DbError.h"

#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>

namespace text {

QString trim(const QString& s) {
    int b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    // Text that is all blanks leaves b equal to e and gives an empty result; " a  " gives b = 1, e
    // = 2 and so "a".
    return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

bool isUtf8(const QByteArray& bytes) {
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The call only prepares the conversion; building the QString runs it, so hasError() has
    // nothing to tell before this line.
    const QString decoded = d(bytes);
    return !d.hasError();
}

namespace {

// Owns one iconv descriptor. iconv_open() reports failure as -1, which must not be closed and
// which ok() tests for.
struct Converter {
    iconv_t cd;
    Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Converter() {
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    }
    bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

} // namespace

QByteArray toGbk(const QString& s) {
    QByteArray out;
    out.reserve(s.size() * 2);
    // Opened once per thread and kept: a descriptor carries conversion state, so threads cannot
    // share one.
    static thread_local Converter c("GBK", "UTF-8");
    if (!c.ok())
        return s.toLocal8Bit();
    const QByteArray utf8 = s.toUtf8();
    // Character by character, so that one character GBK lacks becomes '?' and the rest convert.
    int i = 0;
    while (i < utf8.size()) {
        int len = 1;
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length: "中" is E4 B8 AD in UTF-8, so 0xE4 means three bytes in
        // and two GBK bytes out.
        if (lead >= 0xF0)
            len = 4;
        else if (lead >= 0xE0)
            len = 3;
        else if (lead >= 0xC0)
            len = 2;
        if (len == 1) {
            out.append(utf8[i]);
            ++i;
            continue;
        }
        char in[4];
        for (int k = 0; k < len; ++k)
            in[k] = i + k < utf8.size() ? utf8[i + k] : 0;
        char buf[8];
        char* ip = in;
        char* op = buf;
        size_t il = static_cast<size_t>(len), ol = sizeof buf;
        // Puts the descriptor back in its initial state, so a failed character leaves nothing
        // behind for the next.
        iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(c.cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1))
            out.append('?');
        else
            out.append(buf, static_cast<int>(op - buf));
        i += len;
    }
    return out;
}

int gbkLength(const QString& s) {
    for (const QChar ch : s)
        if (ch.unicode() >= 0x80)
            return static_cast<int>(toGbk(s).size());
    return static_cast<int>(s.size());
}

bool fromGbk(const QByteArray& bytes, QString& out) {
    Converter c("UTF-8", "GBK");
    if (!c.ok())
        return false;
    // Two GBK bytes become at most three in UTF-8, so the buffer cannot run out and a failure
    // means bad input.
    QByteArray buf(bytes.size() * 3 + 4, '\0');
    char* ip = const_cast<char*>(bytes.constData());
    char* op = buf.data();
    size_t il = static_cast<size_t>(bytes.size()), ol = static_cast<size_t>(buf.size());
    if (iconv(c.cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1))
        return false;
    out = QString::fromUtf8(buf.constData(), static_cast<int>(op - buf.data()));
    return true;
}

QString pad4(long long n) {
    QString t = QString::number(n);
    while (t.size() < 4)
        t.prepend(QLatin1Char('0'));
    return t;
}

QString charAt(const QString& s, int position) {
    if (position < 1 || position > s.size())
        return {};
    return s.mid(position - 1, 1);
}

bool isDigit(const QString& ch) {
    return ch.size() == 1 && ch[0] >= QLatin1Char('0') && ch[0] <= QLatin1Char('9');
}

long long toInt(const QString& s) {
    const QString t = trim(s); // blanks and control codes only: a full-width space is no blank here
    bool ok = false;
    const long long v = t.toLongLong(&ok, 10);
    // Also false for a number beyond 64 bits, which gets the same message.
    if (!ok)
        throw DbError(QStringLiteral("“") + s + QStringLiteral("”不是整数，请改正后再试。"));
    return v;
}

} // namespace text
