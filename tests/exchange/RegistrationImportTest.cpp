/*
 * Feeds small workbooks and dBase tables to importExcel and importDbf and checks the messages and
 * what 学生表 then holds. An Excel test usually builds cells with header() and row(), saves them with
 * book(), runs runExcel(), which gathers lines, labels and the final message or error, and reads
 * the table back with column(). The dBase tests call importDbf directly on fixture files or on
 * tables from dbfTable(). The two imports differ when they stop at a bad value or are cancelled:
 * Excel keeps the rows before that point, dBase keeps nothing. Cases meant for one database engine
 * skip themselves on the other.
 */
#include "exchange/media/RegistrationImport.h"
#include "DbfWriter.h"
#include "ErrorOf.h"
#include "TempAppDir.h"
#include "XlsxWriter.h"
#include "base/DbError.h"
#include "base/Text.h"
#include "exchange/Texts.h"
#include "store/Db.h"
#include "store/Schema.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <array>
#include <functional>

using namespace xlsxtest;

namespace {

// The macro has to be a string literal, since it is joined to "/dbase/" at compile time.
QString dbaseData(const char* name) {
    return QStringLiteral(XCBM_TEST_DATA "/dbase/") + QString::fromUtf8(name);
}

// What the window would show: the memo lines, the progress line's texts, the closing message.
struct Seen {
    // The labels are the progress texts, kept apart from the memo because the tests compare both
    // lists exactly.
    QStringList memo, labels;
    // At most one of the two is filled: when the import throws, final stays empty and outcome
    // keeps its default values.
    QString final, error;
    exchange::ImportOutcome outcome;
};

const QString kHeader = QStringLiteral("header");

// The order of these eight columns is the order of the cells in row(), and tests that replace a
// cell by its index rely on it.
std::vector<Cell> header() {
    return {str(QStringLiteral("学业水平测试号")), str(QStringLiteral("姓名")),     str(QStringLiteral("籍贯")),
            str(QStringLiteral("身份证号")),       str(QStringLiteral("家庭住址")), str(QStringLiteral("联系电话")),
            str(QStringLiteral("中考成绩")),       str(QStringLiteral("班级"))};
}

// A sound row: TestNumber, name, native place, IdNumber, address, telephone, score, class.
std::vector<Cell> row(const QString& t, const QString& name = QStringLiteral("张三"),
                      const QString& id = QStringLiteral("11010520080501001X"),
                      const QString& tel = QStringLiteral("13800000001"), const QString& cls = QStringLiteral("3")) {
    // The defaults pass every check, so a test changes only what it is about. The score is a
    // number cell and the others are text. An empty class becomes a text cell without text, not a
    // missing cell.
    return {str(t),
            str(name),
            str(QStringLiteral("江苏南京")),
            str(id),
            str(QStringLiteral("南京市鼓楼区")),
            str(tel),
            number(512.5),
            cls.isEmpty() ? Cell{Cell::Text, QString(), 0, {}} : str(cls)};
}

class RegistrationImportTest : public AppDirTest {
protected:
    // Numbers its files book1.xlsx, book2.xlsx and so on, so a test may hold several workbooks at
    // once. It uses EXPECT_TRUE because ASSERT_TRUE cannot stand in a function that returns a
    // value.
    QString book(const std::vector<std::vector<Cell>>& rows) {
        const QString path = home.file(QStringLiteral("book%1.xlsx").arg(++m_books));
        EXPECT_TRUE(save(path, workbook(rows)));
        return path;
    }

    // Turns a DbError into s.error so that a test can look at the lines and the message together.
    // Any other exception passes through and fails the test. Without a progress argument the sink
    // gets an empty function, which the import has to accept.
    Seen runExcel(const QString& path, std::function<bool(qint64, qint64)> progress = {}) {
        Seen s;
        exchange::ImportSink sink;
        sink.memoLine = [&](const QString& l) { s.memo << l; };
        sink.progressText = [&](const QString& l) { s.labels << l; };
        sink.progress = progress;
        try {
            s.outcome = exchange::importExcel(mainDb(), path, sink);
            s.final = s.outcome.finalMessage;
        } catch (const DbError& e) {
            s.error = e.message();
        }
        return s;
    }

    // Reads one column in the order of 序号, so value(0) belongs to the row numbered lowest. A null
    // comes back as "<null>" and an empty text as "", which lets tests tell the two apart. The
    // column name goes into the SQL as it is, since a name cannot be bound.
    QStringList column(const char* col) {
        QStringList out;
        QSqlQuery q =
            db::run(mainDb(), QStringLiteral("SELECT %1 FROM 学生表 ORDER BY 序号").arg(QString::fromUtf8(col)));
        while (q.next())
            out << (q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString());
        return out;
    }

    // Puts a row in without the import, for tests of duplicates and of numbering. Only three
    // columns are set, and the number itself is given to the table to choose.
    void insertExisting(const QString& t) {
        db::execute(mainDb(), QStringLiteral("INSERT INTO 学生表 (学业水平测试号, 姓名, 班级) VALUES (:t, 'x', 1)"),
                    {{QStringLiteral(":t"), t}});
    }

    // The row number is the sheet's, counted from 1 with the header as row 1, so the first student
    // is on row 2.
    static QString line(int r, const QString& text) { return exchange::texts::rowLine(r, text); }

private:
    int m_books = 0;
};

TEST_F(RegistrationImportTest, HeaderOnlyInsertsNothing) {
    const Seen s = runExcel(book({header()}));
    // The total counts the header, hence 1 for a sheet without students, and the label for row 0
    // comes before any row is read.
    EXPECT_EQ(s.labels, QStringList{QStringLiteral("学业水平测试报名数据共1行，正在导入第0行！")});
    EXPECT_TRUE(s.memo.isEmpty());
    EXPECT_EQ(s.final, QStringLiteral("数据导入完成！"));
    EXPECT_TRUE(column("姓名").isEmpty());
}

TEST_F(RegistrationImportTest, SoundRowsAreInsertedWithTheirNineColumns) {
    // The blanks around the first number are part of the test: it is stored without them.
    const Seen s =
        runExcel(book({header(), row(QStringLiteral(" 081234567810001 ")), row(QStringLiteral("081234567820002"))}));
    EXPECT_EQ(s.final, QStringLiteral("数据导入完成！"));
    EXPECT_TRUE(s.memo.isEmpty()) << s.memo.join('\n').toStdString();
    EXPECT_EQ(s.outcome.inserted, 2);
    // After the opening label the numbers are sheet rows, so they go from 0 to 2. The header gets
    // no label of its own.
    EXPECT_EQ(s.labels, (QStringList{QStringLiteral("学业水平测试报名数据共3行，正在导入第0行！"),
                                     QStringLiteral("学业水平测试报名数据共3行，正在导入第2行！"),
                                     QStringLiteral("学业水平测试报名数据共3行，正在导入第3行！")}));
    EXPECT_EQ(column("学业水平测试号"),
              (QStringList{QStringLiteral("081234567810001"), QStringLiteral("081234567820002")}));
    // The ninth column is derived: the eleventh character of the 15 is dropped. 0812345678 1 0001
    // gives 08123456780001, and 0812345678 2 0002 gives 08123456780002.
    EXPECT_EQ(column("学业水平测试副号"),
              (QStringList{QStringLiteral("08123456780001"), QStringLiteral("08123456780002")}));
    EXPECT_EQ(column("籍贯").value(0), QStringLiteral("江苏南京"));
    EXPECT_EQ(column("身份证号").value(0), QStringLiteral("11010520080501001X"));
    EXPECT_EQ(column("家庭住址").value(0), QStringLiteral("南京市鼓楼区"));
    EXPECT_EQ(column("联系电话").value(0), QStringLiteral("13800000001"));
    EXPECT_EQ(column("中考成绩").value(0), QStringLiteral("512.5"));
    EXPECT_EQ(column("班级").value(0), QStringLiteral("3"));
    // The sheet has no column for this, and the import leaves it null instead of working it out
    // from the ID number.
    EXPECT_EQ(column("性别").value(0), QStringLiteral("<null>"));
}

// One cell of a sound row given another form; what is stored, or the line the row gets.
struct ValueForm {
    // Also the name of the generated test, so it may hold only letters, digits and underscores.
    const char* what;
    int column; // 1-based sheet column
    Cell cell;
    const char* storedColumn; // empty: the row is skipped with `line`
    // Compared as text, the way column() returns it, also where the table holds a number.
    const char* stored;
    // The part after the row number, beginning with 行. The test puts row 2 in front of it through
    // line().
    const char* line;
};

void PrintTo(const ValueForm& c, std::ostream* os) {
    *os << c.what;
}

class ImportValueForms : public RegistrationImportTest, public ::testing::WithParamInterface<ValueForm> {};

// The altered row is sheet row 2 and a sound one follows on row 3. If the altered row is taken, it
// is value(0) of the column. If it is skipped, only the number of row 3 may be in the table.
TEST_P(ImportValueForms, AreTakenAsTheirValueOrSkipTheRowWithALine) {
    const ValueForm& f = GetParam();
    std::vector<Cell> r = row(QStringLiteral("243701002010005"));
    // The table counts columns from 1 as a sheet does, the vector from 0.
    r[size_t(f.column - 1)] = f.cell;
    const Seen s = runExcel(book({header(), r, row(QStringLiteral("243701002010006"))}));
    EXPECT_EQ(s.final, exchange::texts::kImportDone) << s.error.toStdString();
    // Tests for the empty text, not for a null pointer: every entry must give a string here.
    if (*f.storedColumn) {
        EXPECT_TRUE(s.memo.isEmpty()) << s.memo.join('\n').toStdString();
        EXPECT_EQ(column(f.storedColumn).value(0), QString::fromUtf8(f.stored));
    } else {
        EXPECT_EQ(s.memo, QStringList{line(2, QString::fromUtf8(f.line))});
        // The import goes on with the next row.
        EXPECT_EQ(column("学业水平测试号"), QStringList{QStringLiteral("243701002010006")});
    }
}

// A text made by the number format counts as the code. 12345678901234 under fifteen zeros is
// stored as 012345678901234, and 1200500011 behind the literal 34010 as 340101200500011. By the
// same rule 243701002020005 under 0.00 shows 18 characters and with thousands separators 19, so
// both are refused as longer than 15. General and scientific forms are the exception: they shorten
// what is shown, so the value itself is taken. A class is read as a number, which makes 3.00 and "
// 3" both 3.
INSTANTIATE_TEST_SUITE_P(
    Table, ImportValueForms,
    ::testing::Values(
        // General shows a 15-digit number as "2.43701E+14"; its value keeps the digits.
        ValueForm{"TestNumberGeneral", 1, number(243701002020005.0), "学业水平测试号", "243701002020005", ""},
        ValueForm{"SubNumberOfANumber", 1, number(243701002020005.0), "学业水平测试副号", "24370100200005", ""},
        ValueForm{"TestNumberFormatted", 1, number(81234567810001.0, QStringLiteral("0")), "学业水平测试号",
                  "81234567810001", ""},
        ValueForm{"OldIdNumberGeneral", 4, number(370102800101123.0), "身份证号", "370102800101123", ""},
        ValueForm{"TelephoneGeneral", 6, number(138000000012345.0), "联系电话", "138000000012345", ""},
        ValueForm{"TelephoneFraction", 6, number(1.5), "联系电话", "1.5", ""},
        // Excel keeps 15 digits of a number: an 18-digit IdNumber has lost its last three.
        ValueForm{"IdNumberAsNumber", 4, number(370102200001011234.0), "", "",
                  "行身份证号是以数字形式保存的，末几位已经丢失，不能导入，请把该列设置为文本格式后重新输入！"},
        // The column holds 20 characters; 21 to 28 used to stop the whole import.
        ValueForm{"Telephone21", 6, str(QString(21, QLatin1Char('1'))), "", "",
                  "行联系电话超过20个字符，不能导入，请仔细核对！"},
        ValueForm{"Telephone28", 6, str(QString(28, QLatin1Char('1'))), "", "",
                  "行联系电话超过20个字符，不能导入，请仔细核对！"},
        ValueForm{"Telephone20", 6, str(QString(20, QLatin1Char('1'))), "联系电话", "11111111111111111111", ""},
        // A format's text is the code: leading zeros, a literal, groups; and what is too long stays so.
        ValueForm{"TestNumberLeadingZero", 1, number(12345678901234.0, QStringLiteral("000000000000000")),
                  "学业水平测试号", "012345678901234", ""},
        ValueForm{"IdNumberLiteralPrefix", 4, number(1200500011.0, QStringLiteral("\"34010\"0000000000")), "身份证号",
                  "340101200500011", ""},
        ValueForm{"TelephoneLeadingZero", 6, number(5718877665.0, QStringLiteral("00000000000")), "联系电话",
                  "05718877665", ""},
        ValueForm{"TelephoneGroups", 6, number(13812345678.0, QStringLiteral("000-0000-0000")), "联系电话",
                  "138-1234-5678", ""},
        ValueForm{"TestNumberScientific", 1, number(243701002020005.0, QStringLiteral("0.00E+00")), "学业水平测试号",
                  "243701002020005", ""},
        ValueForm{"TestNumberTwoDecimals", 1, number(243701002020005.0, QStringLiteral("0.00")), "", "",
                  "行学业水平测试号长度超过15位，不能导入，请仔细核对！"},
        ValueForm{"TestNumberThousands", 1, number(243701002020005.0, QStringLiteral("#,##0")), "", "",
                  "行学业水平测试号长度超过15位，不能导入，请仔细核对！"},
        ValueForm{"ClassShownWithDecimals", 8, number(3, QStringLiteral("0.00")), "班级", "3", ""},
        ValueForm{"ClassTypedWithDecimals", 8, str(QStringLiteral("3.00")), "班级", "3", ""},
        ValueForm{"ClassWithABlank", 8, str(QStringLiteral(" 3")), "班级", "3", ""}),
    [](const ::testing::TestParamInfo<ValueForm>& i) { return std::string(i.param.what); });

TEST_F(RegistrationImportTest, AStopOnAValueNamesTheRowAndItsTestNumber) {
    // A class that is not a whole number ends the import, whereas a missing class only skips its
    // row. The empty ID number and telephone cause no line and do not hold the row back, so the
    // class is what stops it.
    const Seen s = runExcel(book(
        {header(), row(QStringLiteral("243701002010005"), QStringLiteral("张三"), {}, {}, QStringLiteral("3.5"))}));
    EXPECT_EQ(s.error, exchange::texts::rowPlace(2, QStringLiteral("243701002010005")) + QStringLiteral("：") +
                           exchange::texts::notAClass(QStringLiteral("3.5")));
    // A value too long for its column, said as an import says it.
    const Seen s2 = runExcel(book({header(), row(QStringLiteral("243701002010006"), QString(11, QChar(0x4e00)))}));
    EXPECT_TRUE(s2.error.contains(QStringLiteral("243701002010006"))) << s2.error.toStdString();
    EXPECT_TRUE(s2.error.contains(QStringLiteral("姓名超过10个字，请在源文件中修改后重新导入")))
        << s2.error.toStdString();
    // The advice has to be to change the source file. Wording that tells the user to save again
    // does not fit an import.
    EXPECT_FALSE(s2.error.contains(QStringLiteral("再保存")));
}

// A character U+0000 cannot be typed, the server cannot hold it and SQLite's substr ends a text at
// it: on either engine the import stops at its row, naming the row and the column, and keeps the
// rows before it.
struct ZeroCell {
    // The column's name in 学生表, which the message is expected to contain.
    const char* column;
    int cell; // 0-based, in the order of row()
};
void PrintTo(const ZeroCell& c, std::ostream* os) {
    *os << c.cell;
}

class ZeroCharacterCells : public RegistrationImportTest, public ::testing::WithParamInterface<ZeroCell> {};

// The bad row is sheet row 3, after the header and a sound row. That sound row has to stay in the
// table, and the memo gets one line for the stop.
TEST_P(ZeroCharacterCells, StopTheImportAtTheirRowNamingTheColumn) {
    const QString t = QStringLiteral("243701002010002");
    std::vector<Cell> r = row(t);
    const int cell = GetParam().cell;
    // The score cell is a number and has no text to alter, and the class "3" is too short to have
    // a character on both sides of the zero. Both get a longer text here.
    const QString shown = cell == 6 ? QStringLiteral("512") : cell == 7 ? QStringLiteral("12") : r[size_t(cell)].text;
    // The zero goes after the first character: "512" becomes 5, U+0000, 1, 2. It is therefore
    // inside the text, where trimming the ends cannot remove it.
    r[size_t(cell)] = str(shown.left(1) + QChar(0) + shown.mid(1));
    const Seen s = runExcel(book({header(), row(QStringLiteral("243701002010001")), r}));
    // When the test number itself holds the zero it cannot be quoted, so the place is given by the
    // row alone.
    EXPECT_EQ(s.error, exchange::texts::rowPlace(3, cell == 0 ? QString() : t) + QStringLiteral("：") +
                           exchange::texts::zeroCharacter(QString::fromUtf8(GetParam().column)));
    EXPECT_EQ(s.memo, QStringList{line(3, exchange::texts::kRowStopped)});
    EXPECT_EQ(column("学业水平测试号"), QStringList{QStringLiteral("243701002010001")});
}

INSTANTIATE_TEST_SUITE_P(Columns, ZeroCharacterCells,
                         ::testing::Values(ZeroCell{"学业水平测试号", 0}, ZeroCell{"姓名", 1}, ZeroCell{"籍贯", 2},
                                           ZeroCell{"身份证号", 3}, ZeroCell{"家庭住址", 4}, ZeroCell{"联系电话", 5},
                                           ZeroCell{"中考成绩", 6}, ZeroCell{"班级", 7}),
                         [](const ::testing::TestParamInfo<ZeroCell>& i) { return std::to_string(i.param.cell); });

TEST_F(RegistrationImportTest, LongIdNumberIsCutWithALine) {
    const Seen s = runExcel(
        book({header(), row(QStringLiteral("081234567810001")), row(QStringLiteral("081234567810002")),
              row(QStringLiteral("081234567810003")),
              row(QStringLiteral("081234567810004"), QStringLiteral("李四"), QStringLiteral("11010520080501001X99"))}));
    // The ID number has 20 characters and is cut to 18, which drops the 99. Unlike a telephone
    // that is too long, this does not reject the row: four rows are inserted and the line is only
    // a notice.
    EXPECT_EQ(s.memo, QStringList{QStringLiteral("第5行身份证号超过18位，取前18位，请仔细核对！")});
    EXPECT_EQ(column("身份证号").value(3), QStringLiteral("11010520080501001X"));
    EXPECT_EQ(s.outcome.inserted, 4);
}

TEST_F(RegistrationImportTest, FailedChecksGiveTheirLinesInOrder) {
    insertExisting(QStringLiteral("081234567810009"));
    // The checks do not stop at the first fault, so a row can give several lines: the blank row 3
    // gives three, row 5 gives two. Row 7 repeats row 2 of the same sheet, so a duplicate has to
    // be noticed even when its first occurrence arrived in this very run. Row 8 has only formatted
    // blanks and is treated like the blank row.
    const Seen s = runExcel(book({
        header(),
        row(QStringLiteral("081234567810001")),                                      // 2: inserted
        {},                                                                          // 3: blank row
        row(QStringLiteral("081234567810009")),                                      // 4: already in the table
        row(QStringLiteral("0812345678100012"), QStringLiteral("王五"), {}, {}, {}), // 5: 16 characters, no class
        row(QStringLiteral("081234567810005"), QStringLiteral("赵六"), QStringLiteral("1"),
            QString(30, QLatin1Char('1'))),            // 6: telephone too long for the column
        row(QStringLiteral("081234567810001")),        // 7: the same as row 2
        {blank(), blank(), blank(), blank(), blank()}, // 8: formatted blanks only
    }));
    EXPECT_EQ(s.final, QStringLiteral("数据导入完成！"));
    EXPECT_EQ(
        s.memo,
        (QStringList{
            line(3, QStringLiteral("行学业水平测试号为空，不能导入，请仔细核对！")),
            line(3, QStringLiteral("行姓名为空，不能导入，请仔细核对！")),
            line(3, QStringLiteral("行班级为空不能导入，由于该数据要用于明年的综合素质评价要上报班级，请仔细核对！")),
            line(4, QStringLiteral("行学业水平测试号已经存在，不能导入，请仔细核对！")),
            line(5, QStringLiteral("行学业水平测试号长度超过15位，不能导入，请仔细核对！")),
            line(5, QStringLiteral("行班级为空不能导入，由于该数据要用于明年的综合素质评价要上报班级，请仔细核对！")),
            line(6, QStringLiteral("行联系电话超过20个字符，不能导入，请仔细核对！")),
            line(7, QStringLiteral("行学业水平测试号已经存在，不能导入，请仔细核对！")),
            line(8, QStringLiteral("行学业水平测试号为空，不能导入，请仔细核对！")),
            line(8, QStringLiteral("行姓名为空，不能导入，请仔细核对！")),
            line(8, QStringLiteral("行班级为空不能导入，由于该数据要用于明年的综合素质评价要上报班级，请仔细核对！")),
        }))
        << s.memo.join('\n').toStdString();
    // The row inserted beforehand comes first because it has the lower 序号.
    EXPECT_EQ(column("学业水平测试号"),
              (QStringList{QStringLiteral("081234567810009"), QStringLiteral("081234567810001")}));
    EXPECT_EQ(s.outcome.inserted, 1);
    // Rejected counts rows, not lines: rows 3 to 8 are six, though they gave eleven lines.
    EXPECT_EQ(s.outcome.rejected, 6);
    // Blank rows belong to the total, so it is 8 with the header, and the last label reaches it.
    EXPECT_EQ(s.labels.back(), QStringLiteral("学业水平测试报名数据共8行，正在导入第8行！"));
}

TEST_F(RegistrationImportTest, AnErrorKeepsTheRowsBeforeIt) {
    // Row 3 only lacks its class and is passed over. Row 4 has a class that cannot be read as a
    // number and ends the run, so row 5 is not reached although it is sound.
    const Seen s =
        runExcel(book({header(), row(QStringLiteral("081234567810001")),
                       row(QStringLiteral("081234567810002"), QStringLiteral("李四"), {}, {}, QString()),
                       row(QStringLiteral("081234567810003"), QStringLiteral("王五"), {}, {}, QStringLiteral("三班")),
                       row(QStringLiteral("081234567810004"))}));
    EXPECT_TRUE(s.final.isEmpty());
    EXPECT_TRUE(s.error.contains(QStringLiteral("三班"))) << s.error.toStdString();
    // Row 3's missing class, then the row that stopped the import, so the operator knows where.
    EXPECT_EQ(s.memo, (QStringList{line(3, exchange::texts::kNoClass), line(4, exchange::texts::kRowStopped)}));
    EXPECT_EQ(column("学业水平测试号"), QStringList{QStringLiteral("081234567810001")});

    // A value too long for its column stops the import the same way.
    const Seen s2 =
        runExcel(book({header(), row(QStringLiteral("081234567810011")),
                       row(QStringLiteral("081234567810012"), QStringLiteral("一二三四五六七八九十十一"))}));
    EXPECT_FALSE(s2.error.isEmpty());
    EXPECT_EQ(s2.memo, QStringList{line(3, exchange::texts::kRowStopped)});
    EXPECT_EQ(column("学业水平测试号").size(), 2);
}

// The members of a zip archive of stored members, as zip() writes them.
std::vector<std::pair<QString, QByteArray>> members(const QByteArray& z) {
    // Walks the local file headers from the start of the archive. This works only for stored
    // members whose headers carry their sizes, since the data is taken as it lies and its length
    // is needed to find the next header.
    std::vector<std::pair<QString, QByteArray>> out;
    // Numbers in a zip file are little-endian. The bytes go through quint8 first, because a plain
    // char above 0x7F may be negative and would spoil the upper bits.
    auto u16 = [&](qsizetype at) { return quint16(quint8(z[at]) | quint8(z[at + 1]) << 8); };
    auto u32 = [&](qsizetype at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
    // A local header has 30 fixed bytes, so the length is checked before any field is read. The
    // central directory after the last member has another signature, and that ends the loop.
    for (qsizetype at = 0; at + 30 <= z.size() && u32(at) == 0x04034b50;) {
        // The compressed size, which for a stored member is also the size of its data.
        const quint32 size = u32(at + 18);
        const quint16 name = u16(at + 26), extra = u16(at + 28);
        out.emplace_back(QString::fromUtf8(z.mid(at + 30, name)), z.mid(at + 30 + name + extra, size));
        // A member with a 24-character name, no extra field and 1000 bytes of data moves the
        // position on by 30 + 24 + 0 + 1000 = 1054.
        at += 30 + name + extra + size;
    }
    return out;
}

TEST_F(RegistrationImportTest, AWorkbookDamagedPartWaySaysWhereItStoppedAndKeepsTheRowsBefore) {
    std::vector<std::vector<Cell>> rows{header()};
    for (int i = 1; i <= 10; ++i)
        rows.push_back(row(QStringLiteral("0812345678100%1").arg(i, 2, 10, QLatin1Char('0'))));
    auto parts = members(workbook(rows));
    // Bound by reference, so that the replacement changes the part that is zipped again below. A
    // copy would leave the workbook sound.
    for (auto& [name, data] : parts)
        if (name == QLatin1String("xl/worksheets/sheet1.xml"))
            data.replace("<row r=\"11\"", "<row r=\"1x\""); // a row number that is none
    const QString path = home.file(QStringLiteral("damaged.xlsx"));
    {
        // The inner block closes the file, and so writes out what is buffered, before the import
        // opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(zip(parts));
    }
    const Seen s = runExcel(path);
    EXPECT_TRUE(s.final.isEmpty());
    EXPECT_FALSE(s.error.isEmpty()) << s.error.toStdString();
    // Sheet row 11 is the tenth student. Rows 2 to 10 were read before the damage, which gives the
    // nine rows in the table.
    EXPECT_EQ(s.memo, QStringList{line(11, exchange::texts::kRowStopped)});
    EXPECT_EQ(column("学业水平测试号").size(), 9);
}

TEST_F(RegistrationImportTest, CancelKeepsWhatWasImported) {
    std::vector<std::vector<Cell>> rows{header()};
    for (int i = 1; i <= 10; ++i)
        rows.push_back(row(QStringLiteral("0812345678100%1").arg(i, 2, 10, QLatin1Char('0'))));
    // Progress counts students, so the total is 10 here, while the labels count the header as
    // well. The callback returns false at done = 4, and the fourth row is still kept.
    const Seen s = runExcel(book(rows), [](qint64 done, qint64 total) {
        EXPECT_EQ(total, 10);
        return done < 4;
    });
    EXPECT_TRUE(s.outcome.cancelled);
    EXPECT_EQ(s.outcome.inserted, 4);
    EXPECT_EQ(s.final, exchange::texts::importCancelled(4));
    EXPECT_EQ(column("学业水平测试号").size(), 4);
}

// A cancel inside a run of rows written together keeps the rows up to the one it came at and no
// more, and the table numbers the next row as if the rows after it had never been written.
class CancelPart : public RegistrationImportTest, public ::testing::WithParamInterface<int> {};

TEST_P(CancelPart, KeepsTheRowsBeforeAndTheNumberingGoesOnFromThem) {
    const int cancelAt = GetParam(); // rows done when the cancel comes; row 2 has no name
    // The first student has no name and is rejected, yet still counts as a row done. That keeps
    // the number of rows done one ahead of the number inserted.
    std::vector<std::vector<Cell>> rows{header(), row(QStringLiteral("081234567810001"), QString())};
    for (int i = 2; i <= 40; ++i)
        rows.push_back(row(QStringLiteral("0812345678100%1").arg(i, 2, 10, QLatin1Char('0'))));
    const Seen s = runExcel(book(rows), [&](qint64 done, qint64) { return done < cancelAt; });
    // With a cancel at 5, sheet rows 2 to 6 are done, row 2 was rejected, and 4 rows are kept.
    // With a cancel at 1 only the rejected row is done and nothing is kept.
    const int kept = cancelAt - 1;
    EXPECT_TRUE(s.outcome.cancelled);
    EXPECT_EQ(s.outcome.inserted, kept);
    EXPECT_EQ(s.memo, QStringList{line(2, exchange::texts::kNoName)});
    QStringList numbers;
    // Student i has a number ending in i and student 1 was rejected, so the kept numbers run from
    // 2 to kept + 1.
    for (int i = 2; i <= kept + 1; ++i)
        numbers << QStringLiteral("0812345678100%1").arg(i, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(column("学业水平测试号"), numbers);
    // This insert shows which number the table gives next. After a cancel at 5 the kept rows have
    // 1 to 4 and this one must get 5. A gap would mean that rows written and then withdrawn had
    // used up numbers.
    insertExisting(QStringLiteral("081234567819999"));
    QStringList order;
    for (int i = 1; i <= kept + 1; ++i)
        order << QString::number(i);
    EXPECT_EQ(column("序号"), order);
}

// 1 stops at the rejected row itself, 2 right after the first inserted one, and 5 and 33 further
// down among the 40 students.
INSTANTIATE_TEST_SUITE_P(Rows, CancelPart, ::testing::Values(1, 2, 5, 33));

// A file made elsewhere, whose 学生表 numbers its rows without AUTOINCREMENT and which so has no
// sequence table, takes the rows, and a cancel inside a run keeps only the rows before it.
TEST_F(RegistrationImportTest, AFileWithoutASequenceTableTakesTheRowsAndACancel) {
    if (testengine::postgres())
        GTEST_SKIP() << "the file engine's own case";
    // Open connections would still hold the old file after it is removed, so they are closed
    // before a new one is made under the same path.
    db::closeAll();
    ASSERT_TRUE(QFile::remove(mainDb()));
    {
        // Uses a connection of its own name. The block ends the lifetime of the query and the
        // database object, because Qt wants neither in use when removeDatabase is called.
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plain"));
        d.setDatabaseName(mainDb());
        ASSERT_TRUE(d.open());
        QSqlQuery q(d);
        // Takes the program's own table definition and drops one word, so the columns and their
        // limits stay the same. SQLite creates sqlite_sequence only for a table with
        // AUTOINCREMENT, and the query below makes sure it is not there.
        ASSERT_TRUE(q.exec(schema::studentTableSql().replace(QStringLiteral(" AUTOINCREMENT"), QString())));
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_sequence'")));
        ASSERT_TRUE(q.next());
        ASSERT_EQ(q.value(0).toInt(), 0);
        // Assigning an empty query releases the finished statement, which would otherwise keep the
        // connection busy at close().
        q = QSqlQuery();
        d.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("plain"));
    std::vector<std::vector<Cell>> rows{header()};
    for (int i = 1; i <= 20; ++i)
        rows.push_back(row(QStringLiteral("0812345678100%1").arg(i, 2, 10, QLatin1Char('0'))));
    const QString path = book(rows);
    const Seen s = runExcel(path, [](qint64 done, qint64) { return done < 5; });
    EXPECT_TRUE(s.outcome.cancelled) << s.error.toStdString();
    EXPECT_EQ(column("学业水平测试号").size(), 5);
    // The same workbook again, now to the end. The five rows kept from the cancelled run are
    // refused as duplicates and the other fifteen are added, which gives 20 and no row twice.
    const Seen all = runExcel(path);
    EXPECT_EQ(all.final, exchange::texts::kImportDone) << all.error.toStdString();
    EXPECT_EQ(column("学业水平测试号").size(), 20);
}

TEST_F(RegistrationImportTest, BadWorkbooksAreRefusedBeforeAnyRow) {
    EXPECT_TRUE(runExcel(home.file(QStringLiteral("none.xls"))).error.contains(QStringLiteral("不存在")));
    const QString bad = home.file(QStringLiteral("bad.xls"));
    // The length 16 covers the literal's closing zero as well: eight bytes, the seven characters
    // of " broken", and the zero.
    ASSERT_TRUE(save(bad, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 broken", 16)));
    const Seen s = runExcel(bad);
    EXPECT_TRUE(s.error.contains(QStringLiteral("损坏"))) << s.error.toStdString();
    // Not even the label with the row count was shown, so the refusal came before the rows were
    // counted.
    EXPECT_TRUE(s.labels.isEmpty());
}

TEST_F(RegistrationImportTest, FixtureWorkbookStopsAtItsFirstClass) {
    // The fixture is not in the import's layout: row 2 passes the checks, and its class cell shows
    // "3.141592654", which is no class number; the import stops there with nothing written.
    const Seen s = runExcel(QStringLiteral(XCBM_TEST_DATA "/excel/fixture-xlwt.xls"));
    EXPECT_TRUE(s.final.isEmpty());
    EXPECT_TRUE(s.error.contains(QStringLiteral("3.141592654"))) << s.error.toStdString();
    // Row 2 has its label although nothing of it is stored: a row is announced before its values
    // are converted.
    EXPECT_EQ(s.labels, (QStringList{QStringLiteral("学业水平测试报名数据共10行，正在导入第0行！"),
                                     QStringLiteral("学业水平测试报名数据共10行，正在导入第2行！")}));
    EXPECT_TRUE(column("姓名").isEmpty());
}

// A workbook LibreOffice wrote, then saved as a converter without calculating does: the text
// formula ="江苏"&"无锡" of C2 holds the number 0 and no text. Its row is left out with a line; the
// next row (a number formula, calculated) is imported.
TEST_F(RegistrationImportTest, UncalculatedFormulaRowIsLeftOutWithALine) {
    const Seen s = runExcel(QStringLiteral(XCBM_TEST_DATA "/excel/stale-formula-lo.xls"));
    EXPECT_EQ(s.final, exchange::texts::kImportDone) << s.error.toStdString();
    // The 3 is a sheet column counted from 1, which is C. A stale result is not taken as the
    // number 0 but rejects the whole row.
    EXPECT_EQ(s.memo, QStringList{line(2, exchange::texts::staleFormula({3}))});
    EXPECT_EQ(column("姓名"), QStringList{QStringLiteral("李四")});
    EXPECT_EQ(column("中考成绩"), QStringList{QStringLiteral("512")});
}

// The parameter is a file name in the excel folder of the test data. Both files have to give the
// same rows and lines.
class CodeFormatFile : public RegistrationImportTest, public ::testing::WithParamInterface<const char*> {};

// Codes typed as numbers under number formats, in openpyxl's .xlsx and LibreOffice's .xls of it:
// each is stored as it shows; the two that show more than 15 characters are refused.
TEST_P(CodeFormatFile, StoresTheCodesAsShown) {
    const Seen s = runExcel(QStringLiteral(XCBM_TEST_DATA "/excel/") + QString::fromUtf8(GetParam()));
    EXPECT_EQ(s.final, exchange::texts::kImportDone) << s.error.toStdString();
    // Rows 3 and 5 are refused, so the three values in each list below come from rows 2, 4 and 6.
    EXPECT_EQ(s.memo, (QStringList{line(3, exchange::texts::kTestNumberTooLong),
                                   line(5, exchange::texts::kTestNumberTooLong)}));
    EXPECT_EQ(column("学业水平测试号"),
              (QStringList{QStringLiteral("012345678901234"), QStringLiteral("320100000004"),
                           QStringLiteral("340101200500011")}));
    // The derived number is built from the text as shown, leading zero included: 0123456789 0 1234
    // without its eleventh character is 01234567891234.
    EXPECT_EQ(column("学业水平测试副号").value(0), QStringLiteral("01234567891234"));
    EXPECT_EQ(column("身份证号"), (QStringList{QStringLiteral("340101200500011"), QStringLiteral("320100200500004"),
                                            QStringLiteral("340101200500011")}));
    EXPECT_EQ(column("联系电话"), (QStringList{QStringLiteral("05718877665"), QStringLiteral("138-1234-5678"),
                                            QStringLiteral("13800000011")}));
}

INSTANTIATE_TEST_SUITE_P(Files, CodeFormatFile, ::testing::Values("codes-openpyxl.xlsx", "codes-lo.xls"));

// xlsxwriter's escapes of a carriage return and of texts that look like escapes: the name is the
// name (its line end trimmed as any), "_x0031_" fits the name's ten characters.
TEST_F(RegistrationImportTest, EscapedStringsAreStoredDecoded) {
    for (const char* name : {"escapes-xlsxwriter.xlsx", "escapes-inline-xlsxwriter.xlsx"}) {
        // Empties the table so that the lists below hold the rows of the current file only.
        db::execute(mainDb(), QStringLiteral("DELETE FROM 学生表"));
        const Seen s = runExcel(QStringLiteral(XCBM_TEST_DATA "/excel/") + QString::fromUtf8(name));
        EXPECT_EQ(s.final, exchange::texts::kImportDone) << name << s.error.toStdString();
        EXPECT_EQ(column("姓名"), (QStringList{QStringLiteral("张三"), QStringLiteral("_x0031_")})) << name;
        // A line break inside a value is kept as \r\n, while at the end of a name it is trimmed
        // away.
        EXPECT_EQ(column("籍贯"), (QStringList{QStringLiteral("江苏\r\n无锡"), QStringLiteral("_x005F_")})) << name;
    }
}

// The parameter is a file name. The two files leave a formula uncalculated in different ways and
// must lead to identical lines.
class UncalculatedFile : public RegistrationImportTest, public ::testing::WithParamInterface<const char*> {};

// Formulas that xlsxwriter (0, the workbook to be calculated on opening) and openpyxl (no result)
// leave uncalculated: the rows are left out with the line naming the column, as in an .xls.
TEST_P(UncalculatedFile, RowsAreLeftOutNamingTheColumn) {
    const Seen s = runExcel(QStringLiteral(XCBM_TEST_DATA "/excel/") + QString::fromUtf8(GetParam()));
    EXPECT_EQ(s.final, exchange::texts::kImportDone) << s.error.toStdString();
    // Row 2's TestNumber is the formula: it reads as empty too.
    EXPECT_EQ(s.memo, (QStringList{line(2, exchange::texts::staleFormula({1})), line(2, exchange::texts::kNoTestNumber),
                                   line(3, exchange::texts::staleFormula({7}))}));
    // The line names the column by its letter: column 1 is shown as A.
    EXPECT_TRUE(s.memo.value(0).contains(QStringLiteral("行A列的公式结果未经计算"))) << s.memo.value(0).toStdString();
    EXPECT_EQ(column("学业水平测试号").last(), QStringLiteral("320100000005"));
    // An uncalculated score must not get into the table as a real 0.
    EXPECT_FALSE(column("中考成绩").contains(QStringLiteral("0")));
}

INSTANTIATE_TEST_SUITE_P(Files, UncalculatedFile,
                         ::testing::Values("formulas-xlsxwriter.xlsx", "formulas-openpyxl.xlsx"));

// A dBase table as other programs write it (support/DbfWriter.h). Each record: TestNumber, name,
// telephone, class.
QByteArray dbfTable(const std::vector<std::array<QString, 4>>& records) {
    // Fills the fields the tests do not vary with sound values, among them the ID number and a
    // score of 512, and leaves native place and address empty. A record that fails can then fail
    // only through what the test put in.
    std::vector<dbftest::Record> all;
    for (const auto& r : records)
        all.push_back({r[0], QStringLiteral("张三"), QStringLiteral("11010520080501001X"), QString(), QString(), r[2],
                       QStringLiteral("512"), r[3]});
    return dbftest::table(all);
}

class DbfImportTest : public RegistrationImportTest {
protected:
    // Gives the test a copy in its own folder, under a name of its choice, so that a .cpg file can
    // be put beside it and the fixture stays unchanged.
    QString copyDbf(const char* name, const QString& to) {
        const QString path = home.file(to);
        EXPECT_TRUE(QFile::copy(dbaseData(name), path));
        return path;
    }
};

TEST_F(DbfImportTest, AppendsIntoTheExistingTable) {
    insertExisting(QStringLiteral("081234567810009"));
    const exchange::ImportOutcome o = exchange::importDbf(mainDb(), dbaseData("students_dbase5.dbf"));
    EXPECT_EQ(o.finalMessage, QStringLiteral("数据导入完成！"));
    EXPECT_EQ(o.inserted, 4);
    // The row that was there before keeps its place at index 0, so the checks below find the
    // imported records from index 1 on.
    EXPECT_EQ(column("学业水平测试号"), (QStringList{QStringLiteral("081234567810009"), QStringLiteral("320100000001"),
                                                     QStringLiteral("320100000002"), QStringLiteral("320100000004"),
                                                     QStringLiteral("320100000005")}));
    EXPECT_EQ(column("学业水平测试副号").value(1), QStringLiteral("32010000000001"));
    EXPECT_EQ(column("姓名").value(2), QStringLiteral("欧阳娜娜"));
    EXPECT_EQ(column("中考成绩").value(1), QStringLiteral("512.5"));
    EXPECT_EQ(column("中考成绩").value(2), QStringLiteral("600"));
    // An empty score becomes null, because the column holds a number, while the empty address two
    // lines further down stays an empty text.
    EXPECT_EQ(column("中考成绩").value(3), QStringLiteral("<null>"));
    EXPECT_EQ(column("班级").value(3), QStringLiteral("12"));
    EXPECT_EQ(column("家庭住址").value(3), QString());
    EXPECT_EQ(column("姓名").value(4), QStringLiteral("喆镕"));
}

// GBK field names under a Western code-page byte: a .cpg beside the table makes them the fields;
// without one, or with one that says Western, the refusal says so and how to mend it.
TEST_F(DbfImportTest, GbkNamesReadAsWesternSayHowToMendIt) {
    // Runs the import and returns the message it throws. The same file is tried several times,
    // with only the .cpg beside it changing.
    auto error = [&](const QString& path) { return errorOf([&] { exchange::importDbf(mainDb(), path); }); };
    const QString bare = copyDbf("gbk-names-ldid57.dbf", QStringLiteral("西文.dbf"));
    // Without a .cpg the code page comes from the table's own header byte, so the message names
    // that byte, 0x57.
    EXPECT_EQ(error(bare), exchange::texts::dbfNamesNotGbk(bare, QStringLiteral("水平测试号"), QStringLiteral("CP1252"),
                                                           0x57, home.file(QStringLiteral("西文.cpg"))));
    EXPECT_TRUE(error(bare).contains(QStringLiteral("0x57"))) << error(bare).toStdString();
    ASSERT_TRUE(save(home.file(QStringLiteral("西文.cpg")), "1252"));
    // Now the .cpg is what says Western. The -1 stands in place of the header byte, which no
    // longer decides.
    EXPECT_EQ(error(bare), exchange::texts::dbfNamesNotGbk(bare, QStringLiteral("水平测试号"), QStringLiteral("CP1252"),
                                                           -1, home.file(QStringLiteral("西文.cpg"))));
    // Neither refusal wrote a row, so the import after the mending starts from an empty table and
    // its count is exact.
    EXPECT_TRUE(column("姓名").isEmpty());
    // Mended as the message says.
    ASSERT_TRUE(save(home.file(QStringLiteral("西文.cpg")), "936"));
    EXPECT_EQ(exchange::importDbf(mainDb(), bare).inserted, 2);
    EXPECT_EQ(column("姓名"), (QStringList{QStringLiteral("张三"), QStringLiteral("欧阳娜娜")}));
    // A table whose names are not GBK either: only that the field is missing.
    EXPECT_EQ(error(dbaseData("edge_names.dbf")),
              exchange::texts::dbfNoField(dbaseData("edge_names.dbf"), QStringLiteral("水平测试号")));
}

// The first import finds no table and has to create it. The second finds an empty one and has to
// use it, since creating it again would fail. The rows are deleted in between because repeated
// numbers would be left out.
TEST_F(DbfImportTest, CreatesTheTableOnlyWhenMissing) {
    db::execute(mainDb(), QStringLiteral("DROP TABLE 学生表"));
    EXPECT_EQ(exchange::importDbf(mainDb(), dbaseData("students_shapelib.dbf")).inserted, 3);
    EXPECT_EQ(column("学业水平测试号").size(), 3);
    db::execute(mainDb(), QStringLiteral("DELETE FROM 学生表"));
    EXPECT_EQ(exchange::importDbf(mainDb(), dbaseData("students_shapelib.dbf")).inserted, 3);
    EXPECT_EQ(column("学业水平测试号").size(), 3);
}

// A table imported twice gave every row twice: a TestNumber 学生表 holds, or an earlier record
// holds, is left out with a line, as the Excel import leaves out its row.
TEST_F(DbfImportTest, ATestNumberAlreadyThereIsLeftOutWithALine) {
    EXPECT_EQ(exchange::importDbf(mainDb(), dbaseData("students_dbase5.dbf")).inserted, 4);
    QStringList memo;
    exchange::ImportSink sink;
    sink.memoLine = [&](const QString& l) { memo << l; };
    exchange::ImportOutcome o = exchange::importDbf(mainDb(), dbaseData("students_dbase5.dbf"), sink);
    // Finding nothing new is not an error: no row is added, four are rejected, and the closing
    // message is still the one for a finished import.
    EXPECT_EQ(o.inserted, 0);
    EXPECT_EQ(o.rejected, 4);
    EXPECT_EQ(o.finalMessage, exchange::texts::kImportDone);
    EXPECT_EQ(memo.size(), 4);
    // Records are counted from 1, and there is no header row in the count as there is in a sheet.
    EXPECT_EQ(memo.value(0), exchange::texts::recordDuplicate(1));
    EXPECT_EQ(column("学业水平测试号").size(), 4);

    db::execute(mainDb(), QStringLiteral("DELETE FROM 学生表"));
    insertExisting(QStringLiteral("243701002010002"));
    const QString path = home.file(QStringLiteral("twice.dbf"));
    // Record 2 repeats the number already in the table and record 3 repeats record 1. Records 4
    // and 5 both lack a number, and two empty numbers do not count as duplicates of each other.
    // The telephones 1 to 5 tell the records apart afterwards.
    ASSERT_TRUE(save(path, dbfTable({{QStringLiteral("243701002010001"), {}, QStringLiteral("1"), QStringLiteral("1")},
                                     {QStringLiteral("243701002010002"), {}, QStringLiteral("2"), QStringLiteral("1")},
                                     {QStringLiteral("243701002010001"), {}, QStringLiteral("3"), QStringLiteral("1")},
                                     {QString(), {}, QStringLiteral("4"), QStringLiteral("1")},
                                     {QString(), {}, QStringLiteral("5"), QStringLiteral("1")}})));
    memo.clear();
    o = exchange::importDbf(mainDb(), path, sink);
    EXPECT_EQ(o.inserted, 3); // the first record and the two without a number
    EXPECT_EQ(o.rejected, 2);
    EXPECT_EQ(memo, (QStringList{exchange::texts::recordDuplicate(2), exchange::texts::recordDuplicate(3)}));
    // Telephone 1 belongs to the first record with the repeated number, so the earlier one is kept
    // and the later one left out.
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("SELECT count(*) FROM 学生表 WHERE 联系电话 = '1'")).toInt(), 1);
}

TEST_F(DbfImportTest, RefusedPathsAndTablesWriteNothing) {
    auto error = [&](const QString& path) { return errorOf([&] { exchange::importDbf(mainDb(), path); }); };
    // A bare file name is refused for having no folder, before the question whether such a file
    // exists.
    EXPECT_TRUE(error(QStringLiteral("students.dbf")).contains(QStringLiteral("文件夹")))
        << error("students.dbf").toStdString();
    EXPECT_TRUE(error(QString()).contains(QStringLiteral("文件夹")));
    EXPECT_TRUE(error(home.file(QStringLiteral("none.dbf"))).contains(QStringLiteral("不存在")));
    // Paths with brackets, apostrophes and semicolons are plain paths.
    const QString odd = copyDbf("students_dbase5.dbf", QStringLiteral("o'dd [1];.dbf"));
    EXPECT_EQ(exchange::importDbf(mainDb(), odd).inserted, 4);
    // The import just above succeeded, so the table is emptied for the check at the end that the
    // refusals wrote nothing.
    db::execute(mainDb(), QStringLiteral("DELETE FROM 学生表"));
    EXPECT_TRUE(error(dbaseData("edge_names.dbf")).contains(QStringLiteral("水平测试号")));
    const QString cut = home.file(QStringLiteral("cut.dbf"));
    QFile in(dbaseData("students_dbase5.dbf"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The first 100 bytes have room for the 32-byte header start and at most two field
    // descriptions, so the file ends inside its field list.
    ASSERT_TRUE(save(cut, in.read(100)));
    EXPECT_TRUE(error(cut).contains(QStringLiteral("损坏"))) << error(cut).toStdString();
    EXPECT_TRUE(column("姓名").isEmpty());
}

TEST_F(DbfImportTest, AFailingRecordImportsNothingSoARerunDoesNotDouble) {
    // The second record's name, twenty letters, is too long for 姓名.
    QFile in(dbaseData("students_dbase5.dbf"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray b = in.readAll();
    const qsizetype name = b.indexOf(QByteArray("\xc5\xb7\xd1\xf4\xc4\xc8\xc4\xc8")); // 欧阳娜娜
    ASSERT_GT(name, 0);
    // Twenty bytes are replaced by twenty, so the fields and records after them stay where the
    // header says they are. The padding behind the four-character name is overwritten too.
    b.replace(name, 20, QByteArray("ABCDEFGHIJKLMNOPQRST"));
    const QString path = home.file(QStringLiteral("long.dbf"));
    ASSERT_TRUE(save(path, b));
    QStringList memo;
    exchange::ImportSink sink;
    sink.memoLine = [&](const QString& l) { memo << l; };
    try {
        // A try block is used because the exact message matters. The line after the call is
        // reached only if the import did not throw.
        exchange::importDbf(mainDb(), path, sink);
        ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.message(),
                  exchange::texts::nothingImported(
                      exchange::texts::recordPlace(2, QStringLiteral("320100000002")) + QStringLiteral("：") +
                      exchange::texts::tooLongForImport(QStringLiteral("姓名"), QStringLiteral("10"))));
    }
    // The memo gets a line for the record that stopped the import, besides the message in the
    // exception.
    EXPECT_EQ(memo, QStringList{exchange::texts::dbfRecordStopped(2)});
    // Record 1 was sound and still is not there. An Excel import would have kept it.
    EXPECT_TRUE(column("学业水平测试号").isEmpty());
}

TEST_F(DbfImportTest, ATelephoneTooLongAtRecordThreeImportsNothingAndTheMendedFileImportsOnce) {
    const QString path = home.file(QStringLiteral("三条.dbf"));
    std::vector<std::array<QString, 4>> records{
        {QStringLiteral("243701002010001"), {}, QStringLiteral("13800000001"), QStringLiteral("1")},
        {QStringLiteral("243701002010002"), {}, QStringLiteral("13800000002"), QStringLiteral("1")},
        {QStringLiteral("243701002010003"), {}, QString(22, QLatin1Char('1')), QStringLiteral("1")}};
    ASSERT_TRUE(save(path, dbfTable(records)));
    try {
        exchange::importDbf(mainDb(), path);
        ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
        // With an empty argument the text is just the opening of the message, which makes it
        // usable as a prefix whatever the details are.
        EXPECT_TRUE(e.message().startsWith(exchange::texts::nothingImported({}))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("243701002010003"))) << e.message().toStdString();
    }
    EXPECT_TRUE(column("学业水平测试号").isEmpty());
    records[2][2] = QStringLiteral("13800000003");
    ASSERT_TRUE(save(path, dbfTable(records)));
    EXPECT_EQ(exchange::importDbf(mainDb(), path).finalMessage, exchange::texts::kImportDone);
    // Three rows and no line about duplicates to explain away: the failed attempt left nothing
    // behind, so the mended file goes in whole.
    EXPECT_EQ(column("学业水平测试号").size(), 3);
}

// A character U+0000 inside a field is refused on either engine, naming the record and the field;
// nothing is imported.
TEST_F(DbfImportTest, AZeroCharacterInAFieldImportsNothingAndNamesTheRecordAndTheField) {
    // The zero character is in the second record, between 138 and the rest of the telephone. The
    // sound first record must not be kept either.
    const QString path = home.file(QStringLiteral("零字符.dbf"));
    const std::vector<std::array<QString, 4>> records{
        {QStringLiteral("243701002010001"), {}, QStringLiteral("13800000001"), QStringLiteral("1")},
        {QStringLiteral("243701002010002"),
         {},
         QStringLiteral("138") + QChar(0) + QStringLiteral("00000002"),
         QStringLiteral("1")}};
    ASSERT_TRUE(save(path, dbfTable(records)));
    try {
        exchange::importDbf(mainDb(), path);
        ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.message(), exchange::texts::nothingImported(
                                   exchange::texts::recordPlace(2, QStringLiteral("243701002010002")) +
                                   QStringLiteral("：") + exchange::texts::zeroCharacter(QStringLiteral("联系电话"))));
    }
    EXPECT_TRUE(column("学业水平测试号").isEmpty());
}

// Three good records and a hundred zeroed ones, the header counting them all: damage at record 4,
// and nothing imported.
TEST_F(DbfImportTest, ZeroedRecordsAreDamageAndImportNothing) {
    const QString path = home.file(QStringLiteral("零.dbf"));
    std::vector<std::array<QString, 4>> records;
    for (int i = 1; i <= 3; ++i)
        records.push_back({QStringLiteral("24370100201000%1").arg(i),
                           {},
                           QStringLiteral("1380000000%1").arg(i),
                           QStringLiteral("1")});
    QByteArray b = dbfTable(records);
    // The end mark has to go first, or it would be read as the start of the fourth record.
    b.chop(1); // the end byte
    // Bytes 10 and 11 of a dBase header hold the record length, low byte first. They are widened
    // without a sign so that a value above 127 does not turn negative.
    const int recordLength = static_cast<quint8>(b[10]) | static_cast<quint8>(b[11]) << 8;
    // A record begins with its deletion mark, a blank or an asterisk. The zero byte is neither, so
    // record 4, the first zeroed one, is the one reported.
    b += QByteArray(100 * recordLength, '\0');
    // The record count starts at byte 4, low byte first. 3 + 100 = 103 fits into that single byte,
    // and the higher bytes stay zero.
    b[4] = 103;
    ASSERT_TRUE(save(path, b));
    try {
        exchange::importDbf(mainDb(), path);
        ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().startsWith(exchange::texts::nothingImported({}))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("第 4 条记录的删除标记无效"))) << e.message().toStdString();
    }
    EXPECT_TRUE(column("学业水平测试号").isEmpty());
}

// 班级 as a text field, as other programs write it.
struct DbfClass {
    // Used as the test's name, so letters, digits and underscores only.
    const char* what;
    // The text of the field as dbfTable() is given it, blanks included.
    const char* shown;
    // What column() returns afterwards, with "<null>" for a null.
    const char* stored;
};

void PrintTo(const DbfClass& c, std::ostream* os) {
    *os << c.what;
}

class DbfClassForms : public DbfImportTest, public ::testing::WithParamInterface<DbfClass> {};

// A blank class is stored as null and the record is imported. The Excel import rejects a row
// without a class.
TEST_P(DbfClassForms, AreTheClassOrNull) {
    const QString path = home.file(QStringLiteral("班级.dbf"));
    ASSERT_TRUE(save(
        path,
        dbfTable({{QStringLiteral("243701002010001"), {}, QStringLiteral("1"), QString::fromUtf8(GetParam().shown)}})));
    EXPECT_EQ(exchange::importDbf(mainDb(), path).finalMessage, exchange::texts::kImportDone);
    EXPECT_EQ(column("班级"), QStringList{QString::fromUtf8(GetParam().stored)});
}

INSTANTIATE_TEST_SUITE_P(Table, DbfClassForms,
                         ::testing::Values(DbfClass{"Blank", "", "<null>"}, DbfClass{"Blanks", "   ", "<null>"},
                                           DbfClass{"Decimals", "3.00", "3"}, DbfClass{"LeadingBlank", " 3", "3"},
                                           DbfClass{"Plain", "12", "12"}),
                         [](const ::testing::TestParamInfo<DbfClass>& i) { return std::string(i.param.what); });

TEST_F(DbfImportTest, AFileCutShortImportsWhatItHoldsAndSaysSo) {
    QStringList memo;
    exchange::ImportSink sink;
    sink.memoLine = [&](const QString& l) { memo << l; };
    const exchange::ImportOutcome o = exchange::importDbf(mainDb(), dbaseData("truncated_nrec.dbf"), sink);
    EXPECT_EQ(o.inserted, 2);
    EXPECT_EQ(o.finalMessage, exchange::texts::kImportDone);
    // The header announces 1000 records and the file holds 2. The line names both numbers, and the
    // import still ends as finished.
    EXPECT_EQ(memo, QStringList{exchange::texts::dbfShort(1000, 2)});
    memo.clear();
    db::execute(mainDb(), QStringLiteral("DELETE FROM 学生表")); // the same numbers: no duplicate lines
    // The control run: a table whose length agrees with its header gives no such line.
    exchange::importDbf(mainDb(), dbaseData("students_dbase5.dbf"), sink);
    EXPECT_TRUE(memo.isEmpty());
}

TEST_F(DbfImportTest, ProgressAndACancelThatImportsNothing) {
    QList<qint64> seen;
    exchange::ImportSink sink;
    sink.progress = [&](qint64 done, qint64 total) {
        // The total is 5 although a full import of this file inserts 4. It counts the records of
        // the file, not the rows that will be stored.
        EXPECT_EQ(total, 5);
        seen << done;
        // True after the first call, false after the second, so the callback must be called
        // exactly twice and see 1 and then 2.
        return seen.size() < 2;
    };
    const exchange::ImportOutcome o = exchange::importDbf(mainDb(), dbaseData("students_dbase5.dbf"), sink);
    EXPECT_TRUE(o.cancelled);
    // Two records were done when the cancel came and neither stays. A cancelled Excel import keeps
    // its rows.
    EXPECT_EQ(o.inserted, 0);
    EXPECT_EQ(o.finalMessage, exchange::texts::kImportCancelledNothing);
    EXPECT_EQ(seen, (QList<qint64>{1, 2}));
    EXPECT_TRUE(column("姓名").isEmpty());
}

// Past the first block of rows the server is sent: a refused row there still ends the list where it
// stands, with the lines of the rows before it and none after, and keeps the rows before it.
TEST_F(RegistrationImportTest, ARefusedRowFarDownKeepsTheRowsAndLinesBeforeItOnly) {
    // Both row numbers depend on the block size, so the refused row stays past the first block
    // when that size is changed.
    constexpr int kRows = int(exchange::kServerChunk) + 600;
    constexpr int kRefused = int(exchange::kServerChunk) + 300; // a sheet row in the second block
    std::vector<std::vector<Cell>> rows{header()};
    for (int r = 2; r <= kRows; ++r) {
        // Ten fixed digits and the sheet row in five make 15: row 1000 gets 243701002001000. A
        // number can thus be traced back to its row.
        const QString t = QStringLiteral("2437010020%1").arg(r, 5, 10, QLatin1Char('0'));
        if (r == kRefused)
            rows.push_back(row(t, QString(11, QChar(0x4e00)))); // a name too long for its column
        else if (r % 1000 == 0)
            rows.push_back(row(t, QString())); // no name: a line, the import goes on
        else
            rows.push_back(row(t));
    }
    const Seen s = runExcel(book(rows));
    QStringList expected;
    // Every thousandth row before the refused one lacks a name and gives a line. Rows after it may
    // already have been prepared, but must leave no line.
    for (int r = 1000; r < kRefused; r += 1000)
        expected << line(r, exchange::texts::kNoName);
    expected << line(kRefused, exchange::texts::kRowStopped);
    EXPECT_EQ(s.memo, expected);
    EXPECT_TRUE(s.error.contains(QStringLiteral("姓名超过10个字，请在源文件中修改后重新导入")))
        << s.error.toStdString();
    EXPECT_TRUE(s.error.startsWith(
        exchange::texts::rowPlace(kRefused, QStringLiteral("2437010020%1").arg(kRefused, 5, 10, QLatin1Char('0')))))
        << s.error.toStdString();
    // Rows 2 to kRefused - 1 are kRefused - 2 rows, less one for each multiple of 1000 among them.
    // If kRefused were 2300, that would be 2298 - 2 = 2296.
    EXPECT_EQ(column("学业水平测试号").size(), kRefused - 2 - (kRefused - 1) / 1000);
}

// The server ends the import's connection while its rows are on the way (as an administrator or a
// restart does): nothing of the import stays, the message names the server, and the same import run
// again once the connection can be had is whole.
class ServerGoneImport : public RegistrationImportTest, public ::testing::WithParamInterface<const char*> {
protected:
    // The test's own database, set before the import starts. Only connections to it are ended, so
    // other databases on the server are left alone.
    QString m_database;
    // Ends the import's connections from a separate connection to the postgres database. The inner
    // block lets the query and the handle go before removeDatabase. The function returns void so
    // that the assertions inside can leave it.
    void terminateImports() const {
        const QString name = QStringLiteral("terminator");
        {
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            d.setHostName(qEnvironmentVariable("XCBM_PG_HOST"));
            d.setUserName(qEnvironmentVariable("XCBM_PG_USER"));
            d.setDatabaseName(QStringLiteral("postgres"));
            ASSERT_TRUE(d.open());
            QSqlQuery q(d);
            // The call sits inside count(), so the server carries it out once for every connection
            // that matches. The application name restricts it to the program's connections.
            ASSERT_TRUE(q.prepare(QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE "
                                                 "application_name = 'xcbm' AND datname = ?")));
            q.addBindValue(m_database);
            ASSERT_TRUE(q.exec());
            ASSERT_TRUE(q.next());
            // At least one connection must have been hit, or the test would prove nothing about a
            // lost server.
            EXPECT_GE(q.value(0).toInt(), 1);
        }
        QSqlDatabase::removeDatabase(name);
    }
    exchange::ImportOutcome importOnce(const QString& kind, const QString& source, bool terminate) {
        exchange::ImportSink sink;
        bool done = false;
        sink.progress = [&](qint64 n, qint64) {
            // Waits for the second row so that the import is under way, and done makes sure the
            // connection is cut only once.
            if (terminate && !done && n >= 2) {
                done = true;
                terminateImports();
            }
            return true;
        };
        // Any kind other than "dbf" is taken as a workbook, here and where the test builds its
        // source.
        if (kind == QLatin1String("dbf"))
            return exchange::importDbf(mainDb(), source, sink);
        return exchange::importExcel(mainDb(), source, sink);
    }
};

// Builds 20 students in the chosen format, imports them with the connection cut on the way, and
// then imports the same source again undisturbed.
TEST_P(ServerGoneImport, RollsBackNamesTheServerAndASecondTryWorks) {
    if (!testengine::postgres())
        GTEST_SKIP() << "the server's own case";
    m_database = db::scalar(mainDb(), QStringLiteral("SELECT current_database()")).toString();
    const QString kind = QString::fromLatin1(GetParam());
    QString source;
    if (kind == QLatin1String("dbf")) {
        std::vector<std::array<QString, 4>> records;
        for (int i = 1; i <= 20; ++i)
            records.push_back({QStringLiteral("2437010020100%1").arg(i, 2, 10, QLatin1Char('0')),
                               {},
                               QStringLiteral("13800000001"),
                               QStringLiteral("1")});
        source = home.file(QStringLiteral("gone.dbf"));
        ASSERT_TRUE(save(source, dbfTable(records)));
    } else {
        std::vector<std::vector<Cell>> rows{header()};
        for (int i = 1; i <= 20; ++i)
            rows.push_back(row(QStringLiteral("2437010020100%1").arg(i, 2, 10, QLatin1Char('0'))));
        source = book(rows);
    }
    try {
        importOnce(kind, source, true);
        ADD_FAILURE() << "the import went through a terminated connection";
    } catch (const DbError& e) {
        // Here the Excel import also leaves nothing behind: rows it had written go with the lost
        // connection, unlike a stop at a bad value.
        EXPECT_TRUE(e.message().startsWith(exchange::texts::nothingImported({}))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("无法连接数据库服务器"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(qEnvironmentVariable("XCBM_PG_HOST"))) << e.message().toStdString();
    }
    EXPECT_TRUE(column("学业水平测试号").isEmpty());
    EXPECT_EQ(importOnce(kind, source, false).finalMessage, exchange::texts::kImportDone);
    // Exactly 20 shows that the second try neither lost a row nor met leftovers of the first.
    EXPECT_EQ(column("学业水平测试号").size(), 20);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ServerGoneImport, ::testing::Values("xlsx", "dbf"));

} // namespace
