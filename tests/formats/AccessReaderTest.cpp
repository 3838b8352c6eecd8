/*
 * Reads fixture, truncated, patched and freshly written Access files through the public reading
 * calls and compares cells, column lists and full error messages with what is expected. The
 * fixtures are matched by column name and student number, and photos byte for byte against the
 * JPEG files beside them. Failures are compared as whole messages, so a wrong kind of error fails
 * the test as surely as no error. The external helper program is process-wide state: a test that
 * replaces it with a script has to put the usual one back before it ends. The unwrapping of OLE
 * packages and the decoding of frames are also tested directly, on bytes built or cut here.
 */
#include "formats/AccessReader.h"
#include "ErrorOf.h"
#include "JetPatch.h"
#include "base/DbError.h"
#include "formats/AccessFrames.h"
#include "formats/OlePackage.h"
#include "formats/Texts.h"
#include "store/Db.h"
#include "store/Schema.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using formats::AccessTable;
using formats::AccessValue;
using Kind = formats::AccessValue::Kind;

namespace {

QString data(const QString& rel) {
    // XCBM_TEST_DATA has to be a string literal, since it is joined with "/access/" before the
    // program runs.
    return QStringLiteral(XCBM_TEST_DATA "/access/") + rel;
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one. After a failed open the reading goes on and yields no bytes.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Finds the column by name, so the tests don't depend on the order of columns in the file. The
// result is a reference into the table: the table must outlive it and must not be a temporary.
const formats::AccessValue& cell(const formats::AccessTable& t, int row, const char* column) {
    const int c = t.column(QString::fromUtf8(column));
    EXPECT_GE(c, 0) << column;
    return t.rows.at(row).at(c);
}

// registration_jet4.mdb: rows in file order 序号 1, 2, 3, 4, 6 (5 was deleted).
TEST(AccessReader, ReadsTheRegistrationFixtureRowByRow) {
    const formats::AccessTable t = formats::readAccessTable(data("registration_jet4.mdb"), QStringLiteral("学生表"));
    ASSERT_EQ(t.columns.size(), 13);
    EXPECT_EQ(t.columns.first(), QStringLiteral("序号"));
    // ASSERT, since the checks below index rows 0 to 4 and would run past the end of a shorter
    // list.
    ASSERT_EQ(t.rows.size(), 5);
    const QList<qint64> ids{1, 2, 3, 4, 6};
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(cell(t, r, "序号").kind, Kind::Integer);
        // The row index is not the student's number: after the deleted 5, index 4 holds 6.
        EXPECT_EQ(cell(t, r, "序号").integer, ids[r]);
    }
    // The leading zero survives only because the number is kept as text.
    EXPECT_EQ(cell(t, 0, "学业水平测试号").text, QStringLiteral("091203004510003"));
    EXPECT_EQ(cell(t, 0, "中考成绩").text, QStringLiteral("512.5"));
    EXPECT_EQ(cell(t, 1, "姓名").text, QStringLiteral("欧阳娜娜"));
    // Counted in UTF-16 units, as QString does, not in bytes.
    EXPECT_EQ(cell(t, 1, "家庭住址").text.size(), 30);
    EXPECT_EQ(cell(t, 1, "身份证号").text, QStringLiteral("37010220080917002X"));
    // A character outside the BMP survives as its surrogate pair.
    EXPECT_EQ(cell(t, 2, "姓名").text, QString::fromUtf8("李\xF0\xA0\x80\x80"));
    // NULL and the empty text stay apart; trailing blanks stay.
    EXPECT_EQ(cell(t, 0, "备注").kind, Kind::Text);
    // An empty text alone would not tell the empty string from NULL, so the kind is checked as
    // well.
    EXPECT_TRUE(cell(t, 0, "备注").text.isEmpty());
    EXPECT_EQ(cell(t, 1, "备注").text, QStringLiteral("留级  "));
    EXPECT_TRUE(cell(t, 2, "备注").isNull());
    EXPECT_TRUE(cell(t, 2, "籍贯").isNull());
    EXPECT_TRUE(cell(t, 3, "身份证号").isNull());
    EXPECT_EQ(cell(t, 3, "家庭住址").kind, Kind::Text);
    EXPECT_TRUE(cell(t, 3, "联系电话").text.isEmpty());
    EXPECT_EQ(cell(t, 3, "班级").integer, 3);
    // Photos: stored bytes, a Package object unwrapped to its JPEG, NULL.
    EXPECT_EQ(cell(t, 0, "电子照片").bytes, bytesOf(data("photo_small.jpg")));
    EXPECT_TRUE(cell(t, 1, "电子照片").isNull());
    EXPECT_EQ(cell(t, 2, "电子照片").bytes, bytesOf(data("photo_medium.jpg")));
    EXPECT_EQ(cell(t, 3, "电子照片").bytes, bytesOf(data("photo_medium.jpg")));
    // The row after the deleted one still carries its own values, so skipping a row does not shift
    // the cells of the next.
    EXPECT_EQ(cell(t, 4, "姓名").text, QStringLiteral("钱七"));
}

TEST(AccessReader, SelectsColumnsByNameInTheOrderAsked) {
    const formats::AccessTable t = formats::readAccessTable(data("registration_jet4.mdb"), QStringLiteral("学生表"),
                                                            {QStringLiteral("班级"), QStringLiteral("姓名")});
    EXPECT_EQ(t.columns, (QStringList{QStringLiteral("班级"), QStringLiteral("姓名")}));
    ASSERT_EQ(t.rows.size(), 5);
    // Cells follow the order asked for: index 0 is 班级 and index 1 is 姓名, whatever their places in
    // the file.
    EXPECT_EQ(t.rows[1][0].integer, 2);
    EXPECT_EQ(t.rows[1][1].text, QStringLiteral("欧阳娜娜"));
}

TEST(AccessReader, ListsUserTables) {
    // The whole list is compared, so a system table among the names would fail this.
    EXPECT_EQ(formats::listAccessTables(data("registration_jet4.mdb")), QStringList{QStringLiteral("学生表")});
    EXPECT_EQ(formats::listAccessTables(data("students_jet4_v2000.mdb")),
              (QStringList{QStringLiteral("学生表"), QStringLiteral("班级表")}));
}

// The parameter is a fixture's file name. The fixtures hold the same students, so one body checks
// them all.
class AccessVersions : public ::testing::TestWithParam<const char*> {};

// Jet 4 of two Access versions and ACE: memo, long photos over many pages, a deleted row.
TEST_P(AccessVersions, ReadEveryRowButTheDeletedOne) {
    const formats::AccessTable t =
        formats::readAccessTable(data(QString::fromLatin1(GetParam())), QStringLiteral("学生表"));
    // Six rows remain: the numbers ending in 1, 2, 3, 4, 6 and 7 looked up below.
    ASSERT_EQ(t.rows.size(), 6);
    QStringList names;
    for (int r = 0; r < t.rows.size(); ++r)
        names << cell(t, r, "姓名").text;
    EXPECT_FALSE(names.contains(QStringLiteral("赵六（删除）")));
    EXPECT_TRUE(names.contains(QString::fromUtf8("李\xF0\xA0\x80\x80")));
    for (int r = 0; r < t.rows.size(); ++r) {
        // Rows are recognised by their number rather than by position, so the check holds for
        // whatever order a file stores them in.
        const QString id = cell(t, r, "学业水平测试号").text;
        const formats::AccessValue& photo = cell(t, r, "电子照片");
        if (id == QLatin1String("320100000001")) {
            EXPECT_EQ(photo.bytes, bytesOf(data("photo_small.jpg")));
        }
        if (id == QLatin1String("320100000002")) {
            EXPECT_EQ(photo.bytes, bytesOf(data("photo_medium.jpg")));
            // Measured in UTF-8 bytes; size() on the QString itself would count UTF-16 units. Text
            // this long doesn't fit in one 4096-byte page, so the memo has to be put together from
            // several.
            EXPECT_EQ(cell(t, r, "备注").text.toUtf8().size(), 9000);
        }
        if (id == QLatin1String("320100000003")) {
            EXPECT_TRUE(photo.isNull());
            EXPECT_TRUE(cell(t, r, "中考成绩").isNull());
            // A false yes/no value arrives as the integer 0.
            EXPECT_EQ(cell(t, r, "在籍").integer, 0);
        }
        if (id == QLatin1String("320100000004")) {
            EXPECT_EQ(photo.bytes, bytesOf(data("photo_medium.jpg")));
        }
        if (id == QLatin1String("320100000006")) {
            EXPECT_EQ(photo.bytes, bytesOf(data("photo_large.jpg")));
        }
        if (id == QLatin1String("320100000007")) {
            // A photo field may hold bytes that are no picture; they are handed on rather than
            // refused or turned into NULL.
            EXPECT_TRUE(photo.bytes.startsWith("NOT A JPEG"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, AccessVersions,
                         ::testing::Values("students_jet4_v2000.mdb", "students_jet4_v2003.mdb",
                                           "students_ace14_v2010.accdb"));

class AccessCrashers : public ::testing::TestWithParam<const char*> {};

// Files that crash or exhaust libmdb are reported as damaged, and the next file reads as before.
TEST_P(AccessCrashers, AreReportedAsDamagedAndTheProgramGoesOn) {
    const QString file = data(QStringLiteral("crashers/") + QString::fromLatin1(GetParam()));
    // The error has to reach the caller as an ordinary exception: a crash of the test program
    // itself would end the whole run.
    EXPECT_EQ(errorOf([&] { formats::readAccessTable(file, QStringLiteral("学生表")); }),
              formats::texts::accessDamaged(file));
    EXPECT_EQ(formats::readAccessTable(data("registration_jet4.mdb"), QStringLiteral("学生表")).rows.size(), 5);
}

INSTANTIATE_TEST_SUITE_P(Files, AccessCrashers,
                         ::testing::Values("segv_map_find_next.mdb", "segv_colbacktype.mdb", "oom_ole_cycle.mdb",
                                           "fuzz_catalogue_map.mdb", "fuzz_catalogue_map2.mdb"));

TEST(AccessReader, RefusesWhatIsNoAccessFileWithAClearMessage) {
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.mdb"));
    const QString text = dir.filePath(QStringLiteral("text.mdb"));
    const QString cut = dir.filePath(QStringLiteral("cut.mdb"));
    // The temporary QFile creates the file and closes it at the end of the statement, which leaves
    // it with zero bytes.
    QFile(empty).open(QIODevice::WriteOnly);
    {
        // The inner block closes the file, and so writes out its buffer, before the reader opens
        // it.
        QFile f(text);
        f.open(QIODevice::WriteOnly);
        f.write("just some text\n");
    }
    {
        QFile f(cut);
        f.open(QIODevice::WriteOnly);
        // 12388 bytes: three whole pages and 100 bytes of the fourth. The start of the file is
        // intact, so it is still recognised as Access and must be called damaged, not foreign.
        f.write(bytesOf(data("registration_jet4.mdb")).left(3 * 4096 + 100));
    }
    const QString t = QStringLiteral("学生表");
    EXPECT_EQ(errorOf([&] { formats::readAccessTable(empty, t); }), formats::texts::notAccess(empty));
    EXPECT_EQ(errorOf([&] { formats::readAccessTable(text, t); }), formats::texts::notAccess(text));
    EXPECT_EQ(errorOf([&] { formats::readAccessTable(cut, t); }), formats::texts::accessDamaged(cut));
    // Cut at a page boundary inside the long photo, and in the middle of a page.
    const QString students = data("students_jet4_v2000.mdb");
    // 409600 bytes end exactly on a page, 409607 seven bytes into the next. The first has no
    // broken page to give it away, so the loss shows only when something refers to a page beyond
    // the end.
    for (const int bytes : {100 * 4096, 100 * 4096 + 7}) {
        const QString part = dir.filePath(QStringLiteral("part%1.mdb").arg(bytes));
        {
            QFile f(part);
            f.open(QIODevice::WriteOnly);
            f.write(bytesOf(students).left(bytes));
        }
        EXPECT_EQ(errorOf([&] { formats::readAccessTable(part, t); }), formats::texts::accessDamaged(part));
    }
    const QString missing = dir.filePath(QStringLiteral("missing.mdb"));
    EXPECT_EQ(errorOf([&] { formats::readAccessTable(missing, t); }), formats::texts::fileMissing(missing));
    const QString reg = data("registration_jet4.mdb");
    // From here the file is sound and the request is wrong; the message has to name the table or
    // column that was asked for.
    EXPECT_EQ(errorOf([&] { formats::readAccessTable(reg, QStringLiteral("成绩")); }),
              formats::texts::accessNoTable(reg, QStringLiteral("成绩")));
    EXPECT_EQ(errorOf([&] { formats::readAccessTable(reg, t, {QStringLiteral("语文")}); }),
              formats::texts::accessNoColumn(reg, t, QStringLiteral("语文")));
}

// A helper that hangs is ended at the timeout; one that dies is a damaged file.
TEST(AccessReader, EndsAHangingOrCrashingHelper) {
    QTemporaryDir dir;
    auto script = [&](const char* name, const char* body) {
        const QString p = dir.filePath(QString::fromLatin1(name));
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray("#!/bin/sh\n") + body + "\n");
        // Closed before it is run: the text must be on disk, and Linux refuses to execute a file
        // that is still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return p;
    };
    const QString reg = data("registration_jet4.mdb");
    formats::AccessLimits quick;
    // 300 ms against a script that sleeps 30 s, so the timeout is certain to come first.
    quick.timeoutMs = 300;
    // With exec the sleep takes the place of the shell, so ending the helper's process ends the
    // sleep too and leaves no child behind.
    formats::setAccessHelper(script("hang", "exec sleep 30"));
    EXPECT_EQ(errorOf([&] { formats::readAccessTable(reg, QStringLiteral("学生表"), {}, quick); }),
              formats::texts::accessTimeout(reg));
    // $$ is the shell's own process number, so the script dies by a signal as a crashing helper
    // would.
    formats::setAccessHelper(script("crash", "kill -SEGV $$"));
    EXPECT_EQ(errorOf([&] { formats::readAccessTable(reg, QStringLiteral("学生表")); }),
              formats::texts::accessDamaged(reg));
    // An empty argument brings back the usual helper, as the read below proves. The checks above
    // are EXPECTs so that a failure still gets here; an ASSERT would return and leave the script
    // in place for later tests.
    formats::setAccessHelper({});
    EXPECT_EQ(formats::readAccessTable(reg, QStringLiteral("学生表")).rows.size(), 5);
}

// The helper runs under the address-space limit (sanitizer builds reserve too much to have one).
TEST(AccessReader, StartsTheHelperUnderTheMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "no limit under the address sanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    // Nested instead of joined with &&, because a compiler without __has_feature could not parse
    // the call even in a condition that is already false.
    GTEST_SKIP() << "no limit under the address sanitizer";
#endif
#endif
    QTemporaryDir dir;
    const QString seen = dir.filePath(QStringLiteral("limit"));
    const QString p = dir.filePath(QStringLiteral("tell"));
    {
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        // The script writes the limit it finds itself under to a file, since its standard output
        // belongs to the reader. The quotes keep a path with blanks in one piece.
        f.write(("#!/bin/sh\nulimit -v > '" + seen + "'\n").toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    formats::AccessLimits limits;
    limits.memoryBytes = 300LL * 1024 * 1024;
    formats::setAccessHelper(p);
    const QString reg = data("registration_jet4.mdb");
    // The script exits normally but sends no data. That counts as damage, not as an empty table.
    EXPECT_EQ(errorOf([&] { formats::readAccessTable(reg, QStringLiteral("学生表"), {}, limits); }),
              formats::texts::accessDamaged(reg));
    // Reset before the ASSERT below, which may leave the test early.
    formats::setAccessHelper({});
    QFile f(seen);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // ulimit -v counts in units of 1024 bytes: 300 * 1024 * 1024 / 1024 = 307200.
    EXPECT_EQ(f.readAll().trimmed(), QByteArray("307200"));
}

TEST(AccessReader, StopsEarlyWhenTheCallerSaysSo) {
    int seen = 0;
    // The callback returns true to go on. The first row gives 1 < 2, the second 2 < 2, so reading
    // stops there although the table has five rows. Stopping this way is no error: an exception
    // would fail the test.
    formats::readAccessRows(data("registration_jet4.mdb"), QStringLiteral("学生表"), {}, {},
                            [&](const formats::AccessRow&) { return ++seen < 2; });
    EXPECT_EQ(seen, 2);
}

// The system's own files (an earlier export) are read through ATTACH, NULLs and blobs kept.
TEST(AccessReader, ReadsTheSystemsOwnDatabaseFiles) {
    QTemporaryDir dir;
    // The quote, brackets and semicolon would break an SQL statement that took the path unescaped.
    // The .mdb ending on an SQLite file also means that the content, not the name, decides how it
    // is read.
    const QString file = dir.filePath(QStringLiteral("it's [export];.mdb"));
    db::connection(file, true);
    db::execute(file, schema::studentTableSql());
    db::execute(
        file,
        QStringLiteral("INSERT INTO 学生表 (学业水平测试号, 姓名, 备注, 电子照片, 班级) VALUES (:t, :n, :b, :p, :c)"),
        {{QStringLiteral(":t"), QStringLiteral("091203004510003")},
         {QStringLiteral(":n"), QStringLiteral("王小明")},
         {QStringLiteral(":b"), QString("")},
         {QStringLiteral(":p"), QByteArray("\xff\xd8\xff", 3)},
         {QStringLiteral(":c"), 4}});
    // The writing connection is closed first, so that the reader depends on nothing but the file.
    db::close(file);
    EXPECT_EQ(formats::listAccessTables(file), QStringList{QStringLiteral("学生表")});
    const formats::AccessTable t = formats::readAccessTable(file, QStringLiteral("学生表"));
    ASSERT_EQ(t.rows.size(), 1);
    EXPECT_EQ(cell(t, 0, "姓名").text, QStringLiteral("王小明"));
    // QString("") is empty but not null, so it was stored as an empty text and has to come back as
    // one. 身份证号, which the INSERT leaves out, comes back as NULL.
    EXPECT_EQ(cell(t, 0, "备注").kind, Kind::Text);
    EXPECT_TRUE(cell(t, 0, "身份证号").isNull());
    EXPECT_EQ(cell(t, 0, "电子照片").bytes, QByteArray("\xff\xd8\xff", 3));
    EXPECT_EQ(cell(t, 0, "班级").integer, 4);
    // A double quote ends a quoted SQL identifier, so this name tests the escaping; it must be
    // reported as an unknown column, spelled as given.
    EXPECT_EQ(errorOf([&] { formats::readAccessTable(file, QStringLiteral("学生表"), {QStringLiteral("x\"y")}); }),
              formats::texts::accessNoColumn(file, QStringLiteral("学生表"), QStringLiteral("x\"y")));
}

TEST(OlePackage, YieldsTheJpegItHoldsAndLeavesOtherBytesAlone) {
    const QByteArray pkg = bytesOf(data("photo_medium_olepackage.bin"));
    EXPECT_EQ(formats::unwrapOlePackage(pkg), bytesOf(data("photo_medium.jpg")));
    // A package cut short at any of these lengths comes back unchanged, never as part of a
    // picture.
    for (int cut : {10, 60, 100, 140, 2000})
        EXPECT_EQ(formats::unwrapOlePackage(pkg.left(cut)), pkg.left(cut)) << cut;
    const QByteArray jpeg = bytesOf(data("photo_small.jpg"));
    // A bare JPEG passes through as it is, so callers need not know beforehand whether a photo is
    // wrapped.
    EXPECT_EQ(formats::unwrapOlePackage(jpeg), jpeg);
}

TEST(AccessFrames, ADamagedStreamThrowsInsteadOfReadingPastItsEnd) {
    formats::frames::Decoder d(100);
    // The header announces 65535 bytes to a decoder made for 100, and no payload follows. It has
    // to throw at once, not wait for the rest. The explicit size 5 is needed because the zero
    // bytes would otherwise end the string.
    d.feed(QByteArray("R\xff\xff\x00\x00", 5));
    formats::frames::Frame f;
    EXPECT_THROW(d.next(f), DbError);
    // A row announcing more cells than it has, a text longer than the payload, an unknown kind.
    EXPECT_THROW(formats::frames::decodeRow(QByteArray("\x02\x00\x00\x00\x00", 5)), DbError);
    // One cell of kind 1 (text) with length 9, but two bytes follow. "ab" is a literal of its own
    // because a and b are hex digits and would be taken into the \x00 escape before them.
    EXPECT_THROW(formats::frames::decodeRow(QByteArray("\x01\x00\x00\x00\x01\x09\x00\x00\x00"
                                                       "ab",
                                                       11)),
                 DbError);
    EXPECT_THROW(formats::frames::decodeRow(QByteArray("\x01\x00\x00\x00\x07", 5)), DbError);
    // The well-formed counterpart in 10 bytes: a count of 2 in four bytes, low byte first, then
    // kind 0 for NULL, then kind 1 with a four-byte length of 0, an empty text.
    const formats::AccessRow row =
        formats::frames::decodeRow(QByteArray("\x02\x00\x00\x00\x00\x01\x00\x00\x00\x00", 10));
    ASSERT_EQ(row.size(), 2);
    EXPECT_TRUE(row[0].isNull());
    EXPECT_EQ(row[1].kind, Kind::Text);
}

} // namespace

namespace {

// Columns of types the helper does not know (0x14, Access's Date/Time Extended; 0x46 and 0x47, as
// newer files hold), written into a copy of the Jet 4 fixture's table definition in 中考成绩's
// place: reading all columns leaves it out and says so; asking for other columns reads them;
// asking for it is refused by name.
class NewColumnType : public ::testing::TestWithParam<int> {};

TEST_P(NewColumnType, IsLeftOutOrRefusedByName) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new-type.mdb"));
    // Without the patched copy nothing below means anything, hence ASSERT.
    ASSERT_TRUE(jetpatch::copyWithColumnType(data(QStringLiteral("students_jet4_v2000.mdb")), path,
                                             QStringLiteral("中考成绩"), quint8(GetParam())));
    const QString why = formats::texts::unknownColumnType(GetParam());
    const AccessTable all = formats::readAccessTable(path, QStringLiteral("学生表"));
    // column() gives -1 for a name the table lacks; the other columns and all six rows must be
    // unaffected.
    EXPECT_EQ(all.column(QStringLiteral("中考成绩")), -1);
    EXPECT_GE(all.column(QStringLiteral("备注")), 0);
    EXPECT_EQ(all.rows.size(), 6);
    ASSERT_EQ(all.leftOut.size(), 1);
    EXPECT_EQ(all.leftOut.first(), std::pair(QStringLiteral("中考成绩"), why));
    const AccessTable some = formats::readAccessTable(path, QStringLiteral("学生表"),
                                                      {QStringLiteral("学业水平测试号"), QStringLiteral("姓名")});
    EXPECT_EQ(cell(some, 0, "姓名").text, QStringLiteral("张三"));
    // Only what was asked for is reported: the unreadable column was not requested, so there is
    // nothing to mention.
    EXPECT_TRUE(some.leftOut.isEmpty());
    // Naming the column turns the omission into an error, so a caller never gets a table without a
    // column it asked for.
    const QString refused = errorOf([&] {
        formats::readAccessTable(path, QStringLiteral("学生表"), {QStringLiteral("姓名"), QStringLiteral("中考成绩")});
    });
    EXPECT_EQ(refused,
              formats::texts::accessColumnUnreadable(path, QStringLiteral("学生表"), QStringLiteral("中考成绩"), why));
    EXPECT_TRUE(refused.contains(QStringLiteral("中考成绩"))) << refused.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Types, NewColumnType, ::testing::Values(0x14, 0x46, 0x47));

TEST(AccessReader, UnknownTypesAreNamedByTheirNumber) {
    EXPECT_EQ(formats::texts::unknownColumnType(0x46), QStringLiteral("本系统不认识的数据类型（类型号 0x46）"));
    EXPECT_TRUE(formats::texts::unknownColumnType(0x14).contains(QStringLiteral("日期/时间扩展")));
}

// The system's own files are read under the same kind of limits as the helper: a read that runs
// past its time or its memory is ended with the operator's message, and the limit is lifted after.
TEST(AccessReader, AnOwnFileIsReadUnderTheTimeAndMemoryLimits) {
    QTemporaryDir dir;
    const QString file = dir.filePath("big.mdb");
    db::connection(file, true);
    db::execute(file, "CREATE TABLE t (a, b)");
    // Rows 1 to 20000, each with 100 random bytes as 200 hex digits: about 4 MB of text, far
    // beyond the 256 KiB allowed below.
    db::execute(file, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                      "INSERT INTO t SELECT i, hex(randomblob(100)) FROM n");
    db::close(file);
    formats::AccessLimits quick;
    // Zero means that the time is already up, not that there is no limit.
    quick.timeoutMs = 0;
    try {
        formats::readAccessTable(file, "t", {}, quick);
        // Reached only if nothing was thrown; without it a missing limit would pass unnoticed.
        ADD_FAILURE() << "no time limit";
    } catch (const DbError& e) {
        EXPECT_EQ(e.message(), formats::texts::accessTimeout(file));
    }
    formats::AccessLimits small;
    small.memoryBytes = 256 * 1024;
    try {
        // The engine's pages of the table alone are more than the limit allows.
        formats::readAccessTable(file, "t", {}, small);
        ADD_FAILURE() << "no memory limit";
    } catch (const DbError& e) {
        // Running out of memory has its own message, so a sound but large file is not called
        // damaged.
        EXPECT_EQ(e.message(), formats::texts::sourceTooLarge(file));
    }
    // Within its limits the file reads whole.
    EXPECT_EQ(formats::readAccessTable(file, "t").rows.size(), 20000);
}

} // namespace
