#include "store/Db.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "store/Engine.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QStringList>
#include <QSysInfo>

#include <dlfcn.h>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include <poll.h>
#include <sys/stat.h>

namespace db {

namespace detail {
bool isServerHandle(const QVariant& h);
int& sessionStates();
} // namespace detail

SessionState::SessionState() {
    ++detail::sessionStates();
}

SessionState::~SessionState() {
    --detail::sessionStates();
}

namespace {

QString connectionName(const QString& path) {
    return QStringLiteral("xcbm:") + QFileInfo(path).absoluteFilePath();
}

QString engineText(const QSqlError& e) {
    QString t = e.databaseText();
    if (t.isEmpty())
        t = e.driverText();
    if (t.isEmpty())
        t = e.text();
    return t;
}

int engineCode(const QSqlError& e) {
    return e.nativeErrorCode().toInt();
}

DbError fileError(const QString& text, int code) {
    return DbError(text, code, detail::fileKind(code));
}

// The file a connection has open. Another program may replace a database file (a copy put in its
// place, a restore): the open connection would go on with the old, unlinked file, so the file is
// looked at again before every statement.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

bool fileId(const QString& path, FileId& id) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

QHash<QString, FileId>& openFiles() {
    static QHash<QString, FileId> files;
    return files;
}

// A file's statements are bounded in time as the reading of a file from outside is: a view or a
// trigger planted in a database file (an endless recursive view as 学生表) must not hold a verb or
// a window for ever. A statement that gives no row for g_stepMs, or runs kTotalMs, is interrupted.
qint64 g_stepMs = 30000;
constexpr qint64 kTotalMs = 3600000;

// The engine tells of each statement's start and of each row it gives (a counter each, kept
// cheap); its progress call, every few thousand steps, looks at the clock.
struct Watch {
    quint64 statements = 0, rows = 0, seenStatements = 0, seenRows = 0;
    // Maintenance statements that read no view and run no trigger, and may take long on a large
    // file (VACUUM, CREATE INDEX), are not bounded.
    bool unbounded = false;
    bool expired = false;
    QDeadlineTimer step, total;
};

QHash<QString, std::shared_ptr<Watch>>& watches() {
    static QHash<QString, std::shared_ptr<Watch>> w;
    return w;
}

int traced(unsigned type, void* context, void*, void* x) {
    auto* w = static_cast<Watch*>(context);
    if (type == SQLITE_TRACE_ROW) {
        ++w->rows;
    } else {
        ++w->statements;
        const char* sql = static_cast<const char*>(x);
        w->unbounded = sql && (sqlite3_strnicmp(sql, "VACUUM", 6) == 0 || sqlite3_strnicmp(sql, "CREATE INDEX", 12) == 0);
    }
    return 0;
}

int progressed(void* context) {
    auto* w = static_cast<Watch*>(context);
    if (w->statements != w->seenStatements) {
        w->seenStatements = w->statements;
        w->seenRows = w->rows;
        w->step.setRemainingTime(g_stepMs);
        w->total.setRemainingTime(kTotalMs);
        w->expired = false;
        return 0;
    }
    if (w->rows != w->seenRows) {
        w->seenRows = w->rows;
        w->step.setRemainingTime(g_stepMs);
    }
    if (w->unbounded)
        return 0;
    w->expired = w->step.hasExpired() || w->total.hasExpired();
    return w->expired ? 1 : 0;
}

void watch(const QString& name, sqlite3* h) {
    auto w = std::make_shared<Watch>();
    sqlite3_trace_v2(h, SQLITE_TRACE_STMT | SQLITE_TRACE_ROW, &traced, w.get());
    sqlite3_progress_handler(h, 10000, &progressed, w.get());
    watches().insert(name, std::move(w));
}

// The tables the program reads must be tables: a view or a virtual table under one of their names
// could run without end or reach what the engine does not mark harmless.
QString notATable(sqlite3* h, const QString& path) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(h,
                           "SELECT name FROM sqlite_master WHERE name IN ('学生表', '顺序号', '补考表', '成绩表', "
                           "'籍贯对照表') AND (type <> 'table' OR sql LIKE 'CREATE VIRTUAL%') LIMIT 1",
                           -1, &s, nullptr) != SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(h));
        sqlite3_finalize(s);
        return why;
    }
    QString name;
    if (sqlite3_step(s) == SQLITE_ROW)
        name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    if (name.isEmpty())
        return {};
    return QStringLiteral("数据库文件“%1”中的“%2”不是数据表（是视图或虚拟表），本系统不能使用这个文件。")
        .arg(QFileInfo(path).absoluteFilePath(), name);
}

void drop(const QString& name) {
    {
        QSqlDatabase d = QSqlDatabase::database(name, false);
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
    openFiles().remove(name);
    watches().remove(name);
}

// The county server's answer in the operator's words; the server's own line follows for the
// administrator.
QString serverReason(const QString& text) {
    struct Reason {
        const char* pattern;
        const char* words;
    };
    static const Reason kReasons[] = {
        {"could not translate host name", "找不到这个服务器名"},
        {"password authentication failed", "登录被拒绝：用户名或密码不对"},
        {"no password supplied", "登录被拒绝：没有找到密码（请在 .pgpass 或服务文件中设置）"},
        {"no pg_hba.conf entry", "登录被拒绝：服务器不允许这台电脑登录"},
        {"role \".*\" does not exist", "登录被拒绝：服务器上没有这个用户"},
        {"database \".*\" does not exist", "服务器上没有这个数据库"},
        {"definition of service \".*\" not found", "服务文件中没有这个服务"},
        {"invalid sslmode value", "sslmode 的值无法识别"},
        // The desk's own libpq refuses before it asks the server anything: the desk lacks the
        // certificate that signed the server's.
        {"root certificate file \"(.*)\" does not exist",
         "本机缺少服务器证书的根证书“%1”（把签发服务器证书的根证书复制到这里，或用 setup.ini 的 [DATABASE] "
         "sslrootcert= 指明它的位置）"},
        {"SSL", "加密连接失败"},
        {"Connection refused", "服务器没有响应（连接被拒绝）"},
        {"No such file or directory", "服务器没有运行"},
        {"timeout expired", "连接超时"},
        {"server closed the connection", "与服务器的连接中断"},
        {"no connection to the server", "与服务器的连接中断"},
        {"terminating connection", "与服务器的连接中断"},
        {"the database system is shutting down", "服务器正在关闭"},
        {"the database system is starting up", "服务器正在启动，请稍后再试"},
        {"too many connections", "服务器的连接数已满"},
    };
    for (const Reason& r : kReasons) {
        const QRegularExpressionMatch m = QRegularExpression(QString::fromUtf8(r.pattern)).match(text);
        if (m.hasMatch()) {
            QString words = QString::fromUtf8(r.words);
            return m.lastCapturedIndex() >= 1 ? words.arg(m.captured(1)) : words;
        }
    }
    return QStringLiteral("服务器拒绝了连接");
}

QString unreachable(const QString& text) {
    const QString server = serverSettings().describe();
    QString detail = text.trimmed();
    detail.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("无法连接数据库服务器%1：%2。\n%3").arg(server, serverReason(detail), detail);
}

bool healthy(const QSqlDatabase& d) {
    if (!d.isOpen())
        return false;
    const QVariant h = d.driver()->handle();
    if (!detail::isServerHandle(h))
        return true;
    PGconn* c = *static_cast<PGconn* const*>(h.constData());
    // libpq is in the process with the QPSQL driver that gave the handle: looked up there rather
    // than linked, so that a verb on the SQLite files does not load it and its twenty libraries.
    struct Calls {
        ConnStatusType (*status)(const PGconn*) = nullptr;
        int (*socket)(const PGconn*) = nullptr;
        PGTransactionStatusType (*transactionStatus)(const PGconn*) = nullptr;
    };
    static const Calls calls = [] {
        Calls k;
        if (void* lib = dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD)) {
            k.status = reinterpret_cast<decltype(k.status)>(dlsym(lib, "PQstatus"));
            k.socket = reinterpret_cast<decltype(k.socket)>(dlsym(lib, "PQsocket"));
            k.transactionStatus =
                reinterpret_cast<decltype(k.transactionStatus)>(dlsym(lib, "PQtransactionStatus"));
        }
        return k;
    }();
    if (!c)
        return false;
    if (calls.status && calls.status(c) != CONNECTION_OK)
        return false;
    // A connection outside any transaction and statement has nothing to read: something waiting
    // is the server's farewell (it was shut down or restarted, or its administrator ended the
    // session), and the end of the stream may not have come yet. Nothing is lost with it: the
    // connection counts as gone and a new one is opened, before any statement is sent on the old
    // one. A connection in a transaction is left to fail at its next statement, which reports the
    // loss: a new connection would go on without the transaction's work.
    if (calls.socket && calls.transactionStatus && calls.transactionStatus(c) == PQTRANS_IDLE &&
        detail::sessionStates() == 0) {
        pollfd p{calls.socket(c), POLLIN, 0};
        if (p.fd >= 0 && ::poll(&p, 1, 0) > 0)
            return false;
    }
    return true;
}

// A value of a libpq key, quoted as a connection string wants it.
QString libpqValue(const QString& key, const QString& v) {
    if (v.contains(QLatin1Char(';')) || v.contains(QRegularExpression(QStringLiteral("[\\x00-\\x1f]"))))
        throw DbError(QStringLiteral("setup.ini 的 [DATABASE] %1 的值含有不能用的字符。").arg(key));
    QString q = v;
    q.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    q.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return key + QStringLiteral("='") + q + QLatin1Char('\'');
}

// Server connections that a failed statement found lost, opened again at their next use (the
// failing statement's query still holds them).
QSet<QString>& staleServers() {
    static QSet<QString> names;
    return names;
}

// One connection to the county server for the process and AppDir; both databases' tables are in it.
// A connection the server dropped is opened again at the next statement.
QSqlDatabase serverConnection() {
    const QString name = QStringLiteral("xcbm:pg:") + appdir::root();
    if (QSqlDatabase::contains(name)) {
        {
            QSqlDatabase d = QSqlDatabase::database(name, false);
            if (healthy(d) && !staleServers().contains(name))
                return d;
        }
        staleServers().remove(name);
        drop(name);
    }
    const ServerSettings s = serverSettings();
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        throw DbError(
            QStringLiteral("无法连接数据库服务器%1：缺少 PostgreSQL 驱动（libqt6sql6-psql）。").arg(s.describe()));
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    const auto fail = [&](const QString& message) {
        d = QSqlDatabase();
        drop(name);
        return DbError(message);
    };
    d.setHostName(s.host);
    d.setDatabaseName(s.dbname);
    d.setUserName(s.user);
    if (!s.port.isEmpty()) {
        bool ok = false;
        const int port = s.port.toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            throw fail(QStringLiteral("setup.ini 的 [DATABASE] port=%1 不是端口号。").arg(s.port));
        d.setPort(port);
    }
    QStringList options{QStringLiteral("connect_timeout=10"), QStringLiteral("application_name=xcbm")};
    try {
        if (!s.service.isEmpty())
            options << libpqValue(QStringLiteral("service"), s.service);
        if (!s.sslmode.isEmpty())
            options << libpqValue(QStringLiteral("sslmode"), s.sslmode);
        // The certificate that signed the server's, when it is not ~/.postgresql/root.crt; a
        // relative name is counted from the AppDir, as the photo folder's is.
        if (!s.sslrootcert.isEmpty())
            options << libpqValue(QStringLiteral("sslrootcert"),
                                  QDir::cleanPath(QDir(appdir::root()).absoluteFilePath(s.sslrootcert)));
    } catch (const DbError& e) {
        throw fail(e.message());
    }
    d.setConnectOptions(options.join(QLatin1Char(';')));
    if (!d.open())
        throw fail(unreachable(engineText(d.lastError())));
    // The server's notices and farewells are not the operator's reading (libpq would print them in
    // English on standard error): what matters reaches the operator as a failed statement.
    if (const QVariant h = d.driver()->handle(); detail::isServerHandle(h)) {
        using Processor = void (*)(void*, const char*);
        using Set = Processor (*)(PGconn*, Processor, void*);
        static const Set set = [] {
            void* lib = dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
            return lib ? reinterpret_cast<Set>(dlsym(lib, "PQsetNoticeProcessor")) : nullptr;
        }();
        if (PGconn* c = *static_cast<PGconn* const*>(h.constData()); c && set)
            set(c, [](void*, const char*) {}, nullptr);
    }
    QString why;
    {
        QSqlQuery q(d);
        // A desk waits for another's save; a lock held far longer than any save is a fault to report.
        if (!q.exec(QStringLiteral("SET lock_timeout = '60s'")))
            why = engineText(q.lastError());
        // The desk's name for the server's record of changes to 学生表.
        q.prepare(QStringLiteral("select set_config('xcbm.host', ?, false)"));
        q.addBindValue(QSysInfo::machineHostName());
        if (why.isEmpty() && !q.exec())
            why = engineText(q.lastError());
    }
    if (!why.isEmpty())
        throw fail(unreachable(why));
    return d;
}

// A failed statement's message; on the server, a dropped connection says which server and why.
DbError failure(const QString& path, const QSqlError& e) {
    if (onServer(path))
        return detail::serverFailure(engineText(e), e.nativeErrorCode());
    // Qt gives the primary result code; the connection still holds the extended one.
    int code = engineCode(e);
    const QString name = connectionName(path);
    if (QSqlDatabase::contains(name)) {
        const QSqlDatabase d = QSqlDatabase::database(name, false);
        const QVariant v = d.isOpen() ? d.driver()->handle() : QVariant();
        if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
            if (sqlite3* h = *static_cast<sqlite3* const*>(v.constData()); h && (sqlite3_extended_errcode(h) & 0xff) == code)
                code = sqlite3_extended_errcode(h);
    }
    return fileError(engineText(e), code);
}

} // namespace

namespace detail {

QString& currentStatement() {
    static QString sql;
    return sql;
}

// A right the server's grants withhold, told as the operator reads it: which right on which table,
// and who grants it; the server's own line follows for the administrator.
QString noRight(const QString& serverText) {
    static const QRegularExpression object(QStringLiteral(R"re((?:for|of) (?:table|relation|sequence) "?([^"\s]+)"?)re"));
    const QRegularExpressionMatch m = object.match(serverText);
    const QString table = m.hasMatch() ? m.captured(1) : QStringLiteral("（未知）");
    const QString verb = currentStatement().trimmed().section(QLatin1Char(' '), 0, 0).toLower();
    const QString right = verb == QLatin1String("insert")   ? QStringLiteral("添加（INSERT）")
                          : verb == QLatin1String("update") ? QStringLiteral("修改（UPDATE）")
                          : verb == QLatin1String("delete") ? QStringLiteral("删除（DELETE）")
                          : verb == QLatin1String("select") ? QStringLiteral("读取（SELECT）")
                          : verb == QLatin1String("copy")   ? QStringLiteral("添加（INSERT）")
                          : verb == QLatin1String("vacuum") ? QStringLiteral("压缩（表的所有者）")
                                                            : QStringLiteral("这一操作");
    QString user;
    {
        const QSqlDatabase d = QSqlDatabase::database(QStringLiteral("xcbm:pg:") + appdir::root(), false);
        user = d.userName();
    }
    QString detail = serverText;
    detail.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("数据库服务器%1上的用户“%2”没有对表“%3”的%4权限，请由数据库管理员授予。\n%5")
        .arg(serverSettings().describe(), user, table, right, detail);
}

int& sessionStates() {
    static int n = 0;
    return n;
}

DbError::Kind fileKind(int code) {
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DbError::Kind::Busy;
    case SQLITE_FULL:
        return DbError::Kind::DiskFull;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
        return DbError::Kind::NoRight;
    case SQLITE_MISMATCH:
        return DbError::Kind::NotInteger;
    case SQLITE_CONSTRAINT:
        switch (code) {
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
            return DbError::Kind::Duplicate;
        case SQLITE_CONSTRAINT_DATATYPE:
            return DbError::Kind::NotInteger;
        default:
            return DbError::Kind::CheckRefused;
        }
    default:
        return DbError::Kind::Other;
    }
}

DbError::Kind serverKind(const QString& state) {
    if (state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P")))
        return DbError::Kind::ConnectionLost;
    if (state == QLatin1String("23505"))
        return DbError::Kind::Duplicate;
    if (state == QLatin1String("23514") || state == QLatin1String("23502") || state == QLatin1String("22001"))
        return DbError::Kind::CheckRefused;
    if (state == QLatin1String("22P02") || state == QLatin1String("22003"))
        return DbError::Kind::NotInteger;
    if (state == QLatin1String("42501"))
        return DbError::Kind::NoRight;
    if (state == QLatin1String("53100"))
        return DbError::Kind::DiskFull;
    if (state == QLatin1String("55P03") || state == QLatin1String("40P01") || state == QLatin1String("40001"))
        return DbError::Kind::Busy;
    return DbError::Kind::Other;
}

bool isServerHandle(const QVariant& h) {
    // Qt names the type as libpq declares it (struct pg_conn), not by libpq's typedef.
    return qstrcmp(h.typeName(), "pg_conn*") == 0 || qstrcmp(h.typeName(), "PGconn*") == 0;
}

DbError serverFailure(const QString& message, const QString& state) {
    const QString name = QStringLiteral("xcbm:pg:") + appdir::root();
    // A connection the server ended (shut down, restarted, terminated by its administrator) or
    // lost: the next statement opens a new one.
    bool lost = state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P"));
    {
        const QSqlDatabase d = QSqlDatabase::database(name, false);
        lost = lost || !healthy(d);
    }
    if (lost) {
        staleServers().insert(name);
        return DbError(unreachable(message), DbError::Kind::ConnectionLost);
    }
    // The server's severity word leads its message; the words after it are the message.
    QString text = message.trimmed();
    text.remove(QRegularExpression(QStringLiteral("^(ERROR|FATAL):\\s+")));
    if (state == QLatin1String("42501"))
        return DbError(noRight(text), state.toInt(), DbError::Kind::NoRight);
    return DbError(text, state.toInt(), serverKind(state));
}

} // namespace detail

QSqlDatabase connection(const QString& path, bool create) {
    if (onServer(path))
        return serverConnection();
    const QString name = connectionName(path);
    if (QSqlDatabase::contains(name)) {
        FileId now;
        const bool there = fileId(QFileInfo(path).absoluteFilePath(), now);
        {
            QSqlDatabase d = QSqlDatabase::database(name, false);
            if (d.isOpen() && there && openFiles().value(name) == now)
                return d;
        }
        // Gone or replaced: open whatever stands under the name now.
        drop(name);
    }
    QSqlDatabase d =
        QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false) : QSqlDatabase::addDatabase("QSQLITE", name);
    d.setDatabaseName(QFileInfo(path).absoluteFilePath());
    // Another program's short write makes a statement wait, not fail.
    d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
    // A missing file is an error here, as it is for any database program: files are created only by
    // the schema module on purpose.
    if (!create && !QFileInfo::exists(path))
        throw DbError(QStringLiteral("数据库文件“%1”不存在。").arg(QFileInfo(path).absoluteFilePath()));
    if (!d.open())
        throw fileError(engineText(d.lastError()), engineCode(d.lastError()));
    QSqlQuery q(d);
    // trusted_schema off before anything reads the schema: a view or trigger of the file may then
    // call only what the engine marks harmless (no virtual table such as fts4, no unsafe function).
    for (const char* pragma : {"PRAGMA trusted_schema=OFF", "PRAGMA journal_mode=DELETE", "PRAGMA synchronous=FULL"}) {
        if (!q.exec(QString::fromLatin1(pragma))) {
            const QString msg = engineText(q.lastError());
            const int code = engineCode(q.lastError());
            q = QSqlQuery();
            d.close();
            throw fileError(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), msg), code);
        }
    }
    q = QSqlQuery();
    sqlite3* h = fileHandle(d);
    watch(name, h);
    if (const QString why = notATable(h, path); !why.isEmpty()) {
        d = QSqlDatabase();
        drop(name);
        throw DbError(why);
    }
    FileId id;
    if (fileId(QFileInfo(path).absoluteFilePath(), id))
        openFiles().insert(name, id);
    return d;
}

void setStatementBound(qint64 stepMs) {
    g_stepMs = stepMs;
}

sqlite3* fileHandle(const QString& path) {
    return fileHandle(connection(path));
}

sqlite3* fileHandle(const QSqlDatabase& d) {
    const QVariant v = d.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        throw DbError(QStringLiteral("数据库连接不是 SQLite 连接。"));
    sqlite3* h = *static_cast<sqlite3* const*>(v.constData());
    if (!h)
        throw DbError(QStringLiteral("数据库连接已关闭。"));
    return h;
}

void close(const QString& path) {
    const QString name = onServer(path) ? QStringLiteral("xcbm:pg:") + appdir::root() : connectionName(path);
    if (QSqlDatabase::contains(name))
        drop(name);
}

void closeAll() {
    for (const QString& name : QSqlDatabase::connectionNames()) {
        if (name.startsWith(QLatin1String("xcbm:")))
            drop(name);
    }
}

QString errorText(const QSqlQuery& q) {
    return engineText(q.lastError());
}

QSqlQuery run(const QString& path, const QString& sql, const Params& params) {
    detail::currentStatement() = sql;
    QSqlQuery q(connection(path));
    q.setForwardOnly(true);
    // The server prepares no DDL; a statement without values goes in one trip.
    if (params.isEmpty() && onServer(path)) {
        if (!q.exec(dialect::toPostgres(sql)))
            throw failure(path, q.lastError());
        return q;
    }
    if (!q.prepare(dialect::forPath(path, sql)))
        throw failure(path, q.lastError());
    for (const auto& [name, value] : params)
        q.bindValue(name, value);
    if (!q.exec())
        throw failure(path, q.lastError());
    return q;
}

void prepare(QSqlQuery& q, const QString& path, const QString& sql) {
    q.setForwardOnly(true);
    if (!q.prepare(dialect::forPath(path, sql)))
        throw failure(path, q.lastError());
}

void exec(QSqlQuery& q, const QString& path) {
    detail::currentStatement() = q.lastQuery();
    if (!q.exec())
        throw failure(path, q.lastError());
}

int execute(const QString& path, const QString& sql, const Params& params) {
    QSqlQuery q = run(path, sql, params);
    return q.numRowsAffected();
}

QVariant scalar(const QString& path, const QString& sql, const Params& params) {
    QSqlQuery q = run(path, sql, params);
    if (q.next())
        return q.value(0);
    return {};
}

} // namespace db
