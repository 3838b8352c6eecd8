/*
 * Checks how the make-up table 补考表 is generated from the score table 成绩表: which grades earn a
 * mark, which candidates get a row, in what order, and what Append and Replace do to rows already
 * there. Each database test fills 成绩表 through score(), runs makeup::generate() and compares
 * table(), which flattens the result into one string per row. Further tests force a failure
 * partway and expect the old content back. The failure setup differs between PostgreSQL and the
 * other engine, since each needs its own way to refuse a row.
 */
#include "makeup/Makeup.h"
#include "QtPrinters.h"
#include "TempAppDir.h"
#include "base/DbError.h"
#include "makeup/Texts.h"
#include "store/Db.h"

#include <QSqlQuery>

namespace {

// A QVariant rather than a string, so that a NULL grade can be told from an empty one.
struct Grade {
    QVariant grade;
    bool mark;
};

// The quotes make the blanks in " D" and "D " visible in a failure message.
void PrintTo(const Grade& g, std::ostream* os) {
    *os << (g.grade.isNull() ? std::string("NULL") : '"' + g.grade.toString().toStdString() + '"');
}

class MarkTest : public ::testing::TestWithParam<Grade> {};

class MakeupTest : public AppDirTest {
protected:
    // A row of 成绩表 with the six grades in the order 语文, 数学, 外语, 科学, 人文, 技术.
    void score(const QString& sub, const QString& name, const QStringList& grades) {
        // The identity number is 14 fixed characters plus the last four of the SubNumber, 18 in
        // all. Candidates of different schools with the same last four therefore share one, so do
        // not use it to tell rows apart.
        db::Params p{{":s", sub}, {":n", name}, {":i", "37010220080101" + sub.right(4)}};
        // Binds :g0 to :g5, so the list must hold six entries. The word NULL becomes a null
        // QVariant and is stored as SQL NULL, not as text.
        for (int i = 0; i < 6; ++i)
            p << qMakePair(QStringLiteral(":g%1").arg(i), grades[i] == "NULL" ? QVariant() : QVariant(grades[i]));
        db::execute(mainDb(),
                    "INSERT INTO 成绩表 (学业水平测试副号, 姓名, 身份证号, 语文等第, 数学等第, 外语等第, 科学等第, "
                    "人文等第, 技术等第) VALUES (:s, :n, :i, :g0, :g1, :g2, :g3, :g4, :g5)",
                    p);
    }
    // 补考表 as SubNumber|name|six marks, NULL shown as "NULL".
    QStringList table() {
        QSqlQuery q =
            db::run(mainDb(), "SELECT 学业水平测试副号, 姓名, 语文补考, 数学补考, 外语补考, 科学补考, 人文补考, "
                              "技术补考 FROM 补考表 ORDER BY 序号");
        QStringList rows;
        while (q.next()) {
            QStringList r;
            // Keeping NULL apart from the empty string lets the expectations show that a subject
            // without a mark is stored as an empty string.
            for (int c = 0; c < 8; ++c)
                r << (q.value(c).isNull() ? "NULL" : q.value(c).toString());
            rows << r.join('|');
        }
        return rows;
    }
};

} // namespace

TEST_P(MarkTest, OnlyAnExactUpperCaseDCounts) {
    EXPECT_EQ(makeup::markFor(GetParam().grade), GetParam().mark ? "补" : "");
}

// The last row is a full-width Ｄ, which looks like the letter but is another character and must
// not count.
INSTANTIATE_TEST_SUITE_P(Makeup, MarkTest,
                         ::testing::Values(Grade{"D", true}, Grade{"d", false}, Grade{" D", false}, Grade{"D ", false},
                                           Grade{"DD", false}, Grade{"A", false}, Grade{"", false},
                                           Grade{QVariant(), false}, Grade{"Ｄ", false}));

// 乙 has only a lower-case d and gets no row. 丁 shows that NULL grades neither block the row nor
// turn into NULL marks.
TEST_F(MakeupTest, OneRowPerCandidateWithAFailingGrade) {
    score("09120300450001", "甲", {"D", "A", "B", "C", "A", "D"});
    score("09120300450002", "乙", {"d", "A", "A", "A", "A", "A"});
    score("09120300450004", "丁", {"NULL", "NULL", "NULL", "NULL", "NULL", "D"});
    EXPECT_EQ(makeup::generate(mainDb(), makeup::Path::Append), 2);
    EXPECT_EQ(table(), (QStringList{"09120300450001|甲|补|||||补", "09120300450004|丁||||||补"}));
}

// 补考表 takes the rows in the order of 成绩表 on both engines, also after a row of it changed (the
// server keeps a changed row at the end of its table).
TEST_F(MakeupTest, TheRowsComeInTheOrderOfTheScoreTable) {
    // Entered as 3, 1, 2, so a result sorted by SubNumber would not pass.
    score("09120300450003", "丙", {"D", "A", "A", "A", "A", "A"});
    score("09120300450001", "甲", {"D", "A", "A", "A", "A", "A"});
    score("09120300450002", "乙", {"D", "A", "A", "A", "A", "A"});
    db::execute(mainDb(), "UPDATE 成绩表 SET 姓名='丙丙' WHERE 姓名='丙'");
    makeup::generate(mainDb(), makeup::Path::Append);
    EXPECT_EQ(table(),
              (QStringList{"09120300450003|丙丙|补|||||", "09120300450001|甲|补|||||", "09120300450002|乙|补|||||"}));
}

TEST_F(MakeupTest, AppendAddsReplaceStartsAgain) {
    score("09120300450001", "甲", {"D", "A", "A", "A", "A", "A"});
    EXPECT_FALSE(makeup::filled(mainDb()));
    EXPECT_EQ(makeup::pathFor(makeup::filled(mainDb())), makeup::Path::Append);
    makeup::generate(mainDb(), makeup::Path::Append);
    // A second Append does not look for rows already present, so the one candidate is now listed
    // twice; Replace below brings it back to one.
    makeup::generate(mainDb(), makeup::Path::Append);
    EXPECT_EQ(table().size(), 2);
    EXPECT_TRUE(makeup::filled(mainDb()));
    EXPECT_EQ(makeup::captionFor(true), makeup::kFilledCaption);
    EXPECT_EQ(makeup::generate(mainDb(), makeup::Path::Replace), 1);
    EXPECT_EQ(table().size(), 1);
    db::execute(mainDb(), "DELETE FROM 成绩表");
    // With no scores left, Replace still empties the table and reports 0 instead of keeping the
    // old rows.
    EXPECT_EQ(makeup::generate(mainDb(), makeup::Path::Replace), 0);
    EXPECT_TRUE(table().isEmpty());
}

TEST_F(MakeupTest, AFailedGenerationKeepsTheTableAsItWas) {
    score("09120300450001", "甲", {"D", "A", "A", "A", "A", "A"});
    score("09120300450002", "乙", {"D", "A", "A", "A", "A", "A"});
    makeup::generate(mainDb(), makeup::Path::Append);
    db::execute(mainDb(), "UPDATE 补考表 SET 原测试副号='09120300440001'"); // an operator's edit
    // Both branches refuse 乙 but accept 甲, who comes first, so the failure hits after the old rows
    // are deleted and one new row is in. NOT VALID is needed because the table already holds a 乙,
    // and PostgreSQL would otherwise reject the constraint itself.
    if (testengine::postgres())
        db::execute(mainDb(), "ALTER TABLE 补考表 ADD CONSTRAINT refused CHECK (姓名 <> '乙') NOT VALID");
    else
        db::execute(mainDb(), "CREATE TRIGGER refuse BEFORE INSERT ON 补考表 WHEN NEW.姓名='乙' "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(makeup::generate(mainDb(), makeup::Path::Replace), DbError);
    EXPECT_EQ(table().size(), 2);
    // The row count alone could also come from fresh rows; the edited number proves that these are
    // the old ones.
    EXPECT_EQ(db::scalar(mainDb(), "SELECT count(*) FROM 补考表 WHERE 原测试副号='09120300440001'").toInt(), 2);
}

TEST_F(MakeupTest, AMissingGradeColumnStopsBeforeAnythingIsWritten) {
    db::execute(mainDb(), "ALTER TABLE 成绩表 DROP COLUMN 人文等第");
    EXPECT_THROW(makeup::generate(mainDb(), makeup::Path::Append), DbError);
    EXPECT_TRUE(table().isEmpty());
}

// In 09120300450001 characters three to ten are 12030045. The seven-character code is a prefix of
// that and must find nothing, so the clause compares the whole code.
TEST_F(MakeupTest, SchoolClauseMatchesCharactersThreeToTen) {
    score("09120300450001", "甲", {"D", "A", "A", "A", "A", "A"});
    score("09120300460001", "乙", {"D", "A", "A", "A", "A", "A"});
    makeup::generate(mainDb(), makeup::Path::Append);
    const makeup::Clause c = makeup::schoolClause("12030045");
    EXPECT_EQ(db::scalar(mainDb(), "SELECT 姓名 FROM 补考表 " + c.sql, c.params).toString(), "甲");
    const makeup::Clause shortCode = makeup::schoolClause("1203004");
    EXPECT_TRUE(db::scalar(mainDb(), "SELECT 姓名 FROM 补考表 " + shortCode.sql, shortCode.params).isNull());
}
