/*
 * Runs the real program's summary command as a separate process on a temporary application
 * directory, and checks exit status, standard output and standard error. The tests prepare the
 * database through their own connection and close it before starting the program. Status 0 stands
 * for a finished table, 1 for a failure while making or writing it, and 2 for wrong arguments.
 */
#include "Program.h"
#include "QtPrinters.h"
#include "TempAppDir.h"
#include "store/Db.h"

#include <QFile>
#include <QProcess>

namespace {

class SummaryCliTest : public AppDirTest {
protected:
    void add(const QString& t) {
        db::execute(mainDb(), "insert into 学生表 (学业水平测试号) values (:t)", {{":t", t}});
    }
    void SetUp() override {
        // Inserted out of order on purpose: the program must list school 0001 before 0002. In
        // 210001000210001 the county is 0001, the school 0002 and the last four digits the
        // sequence number.
        for (const char* t : {"210001000210001", "210001000110001", "210001000110004"})
            add(QString::fromLatin1(t));
        db::closeAll(); // the program opens the file itself
    }
};

const QString kHeadings = "县区编码\t学校编码\t起始流水号\t结束流水号\t实际考生数\t空号数\n";

TEST_F(SummaryCliTest, PrintsTheTableTabSeparated) {
    const ProgramRun r = runProgram(home.path(), {"summary"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // School 0001 holds numbers 1 and 4, so 4 - 1 + 1 = 4 places less 2 candidates leaves 2
    // vacancies.
    EXPECT_EQ(r.out, kHeadings + "0001\t0001\t0001\t0004\t2\t2\n"
                                 "0001\t0002\t0001\t0001\t1\t0\n");
}

TEST_F(SummaryCliTest, WritesACsvFile) {
    const QString file = home.file("summary.csv");
    const ProgramRun r = runProgram(home.path(), {"summary", "--csv", file});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    QFile f(file);
    // Opened without text mode, so the CRLF line ends reach the comparison unchanged.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), "县区编码,学校编码,起始流水号,结束流水号,实际考生数,空号数\r\n"
                                              "0001,0001,0001,0004,2,2\r\n"
                                              "0001,0002,0001,0001,1,0\r\n");
}

TEST_F(SummaryCliTest, AnErrorFailsKeepsTheRowsBeforeItAndWritesNoFile) {
    // 000x sorts after 0001 and so becomes the last number of school 0002, which ends the table
    // there; the row of school 0001 is already out.
    add("21000100021000x");
    // Adding a row opened the database again after SetUp had closed it.
    db::closeAll();
    const ProgramRun r = runProgram(home.path(), {"summary"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kHeadings + "0001\t0001\t0001\t0004\t2\t2\n");
    EXPECT_TRUE(r.err.contains("000x"));

    // Standard output may carry a partial table, but a file may not: the older contents must
    // survive the failed run.
    const QString file = home.file("summary.csv");
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier table");
    }
    const ProgramRun w = runProgram(home.path(), {"summary", "--csv", file});
    EXPECT_EQ(w.status, 1);
    EXPECT_TRUE(w.err.contains(QStringLiteral("简况表不完整，文件“%1”没有写入。").arg(file))) << w.err.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "earlier table");
}

// The engine's own words reached the operator ("database disk image is malformed", "database is
// locked"): they are told as every error box tells them.
TEST_F(SummaryCliTest, TheEnginesFailuresAreToldInChinese) {
    XCBM_SQLITE_ONLY("the file's own engine");
    // Damaged: the pages after the first overwritten. (A file another program holds locked goes
    // the same way, after the waits: its words are among EngineMessages' cases.)
    db::execute(mainDb(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                          "INSERT INTO 学生表 (学业水平测试号) SELECT '2100010004' || substr('0000' || i, -5) FROM n");
    // Closed before the file is overwritten, so that no open connection still works on it.
    db::closeAll();
    {
        QFile f(mainDb());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The 300 added rows make the file large enough that the overwriting reaches well past the
        // first page.
        ASSERT_GT(f.size(), 4096 * 4);
        // The first 4096 bytes stay, so the file still begins as a database and the damage is met
        // only on reading further pages.
        f.seek(4096);
        f.write(QByteArray(int(f.size() - 4096), '\xA5'));
    }
    const ProgramRun r = runProgram(home.path(), {"summary"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("数据库文件已损坏，请用备份恢复。"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QLatin1String("malformed"))) << r.err.toStdString();
}

TEST_F(SummaryCliTest, AFileThatCannotBeWrittenIsToldInChinese) {
    const QString file = home.file("no such folder/summary.csv");
    const ProgramRun r = runProgram(home.path(), {"summary", "--csv", file});
    EXPECT_EQ(r.status, 1);
    // Only the beginning is compared; the reason after the colon is left open.
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("无法写入简况表文件“%1”：").arg(file))) << r.err.toStdString();
}

TEST_F(SummaryCliTest, AnEmptyTableGivesTheHeadingsAlone) {
    db::execute(mainDb(), "delete from 学生表");
    // The delete went through this process's connection, so it is closed again before the run.
    db::closeAll();
    const ProgramRun r = runProgram(home.path(), {"summary"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kHeadings);
}

TEST_F(SummaryCliTest, UnknownOptionsAreUsageErrors) {
    // An unknown option and a surplus argument both end with 2, which keeps them apart from
    // failures of the summary itself.
    EXPECT_EQ(runProgram(home.path(), {"summary", "--pdf"}).status, 2);
    EXPECT_EQ(runProgram(home.path(), {"summary", "extra"}).status, 2);
}

} // namespace
