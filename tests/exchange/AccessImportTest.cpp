/*
 * Runs importAccess on Access and SQLite sources and checks what reaches 学生表 in the main database:
 * row order, numbering, value types, photo bytes and the text of a refusal. The good source is
 * registration_jet4.mdb with its five rows; the bad ones are fixtures, patched copies, or SQLite
 * files built by the test itself. A failing or cancelled import has to leave the table with
 * exactly the rows it had, so those tests end by counting or reading the rows. A test that imports
 * the same data twice has to delete the rows in between, because a test number already in the
 * table is left out.
 */
#include "exchange/media/AccessImport.h"
#include "ErrorOf.h"
#include "HostileSqlite.h"
#include "JetPatch.h"
#include "TempAppDir.h"
#include "base/DbError.h"
#include "exchange/RegistrationExport.h"
#include "exchange/Texts.h"
#include "formats/Texts.h"
#include "store/Db.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The path is joined by literal concatenation, so XCBM_TEST_DATA has to be defined as a string
// literal. The result always lies under the access folder of the test data.
QString data(const QString& rel) {
    return QStringLiteral(XCBM_TEST_DATA "/access/") + rel;
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Turns the first column of a result into strings, so that one expected list does for numbers and
// texts alike: a count of five is "5". NULL becomes the word NULL and so stays apart from an empty
// text. The list keeps the order of the query, so a query giving several rows needs its own ORDER
// BY.
QStringList column(const QString& file, const QString& sql) {
    QSqlQuery q = db::run(file, sql);
    QStringList out;
    while (q.next())
        out << (q.value(0).isNull() ? QStringLiteral("NULL") : q.value(0).toString());
    return out;
}

// The stored type of a column's values: SQLite's typeof(); the server's columns have one type each.
QString typeOf(const QString& column, const char* serverType) {
    // SQLite stores a type with each value, so typeof() shows what the import really bound. For
    // the server the expression gives 'null' or the name passed in, which lets both engines share
    // one expected list.
    if (!testengine::postgres())
        return QStringLiteral("typeof(%1)").arg(column);
    return QStringLiteral("CASE WHEN %1 IS NULL THEN 'null' ELSE '%2' END").arg(column, QLatin1String(serverType));
}

class AccessImport : public AppDirTest {};

// A column of a type the reader does not know: left out when the import does not read it (序号),
// the import refused by its name when it does (姓名).
TEST_F(AccessImport, AColumnOfAnUnknownTypeMattersOnlyWhenTheImportReadsIt) {
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("key.mdb"));
    // Asserted, not just expected: without the patched copy the import below would run on nothing
    // and its result would say nothing about unknown types.
    ASSERT_TRUE(jetpatch::copyWithColumnType(data("registration_jet4.mdb"), key, QStringLiteral("序号"), 0x46));
    EXPECT_EQ(exchange::importAccess(mainDb(), key).inserted, 5);
    const QString name = dir.filePath(QStringLiteral("name.mdb"));
    ASSERT_TRUE(jetpatch::copyWithColumnType(data("registration_jet4.mdb"), name, QStringLiteral("姓名"), 0x47));
    const QString refused = errorOf([&] { exchange::importAccess(mainDb(), name); });
    EXPECT_EQ(refused, exchange::texts::nothingImported(formats::texts::accessColumnUnreadable(
                           name, QStringLiteral("学生表"), QStringLiteral("姓名"), formats::texts::unknownColumnType(0x47))));
    // The five rows are those of the first import. The second source holds the same candidates,
    // whose numbers are already there, yet it is refused for its column and does not end as an
    // import with five rows left out.
    EXPECT_EQ(column(mainDb(), QStringLiteral("SELECT count(*) FROM 学生表")), QStringList{"5"});
}

TEST_F(AccessImport, AppendsTheRowsInSubNumberOrderWithNullsAndPhotosKept) {
    const exchange::ImportOutcome out = exchange::importAccess(mainDb(), data("registration_jet4.mdb"));
    EXPECT_EQ(out.inserted, 5);
    EXPECT_EQ(out.finalMessage, QStringLiteral("数据导入完成！"));
    // 序号 is given out as the rows go in, so sorting by it shows the order of insertion. The
    // sub-numbers come out ascending, which proves that the import sorted by them.
    EXPECT_EQ(column(mainDb(), QStringLiteral("SELECT 学业水平测试副号 FROM 学生表 ORDER BY 序号")),
              (QStringList{"09120300450001", "09120300450002", "09120300450003", "09120300450004", "09120300460005"}));
    // The second name ends in a character of four UTF-8 bytes, which takes two QChars in a
    // QString. It would show a conversion that handles one 16-bit unit per character.
    EXPECT_EQ(column(mainDb(), QStringLiteral("SELECT 姓名 FROM 学生表 ORDER BY 序号")),
              (QStringList{QStringLiteral("欧阳娜娜"), QString::fromUtf8("李\xF0\xA0\x80\x80"),
                           QStringLiteral("王小明"), QStringLiteral("钱七"), QStringLiteral("张三")}));
    // The empty text stays text, NULL stays NULL, trailing blanks stay.
    EXPECT_EQ(
        column(mainDb(), QStringLiteral("SELECT %1 || ':' || coalesce(备注, '') FROM 学生表 ORDER BY 序号")
                             .arg(typeOf(QStringLiteral("备注"), "text"))),
        (QStringList{QStringLiteral("text:留级  "), "null:", "text:", "text:", QStringLiteral("text:转学")}));
    EXPECT_EQ(column(mainDb(), QStringLiteral("SELECT %1 FROM 学生表 WHERE 姓名 = '张三'")
                                   .arg(typeOf(QStringLiteral("联系电话"), "text"))),
              QStringList{"text"});
    // The type and the value are joined, so "integer2" stands for class 2 stored as a number. A
    // class stored as text would give "text2" on SQLite, although the two look the same when read
    // as strings.
    EXPECT_EQ(column(mainDb(), QStringLiteral("SELECT %1 || 班级 FROM 学生表 ORDER BY 序号")
                                   .arg(typeOf(QStringLiteral("班级"), "integer"))),
              (QStringList{"integer2", "integer1", "integer1", "integer2", "integer3"}));
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("SELECT 电子照片 FROM 学生表 WHERE 姓名 = '王小明'")).toByteArray(),
              bytesOf(data("photo_small.jpg")));
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("SELECT 电子照片 FROM 学生表 WHERE 姓名 = '张三'")).toByteArray(),
              bytesOf(data("photo_medium.jpg")));
    // The photo is bound as bytes and compared inside the database. Two rows match: 张三, checked
    // above, and one more whose picture was wrapped in a Package object.
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("SELECT count(*) FROM 学生表 WHERE 电子照片 = :p"),
                         {{QStringLiteral(":p"), bytesOf(data("photo_medium.jpg"))}})
                  .toInt(),
              2); // the Package object arrives as the JPEG it holds
}

TEST_F(AccessImport, NumbersTheNewRowsAfterTheExistingOnes) {
    db::execute(mainDb(), QStringLiteral("INSERT INTO 学生表 (学业水平测试号, 姓名) VALUES ('x', 'y')"));
    db::execute(mainDb(), QStringLiteral("INSERT INTO 学生表 (学业水平测试号, 姓名) VALUES ('x2', 'y2')"));
    // The deleted row had number 2, the highest so far. The import still goes on from 3, so the
    // five new rows get 3 to 7 and a number once used is not given out again.
    db::execute(mainDb(), QStringLiteral("DELETE FROM 学生表 WHERE 学业水平测试号 = 'x2'"));
    exchange::importAccess(mainDb(), data("registration_jet4.mdb"));
    EXPECT_EQ(column(mainDb(), QStringLiteral("SELECT 序号 FROM 学生表 ORDER BY 序号")),
              (QStringList{"1", "3", "4", "5", "6", "7"}));
}

// An Access file (or an earlier export) imported twice gave its rows twice: a TestNumber 学生表
// holds is left out with a line, as the Excel import leaves out its row; the rows kept are numbered
// on without a gap, in SubNumber order.
TEST_F(AccessImport, ATestNumberAlreadyThereIsLeftOutWithALine) {
    ASSERT_EQ(exchange::importAccess(mainDb(), data("registration_jet4.mdb")).inserted, 5);
    QStringList memo;
    exchange::ImportSink sink;
    // Collects what the import reports while it runs. Each row left out gives one line, so the
    // size of the list has to match out.rejected; the list is cleared before the next run for the
    // same reason.
    sink.memoLine = [&](const QString& l) { memo << l; };
    exchange::ImportOutcome out = exchange::importAccess(mainDb(), data("registration_jet4.mdb"), sink);
    // Having nothing to insert is not an error: the import still ends with its usual closing
    // message.
    EXPECT_EQ(out.inserted, 0);
    EXPECT_EQ(out.rejected, 5);
    EXPECT_EQ(out.finalMessage, exchange::texts::kImportDone);
    EXPECT_EQ(memo.size(), 5);
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("SELECT count(*) FROM 学生表")).toInt(), 5);

    // Two of the five gone: they come back, and only they.
    const QStringList gone = column(mainDb(), QStringLiteral("SELECT 学业水平测试号 FROM 学生表 WHERE 姓名 IN "
                                                             "('王小明', '张三') ORDER BY 学业水平测试号"));
    // The two numbers are read before the delete, since they are looked up by name and could not
    // be found afterwards. The assert keeps the comparison with gone from passing on an empty
    // list.
    ASSERT_EQ(gone.size(), 2);
    db::execute(mainDb(), QStringLiteral("DELETE FROM 学生表 WHERE 姓名 IN ('王小明', '张三')"));
    memo.clear();
    out = exchange::importAccess(mainDb(), data("registration_jet4.mdb"), sink);
    EXPECT_EQ(out.inserted, 2);
    EXPECT_EQ(out.rejected, 3);
    EXPECT_EQ(memo.size(), 3);
    EXPECT_EQ(column(mainDb(), QStringLiteral("SELECT 学业水平测试号 FROM 学生表 WHERE 序号 > 5 ORDER BY 学业水平测试号")),
              gone);
    // In SubNumber order 王小明 is third and 张三 fifth, with 钱七 between them left out as already
    // there. The difference is 1 because the left-out row used up no number; had it taken one, the
    // difference would be 2.
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("SELECT max(序号) - min(序号) FROM 学生表 WHERE 序号 > 5")).toInt(), 1);
}

TEST_F(AccessImport, AnErrorLeavesTheTableAsItWas) {
    db::execute(mainDb(), QStringLiteral("INSERT INTO 学生表 (学业水平测试号, 姓名) VALUES ('x', 'y')"));
    const QString other = data("students_jet4_v2000.mdb");
    EXPECT_EQ(errorOf([&] { exchange::importAccess(mainDb(), other); }),
              exchange::texts::nothingImported(
                  formats::texts::accessNoColumn(other, QStringLiteral("学生表"), QStringLiteral("学业水平测试副号"))));
    const QString crasher = data("crashers/segv_colbacktype.mdb");
    EXPECT_EQ(errorOf([&] { exchange::importAccess(mainDb(), crasher); }),
              exchange::texts::nothingImported(formats::texts::accessDamaged(crasher)));
    // A value the target refuses (a name of eleven characters) after good rows: none of them stay.
    QTemporaryDir dir;
    // A SQLite source whose columns have no declared type and no checks, so it can hold a name
    // that the main database refuses. The good row has sub-number '1' and is therefore taken
    // before the bad one, '2'; without that order the test would not show that an inserted row is
    // taken back.
    const QString src = dir.filePath(QStringLiteral("src.db"));
    db::connection(src, true);
    db::execute(src,
                QStringLiteral("CREATE TABLE 学生表 (学业水平测试号, 学业水平测试副号, 姓名, 身份证号, 性别, 籍贯, "
                               "家庭住址, 联系电话, 中考成绩, 电子照片, 班级, 备注)"));
    db::execute(src, QStringLiteral("INSERT INTO 学生表 (学业水平测试副号, 姓名) VALUES ('1', 'a'), ('2', "
                                    "'一二三四五六七八九十一')"));
    // The test closes its own connection, so the import opens a source that nobody else holds.
    db::close(src);
    EXPECT_NE(errorOf([&] { exchange::importAccess(mainDb(), src); }), QStringLiteral("(no error)"));
    // Still the one row 'x' from the start, after three refused sources in a row.
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("SELECT count(*) FROM 学生表")).toInt(), 1);
    const QString missing = dir.filePath(QStringLiteral("none.mdb"));
    // A missing file is reported with its plain message, not wrapped in nothingImported as the
    // failures above are.
    EXPECT_EQ(errorOf([&] { exchange::importAccess(mainDb(), missing); }), formats::texts::fileMissing(missing));
}

TEST_F(AccessImport, ACancelImportsNothingSoARerunDoesNotDouble) {
    exchange::ImportSink sink;
    // The return value says whether to go on. It turns false when done reaches 2 of 5, so the stop
    // comes in the middle of the import and not before its start.
    sink.progress = [](qint64 done, qint64 total) {
        EXPECT_EQ(total, 5);
        return done < 2;
    };
    const exchange::ImportOutcome out = exchange::importAccess(mainDb(), data("registration_jet4.mdb"), sink);
    EXPECT_TRUE(out.cancelled);
    EXPECT_EQ(out.inserted, 0);
    EXPECT_EQ(out.finalMessage, exchange::texts::kImportCancelledNothing);
    // Rows handled before the stop must not stay. If they did, the rerun below would leave them
    // out as already there and insert fewer than five.
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("SELECT count(*) FROM 学生表")).toInt(), 0);
    EXPECT_EQ(exchange::importAccess(mainDb(), data("registration_jet4.mdb")).inserted, 5);
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("SELECT count(*) FROM 学生表")).toInt(), 5);
}

TEST_F(AccessImport, AnErrorSaysNothingWasImportedAndWhy) {
    // The third row in SubNumber order has a name too long for 姓名.
    db::execute(mainDb(), QStringLiteral("INSERT INTO 学生表 (学业水平测试号, 姓名, 班级) VALUES ('x', 'y', 1)"));
    // Both branches make the third imported row fail under the same constraint name. The server
    // gets a new check that refuses 王小明, the third name in order; the existing name 'y' passes it.
    // The SQLite trigger counts rows instead: one seeded and two imported make 3, so the next
    // insert aborts.
    if (testengine::postgres())
        db::execute(mainDb(), QStringLiteral("ALTER TABLE 学生表 DROP CONSTRAINT \"姓名超过10个字符\", ADD CONSTRAINT "
                                             "\"姓名超过10个字符\" CHECK (姓名 <> '王小明')"));
    else
        db::execute(mainDb(), QStringLiteral("CREATE TRIGGER t BEFORE INSERT ON 学生表 WHEN "
                                             "(SELECT count(*) FROM 学生表) >= 3 BEGIN "
                                             "SELECT RAISE(ABORT, 'CHECK constraint failed: 姓名超过10个字符'); END"));
    try {
        exchange::importAccess(mainDb(), data("registration_jet4.mdb"));
        ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
        // The constraint's name is not shown as it is: 姓名超过10个字符 has to come out as the message
        // for field 姓名 with the limit 10.
        EXPECT_EQ(e.message(), exchange::texts::nothingImported(
                                   exchange::texts::tooLongForImport(QStringLiteral("姓名"), QStringLiteral("10"))));
        EXPECT_FALSE(e.message().contains(QStringLiteral("再保存")));
    }
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("SELECT count(*) FROM 学生表")).toInt(), 1);
}

// An earlier export of the system is a source like an Access file.
TEST_F(AccessImport, TakesBackAnExportOfTheSystem) {
    exchange::importAccess(mainDb(), data("registration_jet4.mdb"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("0912.mdb"));
    exchange::exportRegistration(mainDb(), exchange::ExamType::Regular, QStringLiteral("1203"), {}, file);
    // Emptied first, or all five numbers would be found in the table and the file's rows left out.
    db::execute(mainDb(), QStringLiteral("DELETE FROM 学生表"));
    EXPECT_EQ(exchange::importAccess(mainDb(), file).inserted, 5);
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("SELECT 姓名 FROM 学生表 ORDER BY 序号 LIMIT 1")).toString(),
              QStringLiteral("欧阳娜娜"));
}

// A character U+0000 inside a text is refused on either engine, naming the record and the column;
// nothing is imported.
TEST_F(AccessImport, AZeroCharacterInATextImportsNothingAndNamesTheRecordAndTheColumn) {
    exchange::importAccess(mainDb(), data("registration_jet4.mdb"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("0912.mdb"));
    exchange::exportRegistration(mainDb(), exchange::ExamType::Regular, QStringLiteral("1203"), {}, file);
    // The character is bound as a value, which keeps it out of the statement text. rowid 2 picks
    // the second record, the same 2 that recordPlace gets below, so the message has to point at
    // this very row.
    db::execute(file, QStringLiteral("UPDATE 学生表 SET 家庭住址 = :a WHERE rowid = 2"),
                {{QStringLiteral(":a"), QStringLiteral("某") + QChar(0) + QStringLiteral("地")}});
    const QString t = db::scalar(file, QStringLiteral("SELECT 学业水平测试号 FROM 学生表 WHERE rowid = 2")).toString();
    db::close(file);
    db::execute(mainDb(), QStringLiteral("DELETE FROM 学生表"));
    EXPECT_EQ(errorOf([&] { exchange::importAccess(mainDb(), file); }),
              exchange::texts::nothingImported(exchange::texts::recordPlace(2, t) + QStringLiteral("：") +
                                               exchange::texts::zeroCharacter(QStringLiteral("家庭住址"))));
    // The first record is sound, but it must not stay either.
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("SELECT count(*) FROM 学生表")).toInt(), 0);
}

// A source whose 学生表 is no table, or reads past the limits, is refused; the main database stays
// as it was and the source file is not changed.
class HostileSources : public AppDirTest, public ::testing::WithParamInterface<hostilesqlite::Case> {};

TEST_P(HostileSources, AreRefusedAndLeaveTheMainDatabaseAsItWas) {
    db::execute(mainDb(), QStringLiteral("INSERT INTO 学生表 (学业水平测试号, 学业水平测试副号, 姓名, 班级) "
                                         "VALUES ('243701002010001', '24370100200001', '甲', 1)"));
    const QString source = home.file(QStringLiteral("hostile.mdb"));
    hostilesqlite::make(GetParam(), source);
    // Read after the file is made and before the import opens it, so the comparison at the end
    // covers the import alone.
    const QByteArray before = bytesOf(source);
    const QString error = errorOf([&] { exchange::importAccess(mainDb(), source); });
    EXPECT_TRUE(error.contains(GetParam().fragment)) << error.toStdString();
    EXPECT_EQ(column(mainDb(), QStringLiteral("SELECT 姓名 FROM 学生表")), QStringList{QStringLiteral("甲")});
    // These two checks concern SQLite files and have no meaning on the server. A journal left
    // beside the database would be the sign of a transaction that was not finished.
    if (!testengine::postgres()) {
        EXPECT_EQ(column(mainDb(), QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
        EXPECT_FALSE(QFile::exists(mainDb() + "-journal"));
    }
    EXPECT_EQ(bytesOf(source), before);
}

// Each case's name becomes part of the test's name, so the names in kCases have to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Files, HostileSources, ::testing::ValuesIn(hostilesqlite::kCases),
                         [](const ::testing::TestParamInfo<hostilesqlite::Case>& i) { return i.param.name; });

} // namespace
