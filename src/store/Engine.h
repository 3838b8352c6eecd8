#pragma once

#include <QString>
#include <QStringList>

// Which engine holds the AppDir's main and region tables, and the few places where the engines
// differ. setup.ini [DATABASE] engine=sqlite (the default: the two files under data/) or
// engine=postgresql (one database on a county server, reached with libpq's own keys; the password
// comes only from libpq's own places: ~/.pgpass, PGPASSFILE, PGPASSWORD, a service file).
namespace db {

enum class Engine { Sqlite, Postgres };

struct ServerSettings {
    QString service, host, port, dbname, user, sslmode, sslrootcert;
    // The server as the operator knows it, for messages: 服务“name” or host:port/dbname.
    QString describe() const;
};

// The engine the current AppDir's setup.ini names. Throws DbError for a value that is neither.
Engine engine();
ServerSettings serverSettings();
// Whether statements on this path go to the county server: the AppDir's main or region database
// while the engine is postgresql.
bool onServer(const QString& path);

namespace dialect {

// A statement written for SQLite, in the form the path's engine takes. On SQLite it is returned
// as it is; for PostgreSQL the text functions, rowid (the tables' key 序号), STRICT, autoincrement
// keys, the column types and the expression indexes are rewritten. Literals are never touched.
QString forPath(const QString& path, const QString& sql);
QString toPostgres(const QString& sql);

// The key columns of table :t and their declared types ("INTEGER" for a whole-number key), as
// SQLite's pragma_table_info gives them.
QString keyColumnsSql(const QString& path);

// What compact runs, and the words that say so.
QString compactStatement(Engine e);

// The placeholders :name of a statement as libpq numbers them ($1, $2 … in order of first use;
// literals, quoted names and casts x::type untouched), and the names in that order.
QString numbered(const QString& sql, QStringList& names);

} // namespace dialect

// A transaction that holds a school's pool for itself until it ends: on SQLite the whole file is
// locked for writing (BEGIN IMMEDIATE, retried while another desk's short write holds it); on
// PostgreSQL a transaction-scoped advisory lock on the school's unit code. Rolled back unless
// committed.
// The columns of a table, in their order, and whether each holds whole numbers; empty when there is
// no such table.
struct Column {
    QString name;
    bool integer = false;
};
QList<Column> tableColumns(const QString& path, const QString& table);

// A write transaction of a file from its start (BEGIN IMMEDIATE), waiting while another program's
// short write holds the file: what every writer of 学生表 on the file begins with.
void beginWrite(const QString& path);

class PoolLock {
public:
    PoolLock(const QString& path, const QString& unitCode);
    ~PoolLock();
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;
    void commit();

private:
    QString m_path;
    bool m_open = false;
};

} // namespace db
