/*
 * Turns the helper's byte stream back into frames and typed cell values, and throws DbError
 * through damaged() when lengths or kinds do not fit. Decoder::next cuts a complete frame out of
 * the buffered bytes; its payload then goes to decodeNames or decodeRow, which walk it with a
 * Reader. Reader keeps a reference, so the payload has to outlive it.
 */
#include "formats/AccessFrames.h"

#include "base/DbError.h"
#include "formats/OlePackage.h"
#include "formats/Texts.h"

#include <cstring>

namespace formats::frames {

namespace {

[[noreturn]] void damaged() {
    throw DbError(texts::kAccessStreamDamaged);
}

class Reader {
public:
    explicit Reader(const QByteArray& b) : m_b(b) {}
    quint32 u32() {
        need(4);
        quint32 v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | quint8(m_b[m_pos + i]);
        m_pos += 4;
        return v;
    }
    quint8 u8() {
        need(1);
        return quint8(m_b[m_pos++]);
    }
    QByteArray bytes() {
        const quint32 n = u32();
        need(n);
        QByteArray out = m_b.mid(m_pos, n);
        m_pos += n;
        return out;
    }
    template <class T> T raw() {
        need(sizeof(T));
        T v;
        std::memcpy(&v, m_b.constData() + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return v;
    }
    bool atEnd() const { return m_pos == m_b.size(); }

private:
    // Compares with what is left instead of adding to m_pos, and takes the length as qint64, so
    // 4294967295 stays positive and is refused.
    void need(qint64 n) {
        if (n > m_b.size() - m_pos)
            damaged();
    }
    const QByteArray& m_b;
    qsizetype m_pos = 0;
};

} // namespace

bool Decoder::next(Frame& out) {
    if (m_buf.size() - m_pos < 5)
        return false;
    // Bytes 1 to 4 are taken from the highest down: 10 02 00 00 in hex gives 0x210, or 528. A
    // frame still incomplete consumes nothing, and a later call reads its header again.
    quint32 len = 0;
    for (int i = 4; i >= 1; --i)
        len = len << 8 | quint8(m_buf[m_pos + i]);
    // Tested before waiting for the payload, so a wrong length does not fill the buffer.
    if (qint64(len) > m_max)
        damaged();
    if (m_buf.size() - m_pos - 5 < qsizetype(len))
        return false;
    out.type = m_buf[m_pos];
    out.payload = m_buf.mid(m_pos + 5, len);
    m_pos += 5 + len;
    // Drop what was read once it is a good part of the buffer.
    if (m_pos > (1 << 20) && m_pos * 2 > m_buf.size()) {
        // More is dropped than has to be moved, which keeps the total copying in proportion to the
        // stream.
        m_buf.remove(0, m_pos);
        m_pos = 0;
    }
    return true;
}

QStringList decodeNames(const QByteArray& payload) {
    Reader r(payload);
    QStringList names;
    while (!r.atEnd())
        names << QString::fromUtf8(r.bytes());
    return names;
}

AccessRow decodeRow(const QByteArray& payload) {
    Reader r(payload);
    const quint32 n = r.u32();
    // A cell takes at least its kind byte, so a larger count is false; checked before reserve asks
    // for the memory.
    if (qint64(n) > payload.size())
        damaged();
    AccessRow row;
    row.reserve(n);
    for (quint32 i = 0; i < n; ++i) {
        AccessValue v;
        switch (r.u8()) {
        case 0:
            break;
        case 1:
            v.kind = AccessValue::Kind::Text;
            v.text = QString::fromUtf8(r.bytes());
            break;
        case 2:
            v.kind = AccessValue::Kind::Integer;
            v.integer = r.raw<qint64>();
            break;
        case 3:
            v.kind = AccessValue::Kind::Double;
            v.real = r.raw<double>();
            break;
        case 4:
            v.kind = AccessValue::Kind::Bytes;
            v.bytes = r.bytes();
            break;
        case 5:
            v.kind = AccessValue::Kind::Bytes;
            v.bytes = unwrapOlePackage(r.bytes());
            break;
        default:
            damaged();
        }
        row.append(std::move(v));
    }
    if (!r.atEnd())
        damaged();
    return row;
}

} // namespace formats::frames
