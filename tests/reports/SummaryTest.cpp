#include "reports/Summary.h"

#include "QtPrinters.h"
#include "TempAppDir.h"
#include "reports/Texts.h"
#include "store/Db.h"
#include "store/Engine.h"

#include <vector>

namespace {

void add(const QString& db, const QVariant& testNumber) {
    db::execute(db, QStringLiteral("insert into 学生表 (学业水平测试号, 姓名) values (:t, '某')"),
                {{":t", testNumber}});
}

struct SchoolCase {
    const char* name;
    std::vector<const char*> numbers;
    QStringList row;
};

void PrintTo(const SchoolCase& c, std::ostream* os) {
    *os << c.name;
}

class SummarySchoolTest : public AppDirTest, public ::testing::WithParamInterface<SchoolCase> {};

TEST_P(SummarySchoolTest, OneSchoolGivesItsLine) {
    for (const char* t : GetParam().numbers)
        add(mainDb(), QString::fromUtf8(t));
    const summary::Table table = summary::build(mainDb());
    EXPECT_TRUE(table.complete()) << table.error.toStdString();
    EXPECT_EQ(table.schools, 1);
    ASSERT_EQ(table.rows.size(), 1);
    EXPECT_EQ(table.rows[0], GetParam().row);
}

INSTANTIATE_TEST_SUITE_P(
    Schools, SummarySchoolTest,
    ::testing::Values(
        SchoolCase{"AllTen",
                   {"210001000110001", "210001000120002", "210001000110003", "210001000120004", "210001000110005",
                    "210001000110006", "210001000110007", "210001000120008", "210001000110009", "210001000120010"},
                   {"0001", "0001", "0001", "0010", "10", "0"}},
        SchoolCase{"StartsAtThree",
                   {"210001000110010", "210001000110003", "210001000110004", "210001000120005", "210001000110006",
                    "210001000110007", "210001000110008", "210001000110009"},
                   {"0001", "0001", "0003", "0010", "8", "2"}},
        SchoolCase{"Gaps",
                   {"210001000110005", "210001000110001", "210001000120002"},
                   {"0001", "0001", "0001", "0005", "3", "2"}},
        // A number used twice (the gender digit differs) lowers the count of vacancies, below zero too.
        SchoolCase{"Twice", {"210001000110001", "210001000120001"}, {"0001", "0001", "0001", "0001", "2", "-1"}},
        // Year, county and school come before the sequence number.
        SchoolCase{"TwoYears", {"210001000110002", "200001000110009"}, {"0001", "0001", "0009", "0002", "2", "0"}},
        // Saved without a gender digit: 14 characters, the same positions for the school.
        SchoolCase{"NoGender", {"21000100010004", "21000100010001"}, {"0001", "0001", "0001", "0004", "2", "2"}},
        // Shorter than the layout: no UnitCode, the whole number as the last four.
        SchoolCase{"Short", {"12"}, {"", "", "12", "12", "1", "11"}},
        // A character beyond the BMP is one character, as the engine counts it: the codes were cut
        // between its two UTF-16 halves.
        SchoolCase{"BeyondTheBmpInTheSchool", {"091203𠀀04510001"}, {"1203", "𠀀045", "0001", "0001", "1", "0"}},
        SchoolCase{"BeyondTheBmpInTheCounty", {"09𠀀203004510001"}, {"𠀀203", "0045", "0001", "0001", "1", "0"}}),
    [](const ::testing::TestParamInfo<SchoolCase>& i) { return std::string(i.param.name); });

// Numbers that are not UTF-8 (written by another program) became one school once decoded: the
// schools are told apart by their bytes, as the engine groups them.
TEST_F(AppDirTest, SummaryKeepsSchoolsApartWhoseCodesAreNotUtf8) {
    if (testengine::postgres())
        GTEST_SKIP() << "the server holds UTF-8 only";
    // "091203004", then 0xFE or 0xFF, then "10001" or "10002": the school codes 004\xfe and 004\xff.
    db::execute(mainDb(), QStringLiteral("insert into 学生表 (学业水平测试号, 姓名) values "
                                         "(cast(x'303931323033303034fe3130303031' as text), '甲'), "
                                         "(cast(x'303931323033303034ff3130303032' as text), '乙')"));
    const summary::Table table = summary::build(mainDb());
    ASSERT_TRUE(table.complete()) << table.error.toStdString();
    EXPECT_EQ(table.schools, 2);
    ASSERT_EQ(table.rows.size(), 2);
    EXPECT_EQ(table.rows[0], QStringList({"1203", QStringLiteral("004\uFFFD"), "0001", "0001", "1", "0"}));
    EXPECT_EQ(table.rows[1], QStringList({"1203", QStringLiteral("004\uFFFD"), "0002", "0002", "1", "1"}));
}

// "091203  " gave a made-up line (its code trimmed is no row's) and the summary passed for complete:
// it stops at that school, as at a last number that is no integer.
TEST_F(AppDirTest, SummaryStopsAtASchoolWhoseCodeHasTrailingBlanks) {
    add(mainDb(), QStringLiteral("091202004510001"));
    add(mainDb(), QStringLiteral("091203  "));
    const summary::Table table = summary::build(mainDb());
    EXPECT_FALSE(table.complete());
    EXPECT_EQ(table.error, reports::schoolNotFound(QStringLiteral("1203  ")));
    EXPECT_EQ(table.schools, 2);
    ASSERT_EQ(table.rows.size(), 1);
    EXPECT_EQ(table.rows[0], QStringList({"1202", "0045", "0001", "0001", "1", "0"}));
}

TEST_F(AppDirTest, SummaryListsSchoolsInUnitCodeOrder) {
    for (const char* t : {"210002000110001", "210001000210003", "210001000110002", "210001000210001"})
        add(mainDb(), QString::fromLatin1(t));
    const summary::Table table = summary::build(mainDb());
    ASSERT_TRUE(table.complete());
    EXPECT_EQ(table.schools, 3);
    ASSERT_EQ(table.rows.size(), 3);
    EXPECT_EQ(table.rows[0], QStringList({"0001", "0001", "0002", "0002", "1", "1"}));
    EXPECT_EQ(table.rows[1], QStringList({"0001", "0002", "0001", "0003", "2", "1"}));
    EXPECT_EQ(table.rows[2], QStringList({"0002", "0001", "0001", "0001", "1", "0"}));
}

// A school's years lie apart in the order of year and school: its line still takes them all, its
// first number from the earliest year and its last from the latest.
TEST_F(AppDirTest, SummaryJoinsTheYearsOfASchool) {
    for (const char* t :
         {"220002000110001", "200001000110007", "210002000110004", "220001000120003", "210001000110009"})
        add(mainDb(), QString::fromLatin1(t));
    const summary::Table table = summary::build(mainDb());
    ASSERT_TRUE(table.complete()) << table.error.toStdString();
    ASSERT_EQ(table.rows.size(), 2);
    EXPECT_EQ(table.rows[0], QStringList({"0001", "0001", "0007", "0003", "3", "0"}));
    EXPECT_EQ(table.rows[1], QStringList({"0002", "0001", "0004", "0001", "2", "-1"}));
}

// The schools and their counts agree with one pass grouping by the school code, whatever the
// numbers look like: keys shorter than ten characters beside longer ones that start with them, a
// Chinese or a four-byte tenth character, the highest character, and another program's bytes: not
// UTF-8, where the engine reads a number's tenth character on past another key, or a zero byte.
TEST_F(AppDirTest, SummaryCountsAgreeWithGroupingOnAwkwardNumbers) {
    const auto agrees = [&] {
        const summary::Table table = summary::build(mainDb());
        ASSERT_TRUE(table.complete()) << table.error.toStdString();
        QSqlQuery q = db::run(mainDb(), "select substr(学业水平测试号,3,8), count(*) from 学生表 where 学业水平测试号 "
                                        "is not null group by substr(学业水平测试号,3,8) order by 1");
        QStringList expected, got;
        // The codes cut by characters, as the engine counts them (not by UTF-16 halves).
        while (q.next()) {
            const QList<uint> unit = q.value(0).toString().toUcs4();
            const auto text = [](const QList<uint>& u) {
                QString s;
                for (const uint c : u)
                    s += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
                return s;
            };
            expected << text(unit.mid(0, 4)) + text(unit.mid(qMax<qsizetype>(0, unit.size() - 4))) +
                            QLatin1Char(' ') + q.value(1).toString();
        }
        for (const QStringList& row : table.rows)
            got << row[0] + row[1] + QLatin1Char(' ') + row[4];
        // The order of bytes that are not UTF-8 is that of their replacement character.
        got.sort();
        expected.sort();
        EXPECT_EQ(got, expected);
    };
    for (const char* t :
         {"2412", "24", "24", "2412010001", "241201000110001", "241201000110002", "24120100中0001", "24120100中0002",
          "241201000中0001", "24120100\U0001F6000001", "24120100\U0010FFFF0001", "2412010001\U0010FFFF0003", ""})
        add(mainDb(), QString::fromUtf8(t));
    agrees();
    if (db::onServer(mainDb()))
        return; // the server holds UTF-8 only
    // "241201000" and a lead byte alone: its key is a byte prefix of "241201000中"'s.
    db::execute(
        mainDb(),
        "insert into 学生表 (学业水平测试号, 姓名) values (cast(x'323431323031303030E430303031' as text), '某')");
    agrees();
    // A zero byte within the first ten characters, where the engine's substr ends the text.
    db::execute(mainDb(),
                "insert into 学生表 (学业水平测试号, 姓名) values (cast(x'3234313230310030303031' as text), '某')");
    agrees();
    // A file without the TestNumber index (made elsewhere): the engine is asked.
    db::execute(mainDb(), "drop index 学生表_测试号");
    agrees();
}

TEST_F(AppDirTest, SummaryOfAnEmptyTableHasNoRows) {
    const summary::Table table = summary::build(mainDb());
    EXPECT_TRUE(table.complete());
    EXPECT_EQ(table.schools, 0);
    EXPECT_TRUE(table.rows.isEmpty());
}

TEST_F(AppDirTest, SummaryEndsAtASchoolWhoseLastNumberIsNoInteger) {
    add(mainDb(), "210001000110001");
    add(mainDb(), "210001000210001");
    add(mainDb(), "21000100021000x"); // sorts last in its school
    add(mainDb(), "210001000310001");
    const summary::Table table = summary::build(mainDb());
    EXPECT_FALSE(table.complete());
    EXPECT_EQ(table.error, reports::notANumber("00010002", "000x"));
    EXPECT_EQ(table.schools, 3);
    ASSERT_EQ(table.rows.size(), 1);
    EXPECT_EQ(table.rows[0], QStringList({"0001", "0001", "0001", "0001", "1", "0"}));
    EXPECT_EQ(table.partial, QStringList({"0001", "0002", "0001", "000x", "2"}));
}

TEST_F(AppDirTest, SummaryLeavesCandidatesWithoutNumberOutAndCountsThem) {
    add(mainDb(), QVariant());
    add(mainDb(), QVariant());
    add(mainDb(), "210001000110003");
    const summary::Table table = summary::build(mainDb());
    EXPECT_TRUE(table.complete());
    EXPECT_EQ(table.withoutNumber, 2);
    EXPECT_EQ(table.schools, 1);
    ASSERT_EQ(table.rows.size(), 1);
    EXPECT_EQ(table.rows[0], QStringList({"0001", "0001", "0003", "0003", "1", "2"}));
}

TEST_F(AppDirTest, SummaryReportsAMissingTableWithoutRows) {
    db::execute(mainDb(), "drop table 学生表");
    const summary::Table table = summary::build(mainDb());
    EXPECT_FALSE(table.complete());
    EXPECT_EQ(table.schools, -1);
    EXPECT_TRUE(table.rows.isEmpty());
}

} // namespace
