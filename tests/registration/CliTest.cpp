#include "app/Cli.h"
#include "registration/Texts.h"
#include "store/Db.h"

#include "Recorder.h"
#include "TempAppDir.h"
#include "VerbRun.h"
#include "XlsxWriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PoolAddVerb : public AppDirTest {
protected:
    // The list mirrors a command line: program name, verb, then the options under test.
    int run(const QStringList& options) {
        return cli::run(QStringList{QStringLiteral("xcbm"), QStringLiteral("pool-add")} + options);
    }
    RecordingMessages msgs;
};

// Both ends of the range count, so 1 to 40 makes 40 rows.
TEST_F(PoolAddVerb, SetsAsideTheRangeAsTheWindowDoes) {
    EXPECT_EQ(run({"--county", "1203", "--school", "0045", "--class", "3", "--from", "1", "--to", "40"}), cli::kOk);
    EXPECT_EQ(
        db::scalar(mainDb(), QStringLiteral("select count(*) from 顺序号 where 班级=3 and 学校代码='0045'")).toInt(),
        40);
    // Numbers are kept as text of four digits, so max compares them correctly; without the leading
    // zeros 9 would rank above 40.
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select max(顺序号) from 顺序号")).toString(),
              QStringLiteral("0040"));
    // What was done is told in the operator's language, like every other verb's result.
    EXPECT_EQ(msgs.infos, QStringList{QStringLiteral("已为县区代码1203、学校代码0045的3班设置40个顺序号。")});
}

// A code left out once gave the window's message with exit 1: it is a usage error as any other
// required option, and nothing is written.
TEST_F(PoolAddVerb, ARequiredOptionLeftOutIsAUsageErrorAndWritesNothing) {
    EXPECT_EQ(run({"--school", "0045", "--class", "3", "--from", "1", "--to", "4"}), cli::kUsage);
    EXPECT_EQ(run({"--county", "1203", "--class", "3", "--from", "1", "--to", "4"}), cli::kUsage);
    EXPECT_EQ(run({"--county", "1203", "--school", "0045", "--from", "1", "--to", "4"}), cli::kUsage);
    EXPECT_TRUE(msgs.errors.isEmpty());
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select count(*) from 顺序号")).toInt(), 0);
}

// Standard error of an in-process run, which the usage errors go to.
struct BadOption {
    const char* name;
    QStringList options; // replace the option of the same name, or repeat it
    const char* named;   // what the message names
};
void PrintTo(const BadOption& b, std::ostream* os) {
    *os << b.name;
}

// Takes the fixture from PoolAddVerb and adds only the parameter, so each case starts from the
// same setup as the plain tests.
class PoolAddUsage : public PoolAddVerb, public ::testing::WithParamInterface<BadOption> {};

TEST_P(PoolAddUsage, IsAUsageErrorNamingTheOptionAndWritesNothing) {
    // A valid command line that each case spoils in one respect. A change of two items overwrites
    // the value after the option, so --from -1 replaces the 1; a change of four is appended, which
    // repeats the option.
    QStringList options = {"--county", "1203", "--school", "0045", "--class", "3", "--from", "1", "--to", "4"};
    const QStringList change = GetParam().options;
    if (change.size() == 2 && options.contains(change[0]))
        options[options.indexOf(change[0]) + 1] = change[1];
    else
        options += change;
    StderrCapture err;
    // The status is kept until text() has restored stderr, so the expectations run with the normal
    // stream in place.
    const int status = run(options);
    const QString text = err.text();
    EXPECT_EQ(status, cli::kUsage) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(GetParam().named))) << text.toStdString();
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select count(*) from 顺序号")).toInt(), 0);
}

// 10000 is one past the largest four-digit number. 9223372036854775807 still fits a signed 64-bit
// integer and has to be refused by range, while the twenty-digit value does not fit at all. The
// lambda supplies the test names, so each name must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Options, PoolAddUsage,
                         ::testing::Values(BadOption{"FromNegative", {"--from", "-1"}, "--from"},
                                           BadOption{"FromNotANumber", {"--from", "x"}, "--from"},
                                           BadOption{"ToPastFourDigits", {"--to", "10000"}, "--to"},
                                           BadOption{"ToAtTheLargestInteger", {"--to", "9223372036854775807"}, "--to"},
                                           BadOption{"ToBeyondIt", {"--to", "99999999999999999999"}, "--to"},
                                           BadOption{"ClassNegative", {"--class", "-1"}, "--class"},
                                           BadOption{"ClassNotANumber", {"--class", "3a"}, "--class"},
                                           BadOption{"CountyShort", {"--county", "123"}, "--county"},
                                           BadOption{"CountyEmpty", {"--county", ""}, "--county"},
                                           BadOption{"SchoolLong", {"--school", "00456"}, "--school"},
                                           BadOption{"RepeatedClass", {"--class", "3", "--class", "4"}, "--class"},
                                           BadOption{"RepeatedTo", {"--to", "5", "--to", "9"}, "--to"}),
                         [](const ::testing::TestParamInfo<BadOption>& i) { return std::string(i.param.name); });

// The accepted edges: 0 to 9999 is 10000 numbers, and class 0 is valid as well.
TEST_F(PoolAddVerb, TheWholeRangeOfFourDigitsIsAccepted) {
    EXPECT_EQ(run({"--county", "1203", "--school", "0045", "--class", "0", "--from", "0", "--to", "9999"}), cli::kOk);
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select count(*) from 顺序号")).toInt(), 10000);
}

// ---- register

class RegisterVerb : public AppDirTest {
protected:
    int run(const QStringList& options) {
        return cli::run(QStringList{QStringLiteral("xcbm"), QStringLiteral("register")} + options);
    }
    // Uses the same county and school as the option list below, and class 1 unless told otherwise,
    // so registrations find these numbers. A failed assertion here ends only this helper, not the
    // test that called it.
    void pool(int from, int to, int cls = 1) {
        ASSERT_EQ(cli::run({"xcbm", "pool-add", "--county", "3701", "--school", "0020", "--class", QString::number(cls),
                            "--from", QString::number(from), "--to", QString::number(to)}),
                  cli::kOk);
    }
    int rows() { return db::scalar(mainDb(), QStringLiteral("select count(*) from 学生表")).toInt(); }
    // Valid options common to the tests, lacking the name that register also requires, so each
    // test adds its own.
    const QStringList school{"--year", "24", "--county", "3701", "--school", "0020", "--class", "1"};
    RecordingMessages msgs;
};

TEST_F(RegisterVerb, TakesTheClassesNextFreeNumberAndSavesAsTheWindowDoes) {
    pool(1, 3);
    ASSERT_EQ(run(school + QStringList{"--name", "张三", "--gender", "女", "--id", "370102200801011234", "--phone",
                                       "13800000000"}),
              cli::kOk);
    QSqlQuery q = db::run(mainDb(), QStringLiteral("select 学业水平测试号, 学业水平测试副号, 姓名, 性别, 籍贯, 联系电话, "
                                                   "班级 from 学生表"));
    ASSERT_TRUE(q.next());
    // Built from year 24, county 3701, school 0020, gender digit 2 and number 0001. The second
    // number is the same without the gender digit.
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("243701002020001"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("24370100200001"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("张三"));
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("2"));
    // The native place comes from the identity number's region, as the card reading fills it.
    EXPECT_FALSE(q.value(4).toString().isEmpty());
    EXPECT_EQ(q.value(5).toString(), QStringLiteral("13800000000"));
    EXPECT_EQ(q.value(6).toInt(), 1);
    // Without --gender the digit is 1, and the next free number, 0002, follows.
    ASSERT_EQ(run(school + QStringList{"--name", "李四"}), cli::kOk);
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select 学业水平测试号 from 学生表 order by 序号 desc limit 1")).toString(),
              QStringLiteral("243701002010002"));
}

// A number given that a candidate of the unit holds is refused whatever the gender digit, naming
// the holder; a class with no number left saves nothing; a value too long is the window's message.
TEST_F(RegisterVerb, RefusalsAreStatusOneWithTheWindowsMessageAndWriteNothing) {
    pool(1, 2);
    ASSERT_EQ(run(school + QStringList{"--name", "甲", "--gender", "男"}), cli::kOk);
    // With 女 this would be 243701002020001, which differs from the stored number in the gender
    // digit, yet sharing 0001 is enough for a refusal.
    EXPECT_EQ(run(school + QStringList{"--name", "乙", "--gender", "女", "--number", "0001"}), cli::kFailed);
    EXPECT_EQ(msgs.errors.last(), QStringLiteral("学业水平测试号243701002010001已经存在，请重新选择顺序号！"));
    // The name has eleven characters, one over the limit.
    EXPECT_EQ(run(school + QStringList{"--name", "一二三四五六七八九十一"}), cli::kFailed);
    EXPECT_TRUE(msgs.errors.last().startsWith(QStringLiteral("姓名超过10个字，请修改后再保存。"))) << msgs.errors.last().toStdString();
    // The pool holds two numbers and 甲 has the first, so 丙 succeeds only if the refusals above
    // used none up. 丁 then finds the class exhausted.
    ASSERT_EQ(run(school + QStringList{"--name", "丙"}), cli::kOk);
    EXPECT_EQ(run(school + QStringList{"--name", "丁"}), cli::kFailed);
    EXPECT_EQ(msgs.errors.last(), QStringLiteral("1班报名结束，请重新选择班级！"));
    EXPECT_EQ(rows(), 2);
}

// --card read whatever it was given: a pipe held the verb for ever and /dev/zero passed for a card.
// It reads a regular file of at most the record's 256 bytes, as every other input is read.
class CardFile : public RegisterVerb, public ::testing::WithParamInterface<const char*> {};

TEST_P(CardFile, IsRefusedWithoutWaitingAndNothingIsSaved) {
    pool(1, 2);
    const QString kind = QString::fromLatin1(GetParam());
    QString path = home.file("card");
    if (kind == "fifo")
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "device")
        path = QStringLiteral("/dev/zero");
    else if (kind == "folder")
        ASSERT_TRUE(QDir(home.path()).mkdir("card"));
    else {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(257, 'a'));
    }
    // A pipe opened without care blocks here, and the test with it.
    EXPECT_EQ(run({"--year", "24", "--county", "3701", "--school", "0020", "--class", "1", "--card", path}),
              cli::kFailed);
    ASSERT_EQ(msgs.errors.size(), 1);
    EXPECT_TRUE(msgs.errors[0].contains(path)) << msgs.errors[0].toStdString();
    EXPECT_EQ(rows(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardFile, ::testing::Values("fifo", "device", "folder", "longer_than_a_record"));

TEST_F(RegisterVerb, ACardRecordOfTheReadersSizeIsSaved) {
    pool(1, 2);
    // UCS-2 little-endian at the card's character positions: 1-15 name, 16 gender, 27-61 address, 62-79 number.
    QString record = QStringLiteral("王芳").leftJustified(15) + QStringLiteral("2") + QString(10, ' ') +
                     QStringLiteral("山东省济南市").leftJustified(35) + QStringLiteral("370102200801011234");
    record = record.leftJustified(128);
    QFile f(home.file("card.bin"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(record.utf16()), 256);
    f.close();
    ASSERT_EQ(run(school + QStringList{"--card", home.file("card.bin")}), cli::kOk) << msgs.errors.join('\n').toStdString();
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select 姓名 || 性别 || 身份证号 from 学生表")).toString(),
              QStringLiteral("王芳2370102200801011234"));
}

struct UsageCase {
    const char* name;
    QStringList options;
    // The option that the error text must mention.
    const char* names;
};
void PrintTo(const UsageCase& u, std::ostream* os) {
    *os << u.name;
}

class RegisterUsage : public RegisterVerb, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(RegisterUsage, IsAUsageErrorNamingTheOptionAndWritesNothing) {
    // Numbers are available, so an empty student table shows that the options were refused and not
    // that the pool ran out. Filling it before the capture also keeps its output out of the text.
    pool(1, 2);
    StderrCapture err;
    const int status = run(GetParam().options);
    const QString text = err.text();
    EXPECT_EQ(status, cli::kUsage) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromLatin1(GetParam().names))) << text.toStdString();
    EXPECT_EQ(rows(), 0);
}

// Unlike the pool-add cases, each entry is a whole command line, with one required option left out
// or one value malformed.
INSTANTIATE_TEST_SUITE_P(
    Options, RegisterUsage,
    ::testing::Values(
        UsageCase{"NoClass", {"--year", "24", "--county", "3701", "--school", "0020", "--name", "甲"}, "--class"},
        UsageCase{"NoName", {"--year", "24", "--county", "3701", "--school", "0020", "--class", "1"}, "--name"},
        UsageCase{"Year", {"--year", "2024", "--county", "3701", "--school", "0020", "--class", "1", "--name", "甲"},
                  "--year"},
        UsageCase{"County", {"--year", "24", "--county", "37010", "--school", "0020", "--class", "1", "--name", "甲"},
                  "--county"},
        UsageCase{"Number",
                  {"--year", "24", "--county", "3701", "--school", "0020", "--class", "1", "--name", "甲", "--number",
                   "12345"},
                  "--number"},
        UsageCase{"Gender",
                  {"--year", "24", "--county", "3701", "--school", "0020", "--class", "1", "--name", "甲", "--gender",
                   "x"},
                  "--gender"},
        UsageCase{"Class", {"--year", "24", "--county", "3701", "--school", "0020", "--class", "-1", "--name", "甲"},
                  "--class"}),
    [](const auto& info) { return std::string(info.param.name); });

// Eight desks register into one class at once: every candidate gets a number of the pool and no
// number is given twice, on either engine.
TEST_F(RegisterVerb, EightDesksAtOnceNeverTakeOneNumberTwice) {
    // Eight desks saving 200 each need 1600 of these 2000 numbers, so no desk can fail for lack of
    // one.
    pool(1, 2000);
    // Closes the connections of this process before the child processes start working on the same
    // database.
    db::closeAll();
    const QString exe = QStringLiteral(XCBM_BINARY_DIR "/xcbm");
    constexpr int kDesks = 8, kEach = 200;
    QList<QProcess*> desks;
    for (int d = 0; d < kDesks; ++d) {
        auto* p = new QProcess;
        // One shell per desk runs its saves one after another, as an operator does.
        const QString script = QStringLiteral("for i in $(seq %1); do \"$0\" --home \"$1\" register --year 24 --county "
                                              "3701 --school 0020 --class 1 --name 甲%2 >/dev/null || exit 1; done")
                                   .arg(kEach)
                                   .arg(d);
        // After -c and the script, sh takes the next arguments as $0 and $1, here the program and
        // the home folder. start does not wait, so all desks run side by side.
        p->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, exe, home.path()});
        desks << p;
    }
    for (QProcess* p : desks) {
        EXPECT_TRUE(p->waitForFinished(300000));
        // The script leaves with 1 at the first failed save, so 0 means that all 200 went through.
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        delete p;
    }
    EXPECT_EQ(rows(), kDesks * kEach);
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select count(distinct 学业水平测试号) from 学生表")).toInt(),
              kDesks * kEach);
    // Compares only the last four digits, the part drawn from the pool, and counts those the pool
    // really contains; 1600 distinct values mean that none was shared or made up.
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select count(distinct substr(学业水平测试号,-4)) from 学生表 where "
                                                  "substr(学业水平测试号,-4) in (select 顺序号 from 顺序号)"))
                  .toInt(),
              kDesks * kEach);
}

// An import runs while eight desks register into the school it writes: no unit and sequence number
// is held by two candidates, whoever came first. The saves wait for the import's lock before they
// look for free numbers, and the import's duplicate check sees every save before it.
TEST_F(RegisterVerb, EightDesksBesideAnImportNeverShareANumber) {
    pool(1, 2000);
    // The school's odd numbers, then a long tail of another school's, so the import lasts.
    std::vector<std::vector<xlsxtest::Cell>> rows{{}};
    for (const char* h : {"学业水平测试号", "姓名", "籍贯", "身份证号", "家庭住址", "联系电话", "中考成绩", "班级"})
        rows[0].push_back(xlsxtest::str(QString::fromUtf8(h)));
    const auto candidate = [&](const QString& number, const char* name) {
        rows.push_back({xlsxtest::str(number), xlsxtest::str(QString::fromUtf8(name)), xlsxtest::str({}),
                        xlsxtest::str({}), xlsxtest::str({}), xlsxtest::str({}), xlsxtest::str({}),
                        xlsxtest::str(QStringLiteral("1"))});
    };
    for (int n = 1; n <= 400; n += 2)
        candidate(QStringLiteral("24370100201%1").arg(n, 4, 10, QLatin1Char('0')), "乙");
    for (int n = 1; n <= 30000; ++n)
        candidate(QStringLiteral("243701%1%2").arg(100 + n / 9000, 4, 10, QLatin1Char('0')).arg(10000 + n % 9000 + 1),
                  "丙");
    const QString book = home.file(QStringLiteral("beside.xlsx"));
    ASSERT_TRUE(xlsxtest::save(book, xlsxtest::workbook(rows)));
    db::closeAll();
    const QString exe = QStringLiteral(XCBM_BINARY_DIR "/xcbm");
    QList<QProcess*> jobs;
    auto* import = new QProcess;
    import->start(exe, {QStringLiteral("--home"), home.path(), QStringLiteral("import"), book});
    jobs << import;
    constexpr int kDesks = 8, kEach = 25;
    for (int d = 0; d < kDesks; ++d) {
        auto* p = new QProcess;
        const QString script = QStringLiteral("for i in $(seq %1); do \"$0\" --home \"$1\" register --year 24 --county "
                                              "3701 --school 0020 --class 1 --name 甲%2 >/dev/null || exit 1; done")
                                   .arg(kEach)
                                   .arg(d);
        p->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, exe, home.path()});
        jobs << p;
    }
    for (QProcess* p : jobs) {
        EXPECT_TRUE(p->waitForFinished(300000));
        // The import names the rows a desk saved before it began, and exits 1 for them.
        if (p != import) {
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        }
        delete p;
    }
    EXPECT_GT(db::scalar(mainDb(), QStringLiteral("select count(*) from 学生表 where 姓名 = '丙'")).toInt(), 19000);
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select count(*) from 学生表 where 姓名 like '甲%'")).toInt(),
              kDesks * kEach);
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select count(*) - count(distinct substr(学业水平测试号,3,8) || "
                                                  "substr(学业水平测试号,-4)) from 学生表"))
                  .toInt(),
              0);
}

} // namespace
