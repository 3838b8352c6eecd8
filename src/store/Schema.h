#pragma once

#include <QString>

// The program supplies its own database files: a missing MainDatabase or RegionDatabase is created
// at start, with every table and index the program uses. An existing file is never altered.
namespace schema {

// Creates data/, photo/ and the two databases when missing. Throws DbError with a clear message
// when the folder cannot be written.
void ensureAppDir();
void createMainDatabase(const QString& path);
void createRegionDatabase(const QString& path);

// Statements of the main tables, also used to build other files in the same layout.
QString studentTableSql(const QString& name = QStringLiteral("学生表"));

} // namespace schema
