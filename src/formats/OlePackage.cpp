#include "formats/OlePackage.h"

#include <cstring>

namespace formats {

namespace {

// A bounds-checked reader over the bytes; any read past the end fails the whole parse.
class Cursor {
public:
    Cursor(const QByteArray& b, qsizetype pos) : m_b(b), m_pos(pos) {}
    bool u16(quint32& v) { return take(2, v); }
    bool u32(quint32& v) { return take(4, v); }
    bool skip(qint64 n) {
        if (n < 0 || n > m_b.size() - m_pos)
            return false;
        m_pos += n;
        return true;
    }
    // A NUL-ended string.
    bool cstring() {
        const qsizetype end = m_b.indexOf('\0', m_pos);
        if (end < 0)
            return false;
        m_pos = end + 1;
        return true;
    }
    qsizetype pos() const { return m_pos; }
    qsizetype left() const { return m_b.size() - m_pos; }

private:
    bool take(int n, quint32& v) {
        if (m_b.size() - m_pos < n)
            return false;
        v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | quint8(m_b[m_pos + i]);
        m_pos += n;
        return true;
    }
    const QByteArray& m_b;
    qsizetype m_pos;
};

bool isJpeg(const char* p, qsizetype n) {
    return n >= 3 && quint8(p[0]) == 0xff && quint8(p[1]) == 0xd8 && quint8(p[2]) == 0xff;
}

} // namespace

QByteArray unwrapOlePackage(const QByteArray& ole) {
    Cursor c(ole, 0);
    quint32 sig = 0, headSize = 0;
    if (!c.u16(sig) || sig != 0x1c15 || !c.u16(headSize) || !c.skip(qint64(headSize) - 4))
        return ole;
    // OLE 1.0: version, format (2 = embedded), class name, topic, item, native data.
    quint32 version = 0, format = 0, classLen = 0;
    if (!c.u32(version) || !c.u32(format) || format != 2 || !c.u32(classLen) || classLen > 256 ||
        c.left() < qsizetype(classLen))
        return ole;
    if (classLen < 7 || std::memcmp(ole.constData() + c.pos(), "Package", 7) != 0)
        return ole;
    quint32 n = 0, nativeSize = 0;
    if (!c.skip(classLen) || !c.u32(n) || !c.skip(n) || !c.u32(n) || !c.skip(n) || !c.u32(nativeSize) ||
        qsizetype(nativeSize) > c.left())
        return ole;
    // Packager data: a 2-byte head, the label, the file's path, 2 + 2 bytes, the temporary path
    // with its length, then the file's size and its bytes.
    quint32 head = 0, unknown = 0, kind = 0, pathLen = 0, size = 0;
    if (!c.u16(head) || !c.cstring() || !c.cstring() || !c.u16(unknown) || !c.u16(kind) || !c.u32(pathLen) ||
        !c.skip(pathLen) || !c.u32(size) || qsizetype(size) > c.left())
        return ole;
    const char* data = ole.constData() + c.pos();
    if (!isJpeg(data, size))
        return ole;
    return QByteArray(data, size);
}

} // namespace formats
