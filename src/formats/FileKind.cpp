#include "formats/FileKind.h"

#include "base/Files.h"

#include <QFile>
#include <QFileInfo>

namespace formats {

FileKind sniffFile(const QString& path) {
    QFile f(path);
    if (!files::openForReading(f).isEmpty())
        return FileKind::Missing;
    const QByteArray h = f.read(32);
    if (h.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)))
        return FileKind::Ole2;
    if (h.startsWith(QByteArray("PK\x03\x04", 4)))
        return FileKind::Zip;
    if (h.startsWith(QByteArray("SQLite format 3\0", 16)))
        return FileKind::Sqlite;
    if (h.size() >= 19 && h.startsWith(QByteArray("\x00\x01\x00\x00", 4)) &&
        (h.mid(4, 15) == "Standard Jet DB" || h.mid(4, 15) == "Standard ACE DB"))
        return FileKind::Access;
    // dBase: a known version byte, a plausible date of last change, header and record lengths.
    if (h.size() == 32) {
        const quint8 version = quint8(h[0]);
        const bool known = version == 0x02 || version == 0x03 || version == 0x04 || version == 0x05 ||
                           version == 0x30 || version == 0x31 || version == 0x43 || version == 0x63 ||
                           version == 0x83 || version == 0x8b || version == 0x8e || version == 0xcb ||
                           version == 0xf5 || version == 0xfb;
        const int month = quint8(h[2]), day = quint8(h[3]);
        const int header = quint8(h[8]) | quint8(h[9]) << 8;
        const int record = quint8(h[10]) | quint8(h[11]) << 8;
        if (known && month >= 1 && month <= 12 && day >= 1 && day <= 31 && header >= 33 && record >= 1)
            return FileKind::Dbase;
    }
    return FileKind::Unknown;
}

QString fileKindName(FileKind kind) {
    switch (kind) {
    case FileKind::Ole2:
        return QStringLiteral("Excel工作簿（.xls，OLE2格式）");
    case FileKind::Zip:
        return QStringLiteral("Excel工作簿（.xlsx，zip格式）");
    case FileKind::Access:
        return QStringLiteral("Access数据库");
    case FileKind::Sqlite:
        return QStringLiteral("本系统的数据库文件（SQLite）");
    case FileKind::Dbase:
        return QStringLiteral("dBase数据表");
    case FileKind::Missing:
        return QStringLiteral("不存在的文件");
    case FileKind::Unknown:
        break;
    }
    return QStringLiteral("无法识别的文件");
}

} // namespace formats
