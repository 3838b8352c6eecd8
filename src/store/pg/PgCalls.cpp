/*
 * Reaches libpq through a table of function pointers, on the connection that Qt's driver opened.
 * connection() comes first: it checks that the table is complete, and the other helpers call
 * through api() without testing. run() sends a statement and throws Refusal once the connection is
 * drained; command(), value() and Transaction's begin and commit go through it. serverError()
 * turns a Refusal into the store's DbError.
 */
#include "store/pg/PgCalls.h"

#include "base/AppDir.h"
#include "store/Db.h"
#include "store/Engine.h"

#include <QSqlDriver>
#include <QVariant>

#include <dlfcn.h>
#include <vector>

namespace pgcalls {

const Api& api() {
    // Filled once, on the first call, and kept even when incomplete, so the driver must have
    // loaded libpq by then; connection() opens the database before it asks.
    static const Api a = [] {
        Api r;
        // RTLD_NOLOAD gives a handle only if the library is already in the process. The handle is
        // not closed, which keeps the pointers valid.
        void* lib = dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
        if (!lib)
            return r;
        const auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            return fn != nullptr;
        };
        // The chain stops at the first missing symbol and leaves the later pointers null, so
        // complete is the one field to test.
        r.complete = get(r.exec, "PQexec") && get(r.execParams, "PQexecParams") &&
                     get(r.resultStatus, "PQresultStatus") && get(r.resultErrorMessage, "PQresultErrorMessage") &&
                     get(r.resultErrorField, "PQresultErrorField") && get(r.clear, "PQclear") &&
                     get(r.ntuples, "PQntuples") && get(r.getvalue, "PQgetvalue") && get(r.getisnull, "PQgetisnull") &&
                     get(r.getCopyData, "PQgetCopyData") && get(r.putCopyData, "PQputCopyData") &&
                     get(r.putCopyEnd, "PQputCopyEnd") && get(r.freemem, "PQfreemem") &&
                     get(r.getResult, "PQgetResult") && get(r.errorMessage, "PQerrorMessage");
        return r;
    }();
    return a;
}

PGconn* connection() {
    const QSqlDatabase d = db::connection(appdir::mainDatabase());
    const QVariant h = d.driver()->handle();
    // The variant holds a PGconn*, so constData() points at that pointer and is dereferenced once;
    // isServerHandle() must approve the type before the cast.
    PGconn* c = db::detail::isServerHandle(h) ? *static_cast<PGconn* const*>(h.constData()) : nullptr;
    if (!c || !api().complete)
        throw DbError(QStringLiteral("无法连接数据库服务器%1：缺少 PostgreSQL 客户端库（libpq）。")
                          .arg(db::serverSettings().describe()));
    return c;
}

// Call this before the result is cleared or the connection drained. Without a result, the words
// come from the connection and the state stays empty.
Refusal refused(PGconn* c, const PGresult* r) {
    const char* m = r ? api().resultErrorMessage(r) : nullptr;
    if (!m || !*m)
        m = api().errorMessage(c);
    const char* s = r ? api().resultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return {QString::fromUtf8(m), s ? QString::fromLatin1(s) : QString()};
}

DbError serverError(const Refusal& r) {
    return db::detail::serverFailure(r.message, r.state);
}

void drain(PGconn* c) {
    // PQgetResult keeps returning PGRES_COPY_IN while such a copy is open, so without putCopyEnd
    // the loop would not end.
    while (PGresult* r = api().getResult(c)) {
        const ExecStatusType s = api().resultStatus(r);
        api().clear(r);
        // A copy the server still waits on is ended as failed.
        if (s == PGRES_COPY_IN)
            api().putCopyEnd(c, "abandoned");
    }
}

Result::~Result() {
    if (r)
        api().clear(r);
}

QString Result::text(int row, int col) const {
    return api().getisnull(r, row, col) ? QString() : QString::fromUtf8(api().getvalue(r, row, col));
}

bool Result::isNull(int row, int col) const {
    return api().getisnull(r, row, col) != 0;
}

int Result::rows() const {
    return api().ntuples(r);
}

void run(PGconn* c, Result& out, const QByteArray& sql, const QList<QByteArray>& params, ExecStatusType expected) {
    std::vector<const char*> values;
    for (const QByteArray& p : params)
        values.push_back(p.isNull() ? nullptr : p.constData());
    // values only borrows the bytes of params. An empty but non-null QByteArray is sent as an
    // empty string, not NULL. out must be fresh, since its r is overwritten.
    out.r = api().execParams(c, sql.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType s = out.r ? api().resultStatus(out.r) : PGRES_FATAL_ERROR;
    const bool done = s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK;
    // The two finished states stand in for each other: expecting PGRES_TUPLES_OK, a
    // PGRES_COMMAND_OK passes; expecting PGRES_COPY_IN, it is refused.
    if (s != expected && !(done && (expected == PGRES_TUPLES_OK || expected == PGRES_COMMAND_OK))) {
        const Refusal e = refused(c, out.r);
        drain(c);
        throw e;
    }
}

void command(PGconn* c, const QByteArray& sql) {
    Result r;
    run(c, r, sql, {}, PGRES_COMMAND_OK);
}

QString value(PGconn* c, const QByteArray& sql, const QList<QByteArray>& params) {
    Result r;
    run(c, r, sql, params);
    // No row and a NULL value both come back as a null QString.
    return r.rows() > 0 ? r.text(0, 0) : QString();
}

QByteArray ident(const QString& name) {
    QString n = name;
    // For example, a"b becomes "a""b".
    return (QLatin1Char('"') + n.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"')).toUtf8();
}

Transaction::Transaction(PGconn* c, const QByteArray& begin) : m_conn(c) {
    command(c, begin);
    m_open = true;
}

Transaction::~Transaction() {
    if (m_open) {
        // Sent with exec, not command(), because a Refusal must not leave a destructor.
        PGresult* r = api().exec(m_conn, "ROLLBACK");
        if (r)
            api().clear(r);
    }
}

void Transaction::commit() {
    // Cleared first: the server ends the transaction even when COMMIT fails, so no ROLLBACK should
    // follow.
    m_open = false;
    command(m_conn, "COMMIT");
}

} // namespace pgcalls
