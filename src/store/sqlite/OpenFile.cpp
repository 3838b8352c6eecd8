/*
 * Wraps a SQLite connection and its statements so that a failed open, prepare or step is thrown as
 * a DbError. The query helpers of File each build a Statement for the one call and finalize it on
 * return, so they leave no read open. File::failure() takes the connection's latest message, so it
 * has to come before any other engine call on that connection.
 */
#include "store/sqlite/OpenFile.h"

#include "base/EngineMessages.h"
#include "base/Files.h"
#include "store/Db.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace sqlitefile {

QString reason(int rc, const QString& engineMessage) {
    // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE is 778, and 778 &
    // 0xff is 10, SQLITE_IOERR.
    switch (rc & 0xff) {
    case SQLITE_FULL:
        return files::reason(ENOSPC);
    case SQLITE_NOTADB:
        return QStringLiteral("不是数据库文件");
    case SQLITE_CORRUPT:
        return QStringLiteral("文件已损坏");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("数据库正被其他程序使用，请稍后再试");
    case SQLITE_CANTOPEN:
        return QStringLiteral("无法打开文件（请检查它是否存在以及文件夹的权限）");
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return files::reason(EACCES);
    case SQLITE_IOERR:
        return files::reason(EIO);
    case SQLITE_NOMEM:
        return files::reason(ENOMEM);
    default: {
        const QString advice = engine::advice(engineMessage);
        return advice.isEmpty() ? engineMessage : advice;
    }
    }
}

QString quoted(const QString& name) {
    QString n = name;
    // The name a"b comes out as "a""b".
    return QLatin1Char('"') + n.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

int syncFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // Kept apart from errno, which close() may overwrite.
    int err = 0;
    if (::fsync(fd) != 0)
        err = errno;
    ::close(fd);
    // The folder's entry is synced only once the contents are on disk.
    if (err == 0)
        files::syncFolderOf(path);
    return err;
}

DbError::Kind kindOf(int err) {
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return DbError::Kind::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return DbError::Kind::NoRight;
    default:
        return DbError::Kind::Other;
    }
}

File::File(const QString& path, int flags, int busyMs) : m_path(path) {
    // A connection is used by one thread at a time: the engine's locking of every call goes.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // The engine usually hands out a connection even when opening fails. Its message is read
        // before close(), which is called here because the destructor does not run when the
        // constructor throws.
        const DbError e = failure(rc);
        close();
        throw e;
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, busyMs);
}

File::~File() {
    close();
}

void File::close() {
    if (m_db) {
        // While a statement is still unfinalized, the engine puts off the real closing until it
        // is. The null pointer then makes a second close() do nothing.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

DbError File::failure(int rc) const {
    const QString engineMessage = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
    return DbError(QStringLiteral("“%1”：%2").arg(QFileInfo(m_path).fileName(), reason(rc, engineMessage)), rc,
                   db::detail::fileKind(rc));
}

void File::exec(const QString& sql) {
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw failure(rc);
}

qint64 File::integer(const QString& sql) {
    Statement s(*this, sql);
    return s.step() ? sqlite3_column_int64(s.get(), 0) : 0;
}

QString File::text(const QString& sql) {
    Statement s(*this, sql);
    if (!s.step())
        return {};
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    return t ? QString::fromUtf8(t, sqlite3_column_bytes(s.get(), 0)) : QString();
}

QStringList File::texts(const QString& sql) {
    Statement s(*this, sql);
    QStringList r;
    while (s.step()) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        // A NULL becomes a null string rather than being skipped, so the list has one entry per
        // row.
        r << (t ? QString::fromUtf8(t, sqlite3_column_bytes(s.get(), 0)) : QString());
    }
    return r;
}

bool File::hasTable(const QString& name) {
    Statement s(*this, QStringLiteral("select 1 from sqlite_master where type='table' and name=?1"));
    const QByteArray n = name.toUtf8();
    sqlite3_bind_text(s.get(), 1, n.constData(), int(n.size()), SQLITE_TRANSIENT);
    return s.step();
}

QStringList File::columns(const QString& table) {
    Statement s(*this, QStringLiteral("select name from pragma_table_info(?1)"));
    const QByteArray n = table.toUtf8();
    sqlite3_bind_text(s.get(), 1, n.constData(), int(n.size()), SQLITE_TRANSIENT);
    QStringList r;
    while (s.step())
        r << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
    return r;
}

// Keeps a reference to f for reporting errors, so f must outlive the statement.
Statement::Statement(File& f, const QString& sql) : m_file(f) {
    const QByteArray s = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(f.handle(), s.constData(), int(s.size()), &m_st, nullptr);
    if (rc != SQLITE_OK)
        throw f.failure(rc);
}

Statement::~Statement() {
    sqlite3_finalize(m_st);
}

bool Statement::step() {
    const int rc = sqlite3_step(m_st);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw m_file.failure(rc);
}

void Statement::reset() {
    // Bound values stay. The result code is not needed: it repeats a failure that step() has
    // already thrown.
    sqlite3_reset(m_st);
}

} // namespace sqlitefile
