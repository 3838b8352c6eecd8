/*
 * Runs the built program as a child process and checks what its backups and restores leave behind
 * when they are killed, have no folder to write to or run out of room. The databases are filled
 * here directly and summed up in a State before the run and again afterwards, so comparing two
 * States tells whether rows were lost or half written. The kill tests repeat a job with growing
 * delays until one run gets through. Connections opened here are closed before the first run of a
 * job.
 */
#include "Program.h"
#include "TempAppDir.h"
#include "base/AppDir.h"
#include "base/Profile.h"
#include "store/Backup.h"
#include "store/Db.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

// A backup or a restore killed at moments spread over its run, and a disk that fills during a backup:
// what was there stays whole, and no file takes a backup's name before it is whole.
namespace {

// n candidates and as many pool rows, written by the engine itself in one statement each.
void bulkFill(int n) {
    const QString name = QStringLiteral("bulk-fill");
    {
        // d and q live in this inner block because removeDatabase() below needs the connection to
        // be out of use.
        QSqlDatabase d = testengine::otherConnection(name);
        QSqlQuery q(d);
        const QString rows =
            testengine::postgres()
                ? QStringLiteral("SELECT i FROM generate_series(1, %1) AS g(i)").arg(n)
                : QStringLiteral("WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < %1) "
                                 "SELECT i FROM g")
                      .arg(n);
        // QString::arg leaves %% alone, so it stands for SQL's % until replace() turns it into one
        // just before exec. For i = 12345 this gives 2345, for i = 7 it gives 0007.
        const QString four = testengine::postgres() ? QStringLiteral("lpad((i %% 10000)::text, 4, '0')")
                                                    : QStringLiteral("substr('0000' || (i %% 10000), -4)");
        // For i = 12345 the two numbers are 24370100 01 1 2345 (fifteen digits) and 24370100 01
        // 2345 (fourteen), 01 being i / 10000. The three texts go in through one arg() call, so a
        // % inside one of them is not taken for a placeholder.
        const QString insert =
            QStringLiteral("INSERT INTO 学生表 (学业水平测试号, 学业水平测试副号, 姓名, 身份证号, 家庭住址, 班级) "
                           "SELECT '24370100' || %1 || '1' || %2, '24370100' || %1 || %2, '张三' || i, "
                           "'11010520080501001X', '青岚市某某路某某号某某小区', 1 + i %% 40 FROM (%3) AS r")
                .arg(testengine::postgres() ? QStringLiteral("lpad((i / 10000)::text, 2, '0')")
                                            : QStringLiteral("substr('00' || (i / 10000), -2)"),
                     four, rows);
        if (!q.exec(QString(insert).replace(QStringLiteral("%%"), QStringLiteral("%"))))
            FAIL() << q.lastError().text().toStdString();
        // The number has only the last four digits of i, so it repeats after 10000 rows: i = 1 and
        // i = 10001 both give 0001.
        const QString pool = QStringLiteral("INSERT INTO 顺序号 (县区代码, 学校代码, 顺序号, 班级) SELECT '3701', "
                                            "'0020', %1, 1 + i %% 40 FROM (%2) AS r")
                                 .arg(four, rows);
        if (!q.exec(QString(pool).replace(QStringLiteral("%%"), QStringLiteral("%"))))
            FAIL() << q.lastError().text().toStdString();
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Small enough to compare and to print on failure; the defaulted == also supplies the != that
// ASSERT_NE uses.
struct State {
    qint64 rows = 0, pool = 0, names = 0;
    bool operator==(const State&) const = default;
};

std::ostream& operator<<(std::ostream& os, const State& s) {
    return os << s.rows << " rows, " << s.pool << " pool rows, name digest " << s.names;
}

State stateOf(const QString& path) {
    State s;
    s.rows = db::scalar(path, QStringLiteral("select count(*) from 学生表")).toLongLong();
    s.pool = db::scalar(path, QStringLiteral("select count(*) from 顺序号")).toLongLong();
    QCryptographicHash h(QCryptographicHash::Md5);
    // The digest depends on the order of the rows, so the key order is fixed here. It covers key
    // and name alone; a change in another column would not show.
    QSqlQuery q = db::run(path, QStringLiteral("select 序号, 姓名 from 学生表 order by 序号"));
    while (q.next())
        h.addData((q.value(0).toString() + QLatin1Char('|') + q.value(1).toString() + QLatin1Char('\n')).toUtf8());
    // Fifteen hex digits are 60 bits and fit a qint64; sixteen could exceed it, and toLongLong
    // would then return 0.
    s.names = h.result().toHex().left(15).toLongLong(nullptr, 16);
    return s;
}

QString integrity(const QString& file) {
    const QString r = db::scalar(file, QStringLiteral("PRAGMA integrity_check")).toString();
    db::close(file);
    return r;
}

// Returns without waiting for the program. The caller must hold the pointer while the job runs,
// since QProcess's destructor kills a process that is still running.
std::unique_ptr<QProcess> start(const QString& home, const QStringList& args) {
    auto p = std::make_unique<QProcess>();
    p->start(QStringLiteral(XCBM_BINARY_DIR "/xcbm"), QStringList{QStringLiteral("--home"), home} + args);
    return p;
}

// Kills the job after delay ms; whether it was still running then.
bool killAfter(QProcess& p, int delay) {
    if (!p.waitForStarted()) {
        ADD_FAILURE() << "the program did not start";
        return false;
    }
    // waitForFinished() is true if the job ends within the delay, but false if it had already
    // ended before the call; the process id is 0 by then, which the second test catches.
    if (p.waitForFinished(delay) || p.processId() <= 0)
        return false;
    ::kill(pid_t(p.processId()), SIGKILL);
    // Waits until the killed process is gone, so that its files are looked at when it can no
    // longer write them.
    p.waitForFinished();
    return true;
}

class BackupKill : public AppDirTest {
protected:
    QString folder() const { return home.file(QStringLiteral("data/backup")); }
};

TEST_F(BackupKill, AKilledBackupLeavesNoUnfinishedFileUnderABackupsName) {
    bulkFill(60000);
    const State held = stateOf(mainDb());
    db::closeAll();
    int killed = 0;
    bool finished = false;
    // The delays run 5, 8, 13, 20, 31, 47 ms and on, close together at first and wider later. The
    // loop ends with the first run that gets through with exit code 0, or when the delay reaches a
    // minute.
    for (int delay = 5; delay < 60000 && !finished; delay = delay * 3 / 2 + 1) {
        const auto p = start(home.path(), {QStringLiteral("backup")});
        if (killAfter(*p, delay)) {
            ++killed;
        } else {
            finished = p->exitCode() == 0;
            EXPECT_TRUE(finished) << p->readAllStandardError().toStdString();
        }
        // The list may be empty after an early kill; the rule is only that a file listed here is
        // complete.
        for (const QString& name : backup::list(folder())) {
            const QString file = QDir(folder()).filePath(name);
            EXPECT_EQ(integrity(file), QStringLiteral("ok")) << name.toStdString() << " after " << delay << " ms";
            EXPECT_EQ(stateOf(file), held) << name.toStdString();
            db::close(file);
        }
        EXPECT_EQ(stateOf(mainDb()), held);
    }
    EXPECT_TRUE(finished);
    // At least three runs must have been cut short; a program that finished at the first delay
    // would otherwise pass without a kill.
    EXPECT_GT(killed, 2);
    // The next backup removes what the killed ones left; only whole backups remain.
    const backup::Made m = backup::make();
    for (const QString& entry : QDir(folder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_TRUE(backup::list(folder()).contains(entry)) << entry.toStdString() << " left behind";
}

TEST_F(BackupKill, AKilledRestoreLeavesTheOldTablesOrTheNewOnesWhole) {
    bulkFill(40000);
    const State offered = stateOf(mainDb());
    const QString file = backup::make().file;
    // The three changes touch all three State fields: candidate count, name digest and pool count.
    // One table restored without the other then gives a State equal to neither before nor offered.
    db::execute(mainDb(), QStringLiteral("delete from 学生表 where 序号 % 3 = 0"));
    db::execute(mainDb(), QStringLiteral("update 学生表 set 姓名 = '改名' where 序号 % 7 = 0"));
    db::execute(mainDb(), QStringLiteral("delete from 顺序号 where 序号 > 100"));
    const State before = stateOf(mainDb());
    // If the two were equal, the first run would count as a restore whatever it did.
    ASSERT_NE(before, offered);
    db::closeAll();
    int killedBefore = 0;
    bool restored = false;
    for (int delay = 5; delay < 60000 && !restored; delay = delay * 3 / 2 + 1) {
        // --force: the server may still be ending the session of the run killed before.
        const auto p = start(home.path(), {QStringLiteral("restore"), file, QStringLiteral("--yes"), QStringLiteral("--force")});
        const bool killed = killAfter(*p, delay);
        if (!killed)
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        if (!testengine::postgres()) {
            EXPECT_EQ(integrity(mainDb()), QStringLiteral("ok")) << "after " << delay << " ms";
        }
        const State now = stateOf(mainDb());
        // stateOf() has opened the main database again; closed here, it is not held by this test
        // during the next restore.
        db::closeAll();
        // The tables decide, not the way the run ended: one killed after its last change counts as
        // restored, and killedBefore counts only kills that left the old tables.
        if (now == offered) {
            restored = true;
        } else {
            EXPECT_EQ(now, before) << "half restored after " << delay << " ms";
            if (killed)
                ++killedBefore;
        }
    }
    EXPECT_TRUE(restored);
    EXPECT_GT(killedBefore, 2);
    // What a killed run left (its prepared copy beside the database) goes with the next restore.
    backup::Restore(file).run(true);
    for (const QString& entry : QDir(appdir::dataDir()).entryList(QDir::Files))
        EXPECT_TRUE(entry == QLatin1String("CSBMK.mdb") || entry == QLatin1String("dmb.mdb"))
            << entry.toStdString() << " left behind";
}

// A failed backup stops the action that asked for it: here the backup folder is a file.
struct Action {
    const char* name;
    QStringList args;
    const char* table; // what the action would have emptied or filled
};

void PrintTo(const Action& a, std::ostream* os) {
    *os << a.name;
}

const Action kActions[] = {
    {"clear", {"clear", "--yes"}, "学生表"},
    {"clear_scores", {"import-scores", "--clear"}, "成绩表"},
    {"makeup_again", {"makeup", "--yes"}, "补考表"},
    {"import_into_a_filled_table", {"import", XCBM_TEST_DATA "/dbase/students_dbase5.dbf"}, "学生表"},
};

class FailedBackup : public ::testing::TestWithParam<Action> {
protected:
    TempAppDir home;
};

TEST_P(FailedBackup, StopsTheActionWithTheReason) {
    const QString mainDb = appdir::mainDatabase();
    // One row in each table that the actions would empty or fill, so that a change can show in the
    // count.
    db::execute(mainDb, QStringLiteral("insert into 学生表 (学业水平测试号, 姓名) values ('091203004510001', '考生')"));
    db::execute(mainDb, QStringLiteral("insert into 成绩表 (学业水平测试副号, 姓名, 语文等第) values "
                                       "('09120300450001', '考生', 'D')"));
    db::execute(mainDb, QStringLiteral("insert into 补考表 (学业水平测试副号, 姓名, 原测试副号) values "
                                       "('09120300450001', '考生', '手工填写')"));
    const QString table = QString::fromUtf8(GetParam().table);
    const qint64 rows = db::scalar(mainDb, QStringLiteral("select count(*) from %1").arg(table)).toLongLong();
    db::closeAll();
    // The folder setting below names this empty file, so the backup finds a file where its folder
    // should be.
    QFile notAFolder(home.file(QStringLiteral("backups")));
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    settings::write(QStringLiteral("BACKUP"), QStringLiteral("folder"), QStringLiteral("backups"));
    const ProgramRun r = runProgram(home.path(), GetParam().args);
    EXPECT_EQ(r.status, 1) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("备份没有成功"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("不是文件夹"))) << r.err.toStdString();
    EXPECT_EQ(db::scalar(mainDb, QStringLiteral("select count(*) from %1").arg(table)).toLongLong(), rows);
    // A table emptied and filled again with one row would pass the count above; the row filled in
    // by hand shows that the old contents stayed.
    EXPECT_EQ(db::scalar(mainDb, QStringLiteral("select count(*) from 补考表 where 原测试副号 = '手工填写'")).toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Actions, FailedBackup, ::testing::ValuesIn(kActions),
                         [](const ::testing::TestParamInfo<Action>& i) { return std::string(i.param.name); });

// A small disk of its own for the backups, too small for the database.
class FullDisk : public AppDirTest {
protected:
    // Mounting needs privileges the test run may lack, and the test is then skipped with the
    // system's reason. TearDown runs after a skip too, so m_mounted tells it whether there is
    // anything to unmount.
    void SetUp() override {
        m_disk = home.file(QStringLiteral("disk"));
        QDir().mkdir(m_disk);
        if (::mount("tmpfs", QFile::encodeName(m_disk).constData(), "tmpfs", 0, "size=256k,mode=0777") != 0)
            GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno)
                         << "): the full-disk case needs a tmpfs mount";
        m_mounted = true;
    }
    void TearDown() override {
        // MNT_DETACH takes the mount off the tree at once, even if a file on it is still open.
        if (m_mounted)
            ::umount2(QFile::encodeName(m_disk).constData(), MNT_DETACH);
    }
    QString m_disk;
    bool m_mounted = false;
};

TEST_F(FullDisk, ABackupThatDoesNotFitStopsTheEmptyingAndLeavesNoFile) {
    // Two numbers, identity number and address alone take 86 bytes a row in UTF-8 (15 + 14 + 18 +
    // 39), so 5000 rows need about 430000 bytes against the disk's 262144.
    bulkFill(5000);
    const State held = stateOf(mainDb());
    db::closeAll();
    settings::write(QStringLiteral("BACKUP"), QStringLiteral("folder"), m_disk);
    ProgramRun r = runProgram(home.path(), {QStringLiteral("clear"), QStringLiteral("--yes")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("磁盘已满"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("清空数据库没有进行"))) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("成功"))) << r.out.toStdString();
    EXPECT_EQ(stateOf(mainDb()), held);
    db::closeAll();
    EXPECT_EQ(QDir(m_disk).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{})
        << "nothing of the backup is left on the disk";
    r = runProgram(home.path(), {QStringLiteral("backup")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("磁盘已满"))) << r.err.toStdString();
    // With room again the emptying goes on, after its backup.
    settings::write(QStringLiteral("BACKUP"), QStringLiteral("folder"), QString());
    r = runProgram(home.path(), {QStringLiteral("clear"), QStringLiteral("--yes")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(stateOf(mainDb()).rows, 0);
    // Exactly one backup, made by this clear before it emptied the tables, so it must hold the
    // State from before.
    ASSERT_EQ(backup::list(home.file(QStringLiteral("data/backup"))).size(), 1);
    const QString taken = home.file(QStringLiteral("data/backup/")) + backup::list(home.file(QStringLiteral("data/backup"))).first();
    EXPECT_EQ(stateOf(taken), held);
    db::close(taken);
}

} // namespace
