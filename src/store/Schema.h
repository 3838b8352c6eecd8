#pragma once

#include <QString>

// The program supplies its own database files: a missing (or empty) MainDatabase or RegionDatabase
// is created at start, with every table and index the program uses. An existing file is altered in
// one way only: a pool table without a key of its own gets one.
namespace schema {

// Creates data/, photo/ and the two databases when missing. Throws DbError with a clear message
// when the folder cannot be written.
void ensureAppDir();
void createMainDatabase(const QString& path);
void createRegionDatabase(const QString& path);
// Gives the 顺序号 table of a main database an INTEGER PRIMARY KEY when it has none, keeping its
// rows, columns and indexes. Throws DbError; the table then stays as it was.
void addPoolKey(const QString& path);
// Adds the index of the trimmed identity-card number to a main database made before it existed.
void addIdNumberIndex(const QString& path);
// Replaces the SubNumber-order index of a main database made before it held the columns the
// validation runs read, in one transaction. Throws DbError; the old index then stays.
void widenSubNumberOrderIndex(const QString& path);

// Statements of the main tables, also used to build other files in the same layout.
QString studentTableSql(const QString& name = QStringLiteral("学生表"));
// The tables of a main database, then its indexes, in the order the schema makes them: a file of
// the same layout is filled between the two.
QStringList mainTableStatements();
QStringList mainIndexStatements();
// The plain TestNumber index of 学生表, as the file keeps its definition.
QString testNumberIndexSql();

} // namespace schema
