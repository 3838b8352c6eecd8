#include "formats/DbfReader.h"
#include "ErrorOf.h"
#include "base/DbError.h"
#include "base/Text.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using formats::DbfReader;

namespace {

// XCBM_TEST_DATA has to be a string literal macro, because it is joined to the folder name by
// literal concatenation inside QStringLiteral.
QString dbfData(const char* name) {
    return QStringLiteral(XCBM_TEST_DATA "/dbase/") + QString::fromUtf8(name);
}

// EXPECT is used rather than ASSERT because ASSERT cannot return from a function that has a
// result. If the open fails, the failure is recorded and the caller goes on with an empty array.
QByteArray dbfBytes(const char* name) {
    QFile f(dbfData(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// Reads forward until next() returns false, so the reader is used up afterwards and a second call
// on it cannot be expected to give the rows again.
std::vector<QStringList> records(formats::DbfReader& t) {
    std::vector<QStringList> out;
    QStringList v;
    while (t.next(v))
        out.push_back(v);
    return out;
}

// A missing field records a failure and then yields a null string. Without that check a misspelt
// name would satisfy the isNull() expectations below, since a null string is also how a value that
// is absent reads.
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
    // This must be an ASSERT: the lines below index fields 0 and 6 directly, which would run past
    // the end of a shorter list.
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
    // The field has one decimal, yet a whole number is expected as 600 and not 600.0, while 512.5
    // above keeps its digit.
    EXPECT_EQ(at(t, rows[1], "中考成绩"), QStringLiteral("600"));
    EXPECT_EQ(at(t, rows[2], "水平测试号"), QStringLiteral("320100000004"));
    EXPECT_EQ(at(t, rows[2], "班级"), QStringLiteral("12"));
    // Blank numbers, '?' and '*' fillings carry no value; a blank text is the empty text.
    EXPECT_TRUE(at(t, rows[2], "中考成绩").isNull());
    EXPECT_TRUE(at(t, rows[2], "在籍").isNull());
    EXPECT_TRUE(at(t, rows[2], "体重").isNull());
    EXPECT_TRUE(at(t, rows[2], "出生日期").isNull());
    // Null and empty are different results here: isEmpty() alone is true for both, so the pair of
    // checks is needed to prove that a blank text field is present but empty.
    EXPECT_FALSE(at(t, rows[2], "家庭住址").isNull());
    EXPECT_TRUE(at(t, rows[2], "家庭住址").isEmpty());
    // Looks for the deleted record's number in all live rows, so the test also fails if the record
    // turns up at some other position.
    for (const QStringList& r : rows)
        EXPECT_NE(at(t, r, "水平测试号"), QStringLiteral("320100000003"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StudentTables,
                         ::testing::Values("students_dbase5.dbf", "students_dbase5_cpg.dbf", "students_shapelib.dbf"));

TEST(DbfReader, FifthRecordAndItsRareCharacters) {
    formats::DbfReader t = formats::DbfReader::open(dbfData("students_dbase5.dbf"));
    const auto rows = records(t);
    // Index 3 is the fifth record in the file, because the deleted third one takes no place in the
    // result. The exact count also guards the rows[3] accesses below.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(at(t, rows[3], "姓名"), QStringLiteral("喆镕"));
    EXPECT_EQ(at(t, rows[3], "班级"), QStringLiteral("99"));
    EXPECT_EQ(at(t, rows[3], "在籍"), QStringLiteral("T")); // a logical 'Y'
    EXPECT_TRUE(at(t, rows[3], "出生日期").isNull());       // 00000000
    EXPECT_EQ(at(t, rows[3], "体重"), QStringLiteral("-1.5"));
}

TEST(DbfReader, CutLongFieldNameAndOddNames) {
    formats::DbfReader shp = formats::DbfReader::open(dbfData("students_shapelib.dbf"));
    // The five characters take ten bytes in GBK, and with the closing NUL they fill the eleven
    // bytes a dBase descriptor has for a name.
    EXPECT_GE(shp.fieldIndex(QStringLiteral("超长字段名")), 0);
    formats::DbfReader edge = formats::DbfReader::open(dbfData("edge_names.dbf"));
    ASSERT_EQ(edge.fields().size(), 3u);
    EXPECT_EQ(edge.fields()[0].name, QStringLiteral("ABCDEFGHIJK")); // eleven bytes, no NUL
    EXPECT_EQ(edge.fields()[1].name, QStringLiteral("姓名"));        // padded with blanks
    EXPECT_EQ(edge.fields()[2].name, QStringLiteral("班级"));        // garbage after the NUL
    // The lookup is expected to ignore case, since the stored name is in capitals.
    EXPECT_EQ(edge.fieldIndex(QStringLiteral("abcdefghijk")), 0);
    const auto rows = records(edge);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (QStringList{QStringLiteral("abcd"), QStringLiteral("张"), QStringLiteral("7")}));
}

TEST(DbfReader, RecordCountIsBoundByTheFile) {
    formats::DbfReader t = formats::DbfReader::open(dbfData("truncated_nrec.dbf"));
    // The count and the rows actually read are checked separately, so that the reader cannot
    // report one number and deliver another.
    EXPECT_EQ(t.recordCount(), 2);
    EXPECT_EQ(records(t).size(), 2u);
}

TEST(DbfReader, CodePageFromTheCpgFileWins) {
    // The same bytes read as UTF-8 when a .cpg says so: the GBK names are then not what they were.
    formats::DbfReader t(dbfBytes("students_dbase5.dbf"), "UTF-8");
    EXPECT_EQ(t.codePage(), QByteArray("UTF-8"));
    EXPECT_NE(t.fields()[1].name, QStringLiteral("姓名"));
    // The .cpg content may be a bare code page number with a line end after it: 936 is the Windows
    // number for GBK, so the name decodes as before.
    formats::DbfReader gbk(dbfBytes("students_dbase5.dbf"), "936\n");
    EXPECT_EQ(gbk.fields()[1].name, QStringLiteral("姓名"));
    // An unknown name is not an error. The reader is expected to end up with GBK, as it does for
    // this table when no .cpg is given.
    formats::DbfReader unknown(dbfBytes("students_dbase5.dbf"), "no such code page");
    EXPECT_EQ(unknown.codePage(), QByteArray("GBK"));
}

// python-dbf's table of GBK names whose code-page byte was set to 0x57 (Western, as ArcGIS marks its
// tables): read as CP1252 the names are not the fields, read as GBK they are; a .cpg beside it
// names the code page, in any of the forms programs write.
TEST(DbfReader, GbkNamesUnderAWesternCodePageByte) {
    const formats::DbfReader western(dbfBytes("gbk-names-ldid57.dbf"));
    EXPECT_EQ(western.codePage(), QByteArray("CP1252"));
    EXPECT_EQ(western.codePageFrom(), formats::DbfReader::CodePageFrom::Header);
    EXPECT_EQ(western.ldid(), 0x57);
    EXPECT_EQ(western.fieldIndex(QStringLiteral("水平测试号")), -1);
    EXPECT_EQ(western.fieldIndexIn(QStringLiteral("水平测试号"), "GBK"), 0);
    EXPECT_EQ(western.fieldIndexIn(QStringLiteral("班级"), "GBK"), 7);
    for (const char* cpg : {"936", "GBK", "gbk\r\n", "CP936", "ANSI 936", "\xEF\xBB\xBF" "936"}) {
        const formats::DbfReader t(dbfBytes("gbk-names-ldid57.dbf"), cpg);
        EXPECT_EQ(t.codePageFrom(), formats::DbfReader::CodePageFrom::Cpg) << cpg;
        EXPECT_EQ(t.fieldIndex(QStringLiteral("水平测试号")), 0) << cpg;
        QStringList v;
        ASSERT_TRUE(const_cast<formats::DbfReader&>(t).next(v)) << cpg;
        EXPECT_EQ(v.value(1), QStringLiteral("张三")) << cpg;
    }
}

TEST(DbfReader, DamagedTablesAreRefused) {
    EXPECT_TRUE(errorOf([] {
                    formats::DbfReader(QByteArray("hello, world, this is not a dbase table"));
                }).contains(QStringLiteral("不是 dBase")));
    EXPECT_TRUE(errorOf([] {
                    formats::DbfReader::open(QStringLiteral("/nonexistent/t.dbf"));
                }).contains(QStringLiteral("不存在")));
    // A header longer than the file, and fields wider than the record.
    QByteArray b = dbfBytes("students_dbase5.dbf");
    QByteArray longHeader = b;
    longHeader[8] = '\xFF';
    longHeader[9] = '\x7F';
    EXPECT_TRUE(errorOf([&] { formats::DbfReader t(longHeader); }).contains(QStringLiteral("损坏")));
    QByteArray shortRecord = b;
    shortRecord[10] = '\x10';
    shortRecord[11] = '\x00';
    EXPECT_TRUE(errorOf([&] { formats::DbfReader t(shortRecord); }).contains(QStringLiteral("损坏")));
}

TEST(DbfReader, EveryCutOfATableReadsOrIsRefused) {
    const QByteArray b = dbfBytes("students_dbase5.dbf");
    // The upper bound is inclusive, so both the empty file and the whole one are tried. Either
    // outcome passes, but an exception that is not a DbError is not caught here and fails the
    // test.
    for (qsizetype n = 0; n <= b.size(); ++n) {
        try {
            // fromRawData() wraps the first n bytes without copying them, so b has to outlive the
            // reader, and no NUL follows the cut as it would in an ordinary QByteArray.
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
    const QString msg = errorOf([&] { formats::DbfReader::open(path); });
    EXPECT_TRUE(msg.contains(QStringLiteral("坏表.dbf"))) << msg.toStdString();
}

} // namespace

namespace {

// One column for table(). The length is written into a single byte of the descriptor, so it must
// not exceed 255, and a name may take at most eleven bytes before it reaches the type.
struct Field {
    const char* name; // ASCII or UTF-8 (written in GBK)
    char type;
    int length;
    quint8 flags = 0; // Visual FoxPro: 0x01 system, 0x02 may be null
};

// Writes v at position at with the low byte first, so 258 becomes 02 01 00 00. The array must
// already be at least four bytes longer than at.
void put32(QByteArray& b, qsizetype at, quint32 v) {
    for (int k = 0; k < 4; ++k)
        b[at + k] = static_cast<char>(v >> (8 * k));
}

// A table of the given version: fields, then each record's bytes after its deletion flag (padded
// or cut to the record's length), the flag given as the first byte of each record.
QByteArray table(quint8 version, const std::vector<Field>& fields, const std::vector<QByteArray>& records) {
    // Starts at 1 for the deletion flag, which is part of the record length although no field
    // describes it.
    int recordLength = 1;
    for (const Field& f : fields)
        recordLength += f.length;
    const bool fox = version >= 0x30 && version <= 0x32;
    // Visual FoxPro versions carry 263 more header bytes after the terminator. Two fields give 32
    // + 64 + 1 = 97 bytes, or 360 with that area, stored as 68 01. It has to match the bytes
    // appended below, because the records are found by this length.
    const int headerLength = 32 + 32 * static_cast<int>(fields.size()) + 1 + (fox ? 263 : 0);
    QByteArray b(32, '\0');
    b[0] = static_cast<char>(version);
    b[1] = 126;
    b[2] = 6;
    b[3] = 1;
    put32(b, 4, static_cast<quint32>(records.size()));
    b[8] = static_cast<char>(headerLength & 0xFF);
    b[9] = static_cast<char>(headerLength >> 8);
    b[10] = static_cast<char>(recordLength & 0xFF);
    b[11] = static_cast<char>(recordLength >> 8);
    b[29] = 0x7A; // GBK
    // Field positions count from the start of the record, so the first field begins at 1, just
    // after the deletion flag.
    int offset = 1;
    for (const Field& f : fields) {
        QByteArray d(32, '\0');
        const QByteArray name(f.name); // ASCII names: no code page needed
        d.replace(0, name.size(), name);
        d[11] = f.type;
        put32(d, 12, static_cast<quint32>(offset));
        d[16] = static_cast<char>(f.length);
        d[18] = static_cast<char>(f.flags);
        b += d;
        offset += f.length;
    }
    b += '\r';
    if (fox)
        b += QByteArray(263, '\0');
    for (QByteArray r : records) {
        // The last argument lets leftJustified() cut as well as pad, so each record has exactly
        // the stated length and the next one starts where the reader expects it.
        r = r.leftJustified(recordLength, ' ', true);
        b += r;
    }
    b += '\x1a';
    return b;
}

QByteArray le32(qint32 v) {
    QByteArray b(4, '\0');
    put32(b, 0, static_cast<quint32>(v));
    return b;
}
// Low half first. For -5000 the halves are FFFFEC78 and FFFFFFFF, since the right shift carries
// the sign into the upper one.
QByteArray le64(qint64 v) {
    return le32(static_cast<qint32>(v & 0xFFFFFFFF)) + le32(static_cast<qint32>(v >> 32));
}
// Copies the bytes in the host's own order, which equals the file's order on little-endian
// machines.
QByteArray f64(double v) {
    QByteArray b(8, '\0');
    std::memcpy(b.data(), &v, 8);
    return b;
}
QByteArray be32(quint32 v) {
    QByteArray b(4, '\0');
    for (int k = 0; k < 4; ++k)
        b[k] = static_cast<char>(v >> (8 * (3 - k)));
    return b;
}

// An .fpt of 64-byte blocks holding texts at blocks 8, 9, ...
QByteArray fpt(const std::vector<QByteArray>& texts) {
    // The 512-byte header covers blocks 0 to 7 of 64 bytes each, which is why the first text lands
    // at block 8. Bytes 6 and 7 give the block size, high byte first, unlike the numbers in the
    // table itself.
    QByteArray m(512, '\0');
    m[6] = 0;
    m[7] = 64;
    for (const QByteArray& t : texts) {
        QByteArray block = be32(1) + be32(static_cast<quint32>(t.size())) + t;
        // Rounds up to whole blocks. Six bytes of text with the eight-byte block header make 14
        // and fill one block; 57 bytes of text would make 65 and take two, moving the next text to
        // block 10.
        block = block.leftJustified(((block.size() + 63) / 64) * 64, '\0');
        m += block;
    }
    return m;
}

struct TableCase {
    const char* name;
    QByteArray bytes;
    QByteArray memo;
    const char* expected; // the records' values joined by '|' and ';' (null as <null>), or a part of the message
};

// Googletest finds this by the argument's type, so it has to stay in the same namespace; it keeps
// the raw table bytes out of the test output.
void PrintTo(const TableCase& c, std::ostream* os) {
    *os << c.name;
}

QString readOut(const TableCase& c) {
    return errorOf([&] {
        formats::DbfReader t(c.bytes, {}, c.memo);
        QStringList rows, v;
        for (size_t i = 0; i < t.fields().size(); ++i)
            t.requireDecoded(static_cast<int>(i));
        while (t.next(v)) {
            QStringList shown;
            for (int i = 0; i < v.size(); ++i)
                if (!t.fields()[static_cast<size_t>(i)].system)
                    shown << (v[i].isNull() ? QStringLiteral("<null>") : v[i]);
            rows << shown.join(QLatin1Char('|'));
        }
        throw DbError(rows.join(QLatin1Char(';')));
    });
}

class DbfTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(DbfTable, ReadsOrRefusesByName) {
    const QString got = readOut(GetParam());
    EXPECT_TRUE(got.contains(QString::fromUtf8(GetParam().expected))) << got.toStdString();
}

// The lengths add up to 47, or 48 with the deletion flag, and the records in the first case below
// supply exactly that many bytes. The flags of the last column include the system bit, so
// readOut() leaves it out of the rows.
const std::vector<Field> kFox{{"NAME", 'C', 6},      {"SCORE", 'B', 8},           {"FEE", 'Y', 8},
                              {"TAKEN", 'T', 8},     {"CLASS", 'I', 4},           {"NOTE", 'M', 4},
                              {"TEL", 'V', 8, 0x02}, {"_NullFlags", '0', 1, 0x05}};

// In the first case currency is counted in ten-thousandths, so 123456 reads as 12.3456. A
// date-time is a Julian day and milliseconds: 3661000 gives 01:01:01. With flag bit 0 set, the
// last byte of TEL is its length, 4, hence 1380; bit 1 makes it null. A memo at block 0 and a zero
// date-time are null as well.
INSTANTIATE_TEST_SUITE_P(
    Tables, DbfTable,
    ::testing::Values(
        // Visual FoxPro: a double, currency, a date-time, an integer, a memo, a varchar that may be
        // null (its length bit, then its null bit, in _NullFlags).
        TableCase{"visualFoxPro",
                  table(0x30, kFox,
                        {" zhang " + f64(512.5) + le64(123456) + le32(2454865) + le32(3600000 + 61000) + le32(3) +
                             le32(8) + QByteArray("1380\0\0\0\4", 8) + QByteArray("\x01", 1),
                         " li    " + f64(-0.25) + le64(-5000) + le64(0) + le32(-7) + le32(0) + QByteArray(8, ' ') +
                             QByteArray("\x02", 1)}),
                  fpt({text::toGbk(QStringLiteral("第一行"))}),
                  "zhang|512.5|12.3456|2009-02-02 01:01:01|3|第一行|1380;li|-0.25|-0.5|<null>|-7|<null>|<null>"},
        // dBase III memo (.dbt): 512-byte blocks, the text up to its end mark.
        TableCase{"dBaseIIIMemo", table(0x83, {{"NAME", 'C', 4}, {"NOTE", 'M', 10}}, {" ab           1"}),
                  QByteArray(512, '\0') + QByteArray("memo text\x1a\x1a", 11), "ab|memo text"},
        // dBase IV memo: a block header with the length.
        TableCase{"dBaseIVMemo", table(0x8B, {{"NAME", 'C', 4}, {"NOTE", 'M', 10}}, {" ab           1", " cd"}),
                  [] {
                      // The header fills block 0, so the text starts at block 1, the number the
                      // first record holds in its memo field. The second record is padded with
                      // blanks there and therefore has no memo.
                      QByteArray m(512, '\0');
                      m[20] = 0;
                      m[21] = 2; // 512-byte blocks
                      // The stored length counts the eight bytes of the block header too: 13 for
                      // the five letters of the text.
                      return m + QByteArray("\xFF\xFF\x08\x00", 4) + le32(8 + 5) + "hello";
                  }(),
                  "ab|hello;cd|<null>"},
        TableCase{"memoFileMissing", table(0x30, {{"NAME", 'C', 4}, {"NOTE", 'M', 4}}, {" ab " + le32(8)}),
                  QByteArray(), "备注字段“NOTE”的备注文件（.fpt）不存在"},
        TableCase{"memoBlockOutside", table(0x30, {{"NAME", 'C', 4}, {"NOTE", 'M', 4}}, {" ab " + le32(99)}),
                  fpt({"x"}), "第 1 条记录的备注字段“NOTE”指向备注文件之外"},
        TableCase{"generalField", table(0x30, {{"NAME", 'C', 4}, {"PHOTO", 'G', 4}}, {" ab " + le32(0)}), fpt({}),
                  "字段“PHOTO”的类型为 G（通用/OLE 对象）"},
        TableCase{"unknownType", table(0x03, {{"NAME", 'C', 4}, {"ODD", '@', 8}}, {" ab "}), QByteArray(),
                  "字段“ODD”的类型为 “@”（0x40）"},
        TableCase{"dBaseBinaryMemo", table(0x03, {{"NAME", 'C', 4}, {"BIN", 'B', 10}}, {" ab "}), QByteArray(),
                  "字段“BIN”的类型为 B（二进制备注）"},
        // Zeroed records after good ones: damage at the first of them.
        TableCase{"zeroedRecords",
                  table(0x03, {{"NAME", 'C', 4}}, {" ab ", " cd ", QByteArray(5, '\0'), QByteArray(5, '\0')}),
                  QByteArray(), "第 3 条记录的删除标记无效（0x00）"},
        TableCase{"dBaseII", table(0x02, {{"NAME", 'C', 4}}, {" ab "}), QByteArray(), "dBase II"},
        TableCase{"dBase7", table(0x8C, {{"NAME", 'C', 4}}, {" ab "}), QByteArray(), "dBase 7"}),
    [](const ::testing::TestParamInfo<TableCase>& i) { return std::string(i.param.name); });

} // namespace
