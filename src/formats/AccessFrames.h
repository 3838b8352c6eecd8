#pragma once

#include "formats/AccessReader.h"

#include <QByteArray>

// The stream the Access helper writes: frames of one type byte, a 32-bit little-endian length and
// the payload. 'T' a table name, 'U' a column left out (its name, a NUL, why), 'C' the column
// names, 'R' a row, 'E' an error text, 'Z' the end.
// A row is a 32-bit cell count, then per cell a kind byte (0 NULL, 1 UTF-8 text, 2 integer,
// 3 double, 4 bytes, 5 OLE object) and its value (8 bytes, or a 32-bit length and the bytes).
namespace formats::frames {

struct Frame {
    char type = 0;
    QByteArray payload;
};

// Takes the stream in pieces of any size and hands out whole frames. A frame longer than the limit
// makes the stream damaged (the helper never writes one).
class Decoder {
public:
    explicit Decoder(qint64 maxFrame) : m_max(maxFrame) {}
    void feed(const QByteArray& bytes) { m_buf.append(bytes); }
    // False when no whole frame is waiting; throws DbError when the stream is damaged.
    bool next(Frame& out);
    bool pending() const { return m_pos < m_buf.size(); }

private:
    QByteArray m_buf;
    qsizetype m_pos = 0;
    qint64 m_max;
};

// Payload of 'C' (length-prefixed UTF-8 names). Throws DbError when damaged.
QStringList decodeNames(const QByteArray& payload);
// Payload of 'R'. OLE objects that wrap a JPEG in a "Package" come out as the JPEG.
AccessRow decodeRow(const QByteArray& payload);

} // namespace formats::frames
