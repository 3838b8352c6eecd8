#include "Recorder.h"
#include "TempAppDir.h"
#include "app/Cli.h"
#include "store/Db.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

// A main database another program prepared: 学生表 an endless recursive view hung summary, check,
// register and import, and a trigger writing an fts4 table ran during register. The connection
// refuses a 学生表 that is no table, lets the schema call only what the engine marks harmless, and
// bounds each statement in time as the reading of a source file is.
namespace {

struct Hostile {
    const char* name;
    QStringList sql;    // run on the test's main database
    QString fragment;   // part of what the operator is told
    bool refused;       // every verb is refused at the connection
};

void PrintTo(const Hostile& h, std::ostream* os) {
    *os << h.name;
}

const QString kColumns = QStringLiteral(
    "学业水平测试号, 学业水平测试副号, 姓名, 身份证号, 性别, 籍贯, 家庭住址, 联系电话, 中考成绩, 电子照片, 班级, 备注");
const QString kEndless = QStringLiteral("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) ");

class HostileMain : public AppDirTest, public ::testing::WithParamInterface<Hostile> {
protected:
    void SetUp() override {
        if (testengine::postgres())
            GTEST_SKIP() << "the files' case: the county server's schema is its administrator's";
        for (const QString& s : GetParam().sql)
            db::execute(mainDb(), s);
        db::closeAll();
        db::setStatementBound(300);
    }
    void TearDown() override { db::setStatementBound(30000); }
    int run(const QStringList& verb) { return cli::run(QStringList{"xcbm"} + verb); }
    RecordingMessages msgs;
};

TEST_P(HostileMain, EveryVerbEndsWithAClearMessage) {
    const QList<QStringList> verbs = {
        {"summary"},
        {"check"},
        {"pool-add", "--county", "1203", "--school", "0045", "--class", "1", "--from", "1", "--to", "3"},
        {"register", "--year", "24", "--county", "1203", "--school", "0045", "--class", "1", "--name", "甲",
         "--number", "0001"},
        {"import", QStringLiteral(XCBM_TEST_DATA "/dbase/students_dbase5.dbf")},
    };
    for (const QStringList& verb : verbs) {
        QElapsedTimer t;
        t.start();
        const int status = run(verb);
        db::closeAll();
        // Where the file is refused every verb fails; else the verbs that write a candidate do.
        const bool refusing = GetParam().refused || verb.first() == "register" || verb.first() == "import";
        if (refusing) {
            EXPECT_EQ(status, cli::kFailed) << verb.join(' ').toStdString();
        }
        EXPECT_LT(t.elapsed(), 20000) << verb.join(' ').toStdString();
    }
    EXPECT_TRUE(msgs.errors.join('\n').contains(GetParam().fragment) || GetParam().fragment.isEmpty())
        << msgs.errors.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileMain,
    ::testing::Values(
        Hostile{"endless_view",
                {"DROP TABLE 学生表", "CREATE VIEW 学生表 AS " + kEndless +
                                          "SELECT x AS 学业水平测试号, x AS 学业水平测试副号, 'a' AS 姓名, '' AS 身份证号, "
                                          "'' AS 性别, '' AS 籍贯, '' AS 家庭住址, '' AS 联系电话, '' AS 中考成绩, "
                                          "NULL AS 电子照片, 1 AS 班级, '' AS 备注, x AS 序号 FROM r"},
                QStringLiteral("不是数据表"),
                true},
        Hostile{"virtual_table",
                {"DROP TABLE 学生表", QStringLiteral("CREATE VIRTUAL TABLE 学生表 USING fts4(%1)").arg(kColumns)},
                QStringLiteral("不是数据表"),
                true},
        Hostile{"pool_a_view",
                {"DROP TABLE 顺序号", "CREATE VIEW 顺序号 AS " + kEndless +
                                          "SELECT x AS 序号, '1203' AS 县区代码, '0045' AS 学校代码, '0001' AS 顺序号, 1 AS 班级 FROM r"},
                QStringLiteral("不是数据表"),
                true},
        // With the schema trusted the trigger copied each identity number into a table of its own.
        Hostile{"trigger_into_a_virtual_table",
                {"CREATE VIRTUAL TABLE spy USING fts4(x)",
                 "CREATE TRIGGER t AFTER INSERT ON 学生表 BEGIN INSERT INTO spy VALUES (new.姓名); END"},
                QStringLiteral("spy"),
                false},
        // No row for ever, and nothing written: ended by the time bound.
        Hostile{"endless_trigger",
                {"CREATE TRIGGER t AFTER INSERT ON 学生表 BEGIN UPDATE 学生表 SET 备注 = (" + kEndless +
                 "SELECT count(*) FROM r) WHERE 序号 = new.序号; END"},
                QStringLiteral("超过时限"),
                false}),
    [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

// Nothing of the candidate the refused save carried stays anywhere in the file.
TEST_F(AppDirTest, ATriggerCannotReachAVirtualTableDuringASave) {
    if (testengine::postgres())
        GTEST_SKIP() << "the files' case";
    db::execute(mainDb(), "CREATE VIRTUAL TABLE spy USING fts4(x)");
    db::execute(mainDb(), "CREATE TRIGGER t AFTER INSERT ON 学生表 BEGIN INSERT INTO spy VALUES (new.姓名); END");
    db::closeAll();
    RecordingMessages msgs;
    EXPECT_EQ(cli::run({"xcbm", "register", "--year", "24", "--county", "1203", "--school", "0045", "--class", "1",
                        "--name", "甲", "--number", "0001"}),
              cli::kFailed);
    db::closeAll();
    // Read without the program's connection, which refuses nothing here.
    EXPECT_EQ(db::scalar(mainDb(), "SELECT count(*) FROM 学生表").toInt(), 0);
    EXPECT_EQ(db::scalar(mainDb(), "SELECT count(*) FROM spy_content").toInt(), 0);
}

} // namespace
