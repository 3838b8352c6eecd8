/*
 * Tells file formats apart by their first bytes, whatever the file's extension, and supplies the
 * operator's wording for them. sniffFile tries the fixed signatures first and the looser BIFF and
 * dBase header patterns after them, so a weak match cannot hide a strong one. fileKindName names a
 * kind, and unreadableKind gives the refusal for those that are recognised but not read.
 */
#include "formats/FileKind.h"

#include "base/Files.h"
#include "formats/Texts.h"

#include <QFile>
#include <QFileInfo>

namespace formats {

FileKind sniffFile(const QString& path) {
    QFile f(path);
    // A file that exists but cannot be opened is reported as Missing too.
    if (!files::openForReading(f).isEmpty())
        return FileKind::Missing;
    const QByteArray h = f.read(32);
    if (h.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)))
        return FileKind::Ole2;
    if (h.startsWith(QByteArray("PK\x03\x04", 4)))
        return FileKind::Zip;
    // The explicit length takes in the closing NUL, which belongs to the signature.
    if (h.startsWith(QByteArray("SQLite format 3\0", 16)))
        return FileKind::Sqlite;
    if (h.size() >= 19 && h.startsWith(QByteArray("\x00\x01\x00\x00", 4)) &&
        (h.mid(4, 15) == "Standard Jet DB" || h.mid(4, 15) == "Standard ACE DB"))
        return FileKind::Access;
    // A bare BIFF2 to BIFF4 stream: a BOF record of those versions (Excel 2.x, 3.0, 4.0).
    if (h.size() >= 8 && quint8(h[0]) == 0x09 &&
        (quint8(h[1]) == 0x00 || quint8(h[1]) == 0x02 || quint8(h[1]) == 0x04) && quint8(h[3]) == 0x00 &&
        quint8(h[2]) >= 4 && quint8(h[2]) <= 16)
        return FileKind::OldExcel;
    // The tests below index the header freely and read on from byte 32, so a full 32 bytes are
    // needed.
    if (h.size() < 32)
        return FileKind::Unknown;
    const quint8 version = quint8(h[0]);
    // dBase II: 16-byte field descriptors from byte 8 up to a 0x0D.
    if (version == 0x02) {
        const int record = quint8(h[6]) | quint8(h[7]) << 8;
        // The head is at most 8 + 32 * 16 + 1 = 521 bytes, 32 of which are already read. The
        // search starts at 24, behind a first descriptor; three fields put the 0x0D at 56.
        const QByteArray head = h + f.read(8 + 32 * 16 + 1 - 32);
        for (int at = 8 + 16; at < head.size() && record >= 1; at += 16)
            if (head[at] == '\x0D')
                return FileKind::DbaseII;
        return FileKind::Unknown;
    }
    // dBase: a known version byte, a plausible date of last change (zeros as some writers leave
    // it), header and record lengths, and the field descriptors' 0x0D where the header says.
    const bool known = version == 0x03 || version == 0x04 || version == 0x05 || version == 0x30 || version == 0x31 ||
                       version == 0x32 || version == 0x43 || version == 0x63 || version == 0x83 || version == 0x8b ||
                       version == 0x8c || version == 0x8e || version == 0xcb || version == 0xf5 || version == 0xfb;
    const int month = quint8(h[2]), day = quint8(h[3]);
    const int header = quint8(h[8]) | quint8(h[9]) << 8;
    const int record = quint8(h[10]) | quint8(h[11]) << 8;
    // Month and day may be zero here; such a file has to pass the stricter test at the end.
    if (!known || month > 12 || day > 31 || header < 33 || record < 1)
        return FileKind::Unknown;
    if (version == 0x04 || version == 0x8c)
        return FileKind::Dbase7;
    if (month >= 1 && day >= 1)
        return FileKind::Dbase;
    // Without a date, the descriptors must end where the header says (FoxPro adds 263 bytes).
    const QByteArray head = h + f.read(header - 32);
    const bool fox = version == 0x30 || version == 0x31 || version == 0x32;
    // Two fields give a header of 97 bytes and an end at 96; with FoxPro's extra bytes the header
    // is 360 and the end is again 96.
    const int end = header - 1 - (fox ? 263 : 0);
    // The lower bound also rejects a FoxPro header too short for its extra bytes, where end may be
    // negative.
    if (end >= 32 && end < head.size() && (end - 32) % 32 == 0 && head[end] == '\x0D')
        return FileKind::Dbase;
    return FileKind::Unknown;
}

QString fileKindName(FileKind kind) {
    // Unknown leaves the switch and shares the last return.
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
    case FileKind::OldExcel:
        return QStringLiteral("Excel 2.x–4.0 工作表");
    case FileKind::DbaseII:
        return QStringLiteral("dBase II / FoxBASE 表");
    case FileKind::Dbase7:
        return QStringLiteral("dBase 7 表");
    case FileKind::Missing:
        return QStringLiteral("不存在的文件");
    case FileKind::Unknown:
        break;
    }
    return QStringLiteral("无法识别的文件");
}

QString unreadableKind(FileKind kind) {
    // An empty result means there is no special refusal, not that the file can be read: Missing
    // and Unknown give it too.
    switch (kind) {
    case FileKind::OldExcel:
        return QStringLiteral("这是 Excel 2.x–4.0 工作表，不能读取。请在 Excel 中另存为“Excel 97-2003 工作簿（.xls）”或"
                              "“Excel 工作簿（.xlsx）”后再导入。");
    case FileKind::DbaseII:
        return texts::kDbaseII;
    case FileKind::Dbase7:
        return texts::kDbase7;
    default:
        return QString();
    }
}

} // namespace formats
