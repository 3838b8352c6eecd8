/*
 * Runs the check command in process against the 学生表 rows of a temporary database and compares the
 * status, the printed lines, the error text and the saved log. Expected output is put together
 * from the shared text constants, where run n has its opening and closing line at index n - 1.
 * Several tests stop a run midway and expect the print and the log to end at the same line.
 */
#include "CheckingFixture.h"
#include "VerbRun.h"
#include "app/Cli.h"
#include "base/EngineMessages.h"
#include "checking/CheckingVerbs.h"
#include "checking/ValidationRuns.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

namespace t = checking::texts;

class CheckVerb : public CheckingTest {
protected:
    using Result = VerbRun;
    Result check(const QStringList& options) { return runVerb(checking::checkCommand, QStringList{"check"} + options); }
    // Every line ends with a line break, the last one included.
    static QString printed(const QStringList& lines) { return lines.join('\n') + '\n'; }
};

// The check changes the data it reads: the first pass removes the blank in 张 三, so a later pass no
// longer reports it.
TEST_F(CheckVerb, RunsOneToSixByDefaultAsTheWindowsPress) {
    add("241201000110001", "110101199001011234", "张 三");
    add("241201000130003", "11010119900101123x", "李四");
    const Result r = check({});
    EXPECT_EQ(r.status, cli::kOk);
    EXPECT_EQ(r.err, "");
    // The same table after the fixes gives the lines of a second press; compare with the first.
    const QStringList lines = r.out.split('\n');
    EXPECT_EQ(lines.first(), t::kSeparator);
    EXPECT_TRUE(lines.contains("学业水平测试号【241201000110001】姓名中的空格已删除，【张三】"));
    // The output ends with a line break, so the split leaves an empty last element and the end
    // line is the one before it.
    EXPECT_EQ(lines.at(lines.size() - 2), t::kEnd);
    checking::LineCollector again;
    checking::runChecks(mainDb(), checking::kDefaultRuns, again);
    EXPECT_FALSE(again.lines.contains("学业水平测试号【241201000110001】姓名中的空格已删除，【张三】"));
    // The fixes are done by now, so another pass through the command must give the same lines as
    // the direct call.
    EXPECT_EQ(check({}).out, printed(again.lines));
    // Indexes 6 and 7 are runs 7 and 8, which are not among the default runs.
    EXPECT_FALSE(again.lines.contains(t::kOpening[6]) || again.lines.contains(t::kOpening[7]));
}

// An empty table exited 1 with "“”不是整数" from run 6.
TEST_F(CheckVerb, AnEmptyTableIsCheckedWithoutAnError) {
    const Result r = check({});
    EXPECT_EQ(r.status, cli::kOk);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.contains(t::kNoCandidates + '\n' + t::kClosing[5])) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith(t::kEnd + '\n'));
}

// The list says 8,7 but run 7 is printed first: runs go in numerical order. For the ID number, the
// weighted sum of the first 17 digits is 126; 126 mod 11 is 5, which calls for the check digit 7,
// not 0.
TEST_F(CheckVerb, RunsSevenAndEight) {
    add("241201000110001", "110101199001011230");
    add("241201000120002", "110101199001011230");
    const Result r = check({"--runs", "8,7"});
    EXPECT_EQ(r.status, cli::kOk);
    EXPECT_EQ(r.out, printed({t::kSeparator, t::kOpening[6],
                              "学业水平测试号241201000110001，身份证号110101199001011230，校验位应为7！",
                              "学业水平测试号241201000120002，身份证号110101199001011230，校验位应为7！",
                              t::kClosing[6], t::kSeparator, t::kOpening[7],
                              "身份证号110101199001011230重复报名：241201000110001、241201000120002！", t::kClosing[7],
                              t::kSeparator, t::kEnd}));
}

TEST_F(CheckVerb, SelectedRunsAndTheLogFile) {
    // The last four digits are the sequence number. With 0003 as the school's only candidate, 0001
    // and 0002 are reported as gaps.
    add("241201000110003");
    const QString log = home.file("日志.txt");
    const Result r = check({"--runs", "6,1", "--log", log});
    const QStringList expected{t::kSeparator,
                               t::kOpening[0],
                               t::kClosing[0],
                               t::kSeparator,
                               t::kOpening[5],
                               "学校代码为12010001顺序号0001为空号！",
                               "学校代码为12010001顺序号0002为空号！",
                               t::kClosing[5],
                               t::kSeparator,
                               t::kEnd};
    EXPECT_EQ(r.status, cli::kOk);
    EXPECT_EQ(r.out, printed(expected));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), checking::logBytes(expected));
}

// The last four characters, abcd, are no number, so run 6 stops after its opening line. There is
// no closing or end line, and the log is still saved with what was printed.
TEST_F(CheckVerb, AConversionErrorPrintsTheLinesSoFarAndFails) {
    add("24120100011abcd");
    const QString log = home.file("日志.txt");
    const Result r = check({"--runs", "6", "--log", log});
    EXPECT_EQ(r.status, cli::kFailed);
    EXPECT_EQ(r.out, printed({t::kSeparator, t::kOpening[5]}));
    EXPECT_EQ(r.err, t::sequenceNotInteger("24120100011abcd", "abcd") + "\n");
    EXPECT_TRUE(r.err.contains("不是整数")) << r.err.toStdString();
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), checking::logBytes({t::kSeparator, t::kOpening[5]}));
}

// The fix cannot be committed (another program holds the file, the server refuses the row): the log
// printed and saved does not claim it.
TEST_F(CheckVerb, AFixThatCannotBeCommittedIsNotClaimed) {
    add("241201000110001", "11010119900101123x", "张 三");
    const QString log = home.file("日志.txt");
    Result r;
    {
        // The row must be added before this object exists, because on SQLite its read lock would
        // block that commit too. The inner scope lifts the refusal again right after the command.
        const CommitRefused refused;
        r = check({"--runs", "2,4", "--log", log});
    }
    EXPECT_EQ(r.status, cli::kFailed);
    // Run 2 stops at its commit, so neither its finding nor any line of run 4 appears.
    EXPECT_EQ(r.out, printed({t::kSeparator, t::kOpening[1]}));
    // A file in use is told in the operator's words; the server's refusal as the server gives it.
    if (testengine::postgres()) {
        EXPECT_TRUE(r.err.contains(CommitRefused::message())) << r.err.toStdString();
    } else {
        EXPECT_EQ(r.err, engine::forOperator(CommitRefused::message()) + "\n");
        EXPECT_TRUE(r.err.startsWith("数据库正被其他程序使用")) << r.err.toStdString();
    }
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), checking::logBytes({t::kSeparator, t::kOpening[1]}));
}

TEST_F(CheckVerb, ALogThatCannotBeWrittenFails) {
    // The folder 没有 does not exist. The check itself still finishes and prints its end line; only
    // the saving fails, and that decides the status.
    const Result r = check({"--runs", "1", "--log", home.file("没有/日志.txt")});
    EXPECT_EQ(r.status, cli::kFailed);
    EXPECT_EQ(r.out, printed({t::kSeparator, t::kOpening[0], t::kClosing[0], t::kSeparator, t::kEnd}));
    EXPECT_TRUE(r.err.startsWith("无法写入校验日志")) << r.err.toStdString();
}

class CheckUsage : public CheckVerb, public ::testing::WithParamInterface<const char*> {};

// Lists such as "1,x" and "1,,2" begin with a valid run, yet nothing is printed: the whole list is
// checked before the first run starts.
TEST_P(CheckUsage, BadRunListIsAUsageErrorNamingTheOption) {
    const Result r = check({"--runs", GetParam()});
    EXPECT_EQ(r.status, cli::kUsage);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.startsWith("xcbm check：")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("--runs ")) << r.err.toStdString();
}

// An empty list ran nothing and reported success.
INSTANTIATE_TEST_SUITE_P(Table, CheckUsage,
                         ::testing::Values("9", "0", "1,x", "1;2", "-1", "", ",", " ", "1,,2", "1,"));

TEST_F(CheckVerb, IsRegistered) {
    cli::registerAll();
    bool found = false;
    for (const cli::Verb& v : cli::verbs())
        found = found || v.name == "check";
    EXPECT_TRUE(found);
}

} // namespace
