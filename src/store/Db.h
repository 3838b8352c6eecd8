#pragma once

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include "base/DbError.h"

struct sqlite3;

// Connections and statements. One connection per database file for the whole process (a file path
// plays the part of the connection string); the rollback journal and full synchronous writes keep a
// saved row safe and leave no side file beside the database.
namespace db {

using Params = QList<QPair<QString, QVariant>>;

// The connection of a file, opened on first use. While setup.ini names the postgresql engine, the
// AppDir's main and region databases are the county server's connection (see store/Engine.h). Throws DbError when the
// file is missing (unless create is set) or the engine refuses it.
QSqlDatabase connection(const QString& path, bool create = false);
// Closes the file's connection (its open result sets must be gone).
void close(const QString& path);
void closeAll();

// Prepares and runs a statement with bound parameters; the query is positioned before its first
// row. Throws DbError with the engine's message.
QSqlQuery run(const QString& path, const QString& sql, const Params& params = {});
// Prepares a statement of the path's engine on q (made on connection(path)), and runs it: for a
// statement bound and run many times. Throw DbError as run does.
void prepare(QSqlQuery& q, const QString& path, const QString& sql);
void exec(QSqlQuery& q, const QString& path);
// Runs a statement and returns the number of rows it changed.
int execute(const QString& path, const QString& sql, const Params& params = {});
// First column of the first row, or a null variant when there is none.
QVariant scalar(const QString& path, const QString& sql, const Params& params = {});

// The SQLite handle of a file's connection, for the jobs that step through the engine's C interface
// themselves. Throws DbError when the path's connection is not a file's.
sqlite3* fileHandle(const QString& path);
sqlite3* fileHandle(const QSqlDatabase& d);

// A file's statement that gives no row for this long (30 s; an hour in all) is interrupted: a view
// or a trigger of a database file must not hold the program for ever. Tests shorten it.
void setStatementBound(qint64 stepMs);

// Held while the server's session keeps something of a job's beyond a transaction (a cursor WITH
// HOLD): a connection found lost is then reported at the next statement instead of being replaced
// by a new one without it.
class SessionState {
public:
    SessionState();
    ~SessionState();
    SessionState(const SessionState&) = delete;
    SessionState& operator=(const SessionState&) = delete;
};

// The engine's message of a failed statement.
QString errorText(const QSqlQuery& q);

namespace detail {
// The statement last sent, for the words of a refusal.
QString& currentStatement();
QString noRight(const QString& serverText);
// The kind of a failure of the file engine (its extended result code) and of the server (its SQLSTATE).
DbError::Kind fileKind(int code);
DbError::Kind serverKind(const QString& state);
// A statement the county server refused (its message and SQLSTATE), as the operator is told: a lost
// connection names the server and is opened again at the next statement.
DbError serverFailure(const QString& message, const QString& state);
// Whether a driver handle is a libpq connection.
bool isServerHandle(const QVariant& handle);
} // namespace detail

} // namespace db
