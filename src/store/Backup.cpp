/*
 * Backs up the main tables, and the photo folder on request, as dated files in one folder, thins
 * out old backups and restores from a chosen one. take() copies into part names that carry the
 * process number, gives them their final names and then prunes. Restoring has two steps: the
 * constructor reads the file and, on SQLite, prepares a copy beside the main database; run() takes
 * a backup of the present data by a callback and puts the chosen data in place. File names carry
 * state that is read back by pattern, so the patterns and the code that builds names must change
 * together.
 */
#include "store/Backup.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/Files.h"
#include "base/Profile.h"
#include "store/Db.h"
#include "store/Engine.h"
#include "store/Schema.h"
#include "store/pg/ServerBackup.h"
#include "store/sqlite/FileBackup.h"
#include "store/sqlite/OpenFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace backup {

namespace {

const QString kSection = QStringLiteral("BACKUP");

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// CSBMK-<yyyyMMdd>-<HHmmss>[-n].mdb, and the photo folder of the same stem.
const QRegularExpression& nameRule() {
    static const QRegularExpression r(QStringLiteral("^CSBMK-(\\d{8})-(\\d{6})(?:-(\\d+))?\\.mdb$"));
    return r;
}

// A backup being written: <final name>.part-<pid> (and the server's copy's second file beside it,
// .side), removed when its writer is gone.
const QRegularExpression& partRule() {
    static const QRegularExpression r(QStringLiteral("^CSBMK-.*\\.(?:mdb|photo)\\.part-(\\d+)(?:\\.side)?$"));
    return r;
}

QString stemOf(const QString& fileName) {
    // Cuts four characters unseen, so it is meant for names that nameRule() has accepted.
    return fileName.left(fileName.size() - 4); // without ".mdb"
}

// The order of two backup names, newest first: by date and time, then by the number after them.
bool newer(const QString& a, const QString& b) {
    // Date and time are fixed at 14 digits together, so comparing them as text gives the order in
    // time. A name without a number has an empty third capture, which reads as 0 and sorts as
    // older than -2 and -3 of the same second.
    const auto ma = nameRule().match(a), mb = nameRule().match(b);
    const QString ka = ma.captured(1) + ma.captured(2), kb = mb.captured(1) + mb.captured(2);
    if (ka != kb)
        return ka > kb;
    return ma.captured(3).toInt() > mb.captured(3).toInt();
}

// Whether the process that wrote a file is gone.
bool writerGone(const QString& pidText) {
    const pid_t pid = pid_t(pidText.toLongLong());
    // Signal 0 only asks whether the process exists; EPERM means that it does but belongs to
    // another user. The own process number counts as gone: a file bearing it before this run has
    // written one is left from an earlier process with the same number.
    return !(pid > 0 && pid != ::getpid() && (::kill(pid, 0) == 0 || errno == EPERM));
}

// Parts whose writer has ended (killed, or its machine went down).
void removeAbandonedParts(const QString& dir, const QRegularExpression& rule = partRule()) {
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& fi : entries) {
        // The first capture of any rule passed in must be the process number of the writer.
        const auto m = rule.match(fi.fileName());
        if (!m.hasMatch() || !writerGone(m.captured(1)))
            continue;
        if (fi.isDir())
            QDir(fi.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(fi.absoluteFilePath());
    }
}

void makeFolder(const QString& dir) {
    if (QFileInfo(dir).isDir())
        return;
    if (QFileInfo::exists(dir))
        throw DbError(QStringLiteral("备份文件夹“%1”不是文件夹。").arg(QDir::toNativeSeparators(dir)));
    if (!QDir().mkpath(dir))
        throw DbError(QStringLiteral("无法创建备份文件夹“%1”，请检查它的写入权限。").arg(QDir::toNativeSeparators(dir)));
    // Backups hold what the database holds: for the owner alone.
    ::chmod(native(dir).constData(), 0700);
}

// Gives part its final name without replacing anything there; returns the name taken.
QString name(const QString& part, const QString& dir, const QString& stem, const QString& suffix) {
    // The first try is the bare stem, then -2, -3 and so on up to -999. If CSBMK-20240131-080000
    // is taken, the result is CSBMK-20240131-080000-2, returned without the suffix so that the
    // caller can name the other half of the pair alike.
    for (int n = 1; n < 1000; ++n) {
        const QString s = n == 1 ? stem : QStringLiteral("%1-%2").arg(stem).arg(n);
        const QString target = QDir(dir).filePath(s + suffix);
        // Either half of a pair blocks the stem, whichever one is being named; otherwise a
        // database could end up beside the photos of another backup.
        if (QFileInfo::exists(target) || QFileInfo::exists(QDir(dir).filePath(s + QStringLiteral(".mdb"))) ||
            QFileInfo::exists(QDir(dir).filePath(s + QStringLiteral(".photo"))))
            continue;
        if (::renameat2(AT_FDCWD, native(part).constData(), AT_FDCWD, native(target).constData(), RENAME_NOREPLACE) ==
            0)
            return s;
        // Another process took the name between the look and the rename, so the next number is
        // tried.
        if (errno == EEXIST)
            continue;
        // A file system without the no-replace rename: the look above is what keeps names apart.
        if ((errno == EINVAL || errno == ENOSYS) && std::rename(native(part).constData(), native(target).constData()) == 0)
            return s;
        const int err = errno;
        throw DbError(QStringLiteral("无法命名备份文件“%1”：%2").arg(QDir::toNativeSeparators(target), files::reason(err)),
                      err, sqlitefile::kindOf(err));
    }
    throw DbError(QStringLiteral("备份文件夹“%1”中同一秒的备份太多。").arg(QDir::toNativeSeparators(dir)));
}

// Copies every photo file of from into the new folder to; returns how many.
int copyPhotos(const QString& from, const QString& to) {
    if (!QDir().mkpath(to))
        throw DbError(QStringLiteral("无法创建照片备份文件夹“%1”。").arg(QDir::toNativeSeparators(to)));
    ::chmod(native(to).constData(), 0700);
    int n = 0;
    const QFileInfoList photos = QDir(from).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    QByteArray buf(1 << 16, Qt::Uninitialized);
    for (const QFileInfo& fi : photos) {
        QFile in(fi.absoluteFilePath());
        if (!files::openForReading(in).isEmpty())
            continue; // a pipe or a device in the photo folder is no photo
        const QString target = QDir(to).filePath(fi.fileName());
        // O_EXCL makes a file already there an error instead of overwriting it, and mode 0600
        // keeps the copy to its owner.
        const int fd = ::open(native(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int err = errno;
            throw DbError(QStringLiteral("无法备份照片“%1”：%2").arg(fi.fileName(), files::reason(err)), err, sqlitefile::kindOf(err));
        }
        for (;;) {
            const qint64 got = in.read(buf.data(), buf.size());
            if (got < 0) {
                ::close(fd);
                throw DbError(QStringLiteral("无法读取照片“%1”。").arg(fi.fileName()));
            }
            if (got == 0)
                break;
            // write() may take fewer bytes than offered, so the rest of the buffer is offered
            // again from done until all of it is out. An interrupted call has written nothing and
            // is repeated.
            for (qint64 done = 0; done < got;) {
                const ssize_t w = ::write(fd, buf.constData() + done, size_t(got - done));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    // errno is saved before close(), which may change it.
                    const int err = errno;
                    ::close(fd);
                    throw DbError(QStringLiteral("无法备份照片“%1”：%2").arg(fi.fileName(), files::reason(err)), err, sqlitefile::kindOf(err));
                }
                done += w;
            }
        }
        ::close(fd);
        ++n;
    }
    files::syncDiskOf(to);
    return n;
}

QString partName(const QString& dir, const QString& stem, const QString& suffix) {
    // Gives for example CSBMK-20240131-080000.mdb.part-4711. partRule() reads the number at the
    // end to tell whether the writer still runs.
    return QDir(dir).filePath(QStringLiteral("%1%2.part-%3").arg(stem, suffix).arg(::getpid()));
}

// The copy of the main tables into part, by the engine that holds them; inServerTransaction: the
// server's tables are locked in the transaction open on its connection (a restore's).
Counts copyInto(const QString& part, bool fullCheck, bool inServerTransaction = false) {
    // Only the server branch uses inServerTransaction; on SQLite the flag has no effect.
    if (db::engine() == db::Engine::Postgres)
        return server::copy(part, tables(), fullCheck, inServerTransaction);
    return file::copy(appdir::mainDatabase(), part, tables(), fullCheck ? file::Check::Full : file::Check::Quick);
}

Made take(const QString& folder, bool photos, bool inServerTransaction = false) {
    const Policy p = policy();
    // A relative folder is taken from the program's root, not from the current directory; an
    // absolute one stays as it is. An empty one means the folder of the policy.
    const QString dir = QDir::cleanPath(QDir(appdir::root()).absoluteFilePath(folder.isEmpty() ? p.folder : folder));
    makeFolder(dir);
    // Must come before this run creates its parts: writerGone() counts the own process number as
    // gone, so a later call would delete the files being written.
    removeAbandonedParts(dir);
    const QString stem = QStringLiteral("CSBMK-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString part = partName(dir, stem, QStringLiteral(".mdb"));
    const QString photoPart = partName(dir, stem, QStringLiteral(".photo"));
    Made m;
    try {
        {
            // Owner-only from the first byte.
            const int fd = ::open(native(part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                const int err = errno;
                throw DbError(QStringLiteral("无法在“%1”中写入备份：%2").arg(QDir::toNativeSeparators(dir), files::reason(err)),
                              err, sqlitefile::kindOf(err));
            }
            ::close(fd);
        }
        m.rows = copyInto(part, p.fullCheck, inServerTransaction);
        QString taken;
        if (photos) {
            m.photos = copyPhotos(appdir::photoDir(), photoPart);
            // The photo folder settles the stem for both halves: if it had to take -2, the
            // database file below becomes -2 as well. No further number is tried for the database,
            // as that would part the two.
            taken = name(photoPart, dir, stem, QStringLiteral(".photo"));
            m.photoFolder = QDir(dir).filePath(taken + QStringLiteral(".photo"));
            // The database file is named last: a named backup is a whole one, photos included.
            const QString target = QDir(dir).filePath(taken + QStringLiteral(".mdb"));
            if (::renameat2(AT_FDCWD, native(part).constData(), AT_FDCWD, native(target).constData(),
                            RENAME_NOREPLACE) != 0) {
                const int err = errno;
                // Only a file system that lacks the no-replace rename gets the plain one, and then
                // only if nothing bears the target name. Any other error, a name taken meanwhile
                // included, ends the backup.
                if (!((err == EINVAL || err == ENOSYS) && !QFileInfo::exists(target) &&
                      std::rename(native(part).constData(), native(target).constData()) == 0))
                    throw DbError(QStringLiteral("无法命名备份文件“%1”：%2")
                                      .arg(QDir::toNativeSeparators(target), files::reason(err)),
                                  err, sqlitefile::kindOf(err));
            }
        } else {
            taken = name(part, dir, stem, QStringLiteral(".mdb"));
        }
        m.file = QDir(dir).filePath(taken + QStringLiteral(".mdb"));
        files::syncFolderOf(m.file);
    } catch (...) {
        QFile::remove(part);
        QDir(photoPart).removeRecursively();
        // photoFolder is set once the photos bear their final name, where removing the part no
        // longer reaches them. Without this step a failure to name the database would leave a
        // photo folder with no backup to it.
        if (!m.photoFolder.isEmpty())
            QDir(m.photoFolder).removeRecursively();
        throw;
    }
    // The keeping rules hold for the policy's folder alone; a backup written elsewhere deletes
    // nothing there. Pruning runs after the new file has its name, so the new backup counts among
    // those kept.
    if (dir == QDir::cleanPath(QDir(appdir::root()).absoluteFilePath(p.folder)))
        m.pruned = prune(dir, p, QDateTime::currentDateTime());
    return m;
}

QString tableLine(const Counts& rows) {
    QStringList parts;
    for (const auto& [table, n] : rows)
        parts << QStringLiteral("%1 %2 条").arg(table).arg(n);
    return parts.join(QStringLiteral("，"));
}

} // namespace

const QStringList& tables() {
    static const QStringList t{QStringLiteral("学生表"), QStringLiteral("顺序号"), QStringLiteral("补考表"),
                               QStringLiteral("成绩表")};
    return t;
}

const QList<QStringList>& columns() {
    // One list of columns for each table, in the order of tables(). Restore hands both to
    // file::read, so a new table needs an entry at the same position in each.
    static const QList<QStringList> c{
        QStringList{"学业水平测试号", "学业水平测试副号", "姓名", "身份证号", "性别", "籍贯", "家庭住址", "联系电话",
                    "中考成绩", "电子照片", "班级", "备注"},
        QStringList{"县区代码", "学校代码", "顺序号", "班级"},
        QStringList{"学业水平测试副号", "姓名", "身份证号", "语文补考", "数学补考", "外语补考", "科学补考", "人文补考",
                    "技术补考", "原测试副号", "班级"},
        QStringList{"学业水平测试副号", "姓名", "身份证号", "语文等第", "数学等第", "外语等第", "科学等第", "人文等第",
                    "技术等第"},
    };
    return c;
}

Policy policy() {
    Policy p;
    const QString folder = settings::read(kSection, QStringLiteral("folder"), QString()).trimmed();
    p.folder = folder.isEmpty() ? QStringLiteral("data/backup") : folder;
    // A keep of 0 or less becomes 1, so the newest backup outlives every pruning. A days of 0
    // switches the rule of one backup a day off, since no date then passes the test in kept().
    p.keep = std::max(1, settings::readInt(kSection, QStringLiteral("keep"), p.keep));
    p.days = std::max(0, settings::readInt(kSection, QStringLiteral("days"), p.days));
    // Only the word full, in any case, asks for the full check; anything else, a misspelling
    // included, gives the quick one.
    p.fullCheck =
        settings::read(kSection, QStringLiteral("check"), QString()).trimmed().compare(QLatin1String("full"), Qt::CaseInsensitive) == 0;
    return p;
}

QString folder() {
    return QDir::cleanPath(QDir(appdir::root()).absoluteFilePath(policy().folder));
}

Made make(const QString& folder, bool photos) {
    return take(folder, photos);
}

QStringList describe(const Made& m) {
    QStringList lines{QStringLiteral("数据已备份到“%1”：%2。").arg(QDir::toNativeSeparators(m.file), tableLine(m.rows))};
    if (!m.photoFolder.isEmpty())
        lines << QStringLiteral("照片 %1 张已备份到“%2”。").arg(m.photos).arg(QDir::toNativeSeparators(m.photoFolder));
    if (!m.pruned.isEmpty())
        lines << QStringLiteral("按保留规则删除了 %1 个旧备份。").arg(m.pruned.size());
    return lines;
}

QStringList list(const QString& folder) {
    QStringList names;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
        if (nameRule().match(fi.fileName()).hasMatch())
            names << fi.fileName();
    std::sort(names.begin(), names.end(), newer);
    return names;
}

QStringList kept(const QStringList& names, const Policy& p, const QDateTime& now) {
    QStringList sorted;
    for (const QString& n : names)
        if (nameRule().match(n).hasMatch())
            sorted << n;
    std::sort(sorted.begin(), sorted.end(), newer);
    // A backup stays if either rule wants it. With keep 2 and days 3 on the 10th, and backups at
    // 08:00, 09:00 and 10:00 on the 10th, 08:00 and 12:00 on the 9th, and one each on the 8th and
    // 7th, the first rule keeps 10:00 and 09:00 of the 10th, the second adds 12:00 of the 9th and
    // the one of the 8th. The other three go.
    QSet<QString> keep;
    for (qsizetype i = 0; i < sorted.size() && i < p.keep; ++i)
        keep.insert(sorted[i]);
    // The newest of each of the last days (today included).
    QSet<QString> daysSeen;
    const QDate today = now.date();
    for (const QString& n : sorted) {
        const QDate d = QDate::fromString(nameRule().match(n).captured(1), QStringLiteral("yyyyMMdd"));
        // Today is at distance 0, so days 3 reaches back to the day before yesterday. A date in
        // the future, as from a clock set wrong, earns no place by day but still counts among the
        // newest.
        if (!d.isValid() || d > today || d.daysTo(today) >= p.days)
            continue;
        // The names run from newest to oldest, so the first one met of a day is its newest. The
        // insert inside the condition marks the day as served.
        if (!daysSeen.contains(d.toString()) && (daysSeen.insert(d.toString()), true))
            keep.insert(n);
    }
    QStringList r;
    for (const QString& n : sorted)
        if (keep.contains(n))
            r << n;
    return r;
}

QStringList prune(const QString& folder, const Policy& p, const QDateTime& now) {
    const QStringList all = list(folder);
    const QStringList keep = kept(all, p, now);
    QStringList removed;
    for (const QString& n : all) {
        if (keep.contains(n))
            continue;
        // The photos go only after their database file has gone. If that file cannot be deleted,
        // the pair stays whole and is not reported as removed.
        if (QFile::remove(QDir(folder).filePath(n))) {
            removed << n;
            QDir(QDir(folder).filePath(stemOf(n) + QStringLiteral(".photo"))).removeRecursively();
        }
    }
    return removed;
}

QStringList describe(const Contents& c) {
    QStringList lines;
    lines << QStringLiteral("备份文件：%1").arg(QDir::toNativeSeparators(c.file));
    lines << (c.takenFromName ? QStringLiteral("备份时间：%1") : QStringLiteral("文件时间：%1"))
                 .arg(c.taken.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    lines << QStringLiteral("数据：%1").arg(tableLine(c.rows));
    QStringList counties;
    for (const auto& [code, n] : c.counties)
        counties << QStringLiteral("%1（%2 人）").arg(code.isEmpty() ? QStringLiteral("空") : code).arg(n);
    lines << QStringLiteral("县区：%1").arg(counties.isEmpty() ? QStringLiteral("无") : counties.join(QStringLiteral("，")));
    lines << QStringLiteral("学校 %1 所：").arg(c.schools.size());
    for (const auto& [code, n] : c.schools)
        lines << QStringLiteral("  %1　%2 人").arg(code.isEmpty() ? QStringLiteral("空") : code).arg(n);
    return lines;
}

int otherSessions() {
    return db::engine() == db::Engine::Postgres ? server::otherSessions() : 0;
}

Restore::Restore(const QString& f) {
    const QString path = QFileInfo(f).absoluteFilePath();
    const bool onFiles = db::engine() == db::Engine::Sqlite;
    // On the files the checked copy beside the main database is made now, the check running
    // beside the copy; on the server the file is checked where it is.
    const file::Holding h =
        file::read(path, tables(), columns(), kApplicationId, kLayout, /*checked=*/!onFiles);
    m_contents.file = path;
    m_contents.layout = h.layout;
    m_contents.rows = h.rows;
    m_contents.counties = h.counties;
    m_contents.schools = h.schools;
    const auto m = nameRule().match(QFileInfo(path).fileName());
    // A name that does not match leaves the captures empty, and a match such as month 13 gives no
    // valid date. In both cases the file's modification time is shown instead, and takenFromName
    // tells describe() which label to use.
    m_contents.taken = QDateTime::fromString(m.captured(1) + m.captured(2), QStringLiteral("yyyyMMddHHmmss"));
    m_contents.takenFromName = m.hasMatch() && m_contents.taken.isValid();
    if (!m_contents.takenFromName)
        m_contents.taken = QFileInfo(path).lastModified();
    // On the server m_prepared stays empty, and run() hands over the backup file itself.
    if (!onFiles)
        return;
    const QString mainDb = appdir::mainDatabase();
    // Copies prepared by restores that were killed.
    static const QRegularExpression prepared(
        QStringLiteral("^%1\\.restore-(\\d+)$").arg(QRegularExpression::escape(QFileInfo(mainDb).fileName())));
    // The pattern ends in the process number as its first capture, as removeAbandonedParts()
    // expects. The database's file name is escaped because its dot would otherwise match any
    // character.
    removeAbandonedParts(QFileInfo(mainDb).absolutePath(), prepared);
    m_prepared = QStringLiteral("%1.restore-%2").arg(mainDb).arg(::getpid());
    // The exclusive create below fails if anything is left under this name.
    QFile::remove(m_prepared);
    {
        const int fd = ::open(native(m_prepared).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int err = errno;
            throw DbError(QStringLiteral("无法在数据文件夹中准备恢复：%1").arg(files::reason(err)), err, sqlitefile::kindOf(err));
        }
        ::close(fd);
    }
    try {
        const Counts copied = file::copy(path, m_prepared, tables(), file::Check::Quick);
        // The file was read once for its contents and again for the copy. Different row counts
        // show that it changed in between, so what the operator was shown would not be what is
        // restored.
        if (copied != m_contents.rows)
            throw DbError(QStringLiteral("备份文件“%1”在读取时被改动，没有恢复。").arg(QFileInfo(path).fileName()));
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the copy has to
        // be removed here.
        QFile::remove(m_prepared);
        m_prepared.clear();
        throw;
    }
}

Restore::~Restore() {
    // Covers a restore that was prepared but never run, and one whose run failed.
    if (!m_prepared.isEmpty() && !m_ran)
        QFile::remove(m_prepared);
}

Made Restore::run(bool force) {
    if (m_ran)
        throw DbError(QStringLiteral("这个备份已经恢复过。"));
    Made before;
    if (db::engine() == db::Engine::Postgres) {
        // The count is asked anew at the moment of running. With force the question is skipped,
        // and the others may still be connected.
        if (!force) {
            if (const int others = otherSessions(); others > 0)
                throw DbError(QStringLiteral("还有 %1 个其他连接在使用数据库服务器%2上的数据，没有恢复。请其他工作站退出本程序后再恢复（确实要恢复请加上 --force）。")
                                  .arg(others)
                                  .arg(db::serverSettings().describe()));
        }
        // The present data is backed up from within the restore, so before is filled only when the
        // callback runs. An error leaves m_ran false, as the flag is set after the call returns.
        server::restore(m_contents.file, tables(), [&] { before = take({}, false, /*inServerTransaction=*/true); });
        m_ran = true;
        return before;
    }
    const QString mainDb = appdir::mainDatabase();
    // This program's own connection lets go of the file that is replaced.
    db::close(mainDb);
    file::replace(mainDb, m_prepared, [&] { before = take({}, false); });
    m_ran = true;
    // The copy now serves as the main database, so this object gives up its claim to the path.
    m_prepared.clear();
    // A file of an earlier layout gets what start-up gives such a file.
    try {
        schema::addPoolKey(mainDb);
        schema::addIdNumberIndex(mainDb);
        schema::widenSubNumberOrderIndex(mainDb);
    } catch (const DbError&) {
        // As at start: the file is in place; its use reports what it lacks.
    }
    db::close(mainDb);
    return before;
}

QStringList restored(const Contents& from, const Made& before) {
    return {QStringLiteral("恢复前的数据已备份到“%1”：%2。").arg(QDir::toNativeSeparators(before.file), tableLine(before.rows)),
            QStringLiteral("已用备份“%1”恢复数据：%2。").arg(QDir::toNativeSeparators(from.file), tableLine(from.rows))};
}

QString beforeQuestion() {
    return QStringLiteral("\n（操作之前先把现有数据备份到“%1”）").arg(QDir::toNativeSeparators(folder()));
}

Made beforeImport() {
    bool filled = false;
    try {
        // An empty table yields no row and so a null value. Then, as when the query fails, no
        // backup is made and the returned Made has an empty file name, which a caller can test.
        // Only 学生表 is looked at; rows in the other tables alone do not lead to a backup.
        filled = !db::scalar(appdir::mainDatabase(), QStringLiteral("select 1 from 学生表 limit 1")).isNull();
    } catch (const DbError&) {
        // No table yet (a database made elsewhere): the import makes it, nothing is lost.
    }
    return filled ? beforeDestructive(QStringLiteral("导入")) : Made{};
}

QString backedUp(const Made& m) {
    return QStringLiteral("操作之前已把现有数据备份到“%1”。").arg(QDir::toNativeSeparators(m.file));
}

Made beforeDestructive(const QString& action) {
    try {
        return make();
    } catch (const DbError& e) {
        // The error goes on to the caller, so the action that was to follow is not reached without
        // a backup. For 导入 the text begins 备份没有成功，导入没有进行, followed by the first message.
        throw e.reworded(QStringLiteral("备份没有成功，%1没有进行：%2").arg(action, e.message()));
    }
}

} // namespace backup
