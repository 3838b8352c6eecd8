/*
 * Runs bulk writes, streamed reads and transactions on the server connection that Qt already
 * holds, calling libpq through pointers looked up at run time. CopyIn and Rows both start in
 * open(), which borrows the raw PGconn and refuses to go on unless every libpq function was found.
 * Each of them occupies the connection until its last result has been read, so drain() runs on the
 * failure paths and in the destructors, and the next statement finds the connection free. Failures
 * become DbError through refused(), which has to read the message before the result is cleared.
 * Transaction goes through execute() instead, and the two functions at the end pick apart the text
 * of server messages.
 */
#include "store/pg/Pq.h"

#include "base/DbError.h"
#include "store/Engine.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QVariant>

#include <charconv>
#include <dlfcn.h>
#include <libpq-fe.h>

namespace db::pq {

namespace {

// libpq as the QPSQL driver loaded it: looked up, not linked, so that a verb on the SQLite files
// does not load it and its twenty libraries.
struct Api {
    decltype(&PQexec) exec = nullptr;
    decltype(&PQsendQueryParams) sendQueryParams = nullptr;
    decltype(&PQsetSingleRowMode) setSingleRowMode = nullptr;
    decltype(&PQgetResult) getResult = nullptr;
    decltype(&PQresultStatus) resultStatus = nullptr;
    decltype(&PQresultErrorMessage) resultErrorMessage = nullptr;
    decltype(&PQresultErrorField) resultErrorField = nullptr;
    decltype(&PQclear) clear = nullptr;
    decltype(&PQnfields) nfields = nullptr;
    decltype(&PQgetvalue) getvalue = nullptr;
    decltype(&PQgetlength) getlength = nullptr;
    decltype(&PQgetisnull) getisnull = nullptr;
    decltype(&PQputCopyData) putCopyData = nullptr;
    decltype(&PQputCopyEnd) putCopyEnd = nullptr;
    decltype(&PQerrorMessage) errorMessage = nullptr;
    decltype(&PQcmdTuples) cmdTuples = nullptr;
    decltype(&PQgetCancel) getCancel = nullptr;
    decltype(&PQcancel) cancel = nullptr;
    decltype(&PQfreeCancel) freeCancel = nullptr;
    // True only when every lookup succeeded. open() is the one place that tests it; the other code
    // calls the pointers unchecked and relies on having passed through open() first.
    bool complete = false;
};

const Api& api() {
    static const Api a = [] {
        Api r;
        // RTLD_NOLOAD gives a handle only if the library is already in the process. The result is
        // kept in a static, so a first call before the driver has loaded libpq would leave
        // complete false for the rest of the run. The handle is not closed, which keeps the
        // function pointers valid.
        void* lib = dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
        if (!lib)
            return r;
        const auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            return fn != nullptr;
        };
        r.complete = get(r.exec, "PQexec") && get(r.sendQueryParams, "PQsendQueryParams") &&
                     get(r.setSingleRowMode, "PQsetSingleRowMode") && get(r.getResult, "PQgetResult") &&
                     get(r.resultStatus, "PQresultStatus") && get(r.resultErrorMessage, "PQresultErrorMessage") &&
                     get(r.resultErrorField, "PQresultErrorField") && get(r.clear, "PQclear") &&
                     get(r.nfields, "PQnfields") && get(r.getvalue, "PQgetvalue") && get(r.getlength, "PQgetlength") &&
                     get(r.getisnull, "PQgetisnull") && get(r.putCopyData, "PQputCopyData") &&
                     get(r.putCopyEnd, "PQputCopyEnd") && get(r.errorMessage, "PQerrorMessage") &&
                     get(r.cmdTuples, "PQcmdTuples") && get(r.getCancel, "PQgetCancel") && get(r.cancel, "PQcancel") &&
                     get(r.freeCancel, "PQfreeCancel");
        return r;
    }();
    return a;
}

QString state(const PGresult* r) {
    // Without a result, or when the result carries no SQLSTATE, the code comes back as a null
    // QString.
    const char* s = r ? api().resultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return s ? QString::fromLatin1(s) : QString();
}

// What the server said about a failed result, or about the connection when there is none.
DbError refused(PGconn* c, const PGresult* r) {
    const char* m = r ? api().resultErrorMessage(r) : nullptr;
    if (!m || !*m)
        m = api().errorMessage(c);
    return detail::serverFailure(QString::fromUtf8(m), state(r));
}

// Reads off the results still due on the connection, so that it takes the next statement.
void drain(PGconn* c) {
    // PQgetResult returns null once the statement is over. During a COPY IN it would report
    // PGRES_COPY_IN again and again, so without the putCopyEnd below this loop would not end.
    while (PGresult* r = api().getResult(c)) {
        const ExecStatusType s = api().resultStatus(r);
        api().clear(r);
        // A copy the server still waits on is ended as failed.
        if (s == PGRES_COPY_IN)
            api().putCopyEnd(c, "abandoned");
    }
}

} // namespace

// Borrows the PGconn and does not close it: the connection belongs to Qt's driver and has to stay
// open for as long as a CopyIn or Rows uses it.
struct Connection {
    PGconn* conn = nullptr;
};

namespace {

std::unique_ptr<Connection> open(const QString& path) {
    if (!onServer(path))
        throw DbError(QStringLiteral("“%1”不在数据库服务器上。").arg(path));
    // Opening the Qt connection comes before the first look at api() in this function, because
    // that is what brings the driver's libpq into the process.
    const QSqlDatabase d = connection(path);
    const QVariant h = d.driver()->handle();
    // The QVariant holds the PGconn pointer itself, so constData() is the address of that pointer
    // and one dereference gives the connection.
    PGconn* c = detail::isServerHandle(h) ? *static_cast<PGconn* const*>(h.constData()) : nullptr;
    if (!c || !api().complete)
        throw DbError(QStringLiteral("无法连接数据库服务器%1：缺少 PostgreSQL 客户端库（libpq）。")
                          .arg(serverSettings().describe()));
    auto r = std::make_unique<Connection>();
    r->conn = c;
    return r;
}

// Doubles inner quotes, so that a"b becomes "a""b" and the whole name stays one identifier.
QByteArray quotedName(const QString& n) {
    QString q = n;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return (QLatin1Char('"') + q + QLatin1Char('"')).toUtf8();
}

} // namespace

// ---- COPY … FROM STDIN

CopyIn::CopyIn(const QString& path, const QString& table, const QStringList& columns) : m_conn(open(path)) {
    detail::currentStatement() = QStringLiteral("copy");
    QByteArray sql = "COPY " + quotedName(table) + " (";
    for (qsizetype i = 0; i < columns.size(); ++i)
        sql += (i ? "," : "") + quotedName(columns[i]);
    sql += ") FROM STDIN";
    PGresult* r = api().exec(m_conn->conn, sql.constData());
    if (api().resultStatus(r) != PGRES_COPY_IN) {
        DbError e = refused(m_conn->conn, r);
        api().clear(r);
        drain(m_conn->conn);
        m_done = true;
        throw e;
    }
    api().clear(r);
    // 1 << 18 is 262144 bytes, the same size at which endRow() sends the buffer, so the buffer
    // seldom has to grow.
    m_buf.reserve(1 << 18);
}

CopyIn::~CopyIn() {
    if (m_done || !m_conn)
        return;
    // A non-null message makes the server fail the COPY. Inside an open transaction that failure
    // also aborts the transaction, which can then only be rolled back.
    api().putCopyEnd(m_conn->conn, "the import was abandoned");
    drain(m_conn->conn);
}

void CopyIn::separator() {
    // The tab goes before each field but the first, so the fields "a" and NULL followed by
    // endRow() give a, tab, \N, newline.
    if (m_rowStarted)
        m_buf += '\t';
    m_rowStarted = true;
}

void CopyIn::field(std::string_view v) {
    separator();
    // Backslash, newline, carriage return and tab have a meaning in the text format and must be
    // escaped. A value that reads \N is sent as \\N and so stays distinct from NULL. Bytes of
    // multi-byte UTF-8 characters never equal these ASCII codes, so going byte by byte is enough.
    for (const char ch : v) {
        switch (ch) {
        case '\\':
            m_buf += "\\\\";
            break;
        case '\n':
            m_buf += "\\n";
            break;
        case '\r':
            m_buf += "\\r";
            break;
        case '\t':
            m_buf += "\\t";
            break;
        default:
            m_buf += ch;
        }
    }
}

void CopyIn::field(const QString& value) {
    // Only a null QString becomes NULL; an empty one that is not null adds nothing after the
    // separator and arrives as an empty string.
    if (value.isNull()) {
        null();
        return;
    }
    const QByteArray u = value.toUtf8();
    field(std::string_view(u.constData(), static_cast<size_t>(u.size())));
}

void CopyIn::null() {
    separator();
    m_buf += "\\N";
}

void CopyIn::endRow() {
    m_buf += '\n';
    m_rowStarted = false;
    if (m_buf.size() >= (1 << 18))
        flush();
}

void CopyIn::row(const QStringList& fields) {
    for (const QString& f : fields)
        field(f);
    endRow();
}

void CopyIn::flush() {
    if (m_buf.isEmpty())
        return;
    // In blocking mode anything but 1 means that the data could not be sent. A row the server
    // refuses normally shows up later, in the result that finish() reads. The message is taken
    // before drain(), whose calls may replace it.
    if (api().putCopyData(m_conn->conn, m_buf.constData(), static_cast<int>(m_buf.size())) != 1) {
        m_done = true;
        DbError e = refused(m_conn->conn, nullptr);
        drain(m_conn->conn);
        throw e;
    }
    m_buf.clear();
}

qint64 CopyIn::finish() {
    flush();
    // Set before the end is sent, so that the destructor does not end the copy a second time if
    // one of the steps below throws.
    m_done = true;
    if (api().putCopyEnd(m_conn->conn, nullptr) != 1) {
        DbError e = refused(m_conn->conn, nullptr);
        drain(m_conn->conn);
        throw e;
    }
    PGresult* r = api().getResult(m_conn->conn);
    if (!r || api().resultStatus(r) != PGRES_COMMAND_OK) {
        DbError e = refused(m_conn->conn, r);
        if (r)
            api().clear(r);
        drain(m_conn->conn);
        throw e;
    }
    // PQcmdTuples gives the count as text inside the result, so it has to be converted before the
    // result is cleared.
    const qint64 n = QByteArray(api().cmdTuples(r)).toLongLong();
    api().clear(r);
    drain(m_conn->conn);
    return n;
}

// ---- Rows one at a time

Rows::Rows(const QString& path, const QString& sql, const Params& params) : m_conn(open(path)) {
    detail::currentStatement() = sql;
    QStringList names;
    const QByteArray text = dialect::numbered(dialect::toPostgres(sql), names).toUtf8();
    // values owns the bytes that ptrs points into. It has its full size from the start, so no
    // element moves while the pointers are in use. A pointer left null is sent as NULL, which
    // happens both for a null value and for a placeholder that no parameter names.
    QList<QByteArray> values(names.size());
    std::vector<const char*> ptrs(static_cast<size_t>(names.size()), nullptr);
    for (qsizetype i = 0; i < names.size(); ++i) {
        for (const auto& [name, value] : params) {
            if (name == names[i]) {
                if (!value.isNull()) {
                    values[i] = value.toString().toUtf8();
                    ptrs[static_cast<size_t>(i)] = values[i].constData();
                }
                break;
            }
        }
    }
    PGconn* c = m_conn->conn;
    if (!api().sendQueryParams(c, text.constData(), static_cast<int>(names.size()), nullptr, ptrs.data(), nullptr,
                               nullptr, 0)) {
        m_end = true;
        throw refused(c, nullptr);
    }
    // Single-row mode has to be chosen right after sending and before the first PQgetResult;
    // otherwise libpq gathers the whole result in memory.
    api().setSingleRowMode(c);
}

Rows::~Rows() {
    PGconn* c = m_conn ? m_conn->conn : nullptr;
    if (m_row)
        api().clear(static_cast<PGresult*>(m_row));
    if (!c || m_end)
        return;
    // Left before the end: the server stops sending, and what it sent already is read off.
    if (PGcancel* k = api().getCancel(c)) {
        char why[256];
        // The cancel request may reach the server after the statement has finished. drain() copes
        // with both cases, since it reads whatever results remain, failed or not.
        api().cancel(k, why, sizeof why);
        api().freeCancel(k);
    }
    drain(c);
}

bool Rows::next() {
    if (m_row) {
        api().clear(static_cast<PGresult*>(m_row));
        m_row = nullptr;
    }
    if (m_end)
        return false;
    PGconn* c = m_conn->conn;
    PGresult* r = api().getResult(c);
    // No result at all, although the end has not been seen, is treated as a failure and not as the
    // end of the rows.
    const ExecStatusType s = r ? api().resultStatus(r) : PGRES_FATAL_ERROR;
    if (s == PGRES_SINGLE_TUPLE) {
        m_row = r;
        return true;
    }
    m_end = true;
    // After the last row libpq gives one more result without rows, PGRES_TUPLES_OK, or
    // PGRES_COMMAND_OK for a statement that returns none. Its row count is empty for commands that
    // have none and then reads as 0.
    if (s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK) {
        m_changed = QByteArray(api().cmdTuples(r)).toLongLong();
        api().clear(r);
        drain(c);
        return false;
    }
    DbError e = refused(c, r);
    if (r)
        api().clear(r);
    drain(c);
    throw e;
}

int Rows::columns() const {
    return m_row ? api().nfields(static_cast<const PGresult*>(m_row)) : 0;
}

bool Rows::isNull(int column) const {
    return api().getisnull(static_cast<const PGresult*>(m_row), 0, column) != 0;
}

std::string_view Rows::text(int column) const {
    const auto* r = static_cast<const PGresult*>(m_row);
    return {api().getvalue(r, 0, column), static_cast<size_t>(api().getlength(r, 0, column))};
}

QString Rows::string(int column) const {
    if (isNull(column))
        return {};
    const std::string_view t = text(column);
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

// Reads the leading digits only: "42" gives 42 and "12.5" gives 12, while NULL, text that is no
// number or a value out of range leaves 0. Where NULL matters, isNull() has to be asked first.
qint64 Rows::integer(int column) const {
    const std::string_view t = text(column);
    qint64 v = 0;
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
}

// ---- the job's transaction

Transaction::Transaction(const QString& path, Hold hold) : m_path(path) {
    execute(m_path, QStringLiteral("BEGIN"));
    m_open = true;
    // The lock belongs to the transaction, so the server releases it at COMMIT or ROLLBACK and
    // nothing here has to unlock it.
    if (hold == Hold::Candidates)
        execute(m_path, QStringLiteral("select pg_advisory_xact_lock(%1, 0)").arg(kCandidatesLock));
}

Transaction::~Transaction() {
    if (!m_open)
        return;
    try {
        execute(m_path, QStringLiteral("ROLLBACK"));
    } catch (const DbError&) {
        // A connection the server dropped has no transaction left to end.
    }
}

void Transaction::commit() {
    // Cleared first, so that a COMMIT that throws is not followed by a ROLLBACK from the
    // destructor.
    m_open = false;
    execute(m_path, QStringLiteral("COMMIT"));
}

// ---- the server's refusals in the file engine's words

QString sqliteWords(const QString& message) {
    static const QRegularExpression duplicate(QStringLiteral(R"(^duplicate key value violates unique constraint)"));
    static const QRegularExpression notInteger(
        QStringLiteral(R"(^invalid input syntax for type (?:bigint|integer|smallint))"));
    static const QRegularExpression key(QStringLiteral(R"(Key \(([^)=]+)\)=)"));
    static const QRegularExpression copy(QStringLiteral(R"(COPY ([^,\s]+), line \d+(?:, column ([^:]+):)?)"));
    const QString first = message.section(QLatin1Char('\n'), 0, 0).trimmed();
    const QRegularExpressionMatch where = copy.match(message);
    const QString table = where.hasMatch() ? where.captured(1) : QStringLiteral("学生表");
    if (duplicate.match(first).hasMatch()) {
        const QRegularExpressionMatch k = key.match(message);
        if (k.hasMatch())
            return QStringLiteral("UNIQUE constraint failed: %1.%2").arg(table, k.captured(1).trimmed());
    }
    if (notInteger.match(first).hasMatch() && !where.captured(2).isEmpty())
        return QStringLiteral("cannot store TEXT value in INTEGER column %1.%2").arg(table, where.captured(2));
    return message;
}

int copyLine(const QString& message) {
    static const QRegularExpression line(QStringLiteral(R"(COPY [^,]+, line (\d+))"));
    const QRegularExpressionMatch m = line.match(message);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace db::pq
