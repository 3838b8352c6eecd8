#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Changes of a Jet 4 file's bytes that no tool here can make: a column's type in its table's
// definition (page type 0x02: column count at 45, real-index count at 51, the index entries of 12
// bytes from 63, then the column descriptors of 25 bytes with the type first, then the names, each
// a 16-bit length and UTF-16LE). Only for the fixtures, whose definitions fit one page.
namespace jetpatch {

inline quint32 le(const QByteArray& b, qsizetype at, int bytes) {
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | static_cast<quint8>(b[at + i]);
    return v;
}

// Sets the type byte of the first table column named column; false when there is none.
inline bool setColumnType(QByteArray& file, const QString& column, quint8 type) {
    constexpr qsizetype kPage = 4096;
    for (qsizetype page = 0; page + kPage <= file.size(); page += kPage) {
        if (file[page] != '\x02')
            continue;
        const int columns = static_cast<int>(le(file, page + 45, 2));
        const qsizetype descriptors = page + 63 + qsizetype(le(file, page + 51, 4)) * 12;
        qsizetype name = descriptors + 25 * columns;
        for (int i = 0; i < columns && name + 2 <= page + kPage; ++i) {
            const int length = static_cast<int>(le(file, name, 2));
            if (name + 2 + length > page + kPage)
                break;
            const QString n = QString::fromUtf16(reinterpret_cast<const char16_t*>(file.constData() + name + 2),
                                                 length / 2);
            if (n == column) {
                file[descriptors + 25 * i] = static_cast<char>(type);
                return true;
            }
            name += 2 + length;
        }
    }
    return false;
}

// A copy of the file at to with that column's type changed.
inline bool copyWithColumnType(const QString& from, const QString& to, const QString& column, quint8 type) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = in.readAll();
    if (!setColumnType(bytes, column, type))
        return false;
    QFile out(to);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

} // namespace jetpatch
