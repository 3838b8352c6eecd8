/*
 * Checks how error texts of the database engine are turned into Chinese advice for the operator. A
 * table pairs engine messages, in the wording of SQLite and of PostgreSQL, with the expected
 * advice, and one parameterised test sends each pair through both engine::advice and
 * engine::forOperator. Single tests add the import wording, messages that match no pattern, and
 * captured names that contain percent signs.
 */
#include "base/EngineMessages.h"

#include <gtest/gtest.h>

namespace {

// The texts are UTF-8 and are decoded with fromUtf8 in the test. The name becomes part of the
// test's name, so it must be unique and consist of ASCII letters and digits.
struct Said {
    const char* name;
    const char* engine;
    const char* advice; // empty: no advice, the message stands as it is
};

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of Said.
// Without it the raw bytes of the struct would be printed, pointers included, which can differ
// from run to run.
void PrintTo(const Said& c, std::ostream* os) {
    *os << c.name;
}

class EngineMessages : public ::testing::TestWithParam<Said> {};

// An empty advice means "not recognised", and forOperator must then hand the program's own text
// back unchanged.
TEST_P(EngineMessages, TheOperatorIsToldInChineseWhatToDo) {
    const QString engine = QString::fromUtf8(GetParam().engine);
    const QString advice = QString::fromUtf8(GetParam().advice);
    EXPECT_EQ(engine::advice(engine), advice);
    // No English second line: the advice alone, or the program's own text as it is.
    EXPECT_EQ(engine::forOperator(engine), advice.isEmpty() ? engine : advice);
}

// A broken constraint ends with the advice to mend the source file, as an import has no form to
// correct. A message that does not speak of saving, such as the locked database, reads the same as
// for the operator.
TEST(EngineMessagesUnknown, AnImportSaysToMendTheSourceNotToSave) {
    EXPECT_EQ(engine::forImport(QStringLiteral("CHECK constraint failed: 联系电话超过20个字符")),
              QStringLiteral("联系电话超过20个字，请在源文件中修改后重新导入。"));
    EXPECT_EQ(engine::forImport(QStringLiteral("database is locked")),
              QStringLiteral("数据库正被其他程序使用，请稍后再试。"));
}

// Unlike the program's own Chinese texts, which pass unchanged, an unknown English message gets a
// lead in front, and the original stays readable behind it.
TEST(EngineMessagesUnknown, AnUnknownEngineMessageGetsAChineseLead) {
    const QString said = engine::forOperator(QStringLiteral("near \"x\": syntax error"));
    EXPECT_TRUE(said.startsWith(QStringLiteral("数据库操作未能完成"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("near \"x\": syntax error")));
}

// Filling a template with chained QString::arg calls would read "%2" inside a captured name as a
// marker. With “%1”表中没有“%2”列, table "%2" and column "x", the first call gives “%2”表中没有“%2”列 and
// the second puts x in both places.
TEST(EngineMessagesUnknown, ACapturedValueIsNotReadAsAPlaceMarker) {
    EXPECT_EQ(engine::advice(QStringLiteral("no such table: a%2b")),
              QStringLiteral("数据库中没有“a%2b”表，请检查数据库文件。"));
    EXPECT_EQ(engine::advice(QStringLiteral("table %2 has no column named x")),
              QStringLiteral("“%2”表中没有“x”列，请检查数据库文件。"));
}

// A constraint text that says 超过10个字符 loses its last character and gets the request to correct it.
// A column named 学生表.姓名 is told as 姓名 only, without its table. Text around a known message, such
// as a file name before it or "Unable to fetch row" after it, must not hide it.
INSTANTIATE_TEST_SUITE_P(
    Table, EngineMessages,
    ::testing::Values(
        Said{"CheckNameTooLong", "CHECK constraint failed: 姓名超过10个字符", "姓名超过10个字，请修改后再保存。"},
        Said{"CheckAddressTooLong", "CHECK constraint failed: 家庭住址超过30个字符",
             "家庭住址超过30个字，请修改后再保存。"},
        Said{"CheckOtherExpression", "CHECK constraint failed: length(x) < 3",
             "“length(x) < 3”的值不符合要求，请修改后再保存。"},
        Said{"NotIntegerText", "'3a' is not a valid integer value", "“3a”不是整数，请改正后再试。"},
        Said{"NotIntegerEmpty", "'' is not a valid integer value", "“”不是整数，请改正后再试。"},
        Said{"TextInIntegerColumn", "cannot store TEXT value in INTEGER column 学生表.班级",
             "班级只能填写整数，请重新输入。"},
        Said{"BlobInTextColumn", "cannot store BLOB value in TEXT column 学生表.姓名",
             "姓名的值类型不对，请重新输入。"},
        Said{"DatatypeMismatch", "datatype mismatch", "填写的值类型不对，请重新输入。"},
        Said{"NotNull", "NOT NULL constraint failed: 学生表.姓名", "姓名不能为空，请填写后再保存。"},
        Said{"Unique", "UNIQUE constraint failed: 顺序号.序号", "序号的值已经存在，请修改后再保存。"},
        Said{"Locked", "database is locked", "数据库正被其他程序使用，请稍后再试。"},
        Said{"LockedFetchingRow", "database is locked Unable to fetch row", "数据库正被其他程序使用，请稍后再试。"},
        Said{"VacuumInProgress", "cannot VACUUM - SQL statements in progress",
             "数据库正在使用中，请关闭其他窗口后再压缩。"},
        Said{"ReadonlyDatabase", "attempt to write a readonly database",
             "数据库文件是只读的，请检查文件属性和文件夹的写入权限。"},
        Said{"CannotOpen", "unable to open database file", "无法打开数据库文件，请检查它是否存在以及文件夹的权限。"},
        Said{"NotADatabase", "file is not a database", "这不是数据库文件，或者文件已损坏，请检查此文件。"},
        Said{"Malformed", "database disk image is malformed", "数据库文件已损坏，请用备份恢复。"},
        // The store names the file a connection failed on first.
        Said{"LockedNamingTheFile", "CSBMK.mdb: database is locked", "数据库正被其他程序使用，请稍后再试。"},
        Said{"MalformedNamingTheFile", "dmb.mdb: database disk image is malformed", "数据库文件已损坏，请用备份恢复。"},
        Said{"DiskFull", "database or disk is full", "磁盘已满，请腾出空间后再试。"},
        Said{"NoSuchTable", "no such table: 学生表", "数据库中没有“学生表”表，请检查数据库文件。"},
        Said{"NoSuchColumn", "no such column: 班级", "数据库中没有“班级”列，请检查数据库文件。"},
        Said{"NoColumnNamed", "table 学生表 has no column named 备注", "“学生表”表中没有“备注”列，请检查数据库文件。"},
        Said{"PgCheck", "new row for relation \"学生表\" violates check constraint \"姓名超过10个字符\"",
             "姓名超过10个字，请修改后再保存。"},
        Said{"PgNotInteger", "invalid input syntax for type integer: \"三\"", "“三”不是整数，请改正后再试。"},
        Said{"PgNotNull", "null value in column \"姓名\" of relation \"学生表\" violates not-null constraint",
             "姓名不能为空，请填写后再保存。"},
        Said{"PgNoRelation", "relation \"成绩表\" does not exist", "数据库中没有“成绩表”表，请检查数据库文件。"},
        // Texts of the program's own, and one that merely mentions an engine message, stand.
        Said{"OwnMissingFile", "数据库文件“x”不存在。", ""},
        Said{"OwnClassNotInteger", "班级“3a”不是整数，请重新输入。", ""},
        Said{"OwnNotInteger", "“3a”不是整数，请改正后再试。", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
