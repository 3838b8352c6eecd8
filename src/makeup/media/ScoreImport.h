#pragma once

#include "store/Backup.h"

#include <QString>

// The score import: the rows of a score file's 学生表 are appended to 成绩表, each column into the
// one of the same name. A score file is an Access (Jet) file or a database file of this system.
namespace scores {

// 成绩表 holds at least one row. Throws DbError.
bool hasRows(const QString& mainDb);
// Empties 成绩表, after backing up the main tables when it holds rows; returns that backup (no
// file when it was empty). A failed backup throws DbError, and 成绩表 stays as it was.
backup::Made clear(const QString& mainDb);

enum class FileKind { Missing, Jet, Sqlite, Other };
// What a file is, by its first bytes.
FileKind kindOf(const QString& path);

// Appends every row of the file's 学生表 to 成绩表, all or nothing; returns the number of rows.
// Throws DbError with a clear message when the file is missing or no database, has no 学生表, or a
// column that 成绩表 lacks; or with the engine's message when a value does not fit.
int import(const QString& mainDb, const QString& path);

} // namespace scores
