#include "store/sqlite/FileBackup.h"

#include "base/DbError.h"
#include "base/Files.h"
#include "store/Backup.h"
#include "store/sqlite/OpenFile.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

namespace backup::file {

namespace {

using sqlitefile::File;
using sqlitefile::quoted;

Counts countRows(File& f, const QStringList& tables) {
    Counts c;
    for (const QString& t : tables) {
        if (!f.hasTable(t))
            throw DbError(QStringLiteral("“%1”中没有“%2”表，不是本系统的数据库文件。").arg(QFileInfo(f.path()).fileName(), t));
        c.append({t, f.integer(QStringLiteral("select count(*) from %1").arg(quoted(t)))});
    }
    return c;
}

// The check of a snapshot on a connection of its own, run beside the copy.
class SnapshotCheck {
public:
    SnapshotCheck(const QString& path, Check check) : m_file(path, SQLITE_OPEN_READONLY, 0), m_check(check) {}
    ~SnapshotCheck() { stop(); }
    // Joins the snapshot: false when a writer is about to commit (the caller lets it go and tries again).
    bool join() {
        try {
            m_file.exec(QStringLiteral("BEGIN"));
            m_file.integer(QStringLiteral("select count(*) from sqlite_master"));
            return true;
        } catch (const DbError& e) {
            if ((e.code() & 0xff) != SQLITE_BUSY)
                throw;
            m_file.exec(QStringLiteral("ROLLBACK"));
            return false;
        }
    }
    void start() {
        m_thread = std::thread([this] {
            try {
                m_findings = m_file.texts(m_check == Check::Full ? QStringLiteral("PRAGMA integrity_check(20)")
                                                                 : QStringLiteral("PRAGMA quick_check(20)"));
            } catch (const DbError& e) {
                m_error = e.message();
            }
        });
    }
    void stop() {
        if (!m_thread.joinable())
            return;
        sqlite3_interrupt(m_file.handle());
        m_thread.join();
    }
    // Waits for the check; throws when it found damage.
    void finish(const QString& source) {
        if (m_thread.joinable())
            m_thread.join();
        if (!m_error.isEmpty())
            throw DbError(QStringLiteral("检查数据库文件“%1”时出错：%2").arg(QFileInfo(source).fileName(), m_error));
        if (m_findings != QStringList{QStringLiteral("ok")})
            throw DbError(QStringLiteral("数据库文件“%1”已损坏（%2），没有备份。请用以前的备份恢复。")
                              .arg(QFileInfo(source).fileName(), m_findings.mid(0, 3).join(QStringLiteral("；"))),
                          SQLITE_CORRUPT);
    }

private:
    File m_file;
    Check m_check;
    std::thread m_thread;
    QStringList m_findings;
    QString m_error;
};

} // namespace

Counts copy(const QString& source, const QString& part, const QStringList& tables, Check check) {
    File src(source, SQLITE_OPEN_READWRITE);
    // The pages are read from memory: the copy ran a fifth faster than through the engine's reads.
    src.exec(QStringLiteral("PRAGMA mmap_size=2147418112"));
    Counts counts;
    std::unique_ptr<SnapshotCheck> checker;
    // One snapshot for the copy, the check and the counts: while the read transaction holds the
    // file, no writer commits. A writer already waiting to commit keeps a second reader out; it
    // is let through and the snapshot taken again.
    for (int attempt = 0;; ++attempt) {
        src.exec(QStringLiteral("BEGIN"));
        counts = countRows(src, tables);
        checker = std::make_unique<SnapshotCheck>(source, check);
        if (checker->join())
            break;
        src.exec(QStringLiteral("ROLLBACK"));
        checker.reset();
        if (attempt > 200)
            throw DbError(QStringLiteral("数据库正被其他程序使用，请稍后再试。"), SQLITE_BUSY);
        QThread::msleep(50);
    }
    checker->start();
    {
        File dst(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // A new file under a name of its own: no journal, and one sync at the end.
        dst.exec(QStringLiteral("PRAGMA journal_mode=OFF"));
        dst.exec(QStringLiteral("PRAGMA synchronous=OFF"));
        sqlite3_backup* b = sqlite3_backup_init(dst.handle(), "main", src.handle(), "main");
        if (!b)
            throw dst.failure(sqlite3_errcode(dst.handle()));
        const int rc = sqlite3_backup_step(b, -1);
        sqlite3_backup_finish(b);
        if (rc != SQLITE_DONE) {
            checker->stop();
            throw dst.failure(rc == SQLITE_OK ? SQLITE_ERROR : rc);
        }
        checker->finish(source);
        // The copy's own b-trees hold what the snapshot held.
        const Counts copied = countRows(dst, tables);
        if (copied != counts)
            throw DbError(QStringLiteral("备份文件“%1”的行数与数据库不符，备份无效。").arg(QFileInfo(part).fileName()));
        dst.exec(QStringLiteral("PRAGMA application_id=%1").arg(kApplicationId));
        dst.exec(QStringLiteral("PRAGMA user_version=%1").arg(kLayout));
    }
    src.exec(QStringLiteral("COMMIT"));
    if (const int err = sqlitefile::syncFile(part))
        throw DbError(QStringLiteral("无法写入备份文件“%1”：%2").arg(QFileInfo(part).fileName(), files::reason(err)),
                      err, sqlitefile::kindOf(err));
    return counts;
}

void replace(const QString& mainDb, const QString& ready, const std::function<void()>& beforeReplacing) {
    File writerLock(mainDb, SQLITE_OPEN_READWRITE);
    try {
        writerLock.exec(QStringLiteral("BEGIN IMMEDIATE"));
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("数据库正被其他程序写入，没有恢复，请稍后再试。"), e.code());
    }
    // The replaced file's mode goes to the new one: who may read the candidates stays as it was.
    struct stat st {};
    if (::stat(QFile::encodeName(mainDb).constData(), &st) == 0)
        ::chmod(QFile::encodeName(ready).constData(), st.st_mode & 07777);
    if (beforeReplacing)
        beforeReplacing();
    if (std::rename(QFile::encodeName(ready).constData(), QFile::encodeName(mainDb).constData()) != 0) {
        const int err = errno;
        throw DbError(QStringLiteral("无法替换数据库文件“%1”：%2").arg(mainDb, files::reason(err)), err,
                      sqlitefile::kindOf(err));
    }
    files::syncFolderOf(mainDb);
    // The lock was on the replaced file; it goes with the connection.
    writerLock.exec(QStringLiteral("ROLLBACK"));
}

Holding read(const QString& file, const QStringList& tables, const QList<QStringList>& columns, int applicationId,
             int newestLayout, bool checked) {
    const QString name = QFileInfo(file).fileName();
    {
        QFile f(file);
        if (!QFileInfo(file).isFile() || !f.open(QIODevice::ReadOnly))
            throw DbError(QStringLiteral("无法打开备份文件“%1”。").arg(file));
        if (f.read(16) != QByteArray("SQLite format 3\0", 16))
            throw DbError(QStringLiteral("“%1”不是本系统的备份文件（不是数据库文件）。").arg(name));
    }
    File f(file, SQLITE_OPEN_READONLY);
    Holding h;
    h.applicationId = int(f.integer(QStringLiteral("PRAGMA application_id")));
    h.layout = int(f.integer(QStringLiteral("PRAGMA user_version")));
    if (h.applicationId != 0 && h.applicationId != applicationId)
        throw DbError(QStringLiteral("“%1”是其他程序的数据库文件，不是本系统的备份。").arg(name));
    if (h.layout > newestLayout)
        throw DbError(QStringLiteral("“%1”由较新版本的程序备份（数据格式 %2，本程序只认识到 %3），没有恢复。请用新版本的程序恢复。")
                          .arg(name)
                          .arg(h.layout)
                          .arg(newestLayout));
    for (qsizetype i = 0; i < tables.size(); ++i) {
        if (!f.hasTable(tables[i]))
            throw DbError(QStringLiteral("“%1”中没有“%2”表，不是本系统的备份文件。").arg(name, tables[i]));
        const QStringList have = f.columns(tables[i]);
        for (const QString& c : columns.value(i))
            if (!have.contains(c))
                throw DbError(
                    QStringLiteral("“%1”的“%2”表中没有“%3”列，不是本系统的备份文件。").arg(name, tables[i], c));
    }
    if (checked) {
        const QStringList findings = f.texts(QStringLiteral("PRAGMA quick_check(20)"));
        if (findings != QStringList{QStringLiteral("ok")})
            throw DbError(QStringLiteral("备份文件“%1”已损坏（%2），没有恢复。")
                              .arg(name, findings.mid(0, 3).join(QStringLiteral("；"))),
                          SQLITE_CORRUPT);
    }
    h.rows = countRows(f, tables);
    const auto groups = [&](const QString& sql) {
        Counts c;
        sqlitefile::Statement s(f, sql);
        while (s.step()) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
            c.append({t ? QString::fromUtf8(t) : QString(), sqlite3_column_int64(s.get(), 1)});
        }
        return c;
    };
    h.counties = groups(QStringLiteral("select substr(学业水平测试号,3,4), count(*) from 学生表 group by 1 order by 1"));
    h.schools = groups(QStringLiteral("select substr(学业水平测试号,3,8), count(*) from 学生表 group by 1 order by 1"));
    return h;
}

} // namespace backup::file
