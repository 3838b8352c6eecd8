/*
 * Exercises saving, counting and deleting candidates against a real table and real photo files,
 * with no window involved. The database tests insert rows through addCandidate, run save or remove
 * on the main database, and compare what is returned with the rows and files found afterwards. The
 * two stores are linked by the sub-number: a photo is named after it, and it is derived from the
 * test number, so a new test number touches both. The failure cases check that row and photo stay
 * in step when a statement, a rename or a commit is refused.
 */
#include "checking/Modification.h"
#include "checking/ModificationTexts.h"

#include "CheckingFixture.h"
#include "QtPrinters.h"
#include "Recorder.h"
#include "TempAppDir.h"
#include "base/AppDir.h"
#include "base/DbError.h"
#include "store/Db.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <unistd.h>

using namespace modification;

namespace {

// Without a sub-number it is built from the test number by leaving out the gender digit at index
// 10: 210001000110001 gives 2100010001 + 0001 = 21000100010001, gender 1. The test is for a null
// string, so a caller can still store an odd sub-number of its own.
void addCandidate(const QString& db, const QString& testNumber, const QString& name = QStringLiteral("张三"),
                  const QString& sub = QString()) {
    db::execute(db,
                QStringLiteral("insert into 学生表 (学业水平测试号, 学业水平测试副号, 姓名, 身份证号, 性别, 籍贯) "
                               "values (:t, :s, :n, '370102200001011234', :g, '济南市历下区')"),
                {{":t", testNumber},
                 {":s", sub.isNull() ? testNumber.left(10) + testNumber.right(4) : sub},
                 {":n", name},
                 {":g", testNumber.mid(10, 1)}});
}

// Reads the first row under the number as sub-number, name, identity number, gender, native place,
// which are the indexes 0 to 4 used by the tests. No row gives an empty list. A database NULL
// becomes "<null>", so it can be told from an empty text.
QStringList row(const QString& db, const QString& testNumber) {
    QSqlQuery q = db::run(db,
                          QStringLiteral("select 学业水平测试副号, 姓名, 身份证号, 性别, 籍贯 from 学生表 "
                                         "where 学业水平测试号=:t"),
                          {{":t", testNumber}});
    if (!q.next())
        return {};
    QStringList r;
    for (int i = 0; i < 5; ++i)
        r << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
    return r;
}

// Returns void because a fatal assertion needs that; a failure ends this helper but not the
// calling test. The file is closed when f goes out of scope, so the bytes are written before save
// looks for it.
void writePhoto(const QString& sub, const QByteArray& content) {
    QFile f(QDir(appdir::photoDir()).filePath(sub + ".jpg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A file that cannot be opened reads as "<missing>", which keeps it apart from an existing empty
// file.
QByteArray photo(const QString& sub) {
    QFile f(QDir(appdir::photoDir()).filePath(sub + ".jpg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A field takes part through its chosen flag, its text alone is not enough, so both are set. Tests
// that change two columns add the second to the result.
Change only(Field f, const QString& text) {
    Change c;
    c.chosen[f] = true;
    c.texts[f] = text;
    return c;
}

class ModificationTest : public AppDirTest {};

TEST_F(ModificationTest, SavingOneColumnChangesOnlyItInTheRowsOfTheKey) {
    addCandidate(mainDb(), "210001000110001", "甲");
    addCandidate(mainDb(), "210001000110002", "乙");
    const SaveResult r = save(mainDb(), appdir::photoDir(), "210001000110001", only(Name, "丙"));
    EXPECT_EQ(r.rows, 1);
    EXPECT_TRUE(r.photos.isEmpty());
    EXPECT_EQ(row(mainDb(), "210001000110001"),
              QStringList({"21000100010001", "丙", "370102200001011234", "1", "济南市历下区"}));
    EXPECT_EQ(row(mainDb(), "210001000110002")[1], "乙");
}

// A character U+0000 is refused on either engine naming the field; the row stays as it was.
TEST_F(ModificationTest, AZeroCharacterIsRefusedNamingTheFieldAndChangesNothing) {
    addCandidate(mainDb(), "210001000110001", "甲");
    Change c = only(Name, QStringLiteral("丙") + QChar(0) + QStringLiteral("丁"));
    // A second field with an ordinary text is chosen too, so the message has to pick out 姓名, and
    // the unchanged row shows that the valid column was not written by itself.
    c.chosen[NativePlace] = true;
    c.texts[NativePlace] = QStringLiteral("青岚市");
    try {
        save(mainDb(), appdir::photoDir(), "210001000110001", c);
        ADD_FAILURE() << "saved";
    } catch (const DbError& e) {
        EXPECT_EQ(e.message(), zeroCharacter(QStringLiteral("姓名")));
    }
    EXPECT_EQ(row(mainDb(), "210001000110001"),
              QStringList({"21000100010001", "甲", "370102200001011234", "1", "济南市历下区"}));
}

TEST_F(ModificationTest, SavingAnEmptiedFieldWritesAnEmptyTextNotNull) {
    addCandidate(mainDb(), "210001000110001");
    // The text passed is a null QString, which Qt's SQL layer would bind as NULL if handed on as
    // it is. The row helper would then report "<null>", so the comparison with "" below tells the
    // two apart.
    EXPECT_EQ(save(mainDb(), appdir::photoDir(), "210001000110001", only(NativePlace, QString())).rows, 1);
    EXPECT_EQ(row(mainDb(), "210001000110001")[4], "");
}

TEST_F(ModificationTest, ANewTestNumberRenewsSubNumberGenderAndPhotoName) {
    addCandidate(mainDb(), "210001000110001");
    writePhoto("21000100010001", "jpeg-1");
    // 210001000520007 yields the sub-number 2100010005 + 0007 = 21000100050007 and, from index 10,
    // the gender 2. The old row had gender 1, so each derived column visibly changes.
    const SaveResult r = save(mainDb(), appdir::photoDir(), "210001000110001", only(TestNumber, "210001000520007"));
    EXPECT_EQ(r.rows, 1);
    ASSERT_EQ(r.photos.size(), 1);
    EXPECT_EQ(r.photos[0].outcome, PhotoMove::Renamed);
    EXPECT_EQ(r.photos[0].from, "21000100010001");
    EXPECT_EQ(r.photos[0].to, "21000100050007");
    EXPECT_EQ(row(mainDb(), "210001000520007").mid(0, 4),
              QStringList({"21000100050007", "张三", "370102200001011234", "2"}));
    EXPECT_EQ(photo("21000100050007"), "jpeg-1");
    EXPECT_EQ(photo("21000100010001"), "<missing>");
}

TEST_F(ModificationTest, AnOldSubNumberOutsideThePhotoFolderMovesNoFile) {
    // An imported row whose SubNumber climbs out of the photo folder.
    addCandidate(mainDb(), "210001000110001", "张三", "../outside");
    QFile outside(QDir(appdir::photoDir()).filePath("../outside.jpg"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    // The file really exists where "../outside" + ".jpg" leads from the photo folder, so the empty
    // photo list below cannot be explained by a missing file.
    outside.write("not-ours");
    outside.close();
    const SaveResult r = save(mainDb(), appdir::photoDir(), "210001000110001", only(TestNumber, "210001000520007"));
    EXPECT_EQ(r.rows, 1);
    EXPECT_TRUE(r.photos.isEmpty());
    EXPECT_TRUE(outside.exists());
    EXPECT_EQ(photo("21000100050007"), "<missing>");
}

struct GenderCase {
    const char* name;
    const char* testNumber;
    const char* gender;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const GenderCase& c, std::ostream* os) {
    *os << c.name;
}
class GenderOfTest : public ::testing::TestWithParam<GenderCase> {};
TEST_P(GenderOfTest, TakesTheGenderDigitOfAFullNumber) {
    EXPECT_EQ(genderOf(GetParam().testNumber), GetParam().gender);
    // Needed beside the comparison, because a null QString also equals "". The result must be an
    // empty text even when there is no gender.
    EXPECT_FALSE(genderOf(GetParam().testNumber).isNull());
}
// Index 10 holds 1 or 2 in the first two numbers and 3 in the third. The 14-digit number has a
// character there as well, a 0 belonging to the sequence number, and it must not be taken for a
// gender.
INSTANTIATE_TEST_SUITE_P(
    Numbers, GenderOfTest,
    ::testing::Values(GenderCase{"Male", "210001000110001", "1"}, GenderCase{"Female", "210001000120001", "2"},
                      GenderCase{"NotAGenderDigit", "210001000130001", ""},   // not a gender digit
                      GenderCase{"SavedWithoutGender", "21000100010001", ""}, // saved without gender
                      GenderCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModificationTest, APhotoThatCannotFollowKeepsItsNameAndIsReported) {
    addCandidate(mainDb(), "210001000110001");
    addCandidate(mainDb(), "210001000110002");
    writePhoto("21000100010001", "jpeg-1");
    writePhoto("21000100010002", "jpeg-2");

    // The new name is another candidate's photo.
    SaveResult r = save(mainDb(), appdir::photoDir(), "210001000110001", only(TestNumber, "210001000110002"));
    // The row is saved although its photo stays behind: the clash is reported in the result and
    // does not undo the update. Neither file is overwritten, as the two contents show.
    EXPECT_EQ(r.rows, 1);
    ASSERT_EQ(r.photos.size(), 1);
    EXPECT_EQ(r.photos[0].outcome, PhotoMove::NameTaken);
    EXPECT_EQ(photo("21000100010001"), "jpeg-1");
    EXPECT_EQ(photo("21000100010002"), "jpeg-2");
}

TEST_F(ModificationTest, APhotoStillNamedByAnotherCandidateStaysWhereItIs) {
    // Two candidates under one sequence number, differing in the gender digit only: one photo.
    addCandidate(mainDb(), "210001000110005");
    addCandidate(mainDb(), "210001000120005");
    writePhoto("21000100010005", "jpeg-5");
    // Both rows have the sub-number 21000100010005. Renaming the file for the second would take
    // the photo from the first, so the row moves on to 21000100010006 without it.
    const SaveResult r = save(mainDb(), appdir::photoDir(), "210001000120005", only(TestNumber, "210001000120006"));
    EXPECT_EQ(r.rows, 1);
    ASSERT_EQ(r.photos.size(), 1);
    EXPECT_EQ(r.photos[0].outcome, PhotoMove::Shared);
    EXPECT_EQ(photo("21000100010005"), "jpeg-5");
    EXPECT_EQ(photo("21000100010006"), "<missing>");
    EXPECT_EQ(row(mainDb(), "210001000120006")[0], "21000100010006");
}

TEST_F(ModificationTest, NoMatchingRowChangesNothing) {
    addCandidate(mainDb(), "210001000110001");
    writePhoto("21000100010001", "jpeg-1");
    Change c = only(TestNumber, "210001000110009");
    c.chosen[Name] = true;
    c.texts[Name] = "乙";
    // The key matches no row, while a photo exists for another candidate. Zero rows must also mean
    // no rename, even though the change holds a new test number.
    const SaveResult r = save(mainDb(), appdir::photoDir(), "210001000110002", c);
    EXPECT_EQ(r.rows, 0);
    EXPECT_TRUE(r.photos.isEmpty());
    EXPECT_EQ(row(mainDb(), "210001000110001")[1], "张三");
    EXPECT_EQ(photo("21000100010001"), "jpeg-1");
}

TEST_F(ModificationTest, ARefusedUpdateChangesNeitherRowNorPhoto) {
    addCandidate(mainDb(), "210001000110001");
    writePhoto("21000100010001", "jpeg-1");
    // The new number would be accepted by itself; the 14-character name makes the statement fail.
    // Number, sub-number and photo must then all stay old, not just the name.
    Change c = only(TestNumber, "210001000110009");
    c.chosen[Name] = true;
    c.texts[Name] = "一个名字超过十个字的学生姓名"; // wider than the column
    EXPECT_THROW(save(mainDb(), appdir::photoDir(), "210001000110001", c), DbError);
    EXPECT_EQ(row(mainDb(), "210001000110001")[0], "21000100010001");
    EXPECT_EQ(photo("21000100010001"), "jpeg-1");
}

// The commit fails after the photo was renamed, and the photo gets its old name back.
TEST_F(ModificationTest, AFailedCommitLeavesRowAndPhotoAsTheyWere) {
    addCandidate(mainDb(), "210001000110001");
    writePhoto("21000100010001", "jpeg-1");
    {
        // The braces limit how long commits are refused: the object ends with them, and the
        // identical save further down succeeds. The photo is checked inside, so its old name is
        // back before that.
        const CommitRefused refused;
        EXPECT_THROW(save(mainDb(), appdir::photoDir(), "210001000110001", only(TestNumber, "210001000520007")),
                     DbError);
        EXPECT_EQ(photo("21000100010001"), "jpeg-1");
        EXPECT_EQ(photo("21000100050007"), "<missing>");
    }
    EXPECT_EQ(row(mainDb(), "210001000110001")[0], "21000100010001");
    EXPECT_TRUE(row(mainDb(), "210001000520007").isEmpty());

    // Once the other program is done, the same save goes through.
    EXPECT_EQ(save(mainDb(), appdir::photoDir(), "210001000110001", only(TestNumber, "210001000520007")).rows, 1);
    EXPECT_EQ(photo("21000100050007"), "jpeg-1");
    EXPECT_EQ(photo("21000100010001"), "<missing>");
}

TEST_F(ModificationTest, APhotoThatCannotBeRenamedStopsTheSave) {
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser renames in a read-only folder";
    addCandidate(mainDb(), "210001000110001");
    writePhoto("21000100010001", "jpeg-1");
    const QFile::Permissions was = QFile::permissions(appdir::photoDir());
    // Renaming a file needs write permission on its folder, so taking that away makes the rename
    // fail while the photo can still be read.
    QFile::setPermissions(appdir::photoDir(), QFile::ReadOwner | QFile::ExeOwner);
    try {
        save(mainDb(), appdir::photoDir(), "210001000110001", only(TestNumber, "210001000520007"));
        ADD_FAILURE() << "saved";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().startsWith("照片“21000100010001.jpg”不能改名为“21000100050007.jpg”"))
            << e.message().toStdString();
    }
    // Put back after both outcomes of the try block, since files in a folder without write
    // permission cannot be deleted either.
    QFile::setPermissions(appdir::photoDir(), was);
    EXPECT_EQ(row(mainDb(), "210001000110001")[0], "21000100010001");
    EXPECT_EQ(photo("21000100010001"), "jpeg-1");
}

TEST_F(ModificationTest, NothingChosenRunsNoStatement) {
    addCandidate(mainDb(), "210001000110001");
    EXPECT_EQ(save(mainDb(), appdir::photoDir(), "210001000110001", Change{}).rows, 0);
    EXPECT_EQ(row(mainDb(), "210001000110001")[1], "张三");
}

TEST_F(ModificationTest, RemoveDeletesTheRowsOfTheNumberAndTellsHowMany) {
    addCandidate(mainDb(), "210001000110001");
    addCandidate(mainDb(), "210001000110002");
    // The same number goes in twice, so the table does not keep it unique. That is why count and
    // remove return a number of rows and not a yes or no.
    addCandidate(mainDb(), "210001000110002");
    EXPECT_EQ(count(mainDb(), "210001000110002"), 2);
    EXPECT_EQ(count(mainDb(), "210001000110003"), 0);
    EXPECT_EQ(remove(mainDb(), "210001000110003"), 0);
    EXPECT_EQ(remove(mainDb(), "210001000110001"), 1);
    EXPECT_TRUE(row(mainDb(), "210001000110001").isEmpty());
    EXPECT_FALSE(row(mainDb(), "210001000110002").isEmpty());
}

} // namespace
