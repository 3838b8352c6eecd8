#pragma once

#include <QString>

// What a source file is, told by its first bytes rather than by its name.
namespace formats {

// OldExcel: a bare Excel 2.x–4.0 worksheet; DbaseII, Dbase7: tables of dBase versions the reader
// does not read. Each is named rather than left unknown.
enum class FileKind { Unknown, Missing, Ole2, Zip, Access, Sqlite, Dbase, OldExcel, DbaseII, Dbase7 };

FileKind sniffFile(const QString& path);
// The kind in the operator's words ("Excel工作簿（.xls）" …).
QString fileKindName(FileKind kind);
// Why a file of this kind cannot be imported (what it is and what to save it as); empty for the
// kinds the readers read.
QString unreadableKind(FileKind kind);

} // namespace formats
