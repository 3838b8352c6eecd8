#include "store/DataSet.h"
#include "TempAppDir.h"
#include "base/DbError.h"
#include "store/Db.h"
#include "store/Maintenance.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class DataSetTest : public AppDirTest {
protected:
    void SetUp() override {
        QSqlDatabase d = db::connection(mainDb());
        d.transaction();
        for (int i = 1; i <= 300; ++i)
            db::execute(mainDb(), "insert into 学生表 (学业水平测试号, 姓名, 班级) values (:t, :n, :c)",
                        {{":t", QStringLiteral("09120300451%1").arg(i, 4, 10, QLatin1Char('0'))},
                         {":n", QStringLiteral("N%1").arg(i)},
                         {":c", i % 3 + 1}});
        d.commit();
    }
};

TEST_F(DataSetTest, CursorWalksLikeADataSet) {
    DataSet s;
    s.openTable(mainDb(), "学生表", "order by 序号 desc");
    EXPECT_LT(s.rowCount(), 300) << "rows are fetched as needed";
    EXPECT_EQ(s.field("姓名"), "N300");
    s.prior();
    EXPECT_TRUE(s.bof());
    s.last();
    EXPECT_EQ(s.field("姓名"), "N1");
    s.next();
    EXPECT_TRUE(s.eof());
    EXPECT_EQ(s.field("姓名"), "N1") << "next past the end keeps the last row";
    EXPECT_EQ(s.recordCount(), 300);
    EXPECT_TRUE(s.locate("学业水平测试号", "0912030045100", true));
    EXPECT_EQ(s.field("姓名"), "N99");
    EXPECT_FALSE(s.locate("姓名", "nobody"));
    EXPECT_THROW(s.field("没有此列"), DbError);
    s.close();
    EXPECT_THROW(s.next(), DbError);
    EXPECT_EQ(s.field("姓名"), "");
}

TEST_F(DataSetTest, EditsInsertsAndDeletesReachTheTable) {
    DataSet s;
    s.openTable(mainDb(), "学生表", "where 班级=:c order by 序号", {{":c", 2}});
    const int rows = s.recordCount();
    ASSERT_TRUE(s.setData(s.index(0, s.columnIndex("姓名")), "改名"));
    EXPECT_EQ(db::scalar(mainDb(), "select 姓名 from 学生表 where 序号=:r", {{":r", s.rowId(0)}}).toString(), "改名");

    QSignalSpy failed(&s, &DataSet::failed);
    EXPECT_FALSE(s.setData(s.index(0, s.columnIndex("班级")), "abc"));
    EXPECT_EQ(failed.count(), 1) << "the engine's refusal is reported";
    EXPECT_EQ(s.value(0, "班级").toInt(), 2);

    s.insertPending();
    s.setData(s.index(s.current(), s.columnIndex("姓名")), "新人");
    s.setData(s.index(s.current(), s.columnIndex("班级")), "2");
    s.post();
    EXPECT_FALSE(s.hasPendingRow());
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 学生表 where 姓名='新人' and 班级=2").toInt(), 1);
    EXPECT_GT(s.field("序号").toInt(), 300) << "the autonumber shows after posting";

    s.first();
    const qlonglong gone = s.rowId(0);
    s.deleteCurrent();
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 学生表 where 序号=:r", {{":r", gone}}).toInt(), 0);
    EXPECT_EQ(s.rowCount(), rows);
}

// What a list holds when walked screen by screen, against the same order read whole.
struct Walk {
    const char* name;
    const char* clause;
    const char* reference; // the order of the whole result, ties broken as the set breaks them
};

void PrintTo(const Walk& c, std::ostream* os) {
    *os << c.name;
}

class ScreenByScreen : public DataSetTest, public ::testing::WithParamInterface<Walk> {};

TEST_P(ScreenByScreen, WalkingTheScreensGivesTheWholeOrder) {
    // Rows with no class and no name, and many equal values: the order key must still go on.
    QSqlDatabase d = db::connection(mainDb());
    d.transaction();
    for (int i = 0; i < 150; ++i)
        db::execute(mainDb(), "insert into 学生表 (学业水平测试号, 姓名, 班级) values (:t, :n, :c)",
                    {{":t", i % 2 ? QVariant(QStringLiteral("0912030045200%1").arg(i % 10)) : QVariant()},
                     {":n", i % 3 ? QVariant() : QVariant(QStringLiteral("N%1").arg(i % 7))},
                     {":c", i % 4 ? QVariant() : QVariant(2)}});
    d.commit();
    QList<qlonglong> whole;
    QSqlQuery q = db::run(mainDb(), QStringLiteral("select rowid from 学生表 ") + GetParam().reference);
    while (q.next())
        whole << q.value(0).toLongLong();
    q = QSqlQuery();

    DataSet s;
    s.openTable(mainDb(), "学生表", GetParam().clause);
    EXPECT_LT(s.rowCount(), whole.size()) << "one screen first";
    QList<qlonglong> walked;
    for (s.first(); !s.eof(); s.next())
        walked << s.rowId(s.current());
    EXPECT_EQ(walked, whole);
    EXPECT_EQ(s.count(), whole.size());
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ScreenByScreen,
    ::testing::Values(Walk{"ByKeyDescending", "order by 序号 desc", "order by 序号 desc"},
                      Walk{"Unordered", "", "order by rowid"},
                      Walk{"ByNullableColumn", "order by 班级 desc", "order by 班级 desc nulls last, rowid desc"},
                      Walk{"ByTwoColumns", "order by 姓名 asc, 班级 desc",
                           "order by 姓名 asc nulls first, 班级 desc nulls last, rowid desc"},
                      Walk{"NullsOnly", "where 班级 is null order by 姓名",
                           "where 班级 is null order by 姓名 nulls first, rowid"},
                      Walk{"ByExpressions",
                           "where substr(学业水平测试号,3,4)='1203' order by substr(学业水平测试号,1,10) asc,"
                           "substr(学业水平测试号,-4) asc",
                           "where substr(学业水平测试号,3,4)='1203' order by substr(学业水平测试号,1,10) asc,"
                           "substr(学业水平测试号,-4) asc, rowid asc"}),
    [](const auto& info) { return std::string(info.param.name); });

// Another program on the same database: it takes the candidate table for itself (no reader may hold
// it; on SQLite the whole file) while this one has a list open on its first screen.
bool anotherProgramCanTakeTheFile() {
    bool taken = false;
    {
        QSqlDatabase other = testengine::otherConnection("another program");
        QSqlQuery q(other);
        if (testengine::postgres())
            taken = q.exec("BEGIN") && q.exec("LOCK TABLE 学生表 IN ACCESS EXCLUSIVE MODE NOWAIT");
        else
            taken = q.exec("BEGIN EXCLUSIVE");
        q.exec("ROLLBACK");
        q = QSqlQuery();
        other.close();
    }
    QSqlDatabase::removeDatabase("another program");
    return taken;
}

TEST_F(DataSetTest, AnOpenListHoldsNoLockBetweenTwoActions) {
    DataSet s;
    s.openTable(mainDb(), "学生表", "order by 序号 desc");
    ASSERT_TRUE(s.canFetchMore());
    EXPECT_TRUE(anotherProgramCanTakeTheFile());
    s.fetchMore();
    s.setCurrent(100);
    EXPECT_TRUE(anotherProgramCanTakeTheFile());
    DataSet whole;
    whole.open(mainDb(), "select * from 学生表");
    EXPECT_EQ(whole.recordCount(), 300);
    EXPECT_TRUE(anotherProgramCanTakeTheFile());
}

// A save, the list read again, and a second program writing to the pool and compacting the file:
// neither waits for the list.
TEST_F(DataSetTest, ASecondProgramWritesAndCompactsWhileAListIsOpen) {
    DataSet s;
    s.openTable(mainDb(), "学生表", "order by 序号 desc");
    db::execute(mainDb(), "insert into 学生表 (姓名) values ('新生')");
    s.openTable(mainDb(), "学生表", "order by 序号 desc");
    ASSERT_EQ(s.field("姓名"), "新生");
    QProcess xcbm;
    xcbm.setProgram(QStringLiteral(XCBM_BINARY_DIR "/xcbm"));
    xcbm.setArguments({"--home", home.path(), "pool-add", "--county", "1203", "--school", "0045", "--class", "3",
                       "--from", "1", "--to", "40"});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    xcbm.setProcessEnvironment(env);
    xcbm.start();
    ASSERT_TRUE(xcbm.waitForFinished(30000));
    EXPECT_EQ(xcbm.exitCode(), 0) << xcbm.readAllStandardError().toStdString();
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 顺序号").toInt(), 40);
    // Both files, or the one county database.
    EXPECT_EQ(maintenance::compactAll(appdir::dataDir()), testengine::postgres() ? 1 : 2);
    // The list goes on where it was, through the compacted file.
    EXPECT_EQ(s.recordCount(), 301);
    s.last();
    EXPECT_EQ(s.field("姓名"), "N1");
}

// Another program's short write makes a statement wait for it, not fail with "database is locked".
TEST_F(DataSetTest, AStatementWaitsForAnotherProgramsShortWrite) {
    std::atomic<bool> locked = false;
    std::thread other([&] {
        {
            QSqlDatabase d = testengine::otherConnection("writer");
            QSqlQuery q(d);
            // The file for itself; on the server, the row that the statement below writes too.
            q.exec(testengine::sql("BEGIN EXCLUSIVE"));
            q.exec("insert into 顺序号 (县区代码,学校代码,顺序号,班级) values ('1203','0045','0001',3)");
            q.exec("update 学生表 set 姓名='先' where 序号=1");
            locked = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            q.exec("COMMIT");
            q = QSqlQuery();
            d.close();
        }
        QSqlDatabase::removeDatabase("writer");
    });
    while (!locked)
        std::this_thread::yield();
    EXPECT_NO_THROW(db::execute(mainDb(), "update 学生表 set 姓名='等' where 序号=1"));
    DataSet s;
    EXPECT_NO_THROW(s.openTable(mainDb(), "顺序号"));
    other.join();
    EXPECT_EQ(s.recordCount(), 1);
    EXPECT_EQ(db::scalar(mainDb(), "select 姓名 from 学生表 where 序号=1").toString(), "等");
}

// A list row changed or deleted elsewhere is written nowhere: the edit says so and the list is read
// again. The pool's key is never given twice, so an emptied and refilled pool is no trap either.
TEST_F(DataSetTest, AStaleRowIsNeverWrittenToWhateverRowNowStandsThere) {
    const auto range = [&](const QString& from) {
        for (int n = 1; n <= 3; ++n)
            db::execute(mainDb(), "insert into 顺序号 (县区代码,学校代码,顺序号,班级) values ('1203','0045',:n,7)",
                        {{":n", from + QString::number(n)}});
    };
    range("000");
    DataSet pool;
    pool.openTable(mainDb(), "顺序号", "where 班级=:bj order by 顺序号 asc", {{":bj", 7}});
    ASSERT_EQ(pool.field("顺序号"), "0001");
    db::execute(mainDb(), "delete from 顺序号"); // 清空数据库 in another window
    range("009");
    QSignalSpy failed(&pool, &DataSet::failed);
    EXPECT_FALSE(pool.setData(pool.index(0, pool.columnIndex("顺序号")), "0099"));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].toString(), DataSet::kStale);
    EXPECT_TRUE(failed[0][1].toBool());
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 顺序号 where 顺序号='0099'").toInt(), 0);
    EXPECT_EQ(pool.field("顺序号"), "0091") << "the list was read again";

    // Changed by another program: neither that change nor this edit is lost unseen.
    DataSet list;
    list.openTable(mainDb(), "学生表", "order by 序号");
    db::execute(mainDb(), "update 学生表 set 姓名='别处改的' where 序号=1");
    EXPECT_FALSE(list.setData(list.index(0, list.columnIndex("班级")), "5"));
    EXPECT_EQ(db::scalar(mainDb(), "select 班级 from 学生表 where 序号=1").toInt(), 2);
    EXPECT_EQ(list.field("姓名"), "别处改的");
    EXPECT_TRUE(list.setData(list.index(0, list.columnIndex("班级")), "5")) << "the row as read again";
    EXPECT_EQ(db::scalar(mainDb(), "select 班级 from 学生表 where 序号=1").toInt(), 5);

    // Deleted elsewhere: the deletion deletes nothing else and says so.
    db::execute(mainDb(), "delete from 学生表 where 序号=1");
    list.first();
    try {
        list.deleteCurrent();
        FAIL() << "deleted a row that is gone";
    } catch (const DbError& e) {
        EXPECT_EQ(e.message(), DataSet::kStale);
    }
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 学生表").toInt(), 299);
    EXPECT_EQ(list.field("序号"), "2");
    // Empty texts and NULLs of a row are part of what it showed.
    db::execute(mainDb(), "update 学生表 set 备注='' where 序号=2");
    list.refresh();
    EXPECT_TRUE(list.setData(list.index(0, list.columnIndex("姓名")), "空备注"));
}

// An inserted row is posted when the cursor leaves it modified, and dropped when it was never
// touched, whichever way the cursor leaves.
TEST_F(DataSetTest, LeavingAnInsertedRowPostsItOrDropsIt) {
    DataSet s;
    s.openTable(mainDb(), "学生表", "order by 序号 desc");
    s.setCurrent(3);
    s.insertPending();
    s.next();
    EXPECT_FALSE(s.hasPendingRow());
    EXPECT_EQ(s.current(), 3) << "the row after the dropped one";
    EXPECT_EQ(s.field("姓名"), "N297");
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 学生表").toInt(), 300);

    s.insertPending();
    s.setData(s.index(s.current(), s.columnIndex("姓名")), "新人");
    s.prior();
    EXPECT_FALSE(s.hasPendingRow());
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 学生表 where 姓名='新人'").toInt(), 1);
    EXPECT_EQ(s.value(3, "姓名").toString(), "新人");

    // A post the engine refuses keeps the row and the cursor.
    s.setCurrent(5);
    s.insertPending();
    s.setData(s.index(5, s.columnIndex("班级")), "三班");
    EXPECT_THROW(s.next(), DbError);
    EXPECT_TRUE(s.hasPendingRow());
    EXPECT_EQ(s.current(), 5);
    s.cancel();

    // Reading the list again settles it too; the posted row is listed once.
    s.insertPending();
    s.setData(s.index(s.current(), s.columnIndex("姓名")), "再来");
    s.refresh();
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 学生表 where 姓名='再来'").toInt(), 1);
    EXPECT_EQ(s.recordCount(), 302);
}

TEST_F(DataSetTest, AFailedOpenLeavesTheSetClosed) {
    DataSet s;
    s.open(mainDb(), "select * from 学生表");
    EXPECT_THROW(s.open(mainDb(), "select * from 无此表"), DbError);
    EXPECT_FALSE(s.isActive());
    EXPECT_EQ(s.rowCount(), 0);
}

} // namespace
