#pragma once

#include "base/DbError.h"

#include <QString>
#include <QStringList>

struct sqlite3;
struct sqlite3_stmt;

// A connection of the store's own on one database file, for the jobs that copy whole files (a
// backup, a restore): the engine's own calls, no driver in between. Every failure throws DbError
// with the file's name, the operator's words and the engine's result code.
namespace sqlitefile {

class File {
public:
    // flags as sqlite3_open_v2 takes them; a busy file is waited on for busyMs.
    File(const QString& path, int flags, int busyMs = 10000);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    sqlite3* handle() const { return m_db; }
    const QString& path() const { return m_path; }
    void exec(const QString& sql);
    // The first column of the first row (0 / empty when there is none).
    qint64 integer(const QString& sql);
    QString text(const QString& sql);
    // The first column of every row.
    QStringList texts(const QString& sql);
    // Whether the file has a table of this name (not a view).
    bool hasTable(const QString& name);
    QStringList columns(const QString& table);
    // A failure of this connection with result code rc, as thrown.
    DbError failure(int rc) const;
    void close();

private:
    QString m_path;
    sqlite3* m_db = nullptr;
};

class Statement {
public:
    Statement(File& f, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_st; }
    // Steps once: true for a row, false at the end.
    bool step();
    void reset();

private:
    File& m_file;
    sqlite3_stmt* m_st = nullptr;
};

// The operator's words for an engine failure on a file, with the name of the file.
QString reason(int rc, const QString& engineMessage);

// "name" with its quotes doubled, for a table or column name in a statement.
QString quoted(const QString& name);

// Syncs a file that was written with synchronous=OFF, and the folder that will hold its new name.
// Returns the errno value of a failure (0 when done).
int syncFile(const QString& path);

// The kind of a failure of the file system, by its errno value.
DbError::Kind kindOf(int err);

} // namespace sqlitefile
