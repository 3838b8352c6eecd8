#include "store/DataSet.h"
#include "TempAppDir.h"
#include "base/DbError.h"
#include "store/Db.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class DataSetTest : public AppDirTest {
protected:
    void SetUp() override {
        for (int i = 1; i <= 300; ++i)
            db::execute(mainDb(), "insert into 学生表 (学业水平测试号, 姓名, 班级) values (:t, :n, :c)",
                        {{":t", QStringLiteral("09120300451%1").arg(i, 4, 10, QLatin1Char('0'))},
                         {":n", QStringLiteral("N%1").arg(i)},
                         {":c", i % 3 + 1}});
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

TEST_F(DataSetTest, AFailedOpenLeavesTheSetClosed) {
    DataSet s;
    s.open(mainDb(), "select * from 学生表");
    EXPECT_THROW(s.open(mainDb(), "select * from 无此表"), DbError);
    EXPECT_FALSE(s.isActive());
    EXPECT_EQ(s.rowCount(), 0);
}

} // namespace
