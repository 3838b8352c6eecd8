/*
 * Checks compaction of the databases in a data folder and the emptying of one database, each test
 * working in a temporary AppDir of its own. Tests of file behaviour run on SQLite only and compare
 * what compactAll returns, the number of databases it rewrote, with what then stands on disk. A
 * refusal shows up in one of two ways: as a DbError that ends the run, or as a name passed to a
 * callback while the run goes on. The last test needs the server and switches the login in the
 * settings file, so it has to put that back and drop its role.
 */
#include "store/Maintenance.h"
#include "Recorder.h"
#include "TempAppDir.h"
#include "TestEngine.h"
#include "base/AppDir.h"
#include "base/Profile.h"
#include "base/DbError.h"
#include "store/DataSet.h"
#include "store/Db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

class Maintenance : public AppDirTest {
protected:
    // Writes all rows in one transaction, so the file is not synced for every row. Row 0 gets the
    // number 091203004510000 and row 1 gets 091203004520001: the digit after the school alternates
    // between 1 and 2. The address is 30 characters long, the full width of its column, so the
    // rows take up real space.
    void fill(int rows) {
        QSqlDatabase d = db::connection(mainDb());
        d.transaction();
        for (int i = 0; i < rows; ++i)
            db::execute(mainDb(), "insert into 学生表 (学业水平测试号, 姓名, 家庭住址) values (:t, :n, :a)",
                        {{":t", QStringLiteral("0912030045%1").arg(i % 2 + 1) + text(i)},
                         {":n", QStringLiteral("姓名%1").arg(i)},
                         {":a", QString(30, QChar(0x8DEF))}});
        d.commit();
    }
    // Four digits with leading zeros: 37 gives "0037". The value wraps at 10000, so row 10000
    // would carry the same number as row 0.
    static QString text(int i) { return QStringLiteral("%1").arg(i % 10000, 4, 10, QLatin1Char('0')); }
    int count(const QString& table = QStringLiteral("学生表")) {
        return db::scalar(mainDb(), QStringLiteral("select count(*) from %1").arg(table)).toInt();
    }
};

TEST_F(Maintenance, CompactionShrinksAFileAndKeepsItsRows) {
    XCBM_SQLITE_ONLY("the size of the data folder's files");
    fill(3000);
    db::execute(mainDb(), "delete from 学生表 where 序号 > 100");
    // The size is taken after the delete, so the drop measured below comes from the compaction and
    // not from the missing rows alone.
    const qint64 before = QFileInfo(mainDb()).size();
    int between = 0;
    EXPECT_EQ(maintenance::compactAll(appdir::dataDir(), [&] { ++between; }), 2); // CSBMK.mdb and dmb.mdb
    // The callback ran once for each of the two files.
    EXPECT_EQ(between, 2);
    EXPECT_LT(QFileInfo(mainDb()).size(), before / 2);
    EXPECT_EQ(count(), 100);
    // Keys start at 1 and fill counts from 0, so the row with key 100 is the one named 姓名99.
    EXPECT_EQ(db::scalar(mainDb(), "select 姓名 from 学生表 where 序号=100").toString(), QStringLiteral("姓名99"));
    EXPECT_EQ(db::scalar(mainDb(), "PRAGMA integrity_check").toString(), "ok");
    EXPECT_FALSE(QFileInfo::exists(mainDb() + "-journal"));
}

// A list longer than a screen, read again after a save: it holds no statement open, so the
// compaction goes through and the list reads on afterwards.
TEST_F(Maintenance, AListOpenAfterASaveDoesNotStopCompaction) {
    XCBM_SQLITE_ONLY("compacts the data folder's two files");
    fill(600);
    DataSet list;
    list.openTable(mainDb(), "学生表", "order by 序号 desc");
    db::execute(mainDb(), "insert into 学生表 (姓名) values ('新生')");
    list.openTable(mainDb(), "学生表", "order by 序号 desc");
    // Fewer rows loaded than the 601 in the table means the list still has rows to fetch, and
    // without that the test would prove nothing.
    ASSERT_LT(list.rowCount(), 601);
    EXPECT_EQ(maintenance::compactAll(appdir::dataDir()), 2);
    // 600 filled rows and the one inserted between the two openings.
    EXPECT_EQ(list.recordCount(), 601);
    EXPECT_EQ(db::scalar(mainDb(), "PRAGMA integrity_check").toString(), "ok");
}

TEST_F(Maintenance, AnEngineRefusalSaysWhatToDoInChinese) {
    XCBM_SQLITE_ONLY("a file in use by this program");
    QSqlDatabase d = db::connection(mainDb());
    d.transaction(); // a statement of this program in progress on the file
    try {
        maintenance::compactAll(appdir::dataDir());
        FAIL() << "compacted inside a transaction";
    } catch (const DbError& e) {
        EXPECT_EQ(e.message(), "数据库文件'CSBMK.mdb'压缩失败：数据库正在使用中，请关闭其他窗口后再压缩。");
    }
    // The transaction outlives the refused compaction and has to be ended here by hand.
    d.rollback();
}

TEST_F(Maintenance, PatternIgnoresCaseAndSkipsWhatIsNoDatabase) {
    XCBM_SQLITE_ONLY("the names of the data folder's files");
    // No connection may hold the files while one of them is renamed.
    db::closeAll();
    QDir data(appdir::dataDir());
    ASSERT_TRUE(QFile::rename(data.filePath("dmb.mdb"), data.filePath("DMB.MDB")));
    QFile other(data.filePath("notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    // A count of 2 needs both halves of the rule: a case-sensitive pattern would miss DMB.MDB and
    // give 1, and one that took notes.txt would not stop at 2.
    EXPECT_EQ(maintenance::compactAll(appdir::dataDir()), 2);
}

// A folder standing under a database's name is no database compacted: the command fails there.
TEST_F(Maintenance, AFolderUnderTheDatabasesNameFailsTheCommand) {
    XCBM_SQLITE_ONLY("a folder in the place of a database file");
    db::closeAll();
    QDir data(appdir::dataDir());
    ASSERT_TRUE(QFile::remove(data.filePath("CSBMK.mdb")));
    ASSERT_TRUE(data.mkdir("CSBMK.mdb"));
    try {
        maintenance::compactAll(appdir::dataDir());
        FAIL() << "reported a folder as compacted";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains("CSBMK.mdb")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("文件夹")) << e.message().toStdString();
    }
    // The refusal must not remove or replace the folder either.
    EXPECT_TRUE(QFileInfo(data.filePath("CSBMK.mdb")).isDir());
}

// Another program holding a write lock on a file: as a file that cannot be deleted, it is named
// and stays as it was, and the files after it are compacted all the same.
TEST_F(Maintenance, AFileHeldByAnotherProgramIsNamedAndTheOthersGoOn) {
    XCBM_SQLITE_ONLY("another program's lock on a file");
    // A third database, whose name sorts after the locked dmb.mdb. With one of three files refused
    // the expected count is 2, which includes this copy.
    QFile::copy(appdir::regionDatabase(), home.file("data/zz.mdb"));
    const QString region = appdir::regionDatabase();
    const QByteArray before = [&] {
        QFile f(region);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    {
        // A second connection with its own name stands in for the other program, because SQLite
        // locks work between connections and not just between processes. The block around it
        // matters: handle and query must be gone before removeDatabase, or Qt warns that the
        // connection is still in use.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "another program");
        other.setDatabaseName(region);
        ASSERT_TRUE(other.open());
        QSqlQuery lock(other);
        // EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first statement
        // that reads or writes.
        ASSERT_TRUE(lock.exec("BEGIN EXCLUSIVE"));
        QStringList refused;
        // The second argument, the callback run between files, is left empty here; the third
        // collects the names of refused files. With it the call returns normally instead of
        // throwing.
        EXPECT_EQ(maintenance::compactAll(appdir::dataDir(), {}, [&](const QString& n) { refused << n; }), 2);
        EXPECT_EQ(refused, QStringList{"dmb.mdb"});
        EXPECT_EQ(maintenance::notRewritable("dmb.mdb"),
                  QStringLiteral("数据库文件'dmb.mdb'无法删除，请仔细检查此文件属性"));
        lock.exec("ROLLBACK");
        // Lets go of the statement before its connection is closed.
        lock = QSqlQuery();
        other.close();
    }
    QSqlDatabase::removeDatabase("another program");
    QFile f(region);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compares the whole content, so a rewrite that kept the size would be noticed too.
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(Maintenance, ANonDatabaseFileIsReportedByName) {
    XCBM_SQLITE_ONLY("a damaged file in the data folder");
    QFile bad(home.file("data/broken.mdb"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // 4096 bytes without the header that SQLite looks for at the start of a database file.
    bad.write(QByteArray(4096, 'x'));
    bad.close();
    try {
        maintenance::compactAll(appdir::dataDir());
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains("broken.mdb")) << e.message().toStdString();
        // The engine's "broken.mdb: file is not a database", in the operator's words.
        EXPECT_TRUE(e.message().contains(QStringLiteral("这不是数据库文件"))) << e.message().toStdString();
    }
    QFile again(home.file("data/broken.mdb"));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    // The damaged file is left byte for byte as it was, so whatever could be saved from it is
    // still there.
    EXPECT_EQ(again.readAll(), QByteArray(4096, 'x'));
    EXPECT_EQ(count(), 0); // the main database is untouched and still usable
}

TEST(MaintenanceEmpty, AnEmptyFolderIsSilent) {
    XCBM_SQLITE_ONLY("a data folder without database files");
    TempAppDir home(false);
    QDir().mkpath(home.file("data"));
    // Has to exist before the call, as it collects the messages shown from then on.
    RecordingMessages m;
    EXPECT_EQ(maintenance::compactAll(home.file("data")), 0);
    EXPECT_TRUE(m.all.isEmpty());
}

// Runs on both engines. One row goes into each of the tables that must survive, so that a clearing
// which reached too far would show as a count of 0.
TEST_F(Maintenance, ClearingEmptiesCandidatesAndPoolOnly) {
    fill(5);
    db::execute(mainDb(), "insert into 顺序号 (县区代码,学校代码,顺序号,班级) values ('1203','0045','0001',3)");
    db::execute(mainDb(), "insert into 补考表 (学业水平测试副号) values ('09120300450001')");
    db::execute(mainDb(), "insert into 成绩表 (学业水平测试副号) values ('09120300450001')");
    maintenance::clearDatabase(mainDb());
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(count("顺序号"), 0);
    EXPECT_EQ(count("补考表"), 1);
    EXPECT_EQ(count("成绩表"), 1);
}

// On the server a desk whose user owns none of the tables is told that it may not compact, naming
// the table, instead of a success over tables the server passed by; the owner compacts.
TEST_F(Maintenance, OnTheServerAUserWhoMayNotCompactIsToldSo) {
    if (!testengine::postgres())
        GTEST_SKIP() << "server only";
    // The server holds everything in one database, so the count is 1 where the files give 2. This
    // first run, under the owner's login, also shows that the refusal below depends on the user.
    EXPECT_EQ(maintenance::compactAll(appdir::dataDir()), 1);
    const QString dbname = profile::readString(appdir::settingsFile(), QStringLiteral("DATABASE"),
                                               QStringLiteral("dbname"), QString());
    // Roles belong to the whole PostgreSQL cluster and not to one database, so the name carries
    // the database's name to keep test databases from colliding.
    const QString desk = QStringLiteral("desk_") + dbname;
    db::execute(mainDb(), QStringLiteral("create role %1 login").arg(desk));
    // Full rights to the rows, but no ownership: what the refusal below turns on.
    db::execute(mainDb(), QStringLiteral("grant select, insert, update, delete on all tables in schema public to %1")
                              .arg(desk));
    // An open connection keeps the login it was made with, so all are closed before the user in
    // the settings changes.
    db::closeAll();
    profile::writeString(appdir::settingsFile(), QStringLiteral("DATABASE"), QStringLiteral("user"), desk);
    try {
        maintenance::compactAll(appdir::dataDir());
        // ADD_FAILURE lets the test run on, where FAIL would return and leave the role behind in
        // the cluster.
        ADD_FAILURE() << "compacted without the right";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbError::Kind::NoRight);
        EXPECT_TRUE(e.message().contains(QStringLiteral("“%1”不是表“学生表”的所有者").arg(desk)))
            << e.message().toStdString();
    }
    db::closeAll();
    // Back to the owner's login, as the desk login could not drop its own role.
    profile::writeString(appdir::settingsFile(), QStringLiteral("DATABASE"), QStringLiteral("user"),
                         qEnvironmentVariable("XCBM_PG_USER"));
    // PostgreSQL refuses to drop a role that still holds grants, so DROP OWNED takes these away
    // first.
    db::execute(mainDb(), QStringLiteral("drop owned by %1").arg(desk));
    db::execute(mainDb(), QStringLiteral("drop role %1").arg(desk));
    db::closeAll();
}

} // namespace
