/*
 * Checks the candidate lookup in two layers: first the decision whether a selection is refused and
 * which criterion applies, then the resulting SQL clause against real rows. A selection holds
 * SubNumber, county and school in that order, and a given SubNumber outweighs the other two. The
 * last test covers the path of a photo derived from a SubNumber.
 */
#include "checking/Lookup.h"
#include "CheckingFixture.h"
#include "store/DataSet.h"

#include <gtest/gtest.h>

namespace {

using lookup::By;

struct ChoiceCase {
    const char* name;
    const char *sub, *county, *school;
    // When this is set, the value of by is not compared.
    const char* refusal; // nullptr: accepted
    By by;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class Choice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, MessageAndStatement) {
    const ChoiceCase& c = GetParam();
    const lookup::Selection s{c.sub, c.county, c.school};
    // A null and an empty QString compare equal, so either one passes as no refusal.
    EXPECT_EQ(lookup::refusal(s), c.refusal ? QString::fromUtf8(c.refusal) : QString());
    if (!c.refusal) {
        EXPECT_EQ(lookup::choose(s), c.by);
    }
}

// A school without a county is refused only when no SubNumber is given.
INSTANTIATE_TEST_SUITE_P(
    Table, Choice,
    ::testing::Values(ChoiceCase{"NothingGiven", "", "", "",
                                 "学业水平测试副号不能为空，或者县区编码和学校编码不能为空！", By::SubNumber},
                      ChoiceCase{"SchoolWithoutCounty", "", "", "0001", "县区编码不能为空！", By::SubNumber},
                      ChoiceCase{"SubNumberAlone", "24120100010001", "", "", nullptr, By::SubNumber},
                      ChoiceCase{"SubNumberBeforeCodes", "24120100010001", "1201", "0002", nullptr, By::SubNumber},
                      ChoiceCase{"SubNumberBeforeSchool", "24120100010001", "", "0002", nullptr, By::SubNumber},
                      ChoiceCase{"CountyAlone", "", "1201", "", nullptr, By::County},
                      ChoiceCase{"CountyAndSchool", "", "1201", "0002", nullptr, By::CountyAndSchool}),
    [](const auto& info) { return std::string(info.param.name); });

class LookupRows : public CheckingTest {
protected:
    // Added out of order, so that a sorted result proves the clause sorts. The SubNumber is the
    // first ten digits and the last four: 241201000110002 gives 24120100010002.
    void SetUp() override {
        for (const char* tn : {"241202000110002", "241201000210001", "231201000120001", "241201000120003",
                               "241201000110002", "241201000110001"})
            add(tn);
    }
    QStringList found(const lookup::Selection& s) {
        const lookup::Clause c = lookup::clause(s);
        DataSet set;
        set.openTable(mainDb(), "学生表", c.sql, c.params);
        QStringList out;
        for (int r = 0; r < set.recordCount(); ++r)
            out << set.value(r, "学业水平测试号").toString();
        return out;
    }
};

TEST_F(LookupRows, CountyInSubNumberOrder) {
    // The county is digits 3 to 6, so the row starting with 23 belongs to 1201 as well, while
    // 241202000110002 is left out.
    EXPECT_EQ(found({"", "1201", ""}), (QStringList{"231201000120001", "241201000110001", "241201000110002",
                                                    "241201000120003", "241201000210001"}));
}

TEST_F(LookupRows, CountyAndSchool) {
    EXPECT_EQ(found({"", "1201", "0001"}),
              (QStringList{"231201000120001", "241201000110001", "241201000110002", "241201000120003"}));
    EXPECT_EQ(found({"", "1201", "0009"}), QStringList{});
}

TEST_F(LookupRows, SubNumberAloneDecides) {
    // The row found belongs to county 1201 although 1202 was given: the codes are ignored beside a
    // SubNumber.
    QStringList rows = found({"24120100010002", "1202", "0001"});
    EXPECT_EQ(rows, QStringList{"241201000110002"});
    EXPECT_EQ(found({"2412010001000", "", ""}), QStringList{}) << "whole SubNumbers only";
}

// A blank SubNumber gives an empty path, and so does one holding a slash or a null character, so
// no path leads out of the photo folder.
TEST_F(LookupRows, PhotoPathFromTheTrimmedSubNumber) {
    EXPECT_EQ(lookup::photoPath(" 24120100010002 "), appdir::photoDir() + "/24120100010002.jpg");
    EXPECT_EQ(lookup::photoPath("  "), QString());
    // Only files in the photo folder are photographs.
    for (const QString& sub : {QStringLiteral("../24120100010002"), QStringLiteral("2412/0100010002"),
                               QStringLiteral("/tmp/x"), QStringLiteral("2412") + QChar(0) + "0100010002"})
        EXPECT_EQ(lookup::photoPath(sub), QString()) << sub.toStdString();
}

} // namespace
