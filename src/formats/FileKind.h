#pragma once

#include <QString>

// What a source file is, told by its first bytes rather than by its name.
namespace formats {

enum class FileKind { Unknown, Missing, Ole2, Zip, Access, Sqlite, Dbase };

FileKind sniffFile(const QString& path);
// The kind in the operator's words ("Excel工作簿（.xls）" …).
QString fileKindName(FileKind kind);

} // namespace formats
