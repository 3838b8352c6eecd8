#include "formats/DbfReader.h"
#include "base/DbError.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using formats::DbfReader;

namespace {

QString dbfData(const char* name) {
    return QStringLiteral(XCBM_TEST_DATA "/dbase/") + QString::fromUtf8(name);
}

QByteArray dbfBytes(const char* name) {
    QFile f(dbfData(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

QString dbfError(const std::function<void()>& f) {
    try {
        f();
    } catch (const DbError& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

std::vector<QStringList> records(formats::DbfReader& t) {
    std::vector<QStringList> out;
    QStringList v;
    while (t.next(v))
        out.push_back(v);
    return out;
}

QString at(const formats::DbfReader& t, const QStringList& rec, const char* field) {
    const int i = t.fieldIndex(QString::fromUtf8(field));
    EXPECT_GE(i, 0) << field;
    return i < 0 ? QString() : rec.value(i);
}

class StudentTables : public ::testing::TestWithParam<const char*> {};

// The three students tables: GBK names through no code-page byte, a .cpg file, and LDID 77.
TEST_P(StudentTables, ReadsLiveRecordsWithTheirValues) {
    formats::DbfReader t = formats::DbfReader::open(dbfData(GetParam()));
    EXPECT_EQ(t.codePage(), QByteArray("GBK"));
    ASSERT_GE(t.fields().size(), 11u);
    EXPECT_EQ(t.fields()[0].name, QStringLiteral("水平测试号"));
    EXPECT_EQ(t.fields()[6].name, QStringLiteral("中考成绩"));
    EXPECT_EQ(t.fields()[6].type, 'N');
    EXPECT_EQ(t.fields()[6].decimals, 1);
    const auto rows = records(t);
    // The third record is deleted and never read.
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(at(t, rows[0], "水平测试号"), QStringLiteral("320100000001"));
    EXPECT_EQ(at(t, rows[0], "姓名"), QStringLiteral("张三"));
    EXPECT_EQ(at(t, rows[0], "身份证号"), QStringLiteral("11010520080501001X"));
    EXPECT_EQ(at(t, rows[0], "家庭住址"), QStringLiteral("南京市鼓楼区中山路1号"));
    EXPECT_EQ(at(t, rows[0], "中考成绩"), QStringLiteral("512.5"));
    EXPECT_EQ(at(t, rows[0], "班级"), QStringLiteral("1"));
    EXPECT_EQ(at(t, rows[0], "出生日期"), QStringLiteral("20080501"));
    EXPECT_EQ(at(t, rows[1], "姓名"), QStringLiteral("欧阳娜娜"));
    EXPECT_EQ(at(t, rows[1], "中考成绩"), QStringLiteral("600"));
    EXPECT_EQ(at(t, rows[2], "水平测试号"), QStringLiteral("320100000004"));
    EXPECT_EQ(at(t, rows[2], "班级"), QStringLiteral("12"));
    // Blank numbers, '?' and '*' fillings carry no value; a blank text is the empty text.
    EXPECT_TRUE(at(t, rows[2], "中考成绩").isNull());
    EXPECT_TRUE(at(t, rows[2], "在籍").isNull());
    EXPECT_TRUE(at(t, rows[2], "体重").isNull());
    EXPECT_TRUE(at(t, rows[2], "出生日期").isNull());
    EXPECT_FALSE(at(t, rows[2], "家庭住址").isNull());
    EXPECT_TRUE(at(t, rows[2], "家庭住址").isEmpty());
    for (const QStringList& r : rows)
        EXPECT_NE(at(t, r, "水平测试号"), QStringLiteral("320100000003"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StudentTables,
                         ::testing::Values("students_dbase5.dbf", "students_dbase5_cpg.dbf", "students_shapelib.dbf"));

TEST(DbfReader, FifthRecordAndItsRareCharacters) {
    formats::DbfReader t = formats::DbfReader::open(dbfData("students_dbase5.dbf"));
    const auto rows = records(t);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(at(t, rows[3], "姓名"), QStringLiteral("喆镕"));
    EXPECT_EQ(at(t, rows[3], "班级"), QStringLiteral("99"));
    EXPECT_EQ(at(t, rows[3], "在籍"), QStringLiteral("T")); // a logical 'Y'
    EXPECT_TRUE(at(t, rows[3], "出生日期").isNull());       // 00000000
    EXPECT_EQ(at(t, rows[3], "体重"), QStringLiteral("-1.5"));
}

TEST(DbfReader, CutLongFieldNameAndOddNames) {
    formats::DbfReader shp = formats::DbfReader::open(dbfData("students_shapelib.dbf"));
    EXPECT_GE(shp.fieldIndex(QStringLiteral("超长字段名")), 0);
    formats::DbfReader edge = formats::DbfReader::open(dbfData("edge_names.dbf"));
    ASSERT_EQ(edge.fields().size(), 3u);
    EXPECT_EQ(edge.fields()[0].name, QStringLiteral("ABCDEFGHIJK")); // eleven bytes, no NUL
    EXPECT_EQ(edge.fields()[1].name, QStringLiteral("姓名"));        // padded with blanks
    EXPECT_EQ(edge.fields()[2].name, QStringLiteral("班级"));        // garbage after the NUL
    EXPECT_EQ(edge.fieldIndex(QStringLiteral("abcdefghijk")), 0);
    const auto rows = records(edge);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (QStringList{QStringLiteral("abcd"), QStringLiteral("张"), QStringLiteral("7")}));
}

TEST(DbfReader, RecordCountIsBoundByTheFile) {
    formats::DbfReader t = formats::DbfReader::open(dbfData("truncated_nrec.dbf"));
    EXPECT_EQ(t.recordCount(), 2);
    EXPECT_EQ(records(t).size(), 2u);
}

TEST(DbfReader, CodePageFromTheCpgFileWins) {
    // The same bytes read as UTF-8 when a .cpg says so: the GBK names are then not what they were.
    formats::DbfReader t(dbfBytes("students_dbase5.dbf"), "UTF-8");
    EXPECT_EQ(t.codePage(), QByteArray("UTF-8"));
    EXPECT_NE(t.fields()[1].name, QStringLiteral("姓名"));
    formats::DbfReader gbk(dbfBytes("students_dbase5.dbf"), "936\n");
    EXPECT_EQ(gbk.fields()[1].name, QStringLiteral("姓名"));
    formats::DbfReader unknown(dbfBytes("students_dbase5.dbf"), "no such code page");
    EXPECT_EQ(unknown.codePage(), QByteArray("GBK"));
}

TEST(DbfReader, DamagedTablesAreRefused) {
    EXPECT_TRUE(dbfError([] {
                    formats::DbfReader(QByteArray("hello, world, this is not a dbase table"));
                }).contains(QStringLiteral("不是 dBase")));
    EXPECT_TRUE(dbfError([] {
                    formats::DbfReader::open(QStringLiteral("/nonexistent/t.dbf"));
                }).contains(QStringLiteral("不存在")));
    // A header longer than the file, and fields wider than the record.
    QByteArray b = dbfBytes("students_dbase5.dbf");
    QByteArray longHeader = b;
    longHeader[8] = '\xFF';
    longHeader[9] = '\x7F';
    EXPECT_TRUE(dbfError([&] { formats::DbfReader t(longHeader); }).contains(QStringLiteral("损坏")));
    QByteArray shortRecord = b;
    shortRecord[10] = '\x10';
    shortRecord[11] = '\x00';
    EXPECT_TRUE(dbfError([&] { formats::DbfReader t(shortRecord); }).contains(QStringLiteral("损坏")));
}

TEST(DbfReader, EveryCutOfATableReadsOrIsRefused) {
    const QByteArray b = dbfBytes("students_dbase5.dbf");
    for (qsizetype n = 0; n <= b.size(); ++n) {
        try {
            formats::DbfReader t(QByteArray::fromRawData(b.constData(), n));
            records(t);
        } catch (const DbError& e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
    // Cut inside the records: only whole records are read.
    formats::DbfReader t(b.left(b.size() - 100));
    EXPECT_LT(records(t).size(), 4u);
}

TEST(DbfReader, OpenNamesTheFileInItsMessage) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("坏表.dbf"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(dbfBytes("students_dbase5.dbf").left(40));
    f.close();
    const QString msg = dbfError([&] { formats::DbfReader::open(path); });
    EXPECT_TRUE(msg.contains(QStringLiteral("坏表.dbf"))) << msg.toStdString();
}

} // namespace
