/*
 * Runs the eight checks on a table of candidates without any window and compares the complete log,
 * line by line, and the rows left in the table. A test adds rows, calls press() or only(), and
 * compares the result with framed(), which puts the separator, opening, closing and end lines
 * around the expected findings. Runs 2 and 4 also change rows, so their tests look at three things
 * together: the fix in the table, its commit, and the line that claims it. Later parts interrupt a
 * run through a sink that takes breaks, by refused updates and commits, or by a lost server
 * connection. The last two tests cover the bytes and the replacing of the saved log.
 */
#include "checking/ValidationRuns.h"
#include "CheckingFixture.h"
#include "base/DbError.h"
#include "store/Engine.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace t = checking::texts;
using checking::RunSelection;

class Runs : public CheckingTest {
protected:
    // If runChecks() throws, the collected lines are lost with the local collector. Tests that
    // expect an error therefore keep a LineCollector of their own and read it afterwards.
    QStringList press(const RunSelection& runs) {
        checking::LineCollector log;
        checking::runChecks(mainDb(), runs, log);
        return log.lines;
    }
    static void expectStored(const QVariant& actual, const QVariant& expected) {
        // toString() gives an empty string for NULL and for an empty value alike, so the null
        // state is compared separately.
        EXPECT_EQ(actual.isNull(), expected.isNull());
        EXPECT_EQ(actual.toString(), expected.toString());
    }
    // A table made from an outside source need not limit its widths.
    void looseTable() {
        // The replacement has just the columns listed here, and the tests that need values wider
        // than the regular ones, such as numbers with blanks around them, call this before they
        // add rows.
        db::execute(mainDb(), "drop table 学生表");
        // The server's tables always have their key; a file's table may have none but its rowid.
        db::execute(mainDb(),
                    QStringLiteral("create table 学生表 (%1学业水平测试号 TEXT, 学业水平测试副号 TEXT, 姓名 TEXT, "
                                   "身份证号 TEXT, 籍贯 TEXT, 班级 INTEGER, 备注 TEXT)")
                        .arg(testengine::postgres() ? "序号 INTEGER PRIMARY KEY AUTOINCREMENT, " : ""));
    }
    // run counts from 1 as in framed(), while the selection is indexed from 0.
    QStringList only(int run) {
        RunSelection runs{};
        runs[run - 1] = true;
        return press(runs);
    }
};

TEST_F(Runs, NoRunSelectedLeavesSeparatorAndEndLine) {
    add("241201000110001");
    EXPECT_EQ(press(RunSelection{}), (QStringList{QString(48, '#'), "校验学业水平测试报名数据结束！"}));
}

// The parameter is the number of the run, counted from 1.
class EmptyTable : public Runs, public ::testing::WithParamInterface<int> {};

TEST_P(EmptyTable, RunWritesOnlyItsFrame) {
    EXPECT_EQ(only(GetParam()), framed(GetParam(), {}));
}

// Run 6 is left out because on an empty table it writes a line of its own between opening and
// closing; the next test covers it.
INSTANTIATE_TEST_SUITE_P(AllButContinuity, EmptyTable, ::testing::Values(1, 2, 3, 4, 5, 7, 8));

// The empty first row's number once stopped the run with "“”不是整数".
TEST_F(Runs, ContinuityOnAnEmptyTableSaysThereAreNoCandidates) {
    EXPECT_EQ(only(6), framed(6, {t::kNoCandidates}));
    checking::LineCollector log;
    // The end line proves that the remark about the empty table does not stop the press.
    checking::runChecks(mainDb(), checking::kDefaultRuns, log);
    EXPECT_EQ(log.lines.last(), t::kEnd);
}

// The character is taken at position 11 of the trimmed number. " 24120100011002" passes, since it
// has a 1 there after trimming, and "2412010001" is reported with an empty value because it ends
// at position 10. The lines follow the SubNumber and not the order of adding: NULL, then the value
// with a leading blank, then 2312..., then 2412....
TEST_F(Runs, GenderDigitInSubNumberOrder) {
    add("241201000230001");
    add(" 24120100011002");
    add("2412010001");
    add(QVariant());
    add("231201000190001");
    add(" 24120100013000"); // the 11th character of the stored value is a "1", of the trimmed one a "3"
    EXPECT_EQ(only(1), framed(1, {
                                     "学业水平测试号：，性别位为：，不正常。", // NULL sorts first
                                     "学业水平测试号：24120100013000，性别位为：3，不正常。",
                                     "学业水平测试号：231201000190001，性别位为：9，不正常。",
                                     "学业水平测试号：2412010001，性别位为：，不正常。",
                                     "学业水平测试号：241201000230001，性别位为：3，不正常。",
                                 }));
}

struct IdCase {
    const char* name;
    const char* id;    // nullptr: NULL
    const char* notes; // nullptr: no line
    // nullptr means that the row must still hold id exactly as it was added, including NULL and
    // outer blanks.
    const char* storedAfter;
};

// GoogleTest finds this overload by the argument's type and prints the case's label; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const IdCase& c, std::ostream* os) {
    *os << c.name;
}

class IdNumbers : public Runs, public ::testing::WithParamInterface<IdCase> {};

TEST_P(IdNumbers, NotesAndFix) {
    const IdCase& c = GetParam();
    const QVariant id = c.id ? QVariant(QString::fromUtf8(c.id)) : QVariant();
    const qlonglong row = add("241201000110001", id);
    // The log shows the number trimmed, but as it was before the fix, so the LowerX line still
    // quotes the small x.
    const QString read = c.id ? QString::fromUtf8(c.id).trimmed() : QString();
    const QStringList expected =
        c.notes ? QStringList{"学业水平测试号241201000110001，身份证号" + read + QString::fromUtf8(c.notes) + "！"}
                : QStringList{};
    EXPECT_EQ(only(2), framed(2, expected));
    expectStored(stored(row, "身份证号"), c.storedAfter ? QVariant(QString::fromUtf8(c.storedAfter)) : id);
}

// The length is judged in GBK bytes and the positions in characters. "中0101199001011234" has 17
// characters but 18 bytes, so it passes the length test, has nothing at position 18, and shows
// "99" instead of a century at positions 7 and 8. A wrong length ends the examination: ManyLetters
// has 17 characters, several of them letters, and gets the length note alone. For 15 characters
// only the characters are examined, not the date parts. The check digit is not this run's concern.
INSTANTIATE_TEST_SUITE_P(
    Table, IdNumbers,
    ::testing::Values(IdCase{"LowerX", "11010119900101123x", "，第18位x已经改为X，第18位存在不规则字符",
                             "11010119900101123X"},
                      IdCase{"UpperX", "11010119900101123X", nullptr, nullptr},
                      IdCase{"Eighteen", "110101200012311234", nullptr, nullptr},
                      IdCase{"FifteenBetweenBlanks", " 110101900101123\t", nullptr, nullptr},
                      IdCase{"Fifteen", "110101900101123", nullptr, nullptr},
                      IdCase{"LetterInFifteen", "11010190010112a", "，第15位存在不规则字符", nullptr},
                      IdCase{"Sixteen", "1101011990010112", "，位数不对", nullptr},
                      IdCase{"Empty", "", "，位数不对", nullptr}, IdCase{"Null", nullptr, "，位数不对", nullptr},
                      IdCase{"LetterAtEleven", "1101011990a1011234", "，第11位存在不规则字符，第十一位异常", nullptr},
                      IdCase{"BadCentury", "110101180001011234", "，第七、八位异常", nullptr},
                      IdCase{"BadMonth", "110101199021011234", "，第十一位异常", nullptr},
                      IdCase{"BadDay", "110101199001411234", "，第十三位异常", nullptr},
                      IdCase{"BadEighteenth", "11010119900101123Y", "，第18位存在不规则字符", nullptr},
                      // 18 GBK bytes in 17 characters: nothing stands at position 18.
                      IdCase{"ChineseFirst", "中0101199001011234",
                             "，第1位存在不规则字符，第18位存在不规则字符，第七、八位异常", nullptr},
                      // 15 characters, 16 bytes.
                      IdCase{"FullWidthDigit", "11010190010112３", "，位数不对", nullptr},
                      IdCase{"ManyLetters", "1a0101x990b10112z", "，位数不对", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The update must be bound to the row itself. Two rows share a TestNumber and one has none, so an
// update by TestNumber would touch the wrong row or no row.
TEST_F(Runs, IdNumberFixReachesOnlyTheRowMet) {
    const qlonglong fixed = add("241201000110001", "11010119900101123x");
    const qlonglong other = add("241201000110001", "110101199001011234"); // same TestNumber, sound number
    const qlonglong third = add(QVariant(), "22010119900101123x");        // no TestNumber at all
    const QStringList lines = only(2);
    EXPECT_EQ(lines,
              framed(2, {
                            "学业水平测试号，身份证号22010119900101123x，第18位x已经改为X，第18位存在不规则字符！",
                            "学业水平测试号241201000110001，身份证号11010119900101123x，第18位x已经改为X，"
                            "第18位存在不规则字符！",
                        }));
    EXPECT_EQ(stored(fixed, "身份证号").toString(), "11010119900101123X");
    EXPECT_EQ(stored(other, "身份证号").toString(), "110101199001011234");
    EXPECT_EQ(stored(third, "身份证号").toString(), "22010119900101123X");
    // A second run without findings shows that the small x is gone from the table and not just
    // from the log.
    EXPECT_EQ(only(2), framed(2, {})) << "the fixes are in the table";
}

TEST_F(Runs, IdNumberFixChangesOnlyTheX) {
    looseTable();
    // The fix replaces one character of the stored value. Writing back the trimmed number that was
    // examined would lose the blanks on both sides.
    const qlonglong row = add("241201000110001", " 11010119900101123x  ");
    EXPECT_EQ(only(2), framed(2, {"学业水平测试号241201000110001，身份证号11010119900101123x，第18位x已经改为X，"
                                  "第18位存在不规则字符！"}));
    EXPECT_EQ(stored(row, "身份证号").toString(), " 11010119900101123X  ");
}

// Rows count as duplicates when their SubNumbers are equal, whatever their gender digits. The
// three rows with SubNumber 24120100020005 give one line, and the two NULL rows give none.
TEST_F(Runs, DuplicatesByStoredSubNumber) {
    add("241201000110001");
    add("241201000120001");
    add("241201000110002");
    add("241201000210005");
    add("241201000220005");
    add("241201000210005");
    add(QVariant());
    add(QVariant());
    add("24120100 ");
    add("24120100 ");
    // The two numbers in a line are built and not read from the rows: the first ten characters of
    // the SubNumber, then 1 or 2, then its last four. 24120100020005 gives 241201000210005 and
    // 241201000220005.
    EXPECT_EQ(only(3), framed(3, {
                                     // untrimmed: "24120100 " and "100 " give S10 "24120100 1" and
                                     // S4 "100 "; the blank sorts before the digits
                                     "学业水平测试号24120100 11100 和学业水平测试号24120100 12100 重号！",
                                     "学业水平测试号241201000110001和学业水平测试号241201000120001重号！",
                                     "学业水平测试号241201000210005和学业水平测试号241201000220005重号！",
                                 }));
}

struct NameCase {
    // label names the case in the test output, name is the value put into the table.
    const char* label;
    const char* name;
    const char* cleaned; // nullptr: no line, no update
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class Names : public Runs, public ::testing::WithParamInterface<NameCase> {};

// The run must either write both the line and the update or leave the row exactly as it was; the
// two expectations together check that.
TEST_P(Names, BlanksInsideAreRemoved) {
    const NameCase& c = GetParam();
    const QVariant name = c.name ? QVariant(QString::fromUtf8(c.name)) : QVariant();
    const qlonglong row = add("241201000110001", QVariant(), name);
    const QStringList findings =
        c.cleaned ? QStringList{QStringLiteral("学业水平测试号【241201000110001】姓名中的空格已删除，【%1】")
                                    .arg(QString::fromUtf8(c.cleaned))}
                  : QStringList{};
    EXPECT_EQ(only(4), framed(4, findings));
    expectStored(stored(row, "姓名"), c.cleaned ? QVariant(QString::fromUtf8(c.cleaned)) : name);
}

// Ordinary blanks and tabs at the ends alone are no reason for a fix, but once there is a blank
// inside, the outer ones go as well: " 欧阳 小 明 " becomes "欧阳小明". A full-width blank counts even at
// the beginning. The name "%2 %1" checks that place markers in the data are not filled in when the
// line is put together.
INSTANTIATE_TEST_SUITE_P(
    Table, Names,
    ::testing::Values(NameCase{"InnerBlank", "张 三", "张三"}, NameCase{"OuterBlanksOnly", "  李四\t ", nullptr},
                      NameCase{"FullWidthInner", "王　五", "王五"}, NameCase{"FullWidthLeading", "　赵六", "赵六"},
                      NameCase{"ManyBlanks", " 欧阳 小 明 ", "欧阳小明"}, NameCase{"PlaceMarkers", "%2 %1", "%2%1"},
                      NameCase{"Null", nullptr, nullptr}, NameCase{"Empty", "", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// A sink that changes the table while the run goes on, as an edit in the window's grid could
// while the window lets events through: at the first break after the given line is shown.
class MeddlingSink : public checking::LineCollector {
public:
    QString after;
    std::function<void()> meddle;
    // A break stays due until the change has been made, so the run may come to takeBreak() several
    // times before the awaited line has appeared.
    bool breakDue() override { return meddle != nullptr; }
    bool pauses() const override { return true; }
    void takeBreak() override {
        // The exchange empties meddle before the function is called, so the change is made once
        // and breakDue() answers false from then on.
        if (lines.contains(after))
            std::exchange(meddle, nullptr)();
    }
};

// The run reads names before it fixes them, so a row may have changed in between. The second row
// is edited during the break, and the run must then neither overwrite it nor write a line about
// it, while the rows after it are still fixed.
TEST_F(Runs, AnEditDuringABreakIsNeitherJoinedToTheFixesNorOverwritten) {
    const qlonglong first = add("241201000110001", QVariant(), "张 三");
    const qlonglong second = add("241201000110002", QVariant(), "李 四");
    const qlonglong twin = add("241201000110002", QVariant(), "王五");
    const qlonglong third = add("241201000110003", QVariant(), "赵 六");
    MeddlingSink log;
    log.after = "学业水平测试号【241201000110001】姓名中的空格已删除，【张三】";
    QString committedBeforeTheBreak;
    log.meddle = [&] {
        // Read inside the break, because a look after the run could not tell a commit before the
        // break from one at the end.
        committedBeforeTheBreak = stored(first, "姓名").toString();
        db::execute(mainDb(), "update 学生表 set 姓名='改 过' where rowid=:r", {{":r", second}});
    };
    // The list names six runs; runs 7 and 8, which it leaves out, stay false.
    checking::runChecks(mainDb(), {false, false, false, true, false, false}, log);
    EXPECT_EQ(committedBeforeTheBreak, "张三") << "the fix and its line came before the break";
    EXPECT_EQ(log.lines, framed(4, {
                                       "学业水平测试号【241201000110001】姓名中的空格已删除，【张三】",
                                       "学业水平测试号【241201000110003】姓名中的空格已删除，【赵六】",
                                   }));
    EXPECT_EQ(stored(second, "姓名").toString(), "改 过") << "the edit stands; the next press fixes it";
    EXPECT_EQ(stored(twin, "姓名").toString(), "王五") << "a row sharing the TestNumber keeps its own name";
    EXPECT_EQ(stored(third, "姓名").toString(), "赵六");
}

// A fix the engine refuses ends the press; the line that would claim it is not written, and the
// fixes made before it stay in the file.
TEST_F(Runs, ARefusedFixEndsThePressWithoutClaimingIt) {
    // Both rows have a small x and a blank in the name, so the same two rows serve run 2 and run
    // 4. The trigger lets the first row through and refuses any update of the second.
    const qlonglong first = add("241201000110001", "11010119900101123x", "张 三");
    const qlonglong second = add("241201000110002", "22010119900101123x", "李 四");
    if (testengine::postgres())
        db::execute(mainDb(), "create function refuse() returns trigger language plpgsql as $$ begin "
                              "if new.学业水平测试号='241201000110002' then raise exception 'refused'; end if; "
                              "return new; end $$; create trigger refuse before update on 学生表 for each row "
                              "execute function refuse()");
    else
        db::execute(mainDb(), "create trigger refuse before update on 学生表 when new.学业水平测试号='241201000110002' "
                              "begin select raise(abort, 'refused'); end");
    // Each run changes a column of its own, so the fix of run 2 does not disturb the expectations
    // for run 4.
    for (int run : {2, 4}) {
        checking::LineCollector log;
        RunSelection runs{};
        runs[run - 1] = true;
        EXPECT_THROW(checking::runChecks(mainDb(), runs, log), DbError);
        const QString claim = run == 2
                                  ? QStringLiteral("学业水平测试号241201000110001，身份证号11010119900101123x，"
                                                   "第18位x已经改为X，第18位存在不规则字符！")
                                  : QStringLiteral("学业水平测试号【241201000110001】姓名中的空格已删除，【张三】");
        // The log ends with the line of the first row: no line for the refused fix, no closing and
        // no end line.
        EXPECT_EQ(log.lines, (QStringList{t::kSeparator, t::kOpening[run - 1], claim})) << run;
    }
    EXPECT_EQ(stored(first, "身份证号").toString(), "11010119900101123X");
    EXPECT_EQ(stored(first, "姓名").toString(), "张三");
    EXPECT_EQ(stored(second, "身份证号").toString(), "22010119900101123x");
    EXPECT_EQ(stored(second, "姓名").toString(), "李 四");
}

// The commit of the fixes fails (another program holds the file, the server refuses the rows): they
// are rolled back, and no line may claim them.
class FixCommit : public Runs, public ::testing::WithParamInterface<int> {};

TEST_P(FixCommit, AFailedCommitLeavesNoLineClaimingTheFix) {
    const qlonglong row = add("241201000110001", "11010119900101123x", "张 三");
    QStringList lines;
    {
        // The refusal lasts as long as this object. The inner block ends it before the table is
        // read again and before the second press, which has to commit.
        const CommitRefused refused;
        checking::LineCollector log;
        RunSelection runs{};
        runs[GetParam() - 1] = true;
        try {
            checking::runChecks(mainDb(), runs, log);
            // A non-fatal failure, so that the lines are still copied and the table is still
            // examined.
            ADD_FAILURE() << "the commit cannot get the file";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().contains(CommitRefused::message())) << e.message().toStdString();
        }
        lines = log.lines;
    }
    // A line about a fix must wait until the commit has succeeded. Writing it at the time of the
    // update would leave it here, although the row was rolled back.
    EXPECT_EQ(lines, (QStringList{t::kSeparator, t::kOpening[GetParam() - 1]}));
    EXPECT_EQ(stored(row, "身份证号").toString(), "11010119900101123x");
    EXPECT_EQ(stored(row, "姓名").toString(), "张 三");
    // Separator, opening, the line of the fix, closing, separator and end make six.
    EXPECT_EQ(only(GetParam()).size(), 6) << "the next press fixes the row and says so";
}

// Runs 2 and 4 are the ones that write fixes to the table.
INSTANTIATE_TEST_SUITE_P(IdNumbersAndNames, FixCommit, ::testing::Values(2, 4));

// Run 7. T: "1" male, "2" female at the 11th character.
struct CheckDigitCase {
    const char* name;
    // Supplies the gender to compare with: 1 or 2 at position 11, and with another character there
    // the gender is not compared.
    const char* testNumber;
    const char* id;
    const char* line; // the line after "学业水平测试号T，身份证号I"; nullptr: none
};

void PrintTo(const CheckDigitCase& c, std::ostream* os) {
    *os << c.name;
}

class CheckDigits : public Runs, public ::testing::WithParamInterface<CheckDigitCase> {};

TEST_P(CheckDigits, AtMostOneLinePerRow) {
    const CheckDigitCase& c = GetParam();
    // Some of the numbers have blanks around them and are longer than 18 characters.
    looseTable();
    add(c.testNumber, QString::fromUtf8(c.id));
    const QString head =
        QStringLiteral("学业水平测试号%1，身份证号%2").arg(c.testNumber, QString::fromUtf8(c.id).trimmed());
    EXPECT_EQ(only(7), framed(7, c.line ? QStringList{head + QString::fromUtf8(c.line)} : QStringList{}));
}

// The two differ in the eleventh character alone, so a pair of cases can change the gender and
// nothing else.
const char* const kMale = "241201000110001";
const char* const kFemale = "241201000120001";

// The checks come in a fixed order and the first that fails gives the line: check digit, birth
// date, gender. 110101200702290010 has a wrong digit and an impossible date, and just the digit is
// reported. For the gender, the 17th digit decides: odd is male, even is female, so ...1237 fits
// kMale and ...002X fits kFemale. Dates from 19000101 on are accepted. Numbers with 15 or 17
// characters, a letter inside or a small x at the end get no line, but a full-width 7 at the end
// is reported as a wrong check digit.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckDigits,
    ::testing::Values(CheckDigitCase{"FemaleGood", kFemale, "11010519491231002X", nullptr},
                      CheckDigitCase{"MaleGood", kMale, "110101199001011237", nullptr},
                      CheckDigitCase{"WrongDigit", kMale, "110101199001011230", "，校验位应为7！"},
                      CheckDigitCase{"XForDigit", kMale, "11010119900101123X", "，校验位应为7！"},
                      CheckDigitCase{"DigitForX", kFemale, "110105194912310021", "，校验位应为X！"},
                      CheckDigitCase{"GoodBetweenBlanks", kMale, " 110101199001011238\t", "，校验位应为7！"},
                      CheckDigitCase{"LeapDay", kMale, "110101200002290018", nullptr}, // 2000 is a leap year
                      CheckDigitCase{"NoLeapDay", kMale, "110101200702290019", "，出生日期20070229不是有效日期！"},
                      CheckDigitCase{"MonthThirteen", kMale, "110101199013010012", "，出生日期19901301不是有效日期！"},
                      CheckDigitCase{"DayZero", kMale, "11010119900100001X", "，出生日期19900100不是有效日期！"},
                      CheckDigitCase{"Before1900", kMale, "11010118991231001X", "，出生日期18991231不是有效日期！"},
                      CheckDigitCase{"In1900", kMale, "110101190001010014", nullptr},
                      // the check digit comes first: a wrong one hides a wrong date
                      CheckDigitCase{"NoLeapDayWrongDigit", kMale, "110101200702290010", "，校验位应为9！"},
                      CheckDigitCase{"FemaleForMale", kFemale, "110101199001011237", "，性别与测试号性别位不符！"},
                      CheckDigitCase{"MaleForFemale", kMale, "11010519491231002X", "，性别与测试号性别位不符！"},
                      CheckDigitCase{"NoGenderDigit", "241201000130001", "11010519491231002X",
                                     nullptr}, // no gender to compare
                      // the identity-card run's business
                      CheckDigitCase{"Fifteen", kMale, "110101900101123", nullptr},
                      CheckDigitCase{"LowerX", kFemale, "11010519491231002x", nullptr},
                      CheckDigitCase{"LetterInside", kMale, "1101011990a1011237", nullptr},
                      CheckDigitCase{"LowerXWrong", kMale, "11010119900101123x", nullptr},
                      CheckDigitCase{"Seventeen", kMale, "11010119900101123", nullptr},
                      CheckDigitCase{"FullWidthDigit", kMale, "11010119900101123７", "，校验位应为7！"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Runs, CheckDigitEveryWrongCharacterAndEveryRow) {
    const QString sound = "110101199001011237";
    QStringList expected;
    // The ten possible last characters without 7, which is the right one for these 17 digits.
    for (const QChar last : QStringLiteral("012345689X")) {
        const QString id = sound.left(17) + last;
        // expected.size() + 1 numbers the row and its line alike, because the list grows only
        // after both have used it: 0001 to 0010. The sound number then follows as 0011.
        add(QStringLiteral("24120100011%1").arg(expected.size() + 1, 4, 10, QLatin1Char('0')), id);
        expected << QStringLiteral("学业水平测试号24120100011%1，身份证号%2，校验位应为7！")
                        .arg(expected.size() + 1, 4, 10, QLatin1Char('0'))
                        .arg(id);
    }
    add("241201000110011", sound);
    EXPECT_EQ(only(7), framed(7, expected));
}

// GB 11643's check character, written out for dates the table cannot hold.
QString withCheckCharacter(const QString& first17) {
    // One weight for each of the first 17 positions, from left to right.
    const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    // first17 must hold 17 decimal digits: digitValue() gives -1 for any other character and would
    // quietly falsify the sum.
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += first17[i].digitValue() * weights[i];
    // The remainder is an index from 0 to 10 into the string. For 11010119900101123 the sum is
    // 126, 126 mod 11 = 5, and the character at index 5 is 7.
    return first17 + QString("10X98765432")[sum % 11];
}

TEST_F(Runs, CheckDigitBirthDateUpToToday) {
    // The check digit must be right, or its line would hide the date. The final 001 makes the 17th
    // digit odd, which fits the male TestNumbers and keeps the gender check quiet.
    const QString today = withCheckCharacter("110101" + QDate::currentDate().toString("yyyyMMdd") + "001");
    const QString tomorrow =
        withCheckCharacter("110101" + QDate::currentDate().addDays(1).toString("yyyyMMdd") + "001");
    add(kMale, today);
    add("241201000110002", tomorrow);
    // mid(6, 8) counts from 0 and cuts out positions 7 to 14, the birth date.
    EXPECT_EQ(only(7), framed(7, {"学业水平测试号241201000110002，身份证号" + tomorrow + "，出生日期" +
                                  tomorrow.mid(6, 8) + "不是有效日期！"}));
}

// Numbers are compared after trimming and with the x made large, so the three spellings of
// 11010519491231002X form one group. A group gives one line, however many rows it has, with the
// TestNumbers in ascending order and not in the order of adding. Empty, blank and NULL numbers are
// not repeated registrations, although each kind occurs here more than once.
TEST_F(Runs, IdNumbersRegisteredTwice) {
    looseTable();
    add("241201000110003", "110101199001011237");
    add("241202000120001", "11010519491231002x");
    add("241201000110001", "110101199001011237");
    add("241201000120009", " 11010519491231002X\t");
    add("241203000120002", "11010519491231002X");
    add("241201000110004", "110101200002290018"); // once only
    add("241201000110005", "");
    add("241201000110006", "");
    add("241201000110007", " ");
    add("241201000110008", QVariant());
    add("241201000110009", QVariant());
    EXPECT_EQ(only(8), framed(8, {
                                     "身份证号110101199001011237重复报名：241201000110001、241201000110003！",
                                     "身份证号11010519491231002X重复报名：241201000120009、241202000120001、"
                                     "241203000120002！",
                                 }));
}

// The number has the right form for run 2, a wrong check digit for run 7 and a second holder for
// run 8, so the first six runs stay empty and the last two report. The second row's gender does
// not fit either, but its check digit line comes first.
TEST_F(Runs, AllEightRunsInOrder) {
    add("241201000110001", "110101199001011230", "张三");
    add("241201000120002", "110101199001011230", "李四");
    // The lines of runs 7 and 8 are spelled out instead of taken from the constants, so a change
    // of their wording is noticed here.
    EXPECT_EQ(press(checking::kAllRuns),
              (QStringList{t::kSeparator,
                           t::kOpening[0],
                           t::kClosing[0],
                           t::kSeparator,
                           t::kOpening[1],
                           t::kClosing[1],
                           t::kSeparator,
                           t::kOpening[2],
                           t::kClosing[2],
                           t::kSeparator,
                           t::kOpening[3],
                           t::kClosing[3],
                           t::kSeparator,
                           t::kOpening[4],
                           t::kClosing[4],
                           t::kSeparator,
                           t::kOpening[5],
                           t::kClosing[5],
                           t::kSeparator,
                           "开始校验身份证号校验位情况：",
                           "学业水平测试号241201000110001，身份证号110101199001011230，校验位应为7！",
                           "学业水平测试号241201000120002，身份证号110101199001011230，校验位应为7！",
                           "校验身份证号校验位结束......",
                           t::kSeparator,
                           "开始校验身份证重复报名情况：",
                           "身份证号110101199001011230重复报名：241201000110001、241201000120002！",
                           "校验身份证重复报名情况结束......",
                           t::kSeparator,
                           t::kEnd}));
}

struct LengthCase {
    const char* name;
    const char* testNumber;
    // For NULL the expected length is 0, which does give a line, so -1 has to stand for "no line".
    int length;           // -1: no length line
    // Positions count from 1 to 15; a position beyond the end of the number is reported as well.
    QList<int> positions; // character lines
};

void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << c.name;
}

class Lengths : public Runs, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(Lengths, LengthAndCharacterLines) {
    const LengthCase& c = GetParam();
    add(c.testNumber ? QVariant(QString::fromUtf8(c.testNumber)) : QVariant());
    const QString tn = c.testNumber ? QString::fromUtf8(c.testNumber).trimmed() : QString();
    QStringList findings;
    // The length line comes before the character lines, and both show the trimmed number.
    if (c.length >= 0)
        findings << QStringLiteral("学业水平测试号：%1,长度为%2,不符合要求。").arg(tn).arg(c.length);
    for (int p : c.positions)
        findings << QStringLiteral("学业水平测试号：%1,第%2位存在不规则字符。").arg(tn).arg(p);
    EXPECT_EQ(only(5), framed(5, findings));
}

// The length counts GBK bytes, the positions count characters. "24１201000110001" has 15 characters
// but 16 bytes, so it gets a length line and a line for position 3, while the digits after it keep
// their places. "24-1" is reported at 3 for the dash and at 5 to 15 because nothing stands there.
// "2412010001a0001" has the right length and gets the character line alone.
INSTANTIATE_TEST_SUITE_P(
    Table, Lengths,
    ::testing::Values(
        LengthCase{"Good", "241201000110001", -1, {}}, LengthCase{"LeadingBlank", " 24120100011000", 14, {15}},
        LengthCase{"Short", "24120100011000", 14, {15}}, LengthCase{"Letter", "2412010001a0001", -1, {11}},
        LengthCase{"FullWidthDigit", "24１201000110001", 16, {3}}, LengthCase{"Chinese", "2412010001中0001", 16, {11}},
        LengthCase{"Dash", "24-1", 4, {3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        LengthCase{"Null", nullptr, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}),
    [](const auto& info) { return std::string(info.param.name); });

// The run follows the SubNumber and compares each sequence number with the one before it in the
// same unit, characters 3 to 10. From 0002 to 0005 the numbers 0003 and 0004 are reported; a new
// unit is expected to start at 0001, so one that starts at 0003 gets two lines.
TEST_F(Runs, ContinuityReportsGapsAndMissingStarts) {
    for (const char* tn : {"241201000110001", "241201000120002", "241201000110005", // 0003, 0004
                           "241201000210003",                                       // 0001, 0002 of the next unit
                           "241201000310001", "241201000320001", "241201000310002", // gender twins: nothing
                           "241201000410001"})
        add(tn);
    EXPECT_EQ(only(6), framed(6, {
                                     "学校代码为12010001顺序号0003为空号！",
                                     "学校代码为12010001顺序号0004为空号！",
                                     "学校代码为12010002顺序号0001为空号！",
                                     "学校代码为12010002顺序号0002为空号！",
                                 }));
}

TEST_F(Runs, ContinuityAtTheFirstRowAndAcrossYears) {
    add("231201000110003");
    add("241201000110001"); // same unit, a later year: after 0003 comes 0001, no gap
    add("241201000110003");
    // 0002 appears twice because it is absent in both years: once before the first row of year 23,
    // and once between 0001 and 0003 of year 24. The line does not show the year.
    EXPECT_EQ(only(6), framed(6, {
                                     "学校代码为12010001顺序号0001为空号！",
                                     "学校代码为12010001顺序号0002为空号！",
                                     "学校代码为12010001顺序号0002为空号！",
                                 }));
}

// The unit and the sequence are cut out by characters. Counted in bytes, the wide character at
// position 11 or 3 would shift everything after it, and the rows would fall into wrong units or
// fail to convert.
TEST_F(Runs, ContinuityAcrossNumbersOfOtherCharacters) {
    looseTable();
    add("241201000110001");
    add("2412010001中0004"); // same unit; a neighbour on both sides
    add("241201000110006");
    add("24１2010002100003"); // a unit of its own, read by characters
    EXPECT_EQ(only(6), framed(6, {
                                     "学校代码为12010001顺序号0002为空号！",
                                     "学校代码为12010001顺序号0003为空号！",
                                     "学校代码为12010001顺序号0005为空号！",
                                     "学校代码为１2010002顺序号0001为空号！",
                                     "学校代码为１2010002顺序号0002为空号！",
                                 }));
}

// In the order of the run the bad number comes after all rows of unit 12010001, although 0009 was
// added last. The gaps of that unit are therefore written before the error, and the absent 0001 of
// unit 12010003 is not reached.
TEST_F(Runs, ContinuityStopsAtANumberThatIsNoInteger) {
    add("241201000110001");
    add("241201000110003");
    add("24120100021a001");
    add("241201000310002");
    const qlonglong named = add("241201000110009", QVariant(), "张 三");
    checking::LineCollector log;
    try {
        // Run 4 goes first, so there is a finished fix whose fate after the error can be checked.
        checking::runChecks(mainDb(), {false, false, false, true, false, true}, log);
        FAIL() << "the conversion error ends the press";
    } catch (const DbError& e) {
        // Whose number it is, so the operator can find and mend it.
        EXPECT_EQ(e.message(), checking::texts::sequenceNotInteger("24120100021a001", "a001"));
        EXPECT_TRUE(e.message().contains("24120100021a001"));
    }
    EXPECT_EQ(log.lines, (QStringList{
                             t::kSeparator,
                             t::kOpening[3],
                             "学业水平测试号【241201000110009】姓名中的空格已删除，【张三】",
                             t::kClosing[3],
                             t::kSeparator,
                             t::kOpening[5],
                             "学校代码为12010001顺序号0002为空号！",
                             "学校代码为12010001顺序号0004为空号！",
                             "学校代码为12010001顺序号0005为空号！",
                             "学校代码为12010001顺序号0006为空号！",
                             "学校代码为12010001顺序号0007为空号！",
                             "学校代码为12010001顺序号0008为空号！",
                         }));
    EXPECT_EQ(stored(named, "姓名").toString(), "张三") << "the fix made before the error stays";
}

TEST_F(Runs, AFullPressInOrder) {
    // The three rows give five of the six runs a finding: 0001 occurs with both gender digits,
    // 0002 is absent, 0003 has gender digit 3, an identity-card number with a small x and a blank
    // in the name, and one card number has ten digits. The length run finds nothing.
    add("241201000110001", "110101199001011234", "张三");
    add("241201000130003", "11010119900101123x", "李 四");
    add("241201000120001", "1101011990", "王五");
    const QStringList log = press(checking::kDefaultRuns);
    // The texts are written out here and not taken from the constants, which fixes both the
    // wording and the order of a default press.
    EXPECT_EQ(log,
              (QStringList{
                  t::kSeparator,
                  "开始校验学业水平测试号性别位不符合要求情况：",
                  "学业水平测试号：241201000130003，性别位为：3，不正常。",
                  "校验性别位结束......",
                  t::kSeparator,
                  "开始校验身份证号异常情况：",
                  "学业水平测试号241201000120001，身份证号1101011990，位数不对！",
                  "学业水平测试号241201000130003，身份证号11010119900101123x，第18位x已经改为X，第18位存在不规则字符！",
                  "校验身份证号异常情况结束......",
                  t::kSeparator,
                  "开始校验学业水平测试号重号情况：",
                  "学业水平测试号241201000110001和学业水平测试号241201000120001重号！",
                  "校验学业水平测试号重号情况结束......",
                  t::kSeparator,
                  "开始校验姓名异常情况：",
                  "学业水平测试号【241201000130003】姓名中的空格已删除，【李四】",
                  "校验姓名异常情况结束......",
                  t::kSeparator,
                  "开始校验学业水平测试号长度异常情况：",
                  "校验学业水平测试号长度异常情况结束......",
                  t::kSeparator,
                  "开始校验学业水平测试号连续性情况：",
                  "学校代码为12010001顺序号0002为空号！",
                  "校验学业水平测试号连续性结束......",
                  t::kSeparator,
                  "校验学业水平测试报名数据结束！",
              }));
}

TEST_F(Runs, AMissingTableEndsThePress) {
    db::execute(mainDb(), "drop table 学生表");
    checking::LineCollector log;
    EXPECT_THROW(checking::runChecks(mainDb(), {true, false, false, false, false, false}, log), DbError);
    // The opening line is written before the table is read, so it remains although the read fails.
    EXPECT_EQ(log.lines, (QStringList{t::kSeparator, t::kOpening[0]}));
}

// ---- the county server goes away in the middle of a run

// A sink that lets events through once, at its given call of breakDue(), and there does what the
// test wants done to the server meanwhile.
class CutOffSink : public checking::LineCollector {
public:
    // Counted from 1. With the default 0 no break is taken, since the first call already makes the
    // counter 1.
    int at = 0;
    std::function<void()> cut;
    // Every question counts, whether or not a break follows, so the value of at depends on how
    // often the run asks.
    bool breakDue() override { return ++m_calls == at; }
    bool pauses() const override { return true; }
    void takeBreak() override { cut(); }

private:
    int m_calls = 0;
};

class ServerGone : public Runs {
protected:
    void SetUp() override {
        // A skip in SetUp() keeps the test body from running, so the bodies below may use
        // statements that only PostgreSQL understands.
        if (!testengine::postgres())
            GTEST_SKIP() << "the county server's case";
    }
    // The rows TestNumber 2412010001 1 NNNN, for NNNN from 1 to n, with the identity-card number id.
    void fill(int n, const QString& id) {
        // A single statement lets the server make the rows, which matters for the 6000 used below.
        // The number is padded to four digits so that the text order is the numeric order, and the
        // SubNumber is the same text without the gender digit 1.
        db::execute(mainDb(), QStringLiteral("insert into 学生表 (学业水平测试号, 学业水平测试副号, 身份证号) "
                                             "select '24120100011'||lpad(g::text,4,'0'), '2412010001'||lpad(g::text,"
                                             "4,'0'), '%1' from generate_series(1,%2) g")
                                  .arg(id)
                                  .arg(n));
    }
    // What an administrator does to the program's connection, from a connection of another desk.
    static void terminateTheProgramsConnection(QSqlDatabase& other) {
        QSqlQuery q(other);
        // The application name selects the program's own connections, current_database() limits
        // them to this test's database, and the last condition spares the connection that sends
        // the statement.
        ASSERT_TRUE(q.exec("select pg_terminate_backend(pid) from pg_stat_activity where application_name='xcbm' "
                           "and datname=current_database() and pid<>pg_backend_pid()"));
    }
    static void expectNamesTheServer(const DbError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("无法连接数据库服务器") + db::serverSettings().describe()))
            << e.message().toStdString();
    }
};

// While the run reads: it stops with the server's name, and a second press reads the table whole.
TEST_F(ServerGone, WhileARunReadsItStopsAndTheNextPressWorks) {
    fill(6000, "110101199001011234");
    // Its eleventh character is 9, so it gives the one finding of the table. As it sorts behind
    // the 6000 others, its line in the second press proves that the table was read to the end.
    add("24120100019999"); // the last of the order, with no gender digit
    const QStringList whole{"学业水平测试号：24120100019999，性别位为：9，不正常。"};
    CutOffSink log;
    log.at = 10; // the first page of rows is read, the next is still to come
    log.cut = [] {
        QSqlDatabase other = testengine::otherConnection("administrator");
        terminateTheProgramsConnection(other);
    };
    try {
        checking::runChecks(mainDb(), {true}, log);
        ADD_FAILURE() << "the run went on without its connection";
    } catch (const DbError& e) {
        expectNamesTheServer(e);
    }
    // Qt wants no QSqlDatabase object left in use when a connection is removed; the one above
    // ended with the lambda.
    QSqlDatabase::removeDatabase("administrator");
    EXPECT_EQ(log.lines, (QStringList{t::kSeparator, t::kOpening[0]}));
    // This press has to open a new connection by itself, since nothing here reconnects.
    EXPECT_EQ(press({true}), framed(1, whole));
}

// While the fixes of run 2 wait for a row that another desk holds: the connection is ended, the
// fixes made since the last commit are rolled back with it and no line claims them; the lines shown
// are exactly the fixes that stay, and the next press fixes the rest.
TEST_F(ServerGone, DuringTheFixesWhatWasNotCommittedIsRolledBackAndNotClaimed) {
    const int rows = 600;
    fill(rows, "11010119900101123x");
    // Written by the desk's thread and read by the run's thread, hence atomic.
    std::atomic<bool> held = false;
    std::thread desk;
    CutOffSink log;
    log.at = rows + 100; // every row read, a hundred fixed and committed before the break
    log.cut = [&] {
        // A thread of its own, because the run must continue and come to wait for the locked row
        // while the desk still holds it. Done within the break, the run would not move and nothing
        // would be left to roll back.
        desk = std::thread([&] {
            {
                // A Qt database connection may be used only in the thread that created it, so it
                // is opened here and not outside.
                QSqlDatabase other = testengine::otherConnection("another desk");
                QSqlQuery q(other);
                q.exec("begin");
                // The lock on row 400 stands before held is set, and the run resumes after that,
                // so the fixes cannot pass this row.
                q.exec("select 1 from 学生表 where 学业水平测试号='241201000110400' for update");
                held = true;
                // The run fixes on up to this row and waits for it.
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                terminateTheProgramsConnection(other);
                q.exec("rollback");
            }
            // The inner block has ended the query and the connection object, as removing the
            // connection requires.
            QSqlDatabase::removeDatabase("another desk");
        });
        while (!held)
            std::this_thread::yield();
    };
    try {
        checking::runChecks(mainDb(), {false, true}, log);
        ADD_FAILURE() << "the fixes went on without their connection";
    } catch (const DbError& e) {
        expectNamesTheServer(e);
    }
    // A std::thread that is still joinable when it is destroyed ends the program. Joining here
    // also makes sure that the desk's lock is gone before the next press.
    desk.join();
    const auto fixedRows = [&] {
        return db::scalar(mainDb(), "select count(*) from 学生表 where 身份证号='11010119900101123X'").toInt();
    };
    // Without the separator and the opening line, what remains is one line for each claimed fix.
    const int claimed = static_cast<int>(log.lines.size()) - 2;
    EXPECT_GE(claimed, 100);
    // Rows up to 399 could be updated before the run waited at row 400. A smaller count shows that
    // the last of them went with the lost connection and were not claimed.
    EXPECT_LT(claimed, 399) << "the fixes after the break were not committed";
    // The central rule: as many lines as fixes that are really in the table.
    EXPECT_EQ(fixedRows(), claimed);
    // One line for each row still to be fixed and five frame lines. With 100 fixes claimed that
    // would be 600 - 100 + 5 = 505.
    EXPECT_EQ(only(2).size(), rows - claimed + 5) << "the next press fixes the rest";
    EXPECT_EQ(fixedRows(), rows);
}

TEST(SavedLog, GbkWithCrLfAndNoByteOrderMark) {
    // Each line is followed by CR LF, the last one too, so a list with one empty string gives two
    // bytes and an empty list gives none.
    EXPECT_EQ(checking::logBytes({""}), QByteArray("\r\n"));
    // The X is no hexadecimal digit, so it ends the escape before it and stands for itself.
    EXPECT_EQ(checking::logBytes({"##", "中文X", ""}), QByteArray("##\r\n\xD6\xD0\xCE\xC4X\r\n\r\n"));
    EXPECT_EQ(checking::logBytes({}), QByteArray());
}

TEST(SavedLog, ReplacesAFileAndKeepsItWhenWritingFails) {
    QTemporaryDir dir;
    const QString path = dir.filePath("校验日志.txt");
    checking::saveLog(path, {"旧"});
    // The second save must replace the whole file; the line of the first may not survive before or
    // after the new text.
    checking::saveLog(path, {t::kSeparator, t::kEnd});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), checking::logBytes({t::kSeparator, t::kEnd}));
    f.close();

    EXPECT_THROW(checking::saveLog(dir.filePath("没有/日志.txt"), {"x"}), std::runtime_error);
    // A directory with the name of the target is a second way to fail: here the folder exists, but
    // no file can take that name.
    QDir(dir.path()).mkdir("目录.txt");
    try {
        checking::saveLog(dir.filePath("目录.txt"), {"x"});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("无法写入校验日志")) << e.what();
    }
    // The log saved earlier must still be complete after the two failed saves beside it.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), checking::logBytes({t::kSeparator, t::kEnd}));
}

} // namespace
