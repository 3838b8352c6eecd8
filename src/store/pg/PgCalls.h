#pragma once

#include "base/DbError.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <libpq-fe.h>

// libpq's own calls on the AppDir's server connection, for the jobs that copy whole tables (a
// backup, a restore) and for the server's own objects (rights, the record of changes), whose
// statements are the server's and go to it as they are written.
namespace pgcalls {

// libpq as the QPSQL driver loaded it: looked up, not linked, so that a verb on the files does not
// load it.
struct Api {
    decltype(&PQexec) exec = nullptr;
    decltype(&PQexecParams) execParams = nullptr;
    decltype(&PQresultStatus) resultStatus = nullptr;
    decltype(&PQresultErrorMessage) resultErrorMessage = nullptr;
    decltype(&PQresultErrorField) resultErrorField = nullptr;
    decltype(&PQclear) clear = nullptr;
    decltype(&PQntuples) ntuples = nullptr;
    decltype(&PQgetvalue) getvalue = nullptr;
    decltype(&PQgetisnull) getisnull = nullptr;
    decltype(&PQgetCopyData) getCopyData = nullptr;
    decltype(&PQputCopyData) putCopyData = nullptr;
    decltype(&PQputCopyEnd) putCopyEnd = nullptr;
    decltype(&PQfreemem) freemem = nullptr;
    decltype(&PQgetResult) getResult = nullptr;
    decltype(&PQerrorMessage) errorMessage = nullptr;
    bool complete = false;
};
const Api& api();

// The AppDir's server connection. Throws DbError when there is none.
PGconn* connection();

// What the server refused, as its words and SQLSTATE. Thrown by the helpers below in any thread of
// a job, and made the store's error in the thread that owns the connection (serverFailure looks
// at the connection's state).
struct Refusal {
    QString message, state;
};
Refusal refused(PGconn* c, const PGresult* r);

DbError serverError(const Refusal& r);

// Runs f in the thread that owns the connection; a refusal becomes the store's error.
template <class F> auto onServer(F&& f) {
    try {
        return f();
    } catch (const Refusal& r) {
        throw serverError(r);
    }
}

// Reads off the results still due on the connection, so that it takes the next statement.
void drain(PGconn* c);

// A result, cleared when it goes.
struct Result {
    PGresult* r = nullptr;
    Result() = default;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    ~Result();
    QString text(int row, int col) const;
    bool isNull(int row, int col) const;
    int rows() const;
};

// Runs a statement with text parameters (a null QByteArray is NULL); throws Refusal.
void run(PGconn* c, Result& out, const QByteArray& sql, const QList<QByteArray>& params = {},
         ExecStatusType expected = PGRES_TUPLES_OK);
void command(PGconn* c, const QByteArray& sql);
// The first column of the first row.
QString value(PGconn* c, const QByteArray& sql, const QList<QByteArray>& params = {});

// "name" with its quotes doubled.
QByteArray ident(const QString& name);

// A transaction of the job's own, rolled back unless committed.
class Transaction {
public:
    Transaction(PGconn* c, const QByteArray& begin);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    PGconn* m_conn;
    bool m_open = false;
};

} // namespace pgcalls
