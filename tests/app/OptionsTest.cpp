#include "app/Cli.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

// The option checks every verb shares: a number out of its range, a code that is not one, an
// option given twice, an empty value, each a usage error that names the verb and the option, with
// nothing run and nothing written.
namespace {

struct Result {
    int status;
    QString out, err;
};

// An empty workingDir leaves the child in the test's own folder;
// ABareFileNameIsTakenInTheWorkingFolder is the one caller that sets it.
Result xcbm(const QStringList& args, const QString& workingDir = {}) {
    QProcess p;
    p.setProgram(QStringLiteral(XCBM_BINARY_DIR "/xcbm"));
    p.setArguments(args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("XCBM_HOME");
    p.setProcessEnvironment(env);
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start();
    p.waitForFinished(60000);
    // A crash has no usable exit code and becomes -1, which matches neither the 2 of a usage error
    // nor the 0 of success.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

struct OptionCase {
    // Letters, digits and underscores only, and unique within the table, because googletest builds
    // the full test name from it.
    const char* name; // the test's name
    QStringList args; // the verb first; OUT stands for a file in a scratch folder
    // For a positional argument there is no option to name, so some cases hold a piece of the
    // message itself, such as "参数为空".
    QString option;   // what the message must name
};

// googletest finds this function through the type's namespace and prints the command line of a
// failing case. Without it the report would show the raw bytes of the struct, which say nothing
// about the arguments.
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.args.join(' ').toStdString();
}

// The plain tests further down can use the same suite name, because googletest lists the
// parameterized ones under Verbs/VerbOptions.
class VerbOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(VerbOptions, IsAUsageErrorNamingTheVerbAndTheOption) {
    QTemporaryDir home, scratch;
    QStringList args{"--home", home.path()};
    for (const QString& a : GetParam().args)
        args << (a == "OUT" ? scratch.filePath("out") : a);
    const QString verb = GetParam().args.first();
    const Result r = xcbm(args);
    EXPECT_EQ(r.status, 2) << r.err.toStdString();
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("xcbm %1：").arg(verb))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(GetParam().option)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("\n用法：xcbm %1").arg(verb))) << r.err.toStdString();
    EXPECT_TRUE(QDir(scratch.path()).isEmpty());
    // Not even the databases of the empty folder: they were made before the verb's own checks.
    EXPECT_TRUE(QDir(home.path()).isEmpty()) << QDir(home.path()).entryList().join(' ').toStdString();
}

// Fills the positional argument of the photo-take cases, so that the complaint is about --center
// or --picture and not about a missing argument.
const QString kSub = QStringLiteral("24370100200001");

INSTANTIATE_TEST_SUITE_P(
    Verbs, VerbOptions,
    ::testing::Values(
        // Numbers past their range: once a signed overflow in the frame, or an offset wrapped to 5 mm.
        OptionCase{
            "CentreOverflows", {"photo-take", kSub, "--picture", "OUT", "--center", "2147483647,239"}, "--center"},
        OptionCase{
            "CentreOutsideThePicture", {"photo-take", kSub, "--picture", "OUT", "--center", "640,0"}, "--center"},
        OptionCase{"CentreNegative", {"photo-take", kSub, "--picture", "OUT", "--center", "-1,0"}, "--center"},
        OptionCase{"OffsetWraps", {"print-stubs", "--offset", "4294967301,0", "--pdf", "OUT"}, "--offset"},
        OptionCase{"OffsetOffThePaper", {"print-stubs", "--offset", "0,298", "--pdf", "OUT"}, "--offset"},
        OptionCase{"OffsetNotANumber", {"print-stubs", "--offset", "a,0", "--pdf", "OUT"}, "--offset"},
        OptionCase{"OffsetThreeParts", {"print-stubs", "--offset", "1,2,3", "--pdf", "OUT"}, "--offset"},
        OptionCase{"StubClassNotANumber", {"print-stubs", "--class", "x", "--pdf", "OUT"}, "--class"},
        OptionCase{"StubClassPastInt64", {"print-stubs", "--class", "9223372036854775808", "--pdf", "OUT"}, "--class"},
        OptionCase{"MissingPhotosClass",
                   {"missing-photos", "--type", "应届", "--county", "3701", "--school", "0020", "--class", "1x"},
                   "--class"},
        OptionCase{"PoolToPastFourDigits", {"pool-add", "--class", "1", "--from", "1", "--to", "10000"}, "--to"},
        OptionCase{"PoolClassNotANumber", {"pool-add", "--class", "x", "--from", "1", "--to", "2"}, "--class"},
        OptionCase{"RunListWithAnEmptyPart", {"check", "--runs", "1,,2"}, "--runs"},
        // Codes of four characters: 12345 and 678 once matched school 1234/5678.
        OptionCase{
            "CountyOfFive", {"missing-photos", "--type", "应届", "--county", "12345", "--school", "678"}, "--county"},
        OptionCase{
            "SchoolOfThree", {"missing-photos", "--type", "应届", "--county", "1234", "--school", "678"}, "--school"},
        OptionCase{"ExportCounty", {"export", "--type", "应届", "--county", "370", "--out", "OUT"}, "--county"},
        OptionCase{"ExportSchool",
                   {"export", "--type", "应届", "--county", "3701", "--school", "00200", "--out", "OUT"},
                   "--school"},
        OptionCase{"ExportPhotosCounty", {"export-photos", "--county", "37012", "--to", "OUT"}, "--county"},
        OptionCase{
            "PoolCounty", {"pool-add", "--county", "37", "--class", "1", "--from", "1", "--to", "2"}, "--county"},
        // An option given twice: the second silently won.
        OptionCase{"ExportCountyTwice",
                   {"export", "--type", "应届", "--county", "3701", "--county", "3702", "--out", "OUT"},
                   "--county"},
        OptionCase{"ImportTypeTwice", {"import", "--type", "dbf", "--type", "xls", "OUT"}, "--type"},
        OptionCase{"ClearYesTwice", {"clear", "--yes", "--yes"}, "--yes"},
        OptionCase{"ScoresClearTwice", {"import-scores", "--clear", "--clear"}, "--clear"},
        OptionCase{
            "StubRangeTwice", {"print-stubs", "--range", "1", "2", "--range", "3", "4", "--pdf", "OUT"}, "--range"},
        OptionCase{"PoolFromTwice", {"pool-add", "--class", "1", "--from", "1", "--from", "2", "--to", "3"}, "--from"},
        // An empty value or argument (an unset variable in a script).
        OptionCase{"EmptyOut", {"export", "--type", "应届", "--county", "3701", "--out", ""}, "--out"},
        OptionCase{"EmptyTo", {"export-photos", "--county", "3701", "--to", ""}, "--to"},
        OptionCase{"EmptyLog", {"check", "--log", ""}, "--log"},
        OptionCase{"EmptyCsv", {"summary", "--csv", ""}, "--csv"},
        OptionCase{"EmptyPdf", {"print-stubs", "--pdf", ""}, "--pdf"},
        OptionCase{"EmptyPicture", {"photo-take", kSub, "--picture", ""}, "--picture"},
        OptionCase{"EmptyImportFile", {"import", ""}, "参数为空"},
        OptionCase{"EmptyPhotoFolder", {"import-photos", ""}, "参数为空"},
        OptionCase{"EmptyScoreFile", {"import-scores", ""}, "参数为空"},
        OptionCase{"EmptyRangeEnd", {"print-stubs", "--range", "", "2", "--pdf", "OUT"}, "--range"},
        // A required option left out: pool-add's codes once gave the window's message with exit 1.
        OptionCase{"PoolAddWithoutCounty", {"pool-add", "--school", "0045", "--class", "1", "--from", "1", "--to", "2"},
                   "缺少选项 --county"},
        OptionCase{"PoolAddWithoutSchool", {"pool-add", "--county", "1203", "--class", "1", "--from", "1", "--to", "2"},
                   "缺少选项 --school"},
        OptionCase{"MissingPhotosWithoutType", {"missing-photos", "--county", "1203", "--school", "0045"},
                   "缺少选项 --type"},
        OptionCase{"ExportWithoutType", {"export", "--county", "3701", "--out", "OUT"}, "缺少选项 --type"},
        // Small faults that once passed: a range that sets nothing aside exited 0, an option taken
        // as the end of a range, a line break kept in a name.
        OptionCase{"PoolRangeBackwards",
                   {"pool-add", "--county", "1203", "--school", "0045", "--class", "1", "--from", "5", "--to", "1"},
                   "--to"},
        OptionCase{"StubRangeEndIsAnOption", {"print-stubs", "--range", "A", "--pdf", "OUT"}, "--range"},
        OptionCase{"RegisterNameWithALineBreak",
                   {"register", "--year", "24", "--county", "3701", "--school", "0020", "--class", "1", "--name",
                    QStringLiteral("张\n三")},
                   "--name"},
        OptionCase{"RegisterRemarkWithATab",
                   {"register", "--year", "24", "--county", "3701", "--school", "0020", "--class", "1", "--name",
                    QStringLiteral("张三"), "--remark", "a\tb"},
                   "--remark"},
        // The parser's own findings, said in Chinese.
        OptionCase{"UnknownOption", {"compact", "--bogus"}, "未知的选项：--bogus"},
        OptionCase{"MissingValue", {"check", "--log"}, "选项 --log 缺少取值"},
        OptionCase{"ExtraArgument", {"makeup", "extra"}, "多余的参数：extra"},
        OptionCase{"MissingArgument", {"import"}, "缺少参数"},
        // The verbs' own checks after the parser's.
        OptionCase{"ImportBadType", {"import", "--type", "csv", "OUT"}, "--type"},
        OptionCase{"ScoresClearWithAFile", {"import-scores", "--clear", "OUT"}, "--clear"},
        OptionCase{"PhotoTakeDirAndNumber", {"photo-take", kSub, "--dir", "OUT"}, "--dir"},
        OptionCase{"PhotoTakeNoPicture", {"photo-take", kSub}, "--picture"},
        OptionCase{"StubsClassAndRange", {"print-stubs", "--class", "1", "--range", "1", "2", "--pdf", "OUT"},
                   "--range"},
        OptionCase{"StubsNoOutput", {"print-stubs"}, "--pdf"},
        OptionCase{"ExportBadType", {"export", "--type", "x", "--county", "3701", "--out", "OUT"}, "--type"},
        OptionCase{"ExportNoOut", {"export", "--type", "应届", "--county", "3701"}, "--out"},
        OptionCase{"ExportPhotosNoTo", {"export-photos", "--county", "3701"}, "--to"},
        OptionCase{"MissingPhotosType", {"missing-photos", "--type", "x", "--county", "3701", "--school", "0020"},
                   "--type"},
        OptionCase{"PoolNoClass", {"pool-add", "--from", "1", "--to", "2"}, "--class"},
        OptionCase{"RegisterNoName", {"register", "--year", "24", "--county", "3701", "--school", "0020", "--class",
                                      "1"},
                   "--name"},
        OptionCase{"RegisterBadYear", {"register", "--year", "2024", "--county", "3701", "--school", "0020",
                                       "--class", "1", "--name", "甲"},
                   "--year"},
        OptionCase{"CheckBadRuns", {"check", "--runs", "9"}, "--runs"}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// The options before the verb: a second --home silently took the place of the first, and --demo
// with a verb was passed over.
struct ProgramCase {
    const char* name;
    QStringList args; // HOME stands for a fresh folder
    QString fragment;
};
void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.name;
}
class ProgramOptions : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramOptions, AreAUsageErrorAndWriteNothing) {
    QTemporaryDir one, two;
    QStringList args;
    int homes = 0;
    for (const QString& a : GetParam().args)
        args << (a == "HOME" ? (homes++ == 0 ? one.path() : two.path()) : a);
    const Result r = xcbm(args);
    EXPECT_EQ(r.status, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("xcbm：") + GetParam().fragment)) << r.err.toStdString();
    EXPECT_TRUE(QDir(one.path()).isEmpty());
    EXPECT_TRUE(QDir(two.path()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Program, ProgramOptions,
    ::testing::Values(ProgramCase{"HomeTwice", {"--home", "HOME", "--home", "HOME", "compact"}, "--home 给出了不止一次"},
                      ProgramCase{"HomeTwiceWithEquals", {"--home=HOME", "--home", "HOME", "summary"}, "--home"},
                      ProgramCase{"DemoWithAVerb", {"--home", "HOME", "--demo", "summary"}, "--demo"}),
    [](const ::testing::TestParamInfo<ProgramCase>& info) { return std::string(info.param.name); });

// Arguments whose bytes are not UTF-8 (a GBK terminal or script) became "�" and were stored as a
// name, a code or a file name. They are passed by the shell here, as a script passes them; $B is
// two GBK bytes (张).
struct RawCase {
    const char* name;
    const char* command; // after "xcbm --home HOME"
    QString fragment;
};
void PrintTo(const RawCase& c, std::ostream* os) {
    *os << c.name;
}
class NotUtf8 : public ::testing::TestWithParam<RawCase> {};

Result shell(const QString& script, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("XCBM_HOME");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("/bin/sh"), QStringList{"-c", "B=$(printf '\\325\\305'); " + script,
                                                   QStringLiteral(XCBM_BINARY_DIR "/xcbm")} + args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

TEST_P(NotUtf8, IsAUsageErrorNamingTheOption) {
    QTemporaryDir home;
    const Result r = shell(QStringLiteral("cd \"$1\" && \"$0\" --home \"$1\" ") + QString::fromUtf8(GetParam().command),
                           {home.path()});
    EXPECT_EQ(r.status, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(GetParam().fragment)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("不是 UTF-8 编码"))) << r.err.toStdString();
    EXPECT_TRUE(QDir(home.path()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, NotUtf8,
    ::testing::Values(
        RawCase{"Name", "register --year 24 --county 3701 --school 0020 --class 1 --name \"$B\"", "--name"},
        RawCase{"NameWithEquals", "register --year 24 --county 3701 --school 0020 --class 1 --name=\"$B\"", "--name"},
        RawCase{"County", "missing-photos --type 应届 --county \"$B$B\" --school 0020", "--county"},
        RawCase{"OutputFile", "summary --csv \"$B.csv\"", "--csv"},
        RawCase{"SourceFile", "import \"$B.xls\"", "参数"},
        RawCase{"RangeEnd", "print-stubs --range \"$B\" 2 --pdf out.pdf", "--range"},
        RawCase{"Printer", "print-stubs --printer \"$B\"", "--printer"}),
    [](const ::testing::TestParamInfo<RawCase>& info) { return std::string(info.param.name); });

// A data folder whose name is not UTF-8 (copied from an older system) could not be named at all.
TEST(VerbOptions, AHomeWhoseNameIsNotUtf8IsUsable) {
    QTemporaryDir base;
    const Result r = shell(QStringLiteral("mkdir \"$1/h$B\" && \"$0\" --home \"$1/h$B\" pool-add --county 1203 --school 0045 "
                                          "--class 1 --from 1 --to 3 && \"$0\" --home=\"$1/h$B\" summary"),
                           {base.path()});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("设置3个顺序号"))) << r.out.toStdString();
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(base.path()) + "/h\xd5\xc5/data/CSBMK.mdb", &st), 0);
    EXPECT_EQ(::stat(QFile::encodeName(base.path()) + "/h\xd5\xc5/photo", &st), 0);
}

// A help request writes nothing, not even the databases of an empty folder, in every spelling and
// wherever it stands (--help-all once ran the verb).
TEST(VerbOptions, EveryVerbsHelpWritesNothing) {
    cli::registerAll();
    ASSERT_FALSE(cli::verbs().empty());
    for (const cli::Verb& v : cli::verbs()) {
        for (const QStringList& tail :
             {QStringList{v.name, "--help"}, QStringList{"--help", v.name}, QStringList{v.name, "--help-all"},
              QStringList{v.name, "-h"}, QStringList{v.name, "--bogus", "--help-all"}}) {
            QTemporaryDir home;
            const Result r = xcbm(QStringList{"--home", home.path()} + tail);
            EXPECT_EQ(r.status, 0) << tail.join(' ').toStdString() << r.err.toStdString();
            EXPECT_TRUE(r.out.contains(QStringLiteral("xcbm ") + v.name)) << r.out.toStdString();
            EXPECT_TRUE(QDir(home.path()).isEmpty()) << tail.join(' ').toStdString();
        }
    }
}

// --help-all after the options that make a verb work: the verb ran (clear emptied the table).
TEST(VerbOptions, AHelpRequestAmongWorkingOptionsRunsNothing) {
    QTemporaryDir home, scratch;
    ASSERT_EQ(xcbm({"--home", home.path(), "register", "--year", "24", "--county", "3701", "--school", "0020",
                    "--class", "1", "--number", "0001", "--name", "甲"})
                  .status,
              0);
    const QString db = home.filePath("data/CSBMK.mdb");
    const QByteArray before = [&] {
        QFile f(db);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(before.isEmpty());
    const QString out = scratch.filePath("out");
    for (const QStringList& args :
         {QStringList{"clear", "--yes", "--help-all"}, QStringList{"makeup", "--help-all"},
          QStringList{"check", "--runs", "2,4", "--help-all"}, QStringList{"check", "--log", "--help"},
          QStringList{"export", "--type", "应届", "--county", "3701", "--out", out, "--help-all"},
          QStringList{"export-photos", "--county", "3701", "--to", scratch.path(), "-h"},
          QStringList{"print-stubs", "--range", "--help", "2", "--pdf", out},
          QStringList{"print-stubs", "--printer", "--help-all"}, QStringList{"compact", "--help-all"}}) {
        const Result r = xcbm(QStringList{"--home", home.path()} + args);
        EXPECT_EQ(r.status, 0) << args.join(' ').toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("xcbm ") + args.first())) << r.out.toStdString();
        QFile f(db);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before) << args.join(' ').toStdString();
        EXPECT_TRUE(QDir(scratch.path()).isEmpty()) << args.join(' ').toStdString();
    }
}

// A command refused by the verb's own checks of files and folders writes nothing either.
TEST(VerbOptions, ARefusedCommandWritesNothing) {
    for (const QStringList& args :
         {QStringList{"clear"}, QStringList{"import", "/nonexistent/a.dbf"}, QStringList{"import-photos", "/nonexistent"},
          QStringList{"export-photos", "--county", "3701", "--to", "/nonexistent"},
          QStringList{"photo-take", "--dir", "/nonexistent"}}) {
        QTemporaryDir home;
        const Result r = xcbm(QStringList{"--home", home.path()} + args);
        EXPECT_EQ(r.status, 1) << args.join(' ').toStdString() << r.err.toStdString();
        EXPECT_TRUE(QDir(home.path()).isEmpty()) << args.join(' ').toStdString();
    }
}

// "import ok.dbf" was refused as a file without a folder part.
TEST(VerbOptions, ABareFileNameIsTakenInTheWorkingFolder) {
    QTemporaryDir home, work;
    // Copied under a short name into work, which is also the child's working folder, so "ok.dbf"
    // can be found just there. The data folder is a separate one.
    ASSERT_TRUE(QFile::copy(QStringLiteral(XCBM_TEST_DATA "/dbase/students_dbase5.dbf"), work.filePath("ok.dbf")));
    const Result r = xcbm({"--home", home.path(), "import", "ok.dbf"}, work.path());
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("数据导入完成"))) << r.out.toStdString();
}

} // namespace
