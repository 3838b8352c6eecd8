/*
 * Checks the registration export: which rows a county or school code picks, how values are trimmed
 * and typed, and when the export ends without leaving a file. The Export fixture fills the main
 * database; a test calls exportRegistration and reads the result back with rows(), since the .mdb
 * file it writes is an SQLite database. ServerExport does its work only where the tests run on
 * PostgreSQL: it puts the same rows into the server and into database files through
 * fillAwkwardRows, then compares the two exports through dump() and byte for byte.
 */
#include "ErrorOf.h"
#include "TempAppDir.h"
#include "base/AppDir.h"
#include "base/DbError.h"
#include "exchange/RegistrationExport.h"
#include "exchange/Texts.h"
#include "store/Db.h"
#include "store/Engine.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using exchange::ExamType;

namespace {

// Gives one string per row with the cells joined by a bar. A NULL is written as the word NULL,
// which keeps it apart from an empty text: 'a', NULL, '' comes out as a|NULL|. The file is closed
// again after the read.
QStringList rows(const QString& file, const QString& sql) {
    QStringList out;
    {
        // The inner block destroys the query before db::close is reached; a live QSqlQuery would
        // still hold on to the connection.
        QSqlQuery q = db::run(file, sql);
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
            out << cells.join(QLatin1Char('|'));
        }
    }
    db::close(file);
    return out;
}

class Export : public AppDirTest {
protected:
    void SetUp() override {
        // The 学业水平测试副号 is the 15-character number without its 11th character: 091203004510001
        // gives 0912030045 + 0001 = 09120300450001. The score has blanks around it and the photo
        // two bytes, so the county test can see that the first is kept as it is and the second
        // left out.
        auto add = [&](const char* number, const char* name, const QVariant& klass, const QVariant& remark) {
            const QString t = QString::fromUtf8(number);
            db::execute(mainDb(),
                        QStringLiteral(
                            "INSERT INTO 学生表 (学业水平测试号, 学业水平测试副号, 姓名, 性别, 中考成绩, 班级, 备注, "
                            "电子照片) VALUES (:t, :s, :n, NULL, ' 500 ', :k, :r, :p)"),
                        {{QStringLiteral(":t"), t},
                         {QStringLiteral(":p"), QByteArray("\xff\xd8")},
                         {QStringLiteral(":s"), t.left(10) + t.right(4)},
                         {QStringLiteral(":n"), QString::fromUtf8(name)},
                         {QStringLiteral(":k"), klass},
                         {QStringLiteral(":r"), remark}});
        };
        // Characters 3 to 6 are the county and 7 to 10 the school: the first two rows are 1203 and
        // 0045, the third 1203 and 0145, the fourth 1204 and 0045.
        add("091203004510001", " 王一 ", 1, QStringLiteral("留级  "));
        add("091203004520002", "李二", QVariant(), QVariant());
        // The remark here is empty but not null, so it is bound as an empty text; the QVariant()
        // of the row before is bound as NULL.
        add("091203014510001", "张三", 2, QStringLiteral(""));
        add("091204004510001", "赵四", 3, QStringLiteral("x"));
        // In the first row both the name and 原测试副号 end in a blank: the makeup export is expected
        // to trim the name and keep the other. The second row is in county 1204.
        db::execute(mainDb(), QStringLiteral("INSERT INTO 补考表 (学业水平测试副号, 姓名, 语文补考, 原测试副号, 班级) "
                                             "VALUES ('09120300450001', '王一 ', '1', '0912030045000 ', 1), "
                                             "('09120400450001', '赵四', '', NULL, 2)"));
    }
    QString out(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
};

TEST_F(Export, ACountyTakesEveryRowWithTheCountyAtCharacters3To6) {
    const QString file = out("county.mdb");
    const auto o = exchange::exportRegistration(mainDb(), ExamType::Regular, QStringLiteral("1203"), {}, file);
    EXPECT_EQ(o.rows, 3);
    EXPECT_EQ(o.finalMessage, QStringLiteral("数据导出完成！"));
    EXPECT_EQ(
        rows(file, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")),
        QStringList{QStringLiteral("学生表")});
    // Names lose their outer blanks, while the score and the remark keep theirs. A NULL in 性别 or
    // 备注 becomes an empty text, but a NULL class stays NULL, and the photo is NULL though the
    // source row holds bytes.
    EXPECT_EQ(
        rows(file, QStringLiteral("SELECT 序号, 学业水平测试号, 姓名, 性别, 中考成绩, 班级, 备注, typeof(电子照片) "
                                  "FROM 学生表 ORDER BY 序号")),
        (QStringList{QStringLiteral("1|091203004510001|王一|| 500 |1|留级  |null"),
                     QStringLiteral("2|091203004520002|李二|| 500 |NULL||null"),
                     QStringLiteral("3|091203014510001|张三|| 500 |2||null")}));
}

TEST_F(Export, ASchoolTakesCharacters3To10AndTheMakeupTableItsOwnLayout) {
    const QString file = out("school.mdb");
    EXPECT_EQ(
        exchange::exportRegistration(mainDb(), ExamType::Regular, QStringLiteral("1203"), QStringLiteral("0045"), file)
            .rows,
        2);
    EXPECT_EQ(rows(file, QStringLiteral("SELECT 学业水平测试副号 FROM 学生表")),
              (QStringList{"09120300450001", "09120300450002"}));
    const QString makeup = out("makeup.mdb");
    exchange::exportRegistration(mainDb(), ExamType::Makeup, QStringLiteral("1203"), QStringLiteral("0045"), makeup);
    // SELECT * pins the number and order of the columns too. Columns that the insert did not set
    // come out as empty texts.
    EXPECT_EQ(rows(makeup, QStringLiteral("SELECT * FROM 补考表")),
              QStringList{QStringLiteral("1|09120300450001|王一||1||||||0912030045000 ")});
    const QString empty = out("empty.mdb");
    // A school without a county finds nothing, although 0045 occurs in the source rows. The export
    // still succeeds and leaves a file with an empty table.
    EXPECT_EQ(exchange::exportRegistration(mainDb(), ExamType::Regular, {}, QStringLiteral("0045"), empty).rows, 0);
    EXPECT_EQ(rows(empty, QStringLiteral("SELECT count(*) FROM 学生表")), QStringList{"0"});
}

TEST_F(Export, AnExistingFileEndsTheExportUnchanged) {
    const QString file = out("there.mdb");
    {
        // The block ends before the export starts, so the QFile has flushed and closed by then and
        // the text is on disk.
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write("keep me");
    }
    EXPECT_EQ(
        errorOf([&] { exchange::exportRegistration(mainDb(), ExamType::Regular, QStringLiteral("1203"), {}, file); }),
        exchange::texts::exportFileExists(file));
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
}

TEST_F(Export, AFolderThatIsNotThereIsNamedInChinese) {
    const QString file = out("missing/x.mdb");
    EXPECT_EQ(
        errorOf([&] { exchange::exportRegistration(mainDb(), ExamType::Regular, QStringLiteral("1203"), {}, file); }),
        exchange::texts::exportCannotCreate(file, QStringLiteral("文件或文件夹不存在")));
}

TEST_F(Export, ACancelOrAnErrorRemovesTheUnfinishedFile) {
    const QString file = out("cancel.mdb");
    // The callback answers whether to go on, and false cancels. A cancel is a normal result with
    // its own final message, not an exception as the failed export further down is.
    const auto o = exchange::exportRegistration(mainDb(), ExamType::Regular, QStringLiteral("1203"), {}, file,
                                                [](qint64, qint64) { return false; });
    EXPECT_TRUE(o.cancelled);
    EXPECT_EQ(o.finalMessage, exchange::texts::exportCancelled(file));
    EXPECT_FALSE(QFile::exists(file));
    db::execute(mainDb(), QStringLiteral("DROP TABLE 补考表"));
    EXPECT_NE(
        errorOf([&] { exchange::exportRegistration(mainDb(), ExamType::Makeup, QStringLiteral("1203"), {}, file); }),
        QStringLiteral("(no error)"));
    EXPECT_FALSE(QFile::exists(file));
}

// A table made without the width checks (by another program, or an older import) can hold a value
// longer than the export layout takes: the export stops there, names the check and leaves no file.
TEST_F(Export, AValueTooLongForTheLayoutStopsTheExportAndLeavesNoFile) {
    db::execute(mainDb(), QStringLiteral("DROP TABLE 学生表"));
    db::execute(mainDb(),
                QStringLiteral("CREATE TABLE 学生表 (序号 INTEGER PRIMARY KEY AUTOINCREMENT, 学业水平测试号 TEXT, "
                               "学业水平测试副号 TEXT, 姓名 TEXT, 身份证号 TEXT, 性别 TEXT, 籍贯 TEXT, 家庭住址 "
                               "TEXT, 联系电话 TEXT, 中考成绩 TEXT, 电子照片 BLOB, 班级 INTEGER, 备注 TEXT)"));
    // The second phone number has 21 characters (4 + 1 + 8 + 1 + 7), one more than the 20 the
    // layout takes. The row before it fits, so one bad row is enough to stop the whole export.
    db::execute(mainDb(), QStringLiteral("INSERT INTO 学生表 (学业水平测试号, 联系电话) VALUES ('091203004510001', "
                                         "'0531-1234567'), ('091203004510002', '0531-12345678-1234567')"));
    const QString file = out("long.mdb");
    const QString error =
        errorOf([&] { exchange::exportRegistration(mainDb(), ExamType::Regular, QStringLiteral("1203"), {}, file); });
    EXPECT_TRUE(error.contains(QStringLiteral("联系电话超过20个字符"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(file));
    // Trimmed to the width, the same value goes.
    db::execute(mainDb(), QStringLiteral("UPDATE 学生表 SET 联系电话 = ' 0531-1234567890123 ' WHERE 学业水平测试号 = "
                                         "'091203004510002'"));
    EXPECT_EQ(exchange::exportRegistration(mainDb(), ExamType::Regular, QStringLiteral("1203"), {}, file).rows, 2);
    EXPECT_EQ(rows(file, QStringLiteral("SELECT 联系电话 FROM 学生表 ORDER BY 序号")),
              (QStringList{"0531-1234567", "0531-1234567890123"}));
}

TEST_F(Export, TrimsEveryCodeUpTo32AtBothEndsAndNothingInside) {
    db::execute(mainDb(), QStringLiteral("DELETE FROM 学生表"));
    // Codes 9, 1, 13, 10 and 31 stand at the ends, while the blank between 李 and 二 must survive. A
    // phone of one blank becomes an empty text.
    db::execute(mainDb(),
                QStringLiteral("INSERT INTO 学生表 (学业水平测试号, 姓名, 籍贯, 家庭住址, 联系电话) VALUES "
                               "('091203004510001', :n, :j, '', ' ')"),
                {{QStringLiteral(":n"), QString::fromUtf8("\t\x01李 二\r\n")},
                 {QStringLiteral(":j"), QString::fromUtf8("北京\x1f")}});
    const QString file = out("trim.mdb");
    exchange::exportRegistration(mainDb(), ExamType::Regular, QStringLiteral("1203"), {}, file);
    EXPECT_EQ(rows(file, QStringLiteral("SELECT 姓名, 籍贯, 家庭住址, 联系电话 FROM 学生表")),
              QStringList{QStringLiteral("李 二|北京||")});
}

// The texts go through the rule the layout has always had, written in SQL as it first was: every
// kind of value a table made by another program can hold at either end comes out the same, value and
// type, and a value the layout cannot take stops the export as it did.
TEST_F(Export, TrimsAsTheRuleInSqlDoesForEveryKindOfValue) {
    if (testengine::postgres())
        GTEST_SKIP() << "values of every type in a table made without types, as only a database file holds them";
    // Columns declared without a type do not convert what is inserted in SQLite, so a number stays
    // a number and a blob a blob. The rows from SetUp go with the old table.
    db::execute(mainDb(), QStringLiteral("DROP TABLE 学生表"));
    db::execute(mainDb(), QStringLiteral("CREATE TABLE 学生表 (序号 INTEGER PRIMARY KEY AUTOINCREMENT, 学业水平测试号 "
                                         "TEXT, 学业水平测试副号, 姓名, 身份证号, 性别, 籍贯, 家庭住址, 联系电话, "
                                         "中考成绩, 电子照片, 班级, 备注)"));
    // One SQL value a line: texts with blanks, zero bytes, wide and broken characters at either end,
    // numbers, blobs.
    const QStringList values =
        QStringLiteral("NULL\n''\n' '\n'a'\n' a '\nchar(9, 1, 26446, 32, 20108, 13, 10)\nCAST(x'0061' AS TEXT)\n"
                       "CAST(x'6100' AS TEXT)\nCAST(x'200020' AS TEXT)\nCAST(x'00' AS TEXT)\n'!'\n'!!'\nchar(127)\n"
                       "char(12288)\nchar(33, 32)\nchar(32, 33)\nchar(128, 32)\nCAST(x'20ff20' AS TEXT)\n5\n-3\n"
                       "1.5\nx''\nx'20'\nx'2041420A'\nzeroblob(0)\nchar(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, "
                       "14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32)")
            .split(QLatin1Char('\n'));
    // Each value goes into both columns of a row of its own; the student number is the same
    // throughout, so 序号 gives the order. The last value has 32 characters, more than the 20 a
    // phone may have, and still passes because trimming leaves it empty: the width counts after
    // the trim.
    for (const QString& v : values)
        db::execute(mainDb(), QStringLiteral("INSERT INTO 学生表 (学业水平测试号, 姓名, 联系电话) VALUES "
                                             "('091203004510001', %1, %1)")
                                  .arg(v));
    // Builds char(1, 2, ..., 32), the set of characters handed to trim(). Code 0 is not in it, so
    // a zero byte ends the trimming: the bytes 20 00 20 come out as 00.
    QString blanks = QStringLiteral("char(1");
    for (int c = 2; c <= 32; ++c)
        blanks += QStringLiteral(", %1").arg(c);
    blanks += QLatin1Char(')');
    // Blobs compare byte by byte, so < x'21' holds when the first byte is 32 or less or the value
    // is empty; substr(..., -1) asks the same of the last byte. Bytes of wide characters in UTF-8
    // are 128 or more and do not match. trim() returns text, so x'2041420A' becomes the text AB,
    // while x'41' takes the ELSE branch and stays a blob. NULL ends up as ''.
    const QString rule = QStringLiteral("coalesce(CASE WHEN CAST(%1 AS BLOB) < x'21' OR substr(CAST(%1 AS BLOB), -1) "
                                        "< x'21' THEN trim(%1, %2) ELSE %1 END, '')")
                             .arg(QStringLiteral("姓名"), blanks);
    // The export table's columns take the numbers as their texts.
    const QStringList expected = rows(
        mainDb(), QStringLiteral("SELECT CASE WHEN typeof(v) IN ('text', 'integer', 'real') THEN 'text' ELSE typeof(v) "
                                 "END || ':' || hex(v) FROM (SELECT %1 AS v FROM 学生表 ORDER BY 序号)")
                      .arg(rule));
    const QString file = out("kinds.mdb");
    EXPECT_EQ(exchange::exportRegistration(mainDb(), ExamType::Regular, QStringLiteral("1203"), {}, file).rows,
              values.size());
    EXPECT_EQ(rows(file, QStringLiteral("SELECT typeof(姓名) || ':' || hex(姓名) FROM 学生表 ORDER BY 序号")),
              expected);
    EXPECT_EQ(rows(file, QStringLiteral("SELECT count(*) FROM 学生表 WHERE 联系电话 IS NOT 姓名")), QStringList{"0"});
    // A blob with no blank at either end stays a blob, which the layout's text column refuses.
    db::execute(mainDb(),
                QStringLiteral("INSERT INTO 学生表 (学业水平测试号, 姓名) VALUES ('091203004510002', x'41')"));
    const QString refused = out("blob.mdb");
    const QString error = errorOf(
        [&] { exchange::exportRegistration(mainDb(), ExamType::Regular, QStringLiteral("1203"), {}, refused); });
    EXPECT_TRUE(error.contains(QStringLiteral("BLOB"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(refused));
}

TEST(ExportName, JoinsCountySchoolAndTheFixedText) {
    EXPECT_EQ(exchange::proposedExportName(ExamType::Regular, QStringLiteral("1203"), {}),
              QStringLiteral("1203学业水平测试报名库2010年.mdb"));
    EXPECT_EQ(exchange::proposedExportName(ExamType::Makeup, QStringLiteral("1203"), QStringLiteral("0045")),
              QStringLiteral("12030045学业水平测试补考报名库2010年.mdb"));
}

// The same rows on the county server and in the database files give the same export file: the
// table as the schema writes it, and every row, value for value and type for type.
struct Scope {
    // Becomes part of the test's name, for which GoogleTest takes just letters, digits and
    // underscores, and no two alike.
    const char* name;
    ExamType type;
    const char* county;
    const char* school;
    int rows;
};

// GoogleTest finds this through the namespace of Scope, so the two have to stay together; without
// it a failure would print the struct as raw bytes.
void PrintTo(const Scope& s, std::ostream* os) {
    *os << s.name;
}

// Writes the same rows to whichever database the path leads to. They mix control characters at the
// ends, NULL beside empty text, and blanks inside a value. The row counts in the Scopes list
// depend on them, so a row added here can change those counts.
void fillAwkwardRows(const QString& mainDb) {
    const auto student = [&](const char* number, const char* name, const QVariant& native, const char* phone,
                             const QVariant& klass, const QVariant& remark) {
        const QString t = QString::fromUtf8(number);
        db::execute(
            mainDb,
            QStringLiteral("INSERT INTO 学生表 (学业水平测试号, 学业水平测试副号, 姓名, 身份证号, 性别, 籍贯, "
                           "家庭住址, 联系电话, 中考成绩, 班级, 备注) VALUES (:t, :s, :n, '37010220000101001X', "
                           "'1', :j, ' 青岚市 1 路 ', :p, ' 500 ', :k, :r)"),
            {{QStringLiteral(":t"), t},
             {QStringLiteral(":s"), t.left(10) + t.right(4)},
             {QStringLiteral(":n"), QString::fromUtf8(name)},
             {QStringLiteral(":j"), native},
             {QStringLiteral(":p"), QString::fromUtf8(phone)},
             {QStringLiteral(":k"), klass},
             {QStringLiteral(":r"), remark}});
    };
    student("091203004510001", " 王一 ", QStringLiteral("北京\x1f"), "\t139\r", 1, QStringLiteral("留级  "));
    student("091203004520002", "李二", QVariant(), "", QVariant(), QVariant());
    student("091203014510001", "\x01张三", QStringLiteral("山东"), "0531-1", 2, QStringLiteral(""));
    student("091204004510001", "赵四", QStringLiteral(" "), "1", 3, QStringLiteral(" x\t"));
    student("091203004520003", "钱 五", QStringLiteral("济南"), "2", 12, QStringLiteral("备注"));
    db::execute(mainDb, QStringLiteral("INSERT INTO 补考表 (学业水平测试副号, 姓名, 身份证号, 语文补考, 技术补考, "
                                       "原测试副号, 班级) VALUES ('09120300450001', '王一 ', NULL, '1', ' ', "
                                       "'0912030045000 ', 1), ('09120400450001', '赵四', '1', '', NULL, NULL, 2), "
                                       "('09120300450003', ' 钱五', 'x ', '1', '1', '09120300450003', NULL)"));
}

// The export file's table and rows as text.
QStringList dump(const QString& file, const QString& table) {
    QStringList out = rows(file, QStringLiteral("SELECT type || ' ' || name || ' ' || sql FROM sqlite_schema "
                                                "WHERE name NOT LIKE 'sqlite_%' ORDER BY name"));
    const QStringList columns =
        rows(file, QStringLiteral("SELECT name FROM pragma_table_info('%1') ORDER BY cid").arg(table));
    QStringList quoted;
    // Type and literal together keep similar values apart: NULL gives null:NULL, an empty text
    // text:'', the integer 1 integer:1 and the text 1 text:'1'.
    for (const QString& c : columns)
        quoted << QStringLiteral("typeof(%1) || ':' || quote(%1)").arg(c);
    out += rows(file, QStringLiteral("SELECT %1 FROM %2 ORDER BY 序号").arg(quoted.join(QStringLiteral(", ")), table));
    // The numbering the table goes on with: none where no row was written.
    out += rows(file, QStringLiteral("SELECT 'sequence ' || name || ' ' || seq FROM sqlite_sequence ORDER BY name"));
    return out;
}

// Not derived from AppDirTest, because the test body sets up its AppDirs itself, one after the
// other: on the server, then in files.
class ServerExport : public ::testing::TestWithParam<Scope> {};

TEST_P(ServerExport, GivesTheFileTheDatabaseFilesGive) {
    if (!testengine::postgres())
        GTEST_SKIP() << "compares the county server's export with the database files' export";
    const Scope& s = GetParam();
    const QString table = s.type == ExamType::Regular ? QStringLiteral("学生表") : QStringLiteral("补考表");
    QTemporaryDir out;
    QStringList fromServer, fromFile;
    {
        TempAppDir server;
        // Together with the opposite check in the next block this makes sure that two different
        // engines are compared, not one with itself.
        ASSERT_TRUE(db::onServer(appdir::mainDatabase()));
        fillAwkwardRows(appdir::mainDatabase());
        const QString file = out.filePath(QStringLiteral("server.mdb"));
        const auto o = exchange::exportRegistration(appdir::mainDatabase(), s.type, QString::fromUtf8(s.county),
                                                    QString::fromUtf8(s.school), file);
        EXPECT_EQ(o.rows, s.rows);
        EXPECT_EQ(o.finalMessage, QStringLiteral("数据导出完成！"));
        fromServer = dump(file, table);
    }
    {
        // An AppDir whose setup.ini names no engine: the two database files.
        QTemporaryDir files;
        appdir::setRoot(files.path());
        schema::ensureAppDir();
        ASSERT_FALSE(db::onServer(appdir::mainDatabase()));
        fillAwkwardRows(appdir::mainDatabase());
        const QString file = out.filePath(QStringLiteral("files.mdb"));
        EXPECT_EQ(exchange::exportRegistration(appdir::mainDatabase(), s.type, QString::fromUtf8(s.county),
                                               QString::fromUtf8(s.school), file)
                      .rows,
                  s.rows);
        fromFile = dump(file, table);
        // Closes the connections while their folder still exists; it is deleted at the end of this
        // block.
        db::closeAll();
    }
    EXPECT_EQ(fromServer.size(), fromFile.size());
    EXPECT_EQ(fromServer, fromFile);
    // The same file, byte for byte.
    QFile a(out.filePath(QStringLiteral("server.mdb"))), b(out.filePath(QStringLiteral("files.mdb")));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_TRUE(a.readAll() == b.readAll());
    // A cancel leaves no file on the server's side either.
    {
        TempAppDir server;
        fillAwkwardRows(appdir::mainDatabase());
        const QString file = out.filePath(QStringLiteral("cancelled.mdb"));
        const auto o =
            exchange::exportRegistration(appdir::mainDatabase(), s.type, QString::fromUtf8(s.county),
                                         QString::fromUtf8(s.school), file, [](qint64, qint64) { return false; });
        // A scope without rows is not cancelled: the export runs to its end and the file stays, as
        // the noRow case expects.
        EXPECT_EQ(o.cancelled, s.rows > 0);
        EXPECT_EQ(QFile::exists(file), s.rows == 0);
    }
}

// The counts follow from fillAwkwardRows: of the five students four have 1203 at characters 3 to
// 6, and three of those 0045 after it; of the three makeup rows two are in 1203 and one in 1204.
// An empty school means the whole county.
INSTANTIATE_TEST_SUITE_P(Scopes, ServerExport,
                         ::testing::Values(Scope{"county", ExamType::Regular, "1203", "", 4},
                                           Scope{"school", ExamType::Regular, "1203", "0045", 3},
                                           Scope{"noRow", ExamType::Regular, "9999", "", 0},
                                           Scope{"makeupCounty", ExamType::Makeup, "1203", "", 2},
                                           Scope{"makeupSchool", ExamType::Makeup, "1204", "0045", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
