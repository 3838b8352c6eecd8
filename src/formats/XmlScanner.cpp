/*
 * Turns a workbook part's XML into a stream of start, end, text and end-of-input tokens, read
 * block by block from a device or from an array already in memory. Each call of next() leaves
 * offsets into one shared buffer describing the current token, and the name, attribute and text
 * accessors read through them. Refilling the buffer can drop consumed bytes and shift the rest, so
 * positions carried across a refill are kept relative to m_pos. The element helpers loop over
 * next() and use the depth count to recognise their own end tag, so they must be called straight
 * after a Start. Malformed input ends in a DbError naming the part.
 */
#include "formats/XmlScanner.h"

#include "base/DbError.h"
#include "formats/Texts.h"

#include <cstring>

namespace formats {

namespace {

// Both the size of one read and the amount of consumed data that must pile up before more()
// bothers to shift the buffer down.
constexpr qsizetype kBlock = 1 << 16;
// Limit on unread bytes held when more are needed, 64 MiB. It bounds a single token read from a
// device; a document handed over in memory never reaches this check.
constexpr qsizetype kMaxToken = qsizetype(64) << 20;
constexpr int kMaxDepth = 256;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Zero, surrogates and values above 0x10FFFF become U+FFFD, so the output stays valid UTF-8.
// Example: 0x20AC falls in the three-byte branch and gives E2 82 AC.
void appendUtf8(QByteArray& out, uint cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out.append(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.append(static_cast<char>(0xC0 | (cp >> 6)));
        out.append(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(static_cast<char>(0xE0 | (cp >> 12)));
        out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.append(static_cast<char>(0xF0 | (cp >> 18)));
        out.append(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

// Copies the stretches between ampersands whole and resolves what lies between '&' and ';'. It
// appends to out without clearing it, which lets callers join several runs of text.
void appendUnescaped(QByteArrayView raw, QByteArray& out) {
    const char* p = raw.data();
    const char* e = p + raw.size();
    while (p < e) {
        const char* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(e - p)));
        if (!amp) {
            out.append(p, e - p);
            return;
        }
        out.append(p, amp - p);
        // The ';' is looked for within 12 bytes of the '&', itself included, which leaves room for
        // "&#x10FFFF;" (10 bytes). A bare ampersand in long text therefore costs a short look, not
        // a scan to the end, and is kept as a plain '&'.
        const char* semi =
            static_cast<const char*>(std::memchr(amp, ';', static_cast<size_t>(std::min<qsizetype>(e - amp, 12))));
        if (!semi) {
            out.append('&');
            p = amp + 1;
            continue;
        }
        const QByteArrayView ent(amp + 1, semi - amp - 1);
        if (ent == "lt")
            out.append('<');
        else if (ent == "gt")
            out.append('>');
        else if (ent == "amp")
            out.append('&');
        else if (ent == "quot")
            out.append('"');
        else if (ent == "apos")
            out.append('\'');
        else if (ent.size() >= 2 && ent[0] == '#') {
            bool ok = false;
            // The digits start after "#x" or after "#": "&#x41;" and "&#65;" both give 'A'. No
            // digits, a stray character or a number too big for uint leaves ok false, and U+FFFD
            // is written.
            const uint cp = ent[1] == 'x' || ent[1] == 'X' ? QByteArray(ent.data() + 2, ent.size() - 2).toUInt(&ok, 16)
                                                           : QByteArray(ent.data() + 1, ent.size() - 1).toUInt(&ok, 10);
            appendUtf8(out, ok ? cp : 0xFFFD);
        } else {
            out.append(amp, semi - amp + 1); // an entity of a DTD: kept as written
        }
        p = semi + 1;
    }
}

// The first block must be in the buffer before startDocument() looks for a byte order mark.
XmlScanner::XmlScanner(QIODevice* device, const QString& partName) : m_dev(device), m_part(partName) {
    m_buf.reserve(kBlock * 2);
    more();
    startDocument();
}

// With m_eof set from the start, more() returns before it touches m_dev, which is null here, and
// the buffer is never shifted or grown.
XmlScanner::XmlScanner(const QByteArray& document, const QString& partName)
    : m_part(partName), m_buf(document), m_eof(true) {
    startDocument();
}

void XmlScanner::startDocument() {
    // A UTF-16 part (rare; Excel writes UTF-8) is converted whole.
    if (m_buf.size() >= 2 &&
        ((m_buf.at(0) == '\xFF' && m_buf.at(1) == '\xFE') || (m_buf.at(0) == '\xFE' && m_buf.at(1) == '\xFF'))) {
        // Nothing is consumed yet, so the whole part piles up in the buffer, and kMaxToken limits
        // its size when it comes from a device.
        while (more()) {
        }
        const bool le = m_buf.at(0) == '\xFF';
        QString s;
        s.reserve((m_buf.size() - 2) / 2);
        // Starts after the two-byte mark and takes whole pairs; an odd last byte is dropped. The
        // bytes 3C 00 in little-endian order and 00 3C in big-endian order both give '<'.
        for (qsizetype i = 2; i + 1 < m_buf.size(); i += 2) {
            const uchar a = static_cast<uchar>(m_buf.at(i)), b = static_cast<uchar>(m_buf.at(i + 1));
            s.append(QChar(le ? (a | (b << 8)) : ((a << 8) | b)));
        }
        m_buf = s.toUtf8();
        m_pos = 0;
    } else if (m_buf.startsWith("\xEF\xBB\xBF")) {
        m_pos = 3;
    }
}

void XmlScanner::fail(const QString& what) const {
    throw DbError(texts::kDamagedWorkbook.arg(QStringLiteral("%1：%2").arg(m_part, what)));
}

// Reads another block; false at the end of the device.
bool XmlScanner::more() {
    if (m_eof)
        return false;
    // Dropping the consumed bytes moves everything after them, so each offset taken before this
    // call is void unless it is rebuilt from m_pos. Waiting for more than a block of consumed data
    // keeps the moves rare.
    if (m_pos > kBlock) {
        m_buf.remove(0, m_pos);
        m_pos = 0;
    }
    if (m_buf.size() - m_pos > kMaxToken)
        fail(QStringLiteral("元素过长"));
    const qsizetype old = m_buf.size();
    m_buf.resize(old + kBlock);
    // The buffer was grown first so that the device writes straight into it; the resize below cuts
    // it back to what really arrived.
    const qint64 n = m_dev->read(m_buf.data() + old, kBlock);
    // The end is remembered in m_eof, so the device is not asked again. A negative result counts
    // as an error only when the device does not say it is at its end.
    if (n <= 0) {
        m_buf.resize(old);
        m_eof = true;
        if (n < 0 && !m_dev->atEnd())
            fail(QStringLiteral("数据不完整"));
        return false;
    }
    m_buf.resize(old + n);
    return true;
}

// Returns an offset valid for the buffer as it is after the call, or -1 when the input ends first.
// from must not lie beyond the buffered bytes, since the length given to memchr would then go
// negative.
qsizetype XmlScanner::find(char c, qsizetype from) {
    for (;;) {
        const void* hit = std::memchr(m_buf.constData() + from, c, static_cast<size_t>(m_buf.size() - from));
        if (hit)
            return static_cast<const char*>(hit) - m_buf.constData();
        // Both distances are taken from m_pos before more() may shift the buffer. The search then
        // resumes at the first new byte and does not rescan the old ones.
        const qsizetype rel = from - m_pos;
        const qsizetype scanned = m_buf.size() - m_pos;
        if (!more())
            return -1;
        from = m_pos + std::max(rel, scanned);
    }
}

qsizetype XmlScanner::find(const char* s, qsizetype from) {
    const qsizetype n = static_cast<qsizetype>(std::strlen(s));
    for (;;) {
        const qsizetype i = m_buf.indexOf(s, from);
        if (i >= 0)
            return i;
        const qsizetype rel = from - m_pos;
        // Steps back n - 1 bytes, because the delimiter may straddle two blocks. With 100 unread
        // bytes ending in "--" and a search for "-->", it resumes at byte 98 and finds the match
        // once '>' arrives.
        const qsizetype scanned = std::max<qsizetype>(rel, m_buf.size() - m_pos - n + 1);
        if (!more())
            return -1;
        from = m_pos + std::max<qsizetype>(0, scanned);
    }
}

namespace {

// The local part of a qualified name [p, p+n).
void localName(const char* p, qsizetype n, qsizetype& off, qsizetype& len) {
    qsizetype colon = -1;
    for (qsizetype i = 0; i < n; ++i)
        if (p[i] == ':')
            colon = i;
    off = colon + 1;
    len = n - colon - 1;
}

} // namespace

// Records where the name and the attributes lie without parsing the attributes. For <x:c r="A1"/>
// at m_pos 0, end is 12 and n is 11: the name is at offset 3 with length 1, and the attributes
// start at 4 with length 7, the closing slash left out.
void XmlScanner::parseStart(qsizetype end) {
    // m_buf[m_pos] is '<' and m_buf[end] its closing '>'.
    const char* tag = m_buf.constData() + m_pos + 1;
    const qsizetype n = end - m_pos - 1;
    qsizetype i = 0;
    while (i < n && !isSpace(tag[i]) && tag[i] != '/')
        ++i;
    qsizetype off, len;
    localName(tag, i, off, len);
    m_nameOff = m_pos + 1 + off;
    m_nameLen = len;
    if (m_nameLen == 0)
        fail(QStringLiteral("元素没有名称"));
    // The slash of an empty element makes the following next() report the End that has no tag of
    // its own.
    m_pendingEnd = n > 0 && tag[n - 1] == '/';
    m_attrOff = m_pos + 1 + i;
    m_attrLen = (m_pendingEnd ? n - 1 : n) - i;
    // -1 means not parsed yet, as opposed to 0 for a tag without attributes. Without this reset
    // the spans of the previous tag would answer for this one.
    m_spanCount = -1;
}

// Runs at most once per start tag, so a malformed attribute is reported only when some attribute
// is asked for. For the text ` r="A1"` it stores name offset 1, length 1, value offset 4, length
// 2.
void XmlScanner::parseAttributes() const {
    m_spanCount = 0;
    const char* a = m_buf.constData() + m_attrOff;
    const qsizetype limit = m_attrLen;
    qsizetype i = 0;
    while (i < limit) {
        while (i < limit && isSpace(a[i]))
            ++i;
        if (i >= limit)
            break;
        const qsizetype nameStart = i;
        while (i < limit && a[i] != '=' && !isSpace(a[i]))
            ++i;
        const qsizetype nameEnd = i;
        while (i < limit && isSpace(a[i]))
            ++i;
        if (i >= limit || a[i] != '=')
            fail(QStringLiteral("属性没有值"));
        ++i;
        while (i < limit && isSpace(a[i]))
            ++i;
        if (i >= limit || (a[i] != '"' && a[i] != '\''))
            fail(QStringLiteral("属性值没有引号"));
        const char q = a[i++];
        const qsizetype valueStart = i;
        while (i < limit && a[i] != q)
            ++i;
        if (i >= limit)
            fail(QStringLiteral("属性值没有结束"));
        qsizetype off, len;
        localName(a + nameStart, nameEnd - nameStart, off, len);
        // Beyond sixteen attributes none is one the readers ask for.
        if (m_spanCount < 16)
            m_spans[m_spanCount++] = {nameStart + off, len, valueStart, i - valueStart};
        ++i;
    }
}

// Compares names without their prefix and returns the first match in document order, so "r:id" and
// "id" both answer to "id". The pointer goes into m_spans, which the next start tag reuses.
const XmlScanner::Span* XmlScanner::findAttribute(const char* wanted) const {
    if (m_spanCount < 0)
        parseAttributes();
    const qsizetype wantLen = static_cast<qsizetype>(std::strlen(wanted));
    const char* a = m_buf.constData() + m_attrOff;
    for (int k = 0; k < m_spanCount; ++k) {
        const Span& sp = m_spans[k];
        if (sp.nameLen != wantLen)
            continue;
        // Names of one or two letters mostly: a plain loop beats a call of memcmp.
        qsizetype i = 0;
        while (i < wantLen && a[sp.nameOff + i] == wanted[i])
            ++i;
        if (i == wantLen)
            return &sp;
    }
    return nullptr;
}

bool XmlScanner::attribute(const char* wanted, QByteArray& value) const {
    const Span* sp = findAttribute(wanted);
    if (!sp)
        return false;
    value.resize(0); // keeps the capacity for the next cell
    appendUnescaped(QByteArrayView(m_buf.constData() + m_attrOff + sp->valueOff, sp->valueLen), value);
    return true;
}

// scratch is written only when the value holds an '&'; the view then points into it, so the caller
// must keep scratch alive and unchanged while using the view.
bool XmlScanner::attribute(const char* wanted, QByteArray& scratch, QByteArrayView& value) const {
    const Span* sp = findAttribute(wanted);
    if (!sp)
        return false;
    const QByteArrayView raw(m_buf.constData() + m_attrOff + sp->valueOff, sp->valueLen);
    if (!raw.contains('&')) {
        value = raw;
        return true;
    }
    scratch.resize(0);
    appendUnescaped(raw, scratch);
    value = QByteArrayView(scratch);
    return true;
}

// Moves m_pos past one token and returns its kind; comments, processing instructions and
// declarations are passed over in the loop. Token offsets are set only after the searches that may
// shift the buffer.
XmlScanner::Kind XmlScanner::next() {
    // The second half of an empty element such as <a/>. Nothing is read here, so name() still
    // gives the name of its start tag.
    if (m_pendingEnd) {
        m_pendingEnd = false;
        --m_depth;
        return End;
    }
    for (;;) {
        if (m_pos >= m_buf.size() && !more()) {
            // Running out of input is a regular end only when every opened element has been
            // closed.
            if (m_depth > 0)
                fail(QStringLiteral("数据不完整"));
            return Eof;
        }
        if (m_buf.at(m_pos) != '<') {
            const qsizetype lt = find('<', m_pos);
            // Text with no '<' after it runs to the end of the input; if an element is still open,
            // the following call fails.
            const qsizetype end = lt < 0 ? m_buf.size() : lt;
            m_textOff = m_pos;
            m_textLen = end - m_pos;
            m_cdata = false;
            m_pos = end;
            return Text;
        }
        // A construct needs its opening bytes in the buffer.
        while (m_buf.size() - m_pos < 9 && more()) {
        }
        const char* p = m_buf.constData() + m_pos;
        const qsizetype avail = m_buf.size() - m_pos;
        if (avail >= 4 && std::memcmp(p, "<!--", 4) == 0) {
            const qsizetype e = find("-->", m_pos + 4);
            if (e < 0)
                fail(QStringLiteral("注释没有结束"));
            m_pos = e + 3;
            continue;
        }
        if (avail >= 9 && std::memcmp(p, "<![CDATA[", 9) == 0) {
            const qsizetype e = find("]]>", m_pos + 9);
            if (e < 0)
                fail(QStringLiteral("CDATA 没有结束"));
            m_textOff = m_pos + 9;
            m_textLen = e - m_pos - 9;
            m_cdata = true;
            m_pos = e + 3;
            return Text;
        }
        if (avail >= 2 && (p[1] == '?' || p[1] == '!')) {
            // A processing instruction or a declaration (DOCTYPE with an internal subset included).
            // Reading more may move the buffer: p is not used after a find.
            const bool pi = p[1] == '?';
            const qsizetype e = pi ? find("?>", m_pos + 2) : find('>', m_pos + 2);
            if (e < 0)
                fail(QStringLiteral("声明没有结束"));
            qsizetype stop = e + (pi ? 2 : 1);
            const qsizetype bracket = m_buf.indexOf('[', m_pos);
            // In <!DOCTYPE a [<!ENTITY b "c">]> the first '>' closes the inner declaration. A '['
            // before it shows that there is an internal subset, and the end is then sought at
            // "]>".
            if (!pi && bracket >= 0 && bracket < e) {
                const qsizetype close = find("]>", bracket);
                if (close < 0)
                    fail(QStringLiteral("声明没有结束"));
                stop = close + 2;
            }
            m_pos = stop;
            continue;
        }
        if (avail >= 2 && p[1] == '/') {
            const qsizetype e = find('>', m_pos + 2);
            if (e < 0)
                fail(QStringLiteral("结束标记不完整"));
            qsizetype b = m_pos + 2, t = e;
            while (b < t && isSpace(m_buf.at(b)))
                ++b;
            while (t > b && isSpace(m_buf.at(t - 1)))
                --t;
            qsizetype off, len;
            localName(m_buf.constData() + b, t - b, off, len);
            m_nameOff = b + off;
            m_nameLen = len;
            m_pos = e + 1;
            // The count drops before End is returned, so a caller sees the depth outside the
            // closed element.
            if (--m_depth < 0)
                fail(QStringLiteral("多余的结束标记"));
            return End;
        }
        // A start tag: its '>' is the first outside quotes.
        qsizetype i = m_pos + 1;
        // Holds the quote character that opened the value, so the '>' in <c f="a>b"> does not end
        // the tag, nor does an apostrophe end a value in double quotes.
        char quote = 0;
        for (;;) {
            if (i >= m_buf.size()) {
                // more() may shift the buffer, so the scan position is saved relative to m_pos and
                // rebuilt afterwards.
                const qsizetype rel = i - m_pos;
                if (!more())
                    fail(QStringLiteral("开始标记不完整"));
                i = m_pos + rel;
                continue;
            }
            const char c = m_buf.at(i);
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
            ++i;
        }
        // Must come before m_pos moves on, since parseStart() takes m_pos as the place of the '<'.
        parseStart(i);
        m_pos = i + 1;
        // No part of a workbook nests this deep; the count would otherwise run to overflow.
        if (++m_depth > kMaxDepth)
            fail(QStringLiteral("元素嵌套过深"));
        return Start;
    }
}

// References are not resolved inside CDATA: "&amp;" there stays five characters, while in ordinary
// text it becomes '&'.
QString XmlScanner::text() const {
    if (m_cdata)
        return QString::fromUtf8(textView());
    QByteArray out;
    appendUnescaped(textView(), out);
    return QString::fromUtf8(out);
}

// Collects the text of nested elements too, and adds to whatever out already holds.
void XmlScanner::appendElementText(QByteArray& out) {
    const int depth = m_depth;
    for (;;) {
        const Kind k = next();
        if (k == Eof)
            fail(QStringLiteral("元素没有结束"));
        // The depth noted on entry includes the element itself. The end of a child brings the
        // count back to that number, and only the element's own end takes it below.
        if (k == End && m_depth < depth)
            return;
        if (k == Text) {
            if (m_cdata)
                out += textView();
            else
                appendUnescaped(textView(), out);
        }
    }
}

QByteArrayView XmlScanner::elementText(QByteArray& scratch) {
    // Mostly one run of plain text ("<v>42</v>"): a view of it in the buffer when that stays put.
    const int depth = m_depth;
    qsizetype plainOff = -1, plainLen = 0;
    bool inScratch = false;
    for (;;) {
        const Kind k = next();
        if (k == Eof)
            fail(QStringLiteral("元素没有结束"));
        if (k == End && m_depth < depth)
            break;
        if (k != Text)
            continue;
        // The offset of a run can be kept across later next() calls only once m_eof is set,
        // because more() then no longer shifts the buffer. Before that, as with CDATA or a run
        // holding an '&', the text is copied into scratch.
        if (!inScratch && plainOff < 0 && !m_cdata && m_eof && !textView().contains('&')) {
            plainOff = m_textOff;
            plainLen = m_textLen;
            continue;
        }
        // A second run ends the shortcut: for "ab" followed by "cd" in a nested element, "ab" is
        // copied first and "cd" added after it. Setting plainOff to -1 makes the end of the method
        // return scratch.
        if (!inScratch) {
            scratch.resize(0);
            if (plainOff >= 0)
                scratch.append(m_buf.constData() + plainOff, plainLen);
            plainOff = -1;
            inScratch = true;
        }
        if (m_cdata)
            scratch += textView();
        else
            appendUnescaped(textView(), scratch);
    }
    if (plainOff >= 0)
        return QByteArrayView(m_buf.constData() + plainOff, plainLen);
    // No text was met, and scratch may still hold the previous element's content, so it must not
    // be returned here.
    if (!inScratch)
        return QByteArrayView("", 0);
    return QByteArrayView(scratch);
}

QString XmlScanner::elementText() {
    QByteArray out;
    appendElementText(out);
    return QString::fromUtf8(out);
}

// The skipped tags still go through next(), so broken structure inside them is reported, but their
// attributes are never parsed.
void XmlScanner::skipElement() {
    const int depth = m_depth;
    for (;;) {
        const Kind k = next();
        if (k == Eof)
            fail(QStringLiteral("元素没有结束"));
        if (k == End && m_depth < depth)
            return;
    }
}

} // namespace formats
