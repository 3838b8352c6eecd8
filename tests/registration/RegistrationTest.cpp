/*
 * Checks the rules of registration against a database: how a test number is built, which entries
 * are refused, which sequence number comes next, and how a class pool is filled. The helpers write
 * the tables directly, 学生表 for candidates and 顺序号 for pool numbers, so a test can set up a state
 * without the functions it examines. A refusal the operator can mend comes back as text in the
 * result's missing field, while a value that cannot be converted or stored is thrown as DbError. A
 * successful save also carries the next number to offer, or the message that the class has ended.
 * Two tests about lost connections run on the server engine alone.
 */
#include "registration/Registration.h"
#include "base/DbError.h"
#include "registration/Texts.h"
#include "store/Db.h"

#include "PgProxy.h"
#include "TempAppDir.h"
#include "TestEngine.h"
#include "base/AppDir.h"
#include "base/Profile.h"

#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>

using namespace registration;

namespace {

// A candidate of school 1203/0045 holding the sequence number, as any earlier save leaves it.
void candidate(const QString& db, const QString& sequence, const QString& unit = QStringLiteral("12030045"),
               const QString& gender = QStringLiteral("1")) {
    // Year, unit, gender digit and sequence: 09, 12030045, 1 and 0002 give 091203004510002. The
    // SubNumber leaves the gender digit out by joining the left 10 and the right 4 characters,
    // here 09120300450002. This holds for an eight-character unit and a four-character sequence.
    const QString tn = QStringLiteral("09") + unit + gender + sequence;
    db::execute(db,
                QStringLiteral("insert into 学生表 (学业水平测试号,学业水平测试副号,姓名,班级) values (:t,:s,'某',3)"),
                {{QStringLiteral(":t"), tn}, {QStringLiteral(":s"), tn.left(10) + tn.right(4)}});
}

// Inserts the numbers as they are, without trimming, padding or a look for duplicates, so a test
// can also set up rows that addRange() would not write.
void pool(const QString& db, int classNo, const QStringList& numbers, const QString& county = QStringLiteral("1203"),
          const QString& school = QStringLiteral("0045")) {
    for (const QString& n : numbers)
        db::execute(db, QStringLiteral("insert into 顺序号 (县区代码,学校代码,顺序号,班级) values (:c,:s,:n,:b)"),
                    {{QStringLiteral(":c"), county},
                     {QStringLiteral(":s"), school},
                     {QStringLiteral(":n"), n},
                     {QStringLiteral(":b"), classNo}});
}

// A complete entry that saves as it stands, under TestNumber 091203004520001 with the defaults.
// Tests change one piece of it, so the outcome can be laid to that piece. The source is left at
// its default, under which a number in use is refused and not replaced.
Entry entry(const QString& sequence = QStringLiteral("0001"), const QString& classText = QStringLiteral("3")) {
    Entry e;
    e.year = QStringLiteral("09");
    e.county = QStringLiteral("1203");
    e.school = QStringLiteral("0045");
    e.gender = QStringLiteral("女");
    e.sequence = sequence;
    e.name = QStringLiteral("李娜");
    e.idNumber = QStringLiteral("370102200801011234");
    e.nativePlace = QStringLiteral("山东省济南市历下区");
    e.address = QStringLiteral("青岚市文化路3号");
    e.phone = QStringLiteral("13800000000");
    e.score = QStringLiteral("612.5");
    e.classText = classText;
    e.remark = QStringLiteral("休学复学");
    return e;
}

// The table name is joined into the statement because a bound value cannot stand for a table name.
int rows(const QString& db, const QString& table = QStringLiteral("学生表")) {
    return db::scalar(db, QStringLiteral("select count(*) from ") + table).toInt();
}

// Gives the numbers in the order their rows were added, not sorted. It selects by class alone, so
// numbers of the same class at different schools come out mixed.
QStringList numbersOf(const QString& db, int classNo) {
    QSqlQuery q = db::run(db, QStringLiteral("select 顺序号 from 顺序号 where 班级=:b order by rowid"),
                          {{QStringLiteral(":b"), classNo}});
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Both ends are included and each number is padded to four digits: 9 to 11 gives 0009, 0010, 0011.
// An end before the start gives an empty list.
QStringList range(int from, int to) {
    QStringList out;
    for (int n = from; n <= to; ++n)
        out << QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
    return out;
}

// ---- the numbers built from the pieces

struct NumberCase {
    const char* name;
    const char* year;
    const char* county;
    const char* school;
    const char* gender;
    const char* sequence;
    const char* testNumber;
    const char* subNumber;
    // What 性别 is to hold: the digit that went into the number, 2 for 女 and 1 for 男, or empty text
    // when the word is neither.
    const char* genderColumn;
};

// GoogleTest finds PrintTo by the argument's type and prints the case's name in a failure; without
// it the struct would be shown as raw bytes.
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.name;
}

class TestNumberTable : public AppDirTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(TestNumberTable, SavedRowHoldsNumbersBuiltFromThePieces) {
    const NumberCase c = GetParam();
    Entry e = entry();
    // The case texts are UTF-8. Read as Latin-1, 女 and 男 would not be recognised and the gender
    // digit would be missing.
    e.year = QString::fromUtf8(c.year);
    e.county = QString::fromUtf8(c.county);
    e.school = QString::fromUtf8(c.school);
    e.gender = QString::fromUtf8(c.gender);
    e.sequence = QString::fromUtf8(c.sequence);
    // The number is checked twice, as the function builds it and below as the save stored it, so
    // the two cannot drift apart.
    EXPECT_EQ(buildTestNumber(e.year, e.county, e.school, e.gender, e.sequence), QString::fromUtf8(c.testNumber));
    ASSERT_TRUE(saveCandidate(mainDb(), e).saved());
    // No condition is needed: the row just saved is the only one in the table.
    QSqlQuery q = db::run(mainDb(), QStringLiteral("select 学业水平测试号, 学业水平测试副号, 性别 from 学生表"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QString::fromUtf8(c.testNumber));
    EXPECT_EQ(q.value(1).toString(), QString::fromUtf8(c.subNumber));
    EXPECT_EQ(q.value(2).toString(), QString::fromUtf8(c.genderColumn));
}

// Without a gender digit the TestNumber is 09120300450005, and its left 10 and right 4 characters
// give the same text again as SubNumber. For ShortPieces, 9, 123, 45, 2 and 5 join to 91234525:
// the left 10 is all of it, the right 4 is 4525, and the result is 912345254525.
INSTANTIATE_TEST_SUITE_P(
    Pieces, TestNumberTable,
    ::testing::Values(
        NumberCase{"Female", "09", "1203", "0045", "女", "0005", "091203004520005", "09120300450005", "2"},
        NumberCase{"Male", "09", "1203", "0045", "男", "0005", "091203004510005", "09120300450005", "1"},
        // Blanks around a piece are not part of the number.
        NumberCase{"BlanksAround", " 09", "1203 ", " 0045 ", " 男", "0005 ", "091203004510005", "09120300450005", "1"},
        // Any other gender text: no digit, a 14-character number, an empty gender.
        NumberCase{"OtherGenderWord", "09", "1203", "0045", "男生", "0005", "09120300450005", "09120300450005", ""},
        NumberCase{"NoGender", "09", "1203", "0045", "", "0005", "09120300450005", "09120300450005", ""},
        // Short pieces are stored as they are; the SubNumber is still left 10 + right 4,
        // which overlap in a number this short.
        NumberCase{"ShortPieces", "9", "123", "45", "女", "5", "91234525", "912345254525", "2"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the save's checks

struct MissingCase {
    const char* name;
    // A pointer to the member lets one test body clear whichever field the case names.
    QString Entry::*field;
    // Points at the shared text, so a change of wording in texts needs no change here.
    const QString* message;
};

void PrintTo(const MissingCase& c, std::ostream* os) {
    *os << c.name;
}

class SaveChecks : public AppDirTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(SaveChecks, FirstEmptyFieldStopsTheSaveWithItsMessage) {
    Entry e = entry();
    e.*(GetParam().field) = QString();
    // A later empty field does not change which message comes.
    e.name = GetParam().field == &Entry::name ? QString() : e.name;
    const SaveResult r = saveCandidate(mainDb(), e);
    EXPECT_EQ(r.missing, *GetParam().message);
    // The check comes before any writing, so a refused entry leaves no row behind.
    EXPECT_EQ(rows(mainDb()), 0);
}

INSTANTIATE_TEST_SUITE_P(Fields, SaveChecks,
                         ::testing::Values(MissingCase{"NoYear", &Entry::year, &texts::kNoYear},
                                           MissingCase{"NoCounty", &Entry::county, &texts::kNoCounty},
                                           MissingCase{"NoSchool", &Entry::school, &texts::kNoSchool},
                                           MissingCase{"NoSequence", &Entry::sequence, &texts::kNoSequence},
                                           MissingCase{"NoName", &Entry::name, &texts::kNoName}),
                         [](const auto& info) { return std::string(info.param.name); });

// The year is cleared last yet reported first: the order is that of the checks, and the school and
// the name come after it.
TEST_F(AppDirTest, MissingFieldsAreReportedInOrder) {
    Entry e = entry();
    e.school.clear();
    e.name.clear();
    e.year.clear();
    EXPECT_EQ(missingField(e), texts::kNoYear);
}

// Emptiness is judged on the text as typed and trimming comes later, so two blanks pass the check
// and the column ends up empty.
TEST_F(AppDirTest, BoxHoldingOnlyBlanksCountsAsFilled) {
    Entry e = entry();
    e.name = QStringLiteral("  ");
    ASSERT_TRUE(saveCandidate(mainDb(), e).saved());
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select 姓名 from 学生表")).toString(), QString());
}

TEST_F(AppDirTest, SaveWritesEveryColumnTrimmed) {
    Entry e = entry();
    // A tab is trimmed like a blank, and a remark of blanks alone is stored as empty text.
    e.name = QStringLiteral(" 李娜\t");
    e.remark = QStringLiteral("  ");
    ASSERT_TRUE(saveCandidate(mainDb(), e).saved());
    QSqlQuery q =
        db::run(mainDb(), QStringLiteral("select 姓名,身份证号,籍贯,家庭住址,联系电话,中考成绩,班级,备注 from 学生表"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("李娜"));
    EXPECT_EQ(q.value(1).toString(), e.idNumber);
    EXPECT_EQ(q.value(2).toString(), e.nativePlace);
    EXPECT_EQ(q.value(3).toString(), e.address);
    EXPECT_EQ(q.value(4).toString(), e.phone);
    EXPECT_EQ(q.value(5).toString(), QStringLiteral("612.5"));
    EXPECT_EQ(q.value(6).toLongLong(), 3);
    EXPECT_EQ(q.value(7).toString(), QString());
}

// The class text must convert as a whole: 3.5 is not cut down to 3, although class 3 has a pool.
// An empty class has no message of its own among the missing fields and fails as a conversion too.
TEST_F(AppDirTest, ClassThatIsNotAWholeNumberWritesNothing) {
    pool(mainDb(), 3, range(1, 3));
    for (const char* cls : {"abc", "3.5", ""}) {
        EXPECT_THROW(saveCandidate(mainDb(), entry(QStringLiteral("0001"), QString::fromUtf8(cls))), DbError) << cls;
        EXPECT_EQ(rows(mainDb()), 0) << cls;
    }
}

TEST_F(AppDirTest, ValueTooLongForItsColumnFailsWithTheEnginesMessage) {
    Entry e = entry();
    e.name = QStringLiteral("一二三四五六七八九十百");
    try {
        saveCandidate(mainDb(), e);
        // FAIL() returns from the test at once and does not throw, so the handler below sees
        // nothing but the save's own error.
        FAIL() << "saved an eleven-character name";
    } catch (const DbError& err) {
        EXPECT_TRUE(err.message().contains(QStringLiteral("姓名"))) << err.message().toStdString();
    }
    EXPECT_EQ(rows(mainDb()), 0);
}

// A character U+0000 cannot be typed (a card or a paste may bring one): on either engine the save
// is refused naming the field, and nothing is written.
struct ZeroField {
    // The column the message must name. County and sequence are not columns of their own but
    // pieces of 学业水平测试号, so both are reported under that name.
    const char* column;
    QString Entry::*field;
};
void PrintTo(const ZeroField& f, std::ostream* os) {
    *os << f.column;
}

class ZeroCharacterFields : public AppDirTest, public ::testing::WithParamInterface<ZeroField> {};

TEST_P(ZeroCharacterFields, AreRefusedNamingTheFieldAndNothingIsSaved) {
    // The class is given two digits so that the zero character, put in at position 1, stands
    // between them and not at the end of the text.
    Entry e = entry(QStringLiteral("0001"), QStringLiteral("13"));
    (e.*GetParam().field).insert(1, QChar(0));
    try {
        saveCandidate(mainDb(), e);
        ADD_FAILURE() << "saved";
    } catch (const DbError& err) {
        EXPECT_EQ(err.message(), registration::texts::zeroCharacter(QString::fromUtf8(GetParam().column)));
    }
    EXPECT_EQ(rows(mainDb()), 0);
}

// The cases are named by index because GoogleTest wants unique names of plain letters, digits and
// underscores, and these columns are Chinese with one of them used twice.
INSTANTIATE_TEST_SUITE_P(Fields, ZeroCharacterFields,
                         ::testing::Values(ZeroField{"学业水平测试号", &Entry::county},
                                           ZeroField{"学业水平测试号", &Entry::sequence},
                                           ZeroField{"姓名", &Entry::name}, ZeroField{"身份证号", &Entry::idNumber},
                                           ZeroField{"籍贯", &Entry::nativePlace},
                                           ZeroField{"家庭住址", &Entry::address}, ZeroField{"联系电话", &Entry::phone},
                                           ZeroField{"中考成绩", &Entry::score}, ZeroField{"班级", &Entry::classText},
                                           ZeroField{"备注", &Entry::remark}),
                         [](const ::testing::TestParamInfo<ZeroField>& i) { return std::to_string(i.index); });

// ---- the advance within the class pool after a save

struct AdvanceCase {
    const char* name;
    // The numbers of class 3 at school 0045, in the order they are inserted.
    QStringList classPool;
    const char* saved;
    const char* next; // nullptr: the class has ended
};

void PrintTo(const AdvanceCase& c, std::ostream* os) {
    *os << c.name;
}

class AdvanceTable : public AppDirTest, public ::testing::WithParamInterface<AdvanceCase> {};

TEST_P(AdvanceTable, OffersTheNumberAfterTheOneSaved) {
    const AdvanceCase c = GetParam();
    // The case's own pool goes in first. The rows added after it would supply a next number even
    // to EmptyPoolEnds if the search did not keep to both class and school.
    pool(mainDb(), 3, c.classPool);
    // Rows of other classes and schools play no part.
    pool(mainDb(), 4, range(1, 9));
    pool(mainDb(), 3, range(1, 9), QStringLiteral("1203"), QStringLiteral("0046"));
    const SaveResult r = saveCandidate(mainDb(), entry(QString::fromUtf8(c.saved)));
    ASSERT_TRUE(r.saved());
    EXPECT_EQ(rows(mainDb()), 1);
    if (c.next) {
        EXPECT_FALSE(r.classEnded);
        EXPECT_EQ(r.next, QString::fromUtf8(c.next));
    } else {
        EXPECT_TRUE(r.classEnded);
        // The 3 at the start is the class text of entry(), not something read from the pool.
        EXPECT_EQ(r.message, QStringLiteral("3班报名结束，请重新选择班级！"));
    }
}

// A saved number that is not in the pool is treated as if it stood first: 0099 leads to the second
// number, 0002, and a pool holding just 0007 has no second, so the class ends. After the last
// number, 0040, the search does not begin again at 0001.
INSTANTIATE_TEST_SUITE_P(
    Pool, AdvanceTable,
    ::testing::Values(AdvanceCase{"InPool", range(1, 40), "0001", "0002"},
                      AdvanceCase{"InMiddle", range(1, 40), "0017", "0018"},
                      AdvanceCase{"NotInPoolOffersTheSecond", range(1, 40), "0099", "0002"},
                      AdvanceCase{"NotInPoolOfOneEnds", {QStringLiteral("0007")}, "0099", nullptr},
                      AdvanceCase{"LastNumberEnds", range(1, 40), "0040", nullptr},
                      AdvanceCase{"EmptyPoolEnds", {}, "0001", nullptr},
                      // A number beginning with the saved text counts: "00" finds 0001.
                      AdvanceCase{"PrefixFindsTheFirstMatch", range(1, 40), "00", "0002"},
                      // Pool rows written with blanks are offered trimmed.
                      AdvanceCase{"OfferedTrimmed", {QStringLiteral("0001"), QStringLiteral("0002 ")}, "0001", "0002"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppDirTest, ClassEndMessageBeginsWithTheClassTextAsTyped) {
    // The blank does not hinder the conversion to class 3, but the message repeats the text with
    // it. With no pool rows the class ends on this first save.
    const SaveResult r = saveCandidate(mainDb(), entry(QStringLiteral("0001"), QStringLiteral(" 3")));
    EXPECT_TRUE(r.classEnded);
    EXPECT_EQ(r.message, QStringLiteral(" 3") + texts::kClassEnded);
}

// The advance once offered a number a candidate already held, and the save then wrote a second
// candidate under it without a word.
TEST_F(AppDirTest, AdvancePassesOverNumbersInUseAtTheSchool) {
    pool(mainDb(), 3, range(1, 5));
    candidate(mainDb(), QStringLiteral("0002"));
    candidate(mainDb(), QStringLiteral("0003"), QStringLiteral("12030045"), QStringLiteral("2"));
    candidate(mainDb(), QStringLiteral("0004"), QStringLiteral("12030046")); // another school
    // 0002 and 0003 are held at this school, whichever the gender digit, and are passed over. 0004
    // is held at school 0046 alone and so is still free here.
    EXPECT_EQ(saveCandidate(mainDb(), entry(QStringLiteral("0001"))).next, QStringLiteral("0004"));
    candidate(mainDb(), QStringLiteral("0005"));
    // After 0004 only 0005 is left in the pool and it is now held, so the class ends although the
    // pool still has a row after the saved one.
    const SaveResult r = saveCandidate(mainDb(), entry(QStringLiteral("0004")));
    EXPECT_TRUE(r.classEnded);
    EXPECT_EQ(r.message, QStringLiteral("3班报名结束，请重新选择班级！"));
}

TEST_F(AppDirTest, ASaveUnderATestNumberInUseIsRefused) {
    pool(mainDb(), 3, range(1, 5));
    ASSERT_TRUE(saveCandidate(mainDb(), entry(QStringLiteral("0001"))).saved());
    const SaveResult r = saveCandidate(mainDb(), entry(QStringLiteral("0001")));
    EXPECT_FALSE(r.saved());
    // The field that reports empty boxes also carries this refusal, and saved() is false for both.
    EXPECT_EQ(r.missing, QStringLiteral("学业水平测试号091203004520001已经存在，请重新选择顺序号！"));
    EXPECT_EQ(rows(mainDb()), 1);
    // Under the other gender digit it would be another TestNumber with the same SubNumber: it is
    // refused too, naming the candidate who holds the number.
    Entry male = entry(QStringLiteral("0001"));
    // The digit 1 would give 091203004510001, which no row holds, but the SubNumber is
    // 09120300450001 for both. The message shows the number with digit 2, the one in the table.
    male.gender = QStringLiteral("男");
    const SaveResult m = saveCandidate(mainDb(), male);
    EXPECT_FALSE(m.saved());
    EXPECT_EQ(m.missing, QStringLiteral("学业水平测试号091203004520001已经存在，请重新选择顺序号！"));
    EXPECT_EQ(rows(mainDb()), 1);
}

// The window's offered number that another desk saved meanwhile: the next free one of the class is
// taken and the operator told; with none left, nothing is saved.
TEST_F(AppDirTest, AnOfferedNumberTakenMeanwhileMovesToTheNextFreeOne) {
    pool(mainDb(), 3, range(1, 3));
    // The holder has gender digit 1 and the entry has 2, so the full numbers differ; the sequence
    // still counts as taken.
    candidate(mainDb(), QStringLiteral("0001"), QStringLiteral("12030045"), QStringLiteral("1"));
    Entry e = entry(QStringLiteral("0001"));
    // Offered allows the save to put another number in place of the one given. Under the default
    // source the same clash is refused.
    e.source = NumberSource::Offered;
    const SaveResult r = saveCandidate(mainDb(), e);
    ASSERT_TRUE(r.saved()) << r.missing.toStdString();
    EXPECT_EQ(r.testNumber, QStringLiteral("091203004520002"));
    EXPECT_EQ(r.subNumber, QStringLiteral("09120300450002"));
    EXPECT_EQ(r.moved,
              QStringLiteral("该顺序号已被其他工作站使用，已改用顺序号0002（学业水平测试号091203004520002）。"));
    EXPECT_EQ(r.next, QStringLiteral("0003"));
    candidate(mainDb(), QStringLiteral("0003"));
    // By now 0001 and 0003 are held by the candidates put in directly and 0002 by the save above,
    // so nothing is free. The three rows counted below are these.
    e.sequence = QStringLiteral("0003");
    const SaveResult none = saveCandidate(mainDb(), e);
    EXPECT_FALSE(none.saved());
    EXPECT_EQ(none.missing, QStringLiteral("3班报名结束，请重新选择班级！"));
    EXPECT_EQ(rows(mainDb()), 3);
}

// No number given: the first free one of the class, taken under the pool's lock.
TEST_F(AppDirTest, ASaveWithoutANumberTakesTheFirstFreeOfTheClass) {
    pool(mainDb(), 3, range(1, 3));
    candidate(mainDb(), QStringLiteral("0001"));
    // The empty sequence would be refused with kNoSequence under the default source; with Pool it
    // is allowed, as the save picks the number itself.
    Entry e = entry(QString());
    e.source = NumberSource::Pool;
    const SaveResult r = saveCandidate(mainDb(), e);
    ASSERT_TRUE(r.saved());
    EXPECT_EQ(r.testNumber, QStringLiteral("091203004520002"));
    EXPECT_EQ(r.next, QStringLiteral("0003"));
    // No number had been shown to the operator, so there is no change to tell of.
    EXPECT_TRUE(r.moved.isEmpty());
}

// ---- the first free number of a class

TEST_F(AppDirTest, FirstFreeNumberSkipsUsedOnesAndFillsGaps) {
    pool(mainDb(), 3, range(1, 40));
    candidate(mainDb(), QStringLiteral("0001"));
    candidate(mainDb(), QStringLiteral("0002"), QStringLiteral("12030045"), QStringLiteral("2"));
    candidate(mainDb(), QStringLiteral("0004"));
    // The same number at another school does not count.
    candidate(mainDb(), QStringLiteral("0003"), QStringLiteral("12030046"));
    // 0001, 0002 and 0004 are used at this school, so the gap at 0003 comes before 0005. The
    // blanks around the county and school codes must be trimmed, or no pool row would match.
    EXPECT_EQ(firstFreeNumber(mainDb(), QStringLiteral(" 1203"), QStringLiteral("0045 "), 3), QStringLiteral("0003"));
}

TEST_F(AppDirTest, FirstFreeNumberIsNoneWhenAllAreUsedOrThePoolIsEmpty) {
    pool(mainDb(), 3, range(1, 3));
    for (const QString& n : range(1, 3))
        candidate(mainDb(), n);
    EXPECT_EQ(firstFreeNumber(mainDb(), QStringLiteral("1203"), QStringLiteral("0045"), 3), std::nullopt);
    // Class 12 has no pool rows at all; the answer is the same as for a class whose numbers are
    // all used.
    EXPECT_EQ(firstFreeNumber(mainDb(), QStringLiteral("1203"), QStringLiteral("0045"), 12), std::nullopt);
}

// ---- the largest number in use at the school

struct LargestCase {
    const char* name;
    QStringList used;
    const char* next;
};

void PrintTo(const LargestCase& c, std::ostream* os) {
    *os << c.name;
}

class LargestTable : public AppDirTest, public ::testing::WithParamInterface<LargestCase> {};

TEST_P(LargestTable, OffersTheNumberAfterTheLargest) {
    // Only candidates are put in and no pool rows: the largest number is sought among those in
    // use, not among those planned.
    for (const QString& n : GetParam().used)
        candidate(mainDb(), n);
    // Another school's larger numbers play no part.
    candidate(mainDb(), QStringLiteral("0500"), QStringLiteral("12030046"));
    const LargestResult r = largestNumberPlusOne(mainDb(), QStringLiteral("1203"), QStringLiteral("0045"));
    EXPECT_EQ(r.missing, QString());
    EXPECT_EQ(r.next, QString::fromUtf8(GetParam().next));
}

// Unlike the first free number, this leaves gaps alone: with 0001 and 0007 used the answer is
// 0008, not 0002. Padding sets a least width of four and cuts nothing off, so 9999 is followed by
// the five-digit 10000.
INSTANTIATE_TEST_SUITE_P(School, LargestTable,
                         ::testing::Values(LargestCase{"None", {}, "0001"},
                                           LargestCase{"UpTo0009", range(1, 9), "0010"},
                                           LargestCase{"Gap", {QStringLiteral("0001"), QStringLiteral("0007")}, "0008"},
                                           LargestCase{"At9999", {QStringLiteral("9999")}, "10000"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppDirTest, LargestNumberNeedsCountyAndSchool) {
    // With both codes empty the county is reported, as it is checked first.
    EXPECT_EQ(largestNumberPlusOne(mainDb(), QString(), QString()).missing, texts::kNoCounty);
    EXPECT_EQ(largestNumberPlusOne(mainDb(), QStringLiteral("1203"), QString()).missing, texts::kNoSchool);
}

TEST_F(AppDirTest, LargestNumberThatIsNotANumberIsTheConversionError) {
    // Such a number can be in the table although it cannot be counted on from; it is reported as
    // an error and not skipped.
    candidate(mainDb(), QStringLiteral("00a1"));
    EXPECT_THROW(largestNumberPlusOne(mainDb(), QStringLiteral("1203"), QStringLiteral("0045")), DbError);
}

TEST_F(AppDirTest, AnOfferAskedAgainStaysWhileFreeAndMovesOnOnceTaken) {
    addRange(mainDb(), QStringLiteral("1203"), QStringLiteral("0045"), QStringLiteral("1"), QStringLiteral("3"),
             QStringLiteral("3"));
    // Asks about an offer for class 3 again while the pool of 0001 to 0003 fills up step by step.
    // The search goes forward from the offered number first and then back to the start of the
    // pool.
    const auto again = [&](const char* offered) {
        return refreshedOffer(mainDb(), QStringLiteral("1203"), QStringLiteral("0045"), 3, QString::fromLatin1(offered));
    };
    EXPECT_EQ(again("0002"), QStringLiteral("0002"));
    candidate(mainDb(), QStringLiteral("0002"), QStringLiteral("12030045"), QStringLiteral("2"));
    EXPECT_EQ(again("0002"), QStringLiteral("0003"));
    candidate(mainDb(), QStringLiteral("0003"));
    EXPECT_EQ(again("0002"), QStringLiteral("0001")) << "none after it: the first free one";
    candidate(mainDb(), QStringLiteral("0001"));
    EXPECT_EQ(again("0002"), std::nullopt);
    // A number outside the pool comes back unchanged even now that every pool number is taken.
    EXPECT_EQ(again("0009"), QStringLiteral("0009")) << "not the pool's: left to the save";
}

// ---- adding a range

TEST_F(AppDirTest, RangeAddsOneRowPerNumberWithLeadingZeros) {
    const RangeResult r = addRange(mainDb(), QStringLiteral(" 1203"), QStringLiteral("0045 "), QStringLiteral("1"),
                                   QStringLiteral("40"), QStringLiteral("3"));
    EXPECT_EQ(r.inserted, 40);
    // The bounds are typed without zeros, yet 1 is stored as 0001 and 40 as 0040. Both ends belong
    // to the range.
    EXPECT_EQ(numbersOf(mainDb(), 3), range(1, 40));
    EXPECT_EQ(
        db::scalar(mainDb(), QStringLiteral("select count(*) from 顺序号 where 县区代码='1203' and 学校代码='0045'"))
            .toInt(),
        40);
}

TEST_F(AppDirTest, RangeEndingAtTheLargestIntegerEnds) {
    // A counter that goes past the end overflows there and never stops.
    const RangeResult r =
        addRange(mainDb(), QStringLiteral("1203"), QStringLiteral("0045"), QStringLiteral("9223372036854775806"),
                 QStringLiteral("9223372036854775807"), QStringLiteral("3"));
    // Both numbers of the range are added, the second being the largest signed 64-bit value.
    // Padding to four digits leaves these long numbers whole.
    EXPECT_EQ(r.inserted, 2);
    EXPECT_EQ(rows(mainDb(), QStringLiteral("顺序号")), 2);
}

TEST_F(AppDirTest, RangeAddedTwiceIsInThePoolOnceAndTellsWhatWasNew) {
    // A second press (a double-click) put every number in twice, and each was offered twice.
    EXPECT_EQ(addRange(mainDb(), QStringLiteral("1203"), QStringLiteral("0045"), QStringLiteral("0005"),
                       QStringLiteral("0007"), QStringLiteral("3"))
                  .inserted,
              3);
    // 4 to 8 overlaps the 5 to 7 already there: 4 and 8 are new, which makes 2 inserted and 3
    // already present. The bounds are compared as numbers, so 0005 and 5 mean the same.
    const RangeResult again = addRange(mainDb(), QStringLiteral("1203"), QStringLiteral("0045"), QStringLiteral("4"),
                                       QStringLiteral("8"), QStringLiteral("3"));
    EXPECT_EQ(again.inserted, 2);
    EXPECT_EQ(again.already, 3);
    // Rows stay in the order they were added, so 0004 comes after 0007 and is not sorted in before
    // 0005.
    EXPECT_EQ(numbersOf(mainDb(), 3), range(5, 7) + range(4, 4) + range(8, 8));
    // Another class, or another school, is a pool of its own.
    EXPECT_EQ(addRange(mainDb(), QStringLiteral("1203"), QStringLiteral("0045"), QStringLiteral("5"),
                       QStringLiteral("5"), QStringLiteral("4"))
                  .inserted,
              1);
    EXPECT_EQ(addRange(mainDb(), QStringLiteral("1203"), QStringLiteral("0046"), QStringLiteral("5"),
                       QStringLiteral("5"), QStringLiteral("3"))
                  .inserted,
              1);
    // Had 0005 been in the pool twice, the number after it could have been 0005 again.
    EXPECT_EQ(nextInPool(mainDb(), QStringLiteral("1203"), QStringLiteral("0045"), 3, QStringLiteral("0005")),
              QStringLiteral("0006"));
}

// A reversed range is not an error: nothing is thrown and the count is 0.
TEST_F(AppDirTest, RangeEndingBeforeItsStartAddsNothing) {
    EXPECT_EQ(addRange(mainDb(), QStringLiteral("1203"), QStringLiteral("0045"), QStringLiteral("9"),
                       QStringLiteral("3"), QStringLiteral("3"))
                  .inserted,
              0);
    EXPECT_EQ(rows(mainDb(), QStringLiteral("顺序号")), 0);
}

TEST_F(AppDirTest, RangeBoundsThatAreNotNumbersAreTheConversionError) {
    addRange(mainDb(), QStringLiteral("1203"), QStringLiteral("0045"), QStringLiteral("1"), QStringLiteral("2"),
             QStringLiteral("3"));
    // Each pair has one bad bound, at the start or at the end: empty, blank, or with a letter
    // before or after the digits. A partly readable bound such as 5a is not taken as 5.
    for (auto [from, to] : {std::pair{"", "5"}, std::pair{"1", " "}, std::pair{"x1", "5"}, std::pair{"1", "5a"}}) {
        EXPECT_THROW(addRange(mainDb(), QStringLiteral("1203"), QStringLiteral("0045"), QString::fromUtf8(from),
                              QString::fromUtf8(to), QStringLiteral("3")),
                     DbError);
    }
    // The rows already there stay.
    EXPECT_EQ(numbersOf(mainDb(), 3), range(1, 2));
}

TEST_F(AppDirTest, RangeNeedsCountyAndSchool) {
    // A missing code is reported in the result and not thrown, unlike a bound or a class that does
    // not convert.
    EXPECT_EQ(addRange(mainDb(), QString(), QStringLiteral("0045"), QStringLiteral("1"), QStringLiteral("2"),
                       QStringLiteral("3"))
                  .missing,
              texts::kNoCounty);
    EXPECT_EQ(addRange(mainDb(), QStringLiteral("1203"), QString(), QStringLiteral("1"), QStringLiteral("2"),
                       QStringLiteral("3"))
                  .missing,
              texts::kNoSchool);
    EXPECT_EQ(rows(mainDb(), QStringLiteral("顺序号")), 0);
}

TEST_F(AppDirTest, RangeForAClassThatIsNotANumberWritesNothing) {
    // The bounds are good and the class is a Chinese numeral, which does not convert. No number
    // may be left in the pool by the failed call.
    EXPECT_THROW(addRange(mainDb(), QStringLiteral("1203"), QStringLiteral("0045"), QStringLiteral("1"),
                          QStringLiteral("2"), QStringLiteral("三")),
                 DbError);
    EXPECT_EQ(rows(mainDb(), QStringLiteral("顺序号")), 0);
}

// The connection drops while a save's COMMIT is under way, on the county server: the save finds out
// whether the candidate landed and says so, and never asks to try again for a saved candidate.
struct LostCommit {
    const char* name;
    PgProxy::Cut cut;
    // Whether the candidate is in the table afterwards; it decides both the answer expected and
    // the final row count.
    bool saved;
};
void PrintTo(const LostCommit& c, std::ostream* os) {
    *os << c.name;
}

class LostCommitAnswer : public AppDirTest, public ::testing::WithParamInterface<LostCommit> {};

TEST_P(LostCommitAnswer, IsSettledByLookingForTheRow) {
    if (!testengine::postgres())
        GTEST_SKIP() << "server only: a file's commit has no answer to lose";
    pool(mainDb(), 3, {"0001", "0002", "0003"});
    PgProxy proxy(qEnvironmentVariable("XCBM_PG_HOST"));
    // Connections opened so far go straight to the server. They are closed so that the next one is
    // made from the settings written below and passes through the proxy.
    db::closeAll();
    profile::writeString(appdir::settingsFile(), QStringLiteral("DATABASE"), QStringLiteral("host"),
                         QStringLiteral("127.0.0.1"));
    profile::writeString(appdir::settingsFile(), QStringLiteral("DATABASE"), QStringLiteral("port"),
                         QString::number(proxy.port()));
    // In an encrypted stream the proxy could not tell a COMMIT from other traffic.
    profile::writeString(appdir::settingsFile(), QStringLiteral("DATABASE"), QStringLiteral("sslmode"),
                         QStringLiteral("disable"));
    // Opens the connection through the proxy before the cut is set, and shows that the table
    // starts empty.
    ASSERT_EQ(rows(mainDb()), 0);
    proxy.cutNextCommit(GetParam().cut);
    Entry e = entry(QStringLiteral("0001"));
    e.source = NumberSource::Pool;
    try {
        const SaveResult r = saveCandidate(mainDb(), e);
        // Each branch first asserts that it is the one the case expects, so a result where an
        // error was due fails, and the other way round.
        ASSERT_TRUE(GetParam().saved);
        EXPECT_EQ(r.settled, texts::savedThoughLost(QStringLiteral("李娜"), QStringLiteral("091203004520001")));
        EXPECT_EQ(r.testNumber, QStringLiteral("091203004520001"));
        EXPECT_EQ(r.next, QStringLiteral("0002"));
    } catch (const DbError& err) {
        ASSERT_FALSE(GetParam().saved) << err.message().toStdString();
        EXPECT_EQ(err.message(), texts::notSavedLost(QStringLiteral("李娜"), QStringLiteral("091203004520001")));
    }
    // Without this the saved case could pass with no connection ever having been cut.
    EXPECT_TRUE(proxy.cutDone());
    EXPECT_EQ(rows(mainDb()), GetParam().saved ? 1 : 0);
    // The connection runs through the proxy, which is a local of this test and is gone when it
    // returns, so it is closed first.
    db::closeAll();
}

// In the first case the server has committed and just its answer is lost, so the row is there. In
// the second the COMMIT does not arrive, and the server drops the unfinished transaction with the
// connection.
INSTANTIATE_TEST_SUITE_P(Cuts, LostCommitAnswer,
                         ::testing::Values(LostCommit{"AfterTheServerCommitted", PgProxy::Cut::AfterTheServerCommitted,
                                                      true},
                                           LostCommit{"BeforeTheServerSawIt", PgProxy::Cut::BeforeTheServerSawIt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The server restarted (or its administrator ended the session) while the desk was idle: the next
// save opens a new connection and saves, where it used to fail once with "与服务器的连接中断".
TEST_F(AppDirTest, AfterTheServerEndedAnIdleConnectionTheNextSaveWorks) {
    if (!testengine::postgres())
        GTEST_SKIP() << "server only";
    pool(mainDb(), 3, {"0001", "0002"});
    Entry e = entry(QStringLiteral("0001"));
    e.source = NumberSource::Pool;
    ASSERT_TRUE(saveCandidate(mainDb(), e).saved());
    {
        // The block ends the life of the query and of this connection handle before
        // removeDatabase() is called; Qt warns of a connection still in use otherwise.
        QSqlDatabase other = testengine::otherConnection(QStringLiteral("administrator"));
        QSqlQuery q(other);
        // Ends the sessions of the program on this database but not the one running the statement,
        // which pg_backend_pid() leaves out.
        ASSERT_TRUE(q.exec("select pg_terminate_backend(pid) from pg_stat_activity where application_name='xcbm' "
                           "and datname=current_database() and pid<>pg_backend_pid()"));
        // The farewell has reached the desk's socket once the backend is gone.
        for (int i = 0; i < 200; ++i) {
            // Ending a session is a request that takes effect a little later, so the count is
            // asked up to 200 times, 10 ms apart, about two seconds in all.
            ASSERT_TRUE(q.exec("select count(*) from pg_stat_activity where application_name='xcbm' and "
                               "datname=current_database() and pid<>pg_backend_pid()"));
            if (q.next() && q.value(0).toInt() == 0)
                break;
            QThread::msleep(10);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("administrator"));
    // The same entry can be saved again because its source is Pool: the first save took 0001 and
    // this one takes 0002, which makes two rows.
    const SaveResult r = saveCandidate(mainDb(), e);
    EXPECT_TRUE(r.saved());
    EXPECT_EQ(rows(mainDb()), 2);
}

} // namespace
