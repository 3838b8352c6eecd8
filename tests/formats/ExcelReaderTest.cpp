#include "ErrorOf.h"
#include "XlsxWriter.h"
#include "base/DbError.h"
#include "formats/Workbook.h"
#include "formats/XmlScanner.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

QString excelData(const char* name) {
    return QStringLiteral(XCBM_TEST_DATA "/excel/") + QString::fromUtf8(name);
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Every row the reader gives, trailing empty cells dropped.
std::map<int, QStringList> readAll(formats::SheetReader& s) {
    // Keyed by the sheet's own row number, so rows the reader leaves out are simply absent and can
    // be told apart from rows that are present but empty.
    std::map<int, QStringList> rows;
    int row = 0;
    QStringList cells;
    while (s.nextRow(row, cells)) {
        // A row holding only empty cells shrinks to an empty list but keeps its key, which is how
        // the formatted blank in row 10 of the fixture stays visible to the tests.
        while (!cells.isEmpty() && cells.back().isEmpty())
            cells.removeLast();
        // Has to come before the assignment, because operator[] creates the key and the count
        // would then be 1 for a row seen for the first time.
        EXPECT_EQ(rows.count(row), 0u) << "row " << row << " given twice";
        rows[row] = cells;
    }
    return rows;
}

// Empty parts are kept, so two bars in a row stand for an empty cell: "||7" is three cells with
// the value in the third.
QStringList split(const char* line) {
    return QString::fromUtf8(line).split(QLatin1Char('|'));
}

// The first sheet of the fixture workbook as Excel shows it. Column M holds built-in format 14
// (the short date), which LibreOffice rewrote as the US form when it saved its copies.
std::map<int, QStringList> expectedFixture(bool usShortDate) {
    std::map<int, QStringList> rows;
    rows[1] = split("姓名|身份证号G|身份证号0|15位G|11位G|12位G|空格|小数G|0.00|#,##0|@数值|日期|日期14|文本身份证");
    // Excel keeps fifteen significant digits, so an 18-digit identity number stored as a number
    // ends in three zeros under format 0 and turns to scientific form under General.
    rows[2] = split("张三|1.10101E+17|110101200001011000|1.23457E+14|12345678901|1.23457E+11| 123 |3.141592654|"
                    "1234.57|1,234,567|42|2000-01-02|2000/1/2|11010120000101123X");
    rows[4] = split("李四|4.40301E+17|440301199912312000|1E+14|99999999999|1E+11|  7|0.3|-0.50|-1,235|0.00001|"
                    "2024-02-29|2024/2/29|  440301199912312345  ");
    // The last value is day 60 of Excel's 1900 date system, a 29 February that the calendar never
    // had. The reader must show it as Excel does and not move on to 1 March.
    rows[5] = split("王五|5|5|1.5|1234567.891|0.000123457|1 2|2683.311498|0.00|0|3|1900-01-01|1900/2/29");
    rows[10] = QStringList(); // the formatted blank at C10
    // Index 12 is column M counted from zero. Row 1 holds headings and row 10 nothing, so only the
    // three data rows differ between the two forms.
    if (usShortDate) {
        rows[2][12] = QStringLiteral("1/2/2000");
        rows[4][12] = QStringLiteral("2/29/2024");
        rows[5][12] = QStringLiteral("2/29/1900");
    }
    return rows;
}

// Pairs a file with the form of short date its column M is expected to show.
struct FixtureCase {
    const char* file;
    bool usShortDate;
};

void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.file;
}

class ExcelFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(ExcelFixture, EveryCellShowsItsDisplayedText) {
    auto sheet = formats::openWorkbook(excelData(GetParam().file));
    // Asked before any row is read, so the reader must know the last row from opening the sheet.
    EXPECT_EQ(sheet->lastRow(), 10); // the formatted blank, not the last value in row 5
    const auto rows = readAll(*sheet);
    const auto expected = expectedFixture(GetParam().usShortDate);
    // Equal sizes together with the count of 1 for each expected key prove that both maps hold the
    // same rows, so an extra row cannot slip by.
    ASSERT_EQ(rows.size(), expected.size());
    for (const auto& [row, cells] : expected) {
        ASSERT_EQ(rows.count(row), 1u) << "row " << row;
        const QStringList& got = rows.at(row);
        // Stops before the cell loop, which indexes both lists by the same column and would run
        // past the end of a shorter one.
        ASSERT_EQ(got.size(), cells.size()) << "row " << row << ": " << got.join('|').toStdString();
        for (int c = 0; c < cells.size(); ++c)
            EXPECT_EQ(got[c], cells[c]) << "row " << row << " column " << c + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExcelFixture,
                         ::testing::Values(FixtureCase{"fixture-xlwt.xls", false}, FixtureCase{"fixture-lo.xls", true},
                                           FixtureCase{"fixture-lo.xlsx", true}));

// A text formula whose stored result is the number 0 (no text after it) reads as empty and is
// reported; a calculated number formula is not.
TEST(ExcelReader, UncalculatedTextFormulaIsReported) {
    auto sheet = formats::openWorkbook(excelData("stale-formula-lo.xls"));
    int row = 0;
    QStringList cells;
    std::map<int, std::vector<int>> stale;
    std::map<int, QStringList> rows;
    while (sheet->nextRow(row, cells)) {
        rows[row] = cells;
        // staleColumns() is collected inside the loop because it is taken to describe the row that
        // nextRow() has just delivered.
        stale[row] = sheet->staleColumns();
    }
    EXPECT_EQ(rows.at(2).value(2), QString());
    // Stale columns count from 1 while the cell list counts from 0, so column 3 here is the cell
    // at index 2 above.
    EXPECT_EQ(stale.at(2), std::vector<int>{3});
    EXPECT_EQ(rows.at(3).value(6), QStringLiteral("512"));
    EXPECT_TRUE(stale.at(3).empty());
    EXPECT_TRUE(stale.at(1).empty());
}

TEST(ExcelReader, ColumnLimitKeepsTheLastRow) {
    // The second argument limits reading to two columns, so row 2 is expected to end after its
    // second cell.
    auto sheet = formats::openWorkbook(excelData("fixture-xlwt.xls"), 2);
    // The last row is still 10 although its only cell, C10, lies outside the limit: the figure
    // describes the sheet and not the columns asked for.
    EXPECT_EQ(sheet->lastRow(), 10);
    const auto rows = readAll(*sheet);
    EXPECT_EQ(rows.at(2), split("张三|1.10101E+17"));
    // C10 lies beyond the columns read: row 10 holds nothing the import looks at.
    EXPECT_EQ(rows.count(10), 0u);
}

TEST(ExcelReader, FormulasShowTheirCachedResults) {
    auto sheet = formats::openWorkbook(excelData("fixture-libxlsxwriter.xlsx"));
    EXPECT_EQ(sheet->lastRow(), 10);
    const auto rows = readAll(*sheet);
    EXPECT_EQ(rows.at(1), split("姓名|身份证号G|身份证号0|空格|日期|日期14|公式文本|公式数值"));
    EXPECT_EQ(rows.at(2), split("张三|1.10101E+17|110101200001011000| 123 |2000-01-02|2000/1/2|张三!|1.10101E+17"));
    EXPECT_EQ(rows.at(4), split("李四|1.23457E+14|440301199912312345"));
}

TEST(ExcelReader, SharedStringsAcrossContinueRecords) {
    auto sheet = formats::openWorkbook(excelData("fixture-writeexcel.xls"));
    EXPECT_EQ(sheet->lastRow(), 4001);
    const auto rows = readAll(*sheet);
    // One long string among thousands of short ones, so that the position within the string table
    // has to be kept over entries of very different lengths.
    EXPECT_EQ(rows.at(4).value(0), QString(300, QLatin1Char('x')));
    // BIFF8 limits a record to 8224 bytes. Most of these 3001 strings take about 13 bytes, a
    // three-byte head and five characters of two bytes each, so the table must run on through
    // several CONTINUE records. The last, at row 4001, fails if any boundary was lost.
    for (int k = 0; k <= 3000; ++k)
        ASSERT_EQ(rows.at(1001 + k).value(0), QStringLiteral("行%1").arg(k)) << "row " << 1001 + k;
}

TEST(ExcelReader, WrittenXlsxCells) {
    using namespace xlsxtest;
    // Rows 2 and 5 have no cells and are not given at all, whereas row 6 has one blank cell and is
    // given as an empty row. That leaves rows 1, 3, 4 and 6, the four counted at the end.
    const QByteArray book = workbook({{str(QStringLiteral("a")), number(110101200001011234.0)},
                                      {},
                                      {number(1234.5, QStringLiteral("#,##0.00")), str(QStringLiteral(" x "))},
                                      {blank(), {}, number(0.00001, QStringLiteral("@"))},
                                      {},
                                      {blank()}});
    auto sheet = formats::openXlsx(book);
    EXPECT_EQ(sheet->lastRow(), 6);
    const auto rows = readAll(*sheet);
    EXPECT_EQ(rows.at(1), split("a|1.10101E+17"));
    EXPECT_EQ(rows.at(3), split("1,234.50| x "));
    // The blank cell and the missing one both read as empty, which keeps the number in its third
    // column.
    EXPECT_EQ(rows.at(4), split("||0.00001"));
    EXPECT_EQ(rows.at(6), QStringList());
    EXPECT_EQ(rows.size(), 4u);
}

// A package of hand-written parts: rich and phonetic runs in the shared strings, booleans, errors,
// formula texts, an ISO date cell, the 1904 date system, cells and rows without references.
TEST(ExcelReader, HandWrittenXlsxParts) {
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    const QByteArray book = "<workbook " + ns +
                            "><workbookPr date1904=\"1\"/><sheets><sheet name=\"a\" sheetId=\"1\" "
                            "r:id=\"rId7\"/></sheets></workbook>";
    const QByteArray rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId7\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "worksheet\" Target=\"/xl/worksheets/first.xml\"/></Relationships>";
    // The two runs join to one text with the blank of the second kept, and the phonetic run is
    // left out. The second entry mixes a named and a numeric reference and reads as &A.
    const QByteArray shared = "<sst " + ns +
                              "><si><r><t>张</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> 三</t></r>"
                              "<rPh sb=\"0\" eb=\"1\"><t>zhang</t></rPh></si><si><t>&amp;&#x41;</t></si></sst>";
    // A cell's s="1" counts within cellXfs only. If the xf under cellStyleXfs were counted too,
    // index 1 would be the General entry and the first date in row 2 would show as a plain 0.
    const QByteArray styles = "<styleSheet " + ns +
                              "><numFmts count=\"1\"><numFmt numFmtId=\"170\" formatCode=\"yyyy-mm-dd\"/>"
                              "</numFmts><cellStyleXfs><xf numFmtId=\"49\"/></cellStyleXfs><cellXfs><xf "
                              "numFmtId=\"0\"/><xf numFmtId=\"170\"/></cellXfs></styleSheet>";
    // Rows and cells without a reference follow on from the one before. In the second row the
    // formula without a value and the empty value take C and D, then H2 jumps ahead, so five empty
    // cells stand between the date in B and the 7.
    const QByteArray sheet = "<worksheet " + ns +
                             "><sheetData><row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c t=\"b\"><v>1</v>"
                             "</c><c t=\"e\"><f>1/0</f><v>#DIV/0!</v></c><c t=\"str\"><f>A1</f><v>张 三</v></c>"
                             "</row><row><c s=\"1\"><v>0</v></c><c s=\"1\" t=\"d\"><v>2000-01-02T00:00:00</v>"
                             "</c><c><f>B1</f></c><c><v/></c><c r=\"H2\"><v>7</v></c></row></sheetData></worksheet>";
    const QByteArray rootRels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"x\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    const QByteArray file = xlsxtest::zip({{QStringLiteral("_rels/.rels"), rootRels},
                                           {QStringLiteral("xl/workbook.xml"), book},
                                           {QStringLiteral("xl/_rels/workbook.xml.rels"), rels},
                                           {QStringLiteral("xl/sharedStrings.xml"), shared},
                                           {QStringLiteral("xl/styles.xml"), styles},
                                           {QStringLiteral("xl/worksheets/first.xml"), sheet}});
    auto s = formats::openXlsx(file);
    EXPECT_EQ(s->lastRow(), 2);
    const auto rows = readAll(*s);
    EXPECT_EQ(rows.at(1), split("张 三|&A|TRUE|#DIV/0!|张 三"));
    // Serial 0 is the first day of the 1904 system, while the ISO date in the next cell is a
    // written date and is not shifted by it.
    EXPECT_EQ(rows.at(2), split("1904-01-01|2000-01-02||||||7"));
}

// The BIFF record stream of the fixture starts with this BOF (BIFF8, workbook globals).
qsizetype bofAt(const QByteArray& file) {
    // The bytes are the record type 0809, its length 16, version 0600 and stream type 5, each low
    // byte first. The explicit length is needed because of the NULs inside. A result of -1 means
    // not found, so callers assert a positive position before patching.
    return file.indexOf(QByteArray("\x09\x08\x10\x00\x00\x06\x05\x00", 8));
}

QString errorOfBytes(const QByteArray& bytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xls"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    return errorOf([&] {
        auto s = formats::openWorkbook(path);
        int row;
        QStringList cells;
        while (s->nextRow(row, cells)) {
        }
    });
}

// The compound file with its Workbook stream renamed (the directory entry's name and length).
QByteArray withStreamName(QByteArray file, const QString& name) {
    const QByteArray wb = QByteArray("W\0o\0r\0k\0b\0o\0o\0k\0\0\0", 18);
    const qsizetype at = file.indexOf(wb);
    EXPECT_GT(at, 0);
    QByteArray entry(64, '\0');
    for (int i = 0; i < name.size(); ++i)
        entry[2 * i] = name[i].toLatin1();
    file.replace(at, 64, entry);
    const quint16 len = static_cast<quint16>(2 * (name.size() + 1));
    file[at + 64] = static_cast<char>(len & 0xFF);
    file[at + 65] = static_cast<char>(len >> 8);
    return file;
}

// Writers of BIFF8 that name the stream as Excel 5.0/95 did: the BOF says what the stream is.
TEST(ExcelReader, Biff8InABookStreamIsRead) {
    for (const QString& name : {QStringLiteral("Book"), QStringLiteral("BOOK")}) {
        const QByteArray file = withStreamName(fileBytes(excelData("fixture-xlwt.xls")), name);
        auto sheet = formats::openXls(file);
        const auto rows = readAll(*sheet);
        EXPECT_EQ(rows, expectedFixture(false)) << name.toStdString();
    }
}

// Gnumeric's .xls, patched: the formulas under BIFF3's record id, and a formula's text result and
// a LABEL whose character counts run past their records (LibreOffice reads both as written).
TEST(ExcelReader, OldFormulaIdsAndStringsPastTheirRecordsAreRead) {
    const QStringList row2 = split("320100000001|张三|||||512.5|1");
    for (const char* name : {"formula-0206-gnumeric.xls", "string-past-end-gnumeric.xls"}) {
        auto sheet = formats::openWorkbook(excelData(name));
        const auto rows = readAll(*sheet);
        EXPECT_EQ(rows.at(2), row2) << name << ": " << rows.at(2).join('|').toStdString();
        EXPECT_TRUE(sheet->staleColumns().empty()) << name;
    }
}

// The system's long date and long time ([$-F800], [$-F400]) as a Chinese workstation shows them,
// in openpyxl's .xlsx and in the .xls LibreOffice made of it.
TEST(ExcelReader, SystemLongDateAndTimeAreChinese) {
    for (const char* name : {"longdate-openpyxl.xlsx", "longdate-lo.xls"}) {
        auto sheet = formats::openWorkbook(excelData(name));
        EXPECT_EQ(readAll(*sheet).at(1), split("2005年1月1日|10:10:10")) << name;
    }
}

TEST(ExcelReader, EncryptedWorkbookIsRefused) {
    QByteArray file = fileBytes(excelData("fixture-xlwt.xls"));
    // The BOF record takes 4 bytes of head and 16 of data, so the type of the next record lies at
    // offsets 20 and 21.
    const qsizetype bof = bofAt(file);
    ASSERT_GT(bof, 0);
    // The record after the BOF becomes a FILEPASS record.
    file[bof + 20] = '\x2F';
    file[bof + 21] = '\x00';
    EXPECT_TRUE(errorOfBytes(file).contains(QStringLiteral("加密"))) << errorOfBytes(file).toStdString();
}

TEST(ExcelReader, OlderBiffIsRefused) {
    QByteArray file = fileBytes(excelData("fixture-xlwt.xls"));
    const qsizetype bof = bofAt(file);
    ASSERT_GT(bof, 0);
    file[bof + 5] = '\x05'; // BIFF5's version in the BOF
    EXPECT_TRUE(errorOfBytes(file).contains(QStringLiteral("Excel 5.0/95"))) << errorOfBytes(file).toStdString();

    // A BIFF5 file's stream is named "Book"; an encrypted .xlsx is a compound file of its own.
    QByteArray biff5 = fileBytes(excelData("fixture-xlwt.xls"));
    biff5[bofAt(biff5) + 5] = '\x05';
    for (const auto& [name, expected] :
         {std::pair{QStringLiteral("Book"), QStringLiteral("Excel 5.0/95")},
          std::pair{QStringLiteral("BOOK"), QStringLiteral("Excel 5.0/95")},
          std::pair{QStringLiteral("EncryptedPackage"), QStringLiteral("加密")}}) {
        const QByteArray renamed = withStreamName(biff5, name);
        EXPECT_TRUE(errorOfBytes(renamed).contains(expected)) << errorOfBytes(renamed).toStdString();
    }
    // A bare BIFF4 stream.
    EXPECT_TRUE(errorOfBytes(QByteArray("\x09\x04\x06\x00\x00\x00\x10\x00\x00\x00", 10))
                    .contains(QStringLiteral("Excel 5.0/95")));
}

TEST(ExcelReader, NotAWorkbookOrMissing) {
    EXPECT_TRUE(errorOfBytes("name,id\n1,2\n").contains(QStringLiteral("不是 Excel 工作簿")));
    EXPECT_TRUE(errorOfBytes(QByteArray()).contains(QStringLiteral("不是 Excel 工作簿")));
    EXPECT_TRUE(errorOf([] {
                    formats::openWorkbook(QStringLiteral("/nonexistent/book.xls"));
                }).contains(QStringLiteral("不存在")));
}

class TruncatedWorkbook : public ::testing::TestWithParam<const char*> {};

// Every cut of a real file either reads or is refused with a message; the reader never crashes.
TEST_P(TruncatedWorkbook, IsRefusedClearly) {
    const QByteArray file = fileBytes(excelData(GetParam()));
    // At half its length the file must be called damaged, while the shorter and longer cuts below
    // may also read or be refused with some other message.
    EXPECT_TRUE(errorOfBytes(file.left(file.size() / 2)).contains(QStringLiteral("损坏")))
        << errorOfBytes(file.left(file.size() / 2)).toStdString();
    // The step of 97 bytes has no factor in common with 512, so the cuts fall at changing offsets
    // within a sector instead of on the same few. It starts at the empty input.
    for (qsizetype n = 0; n < file.size(); n += 97) {
        const QByteArray cut = QByteArray::fromRawData(file.constData(), n);
        try {
            // Reads straight from memory, which avoids a temporary file for each cut, so the
            // format has to be picked here from the fixture's name.
            auto s = QString::fromUtf8(GetParam()).endsWith(QLatin1String(".xlsx")) ? formats::openXlsx(cut)
                                                                                    : formats::openXls(cut);
            int row;
            QStringList cells;
            while (s->nextRow(row, cells)) {
            }
        } catch (const DbError& e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TruncatedWorkbook,
                         ::testing::Values("fixture-xlwt.xls", "fixture-writeexcel.xls", "fixture-lo.xlsx",
                                           "fixture-libxlsxwriter.xlsx"));

// Inputs the fuzz targets found: a shared-string index that wrapped around, a zip member that
// inflates short of its stated size (the reader waited for the rest for ever).
TEST(ExcelReader, FuzzFindingsAreRefused) {
    // These inputs run through to the last row as well, so a reader that waits for ever would hang
    // this test instead of failing it.
    for (const char* name : {"fuzzed/sst-index-overflow.xls", "fuzzed/member-inflates-short.xlsx"})
        EXPECT_TRUE(errorOfBytes(fileBytes(excelData(name))).contains(QStringLiteral("损坏"))) << name;
}

} // namespace

namespace {

// Start and end tags, non-blank texts and the attribute "r", as one line.
QString scanned(const QByteArray& xml) {
    // QBuffer takes a pointer to an array that is not const, so the parameter is copied; the copy
    // has to outlive the scanner that reads from it.
    QByteArray copy = xml;
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    formats::XmlScanner x(&buf, QStringLiteral("part.xml"));
    QStringList out;
    QByteArray r;
    for (;;) {
        const auto k = x.next();
        if (k == formats::XmlScanner::Eof)
            break;
        // Text is tested for being blank in trimmed form but written out untrimmed, so blanks
        // inside a value still show in the expected lines.
        if (k == formats::XmlScanner::Start)
            out << QStringLiteral("<") + QString::fromUtf8(x.name()) +
                       (x.attribute("r", r) ? QStringLiteral(" r=") + QString::fromUtf8(r) : QString()) +
                       QStringLiteral(">");
        else if (k == formats::XmlScanner::End)
            out << QStringLiteral("</") + QString::fromUtf8(x.name()) + QStringLiteral(">");
        else if (!x.text().trimmed().isEmpty())
            out << x.text();
    }
    return out.join(QLatin1Char(' '));
}

struct ScanCase {
    const char* name;
    const char* xml;
    const char* tokens;
    // With -1 QByteArray measures the text up to its first NUL. The UTF-16 case has NULs within it
    // and must state its length: 2 bytes of mark, 6 for the start tag, 2 for the character and 8
    // for the end tag make 18.
    int size = -1; // for bytes with NULs
};

void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

class XmlScannerCase : public ::testing::TestWithParam<ScanCase> {};

TEST_P(XmlScannerCase, Tokens) {
    EXPECT_EQ(scanned(QByteArray(GetParam().xml, GetParam().size)), QString::fromUtf8(GetParam().tokens));
}

INSTANTIATE_TEST_SUITE_P(
    Xml, XmlScannerCase,
    ::testing::Values(ScanCase{"Declaration", "<?xml version=\"1.0\"?><a><b r=\"1\"/></a>", "<a> <b r=1> </b> </a>"},
                      ScanCase{"PrefixesAndEscapes", "<x:c x:r='A&amp;1' t=\"a>b\">v</x:c>", "<c r=A&1> v </c>"},
                      ScanCase{"References", "<t>&lt;&#x4E2D;&#25991;&gt;&unknown;</t>", "<t> <中文>&unknown; </t>"},
                      ScanCase{"Cdata", "<t><![CDATA[</c> & <row>]]></t>", "<t> </c> & <row> </t>"},
                      ScanCase{"DoctypeAndComment", "<!DOCTYPE t [<!ENTITY e \"x\">]><!-- <c> --><t>&e;</t>",
                               "<t> &e; </t>"},
                      ScanCase{"Utf8Bom", "\xEF\xBB\xBF<a>\xE5\xA7\x93</a>", "<a> 姓 </a>"},
                      ScanCase{"Utf16", "\xFF\xFE<\0a\0>\0\xD3\x59<\0/\0a\0>\0", "<a> 姓 </a>", 18}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XmlScanner, MalformedPartsAreRefused) {
    for (const char* xml : {"<a", "<a><b>", "<a b=c></a>", "<a b></a>", "</a>", "<a><![CDATA[x</a>", "<!-- x"}) {
        EXPECT_TRUE(errorOf([&] { scanned(QByteArray(xml)); }).contains(QStringLiteral("损坏"))) << xml;
    }
}

} // namespace

namespace {

// Must stay above the constants built from it, since objects at namespace scope are initialised in
// the order in which the file defines them.
const QByteArray kNs = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
const QByteArray kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The type is only the last part of the relationship's name. The arguments go into the XML
// unescaped, so they must not contain quotes, "&" or "<".
QByteArray rel(const char* id, const char* type, const QByteArray& target) {
    return "<Relationship Id=\"" + QByteArray(id) + "\" Type=\"" + kRelType + type + "\" Target=\"" + target + "\"/>";
}

QByteArray relsOf(const QByteArray& body) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + body +
           "</Relationships>";
}

// A1 refers to string 0 of kSst, and B1 uses style 1 of kStyles, format 0.00. The three together
// give the row "1:张三|45.00" that most cases expect, so changing one of them changes them all.
const QByteArray kSheet = "<worksheet " + kNs +
                          "><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>45</v>"
                          "</c></row></sheetData></worksheet>";
const QByteArray kStyles = "<styleSheet " + kNs +
                           "><numFmts><numFmt numFmtId=\"164\" formatCode=\"0.00\"/></numFmts>"
                           "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>";
const QByteArray kSst = "<sst " + kNs + "><si><t>张三</t></si></sst>";

// A minimal package: parts by name; those not given take these defaults (a sheet of one shared
// string and one number under format 164).
QByteArray package(std::map<QString, QByteArray> parts) {
    const std::map<QString, QByteArray> defaults{
        {QStringLiteral("_rels/.rels"), relsOf(rel("rId1", "officeDocument", "xl/workbook.xml"))},
        {QStringLiteral("xl/workbook.xml"),
         "<workbook " + kNs + "><sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         relsOf(rel("rId1", "worksheet", "worksheets/sheet1.xml") + rel("rId2", "styles", "styles.xml") +
                rel("rId3", "sharedStrings", "sharedStrings.xml"))},
        {QStringLiteral("xl/worksheets/sheet1.xml"), kSheet},
        {QStringLiteral("xl/styles.xml"), kStyles},
        {QStringLiteral("xl/sharedStrings.xml"), kSst}};
    // emplace() leaves a name that is already there alone, so a part given by the case wins over
    // its default.
    for (const auto& [name, bytes] : defaults)
        parts.emplace(name, bytes);
    std::vector<std::pair<QString, QByteArray>> members;
    // A null QByteArray() as a part's value means that the member is missing: its key keeps the
    // default out, and this check then drops it. An empty array that is not null would still be
    // written as an empty member.
    for (const auto& [name, bytes] : parts)
        if (!bytes.isNull())
            members.push_back({name, bytes});
    return xlsxtest::zip(members);
}

QString firstRow(const QByteArray& file) {
    return errorOf([&] {
        auto s = formats::openXlsx(file);
        int row;
        QStringList cells;
        if (s->nextRow(row, cells))
            throw DbError(QStringLiteral("%1:%2").arg(row).arg(cells.join(QLatin1Char('|'))));
        throw DbError(QStringLiteral("(no rows)"));
    });
}

struct PartsCase {
    const char* name;
    std::map<QString, QByteArray> parts;
    // Matched as a substring, so a shorter expected text also accepts a longer result.
    const char* shown; // the first row as "row:cells", or a part of the message
};

void PrintTo(const PartsCase& c, std::ostream* os) {
    *os << c.name;
}

class XlsxParts : public ::testing::TestWithParam<PartsCase> {};

// Parts are chosen by their relationship types, elements matched by their namespace.
TEST_P(XlsxParts, ChoosesThePartsTheFormatNames) {
    const QString got = firstRow(package(GetParam().parts));
    EXPECT_TRUE(got.contains(QString::fromUtf8(GetParam().shown))) << got.toStdString();
}

// Its root has another namespace and no number formats, so taking this part for the styles would
// lose the 0.00 that B1 needs.
const QByteArray kRichStyles =
    "<rvStyleSheet xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2017/richdata2\">"
    "<dxfs/></rvStyleSheet>";

// Relationship targets are resolved against the folder of the workbook, xl/: "/data/s.xml" starts
// at the root, "../fmt/look.xml" becomes fmt/look.xml and "./words.xml" becomes xl/words.xml. In
// the 1904 case the 45 in B1 is counted from 1 January 1904 and gives 15 February under format 14,
// and the later element of the same local name must not clear the flag.
INSTANTIATE_TEST_SUITE_P(
    Xlsx, XlsxParts,
    ::testing::Values(
        PartsCase{"plain", {}, "1:张三|45.00"},
        // Excel 365: richStyles.xml beside styles.xml, listed first.
        PartsCase{"richStylesFirst",
                  {{QStringLiteral("xl/_rels/workbook.xml.rels"),
                    relsOf(rel("rId0", "x", "richData/richStyles.xml")
                               .replace(kRelType + "x",
                                        "http://schemas.microsoft.com/office/2017/06/relationships/richStyles") +
                           rel("rId1", "worksheet", "worksheets/sheet1.xml") + rel("rId9", "styles", "styles.xml") +
                           rel("rId3", "sharedStrings", "sharedStrings.xml"))},
                   {QStringLiteral("xl/richData/richStyles.xml"), kRichStyles}},
                  "1:张三|45.00"},
        // Parts under names of their own, found through their relationships.
        PartsCase{"ownNames",
                  {{QStringLiteral("xl/_rels/workbook.xml.rels"),
                    relsOf(rel("rId1", "worksheet", "/data/s.xml") + rel("rId2", "styles", "../fmt/look.xml") +
                           rel("rId3", "sharedStrings", "./words.xml"))},
                   {QStringLiteral("data/s.xml"), kSheet},
                   {QStringLiteral("fmt/look.xml"), kStyles},
                   {QStringLiteral("xl/words.xml"), kSst},
                   {QStringLiteral("xl/worksheets/sheet1.xml"), QByteArray()},
                   {QStringLiteral("xl/styles.xml"), QByteArray()},
                   {QStringLiteral("xl/sharedStrings.xml"), QByteArray()}},
                  "1:张三|45.00"},
        // A chart sheet as the first tab: the first worksheet is read.
        PartsCase{"chartSheetFirst",
                  {{QStringLiteral("xl/workbook.xml"),
                    "<workbook " + kNs +
                        "><sheets><sheet name=\"图\" sheetId=\"2\" r:id=\"rId5\"/><sheet name=\"a\" sheetId=\"1\" "
                        "r:id=\"rId1\"/></sheets></workbook>"},
                   {QStringLiteral("xl/_rels/workbook.xml.rels"),
                    relsOf(rel("rId5", "chartsheet", "chartsheets/sheet1.xml") +
                           rel("rId1", "worksheet", "worksheets/sheet1.xml") + rel("rId2", "styles", "styles.xml") +
                           rel("rId3", "sharedStrings", "sharedStrings.xml"))},
                   {QStringLiteral("xl/chartsheets/sheet1.xml"), "<chartsheet " + kNs + "/>"}},
                  "1:张三|45.00"},
        PartsCase{
            "onlyChartSheets",
            {{QStringLiteral("xl/workbook.xml"),
              "<workbook " + kNs + "><sheets><sheet name=\"图\" sheetId=\"2\" r:id=\"rId5\"/></sheets></workbook>"},
             {QStringLiteral("xl/_rels/workbook.xml.rels"),
              relsOf(rel("rId5", "chartsheet", "chartsheets/sheet1.xml"))},
             {QStringLiteral("xl/chartsheets/sheet1.xml"), "<chartsheet " + kNs + "/>"}},
            "没有工作表"},
        PartsCase{"noSheets",
                  {{QStringLiteral("xl/workbook.xml"), "<workbook " + kNs + "><sheets/></workbook>"}},
                  "没有工作表"},
        // The 1904 flag of the workbook, and an extension's element of the same local name.
        PartsCase{
            "date1904",
            {{QStringLiteral("xl/workbook.xml"),
              "<workbook " + kNs +
                  "><workbookPr date1904=\"1\"/><sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/>"
                  "</sheets><extLst><ext uri=\"{1}\" xmlns:x15=\"http://schemas.microsoft.com/office/"
                  "spreadsheetml/2010/11/main\"><x15:workbookPr chartTrackingRefBase=\"1\"/></ext></extLst>"
                  "</workbook>"},
             {QStringLiteral("xl/styles.xml"),
              "<styleSheet " + kNs + "><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>"}},
            "1:张三|1904/2/15"},
        // An element of another namespace named like one of the styles' is not one.
        PartsCase{"foreignNumFmt",
                  {{QStringLiteral("xl/styles.xml"),
                    "<styleSheet " + kNs +
                        " xmlns:o=\"urn:other\"><numFmts><numFmt numFmtId=\"164\" formatCode=\"0.00\"/>"
                        "<o:numFmt numFmtId=\"164\" formatCode=\"0.0000\"/></numFmts>"
                        "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>"}},
                  "1:张三|45.00"},
        // Excel's binary workbook.
        PartsCase{"xlsb",
                  {{QStringLiteral("_rels/.rels"), relsOf(rel("rId1", "officeDocument", "xl/workbook.bin"))},
                   {QStringLiteral("xl/workbook.bin"), QByteArray("\x83\x01\x00", 3)},
                   {QStringLiteral("xl/workbook.xml"), QByteArray()}},
                  ".xlsb"}),
    [](const ::testing::TestParamInfo<PartsCase>& i) { return std::string(i.param.name); });

} // namespace

namespace {

QByteArray repeated(const char* piece, int n) {
    return QByteArray(piece).repeated(n);
}

// Puts the given rows into a worksheet as they are, so a case may pass unclosed tags on purpose.
QByteArray sheetOf(const QByteArray& sheetData) {
    return "<worksheet " + kNs + "><sheetData>" + sheetData + "</sheetData></worksheet>";
}

// A zip member whose stated size is more than deflate can make of the archive.
QByteArray withStatedSize(QByteArray file, const QByteArray& member, quint32 size) {
    // Goes through the zip's central directory entries, each starting with this signature. The
    // stated unpacked size is at offset 24, the length of the name at 28 and the name itself at
    // 46. The data and the local headers stay as they were, so only the stated size disagrees with
    // them.
    for (qsizetype at = file.indexOf("PK\x01\x02"); at >= 0; at = file.indexOf("PK\x01\x02", at + 4)) {
        // The casts to quint8 keep a byte above 127 from turning negative, and the shift binds
        // tighter than the "|", so no brackets are needed.
        const int nameLength = static_cast<quint8>(file[at + 28]) | static_cast<quint8>(file[at + 29]) << 8;
        if (file.mid(at + 46, nameLength) != member)
            continue;
        for (int k = 0; k < 4; ++k)
            file[at + 24 + k] = static_cast<char>(size >> (8 * k));
    }
    return file;
}

// Holds a function and not the bytes, so a large package is built only when its own test runs and
// not while the list of cases is put together.
struct HostileCase {
    const char* name;
    std::function<QByteArray()> file;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileXlsx : public ::testing::TestWithParam<HostileCase> {};

// Each is refused as a damaged workbook, in Chinese, without a crash (nor, in bench/, more than a
// bounded memory and time).
TEST_P(HostileXlsx, IsDamage) {
    const QString got = firstRow(GetParam().file());
    EXPECT_TRUE(got.contains(QStringLiteral("损坏"))) << got.toStdString();
    // An allocation failure reported inside a message about damage would pass the check above, so
    // it is ruled out separately.
    EXPECT_FALSE(got.contains(QStringLiteral("bad_alloc"))) << got.toStdString();
}

// The nested cases open 100000 elements and close none, so a reader that recursed once for each
// level could exhaust its stack before it saw the missing ends.
INSTANTIATE_TEST_SUITE_P(
    Xlsx, HostileXlsx,
    ::testing::Values(
        HostileCase{"rootTargetClimbsAboveTheRoot",
                    [] {
                        return package({{QStringLiteral("_rels/.rels"),
                                         relsOf(rel("rId1", "officeDocument", "../../xl/workbook.xml"))}});
                    }},
        HostileCase{"sheetTargetClimbsAboveTheRoot",
                    [] {
                        // These targets are taken from xl/, so the first step up reaches the root
                        // and the next two would leave the package.
                        return package({{QStringLiteral("xl/_rels/workbook.xml.rels"),
                                         relsOf(rel("rId1", "worksheet", "../../../worksheets/sheet1.xml"))}});
                    }},
        HostileCase{"nestedWorkbook",
                    [] {
                        return package(
                            {{QStringLiteral("xl/workbook.xml"), "<workbook " + kNs + ">" + repeated("<a>", 100000)}});
                    }},
        HostileCase{"nestedStyles",
                    [] {
                        return package({{QStringLiteral("xl/styles.xml"),
                                         "<styleSheet " + kNs + ">" + repeated("<numFmts>", 100000)}});
                    }},
        HostileCase{
            "nestedRels",
            [] {
                return package({{QStringLiteral("xl/_rels/workbook.xml.rels"), relsOf(repeated("<x>", 100000))}});
            }},
        HostileCase{"nestedSheet",
                    [] {
                        return package({{QStringLiteral("xl/worksheets/sheet1.xml"),
                                         sheetOf("<row r=\"1\">" + repeated("<c>", 100000))}});
                    }},
        HostileCase{"nestedSharedStrings",
                    [] {
                        return package({{QStringLiteral("xl/sharedStrings.xml"),
                                         "<sst " + kNs + "><si>" + repeated("<r>", 100000)}});
                    }},
        HostileCase{"sharedIndexBeyondTheTable",
                    [] {
                        // The default table holds a single string, so 0 is the only valid index.
                        return package({{QStringLiteral("xl/worksheets/sheet1.xml"),
                                         sheetOf("<row r=\"1\"><c t=\"s\"><v>99999999</v></c></row>")}});
                    }},
        HostileCase{"sharedStringsWithoutTable",
                    [] {
                        // Only the part is taken away. The relationship still names it and A1
                        // still refers to string 0, so the text cannot be found.
                        return package({{QStringLiteral("xl/sharedStrings.xml"), QByteArray()}});
                    }},
        HostileCase{"columnsBeyondExcel",
                    [] {
                        // One cell more than the 16384 columns an Excel sheet has; without
                        // references the cells are numbered by counting.
                        return package({{QStringLiteral("xl/worksheets/sheet1.xml"),
                                         sheetOf("<row>" + repeated("<c><v>1</v></c>", 16385) + "</row>")}});
                    }},
        HostileCase{"rowsBeyondExcel",
                    [] {
                        // The empty rows use up all 1048576 rows of an Excel sheet, so the one
                        // cell lies in the row after the last. Because empty rows are not
                        // delivered, firstRow() meets that cell first.
                        return package({{QStringLiteral("xl/worksheets/sheet1.xml"),
                                         sheetOf(repeated("<row/>", 1048576) + "<row><c><v>1</v></c></row>")}});
                    }},
        HostileCase{"statedSizeBeyondDeflate",
                    [] { return withStatedSize(package({}), "xl/sharedStrings.xml", 0x7FFFFFFF); }},
        HostileCase{"workbookPartStatedTooLarge",
                    [] { return withStatedSize(package({}), "xl/workbook.xml", 0xFFFFFFF0); }}),
    [](const ::testing::TestParamInfo<HostileCase>& i) { return std::string(i.param.name); });

// A large table of shared strings is read only for the strings the sheet uses: four million empty
// strings beside the one the cell shows (past the size kept whole), read either way.
TEST(ExcelReader, UnusedSharedStringsAreSkipped) {
    // Each empty entry is five bytes, so the part unpacks to about 20 MB although the sheet needs
    // only the entry at index 0.
    const QByteArray sst = "<sst " + kNs + "><si><t>张三</t></si>" + repeated("<si/>", 4000000) + "</sst>";
    EXPECT_EQ(firstRow(package({{QStringLiteral("xl/sharedStrings.xml"), sst}})), QStringLiteral("1:张三|45.00"));
    // The empty strings take indexes 0 to 3999999, so 4000000 is the single text after them, which
    // is lost if empty entries are not counted. Index 3 is one of the empty ones and gives the
    // empty second cell.
    const QByteArray sheet = sheetOf("<row r=\"1\"><c t=\"s\"><v>4000000</v></c><c t=\"s\"><v>3</v></c></row>");
    const QByteArray last = "<sst " + kNs + ">" + repeated("<si/>", 4000000) + "<si><t>李四</t></si></sst>";
    EXPECT_EQ(firstRow(package({{QStringLiteral("xl/sharedStrings.xml"), last},
                                {QStringLiteral("xl/worksheets/sheet1.xml"), sheet}})),
              QStringLiteral("1:李四|"));
    // The same arrangement with a small table, where index 1000 follows a thousand empty entries,
    // so both ways of reading must count alike.
    EXPECT_EQ(firstRow(package({{QStringLiteral("xl/sharedStrings.xml"),
                                 "<sst " + kNs + ">" + repeated("<si/>", 1000) + "<si><t>李四</t></si></sst>"},
                                {QStringLiteral("xl/worksheets/sheet1.xml"),
                                 sheetOf("<row r=\"1\"><c t=\"s\"><v>1000</v></c></row>")}})),
              QStringLiteral("1:李四"));
}

} // namespace

namespace {

// Excel's _xHHHH_ escapes, as xlsxwriter writes them into shared and into inline strings: a
// carriage return, and texts that look like escapes (their underscore escaped as _x005F_).
TEST(ExcelReader, EscapesInStringsAreDecoded) {
    for (const char* name : {"escapes-xlsxwriter.xlsx", "escapes-inline-xlsxwriter.xlsx"}) {
        auto sheet = formats::openWorkbook(excelData(name));
        const auto rows = readAll(*sheet);
        EXPECT_EQ(rows.at(2), (QStringList{"320100000001", "张三\r", "江苏\r\n无锡", "", "", "", "", "1"})) << name;
        EXPECT_EQ(rows.at(3), (QStringList{"320100000002", "_x0031_", "_x005F_", "", "", "", "", "1"})) << name;
    }
    // Hex digits of either case, a pair of surrogates, and what is no escape.
    const QByteArray sst = "<sst " + kNs +
                           "><si><t>_x000d_|_xD840__xDC00_|__x0041_|_x41_|_xZZZZ_|_x0041|x0041_</t></si></sst>";
    EXPECT_EQ(firstRow(package({{QStringLiteral("xl/sharedStrings.xml"), sst}})),
              QStringLiteral("1:\r|\U00020000|_A|_x41_|_xZZZZ_|_x0041|x0041_|45.00"));
}

// Formulas whose writer left them uncalculated (openpyxl: no result; xlsxwriter: 0 in a workbook
// flagged to be calculated when it is opened) read as empty and are reported by column; a result
// the writer was given stands.
TEST(ExcelReader, UncalculatedXlsxFormulasAreReported) {
    for (const char* name : {"formulas-xlsxwriter.xlsx", "formulas-openpyxl.xlsx"}) {
        auto sheet = formats::openWorkbook(excelData(name));
        std::map<int, std::vector<int>> stale;
        std::map<int, QStringList> rows;
        int row = 0;
        QStringList cells;
        while (sheet->nextRow(row, cells)) {
            rows[row] = cells;
            stale[row] = sheet->staleColumns();
        }
        EXPECT_EQ(rows.at(2).value(0), QString()) << name;
        EXPECT_EQ(stale.at(2), std::vector<int>{1}) << name;
        EXPECT_EQ(rows.at(3).value(6), QString()) << name;
        EXPECT_EQ(stale.at(3), std::vector<int>{7}) << name;
        EXPECT_TRUE(stale.at(1).empty()) << name;
        EXPECT_TRUE(stale.rbegin()->second.empty()) << name;
        if (QByteArray(name).contains("xlsxwriter")) {
            EXPECT_EQ(rows.at(4).value(0), QStringLiteral("320100000004"));
        }
    }
    // Without the flag a stored 0 is a result; a formula cell with an empty result is not.
    const QByteArray sheet = sheetOf("<row r=\"1\"><c><f>1-1</f><v>0</v></c><c t=\"str\"><f>\"\"</f><v></v></c>"
                                     "<c><f>A1</f><v></v></c></row>");
    auto s = formats::openXlsx(package({{QStringLiteral("xl/worksheets/sheet1.xml"), sheet}}));
    int row = 0;
    QStringList cells;
    ASSERT_TRUE(s->nextRow(row, cells));
    EXPECT_EQ(cells, (QStringList{"0", "", ""}));
    EXPECT_EQ(s->staleColumns(), std::vector<int>{3});
}

// openpyxl's ISO cells: a date, a time of day alone, both.
TEST(ExcelReader, IsoDateCellsIncludingATimeAlone) {
    auto sheet = formats::openWorkbook(excelData("iso-dates-openpyxl.xlsx"));
    EXPECT_EQ(readAll(*sheet).at(1), split("2005-01-01|10:10:10|2005-01-01 10:10:10"));
}

// A shared-string cell with an empty value is a blank, as Excel and LibreOffice show it, whether
// the string table is kept whole or only the strings the sheet uses.
TEST(ExcelReader, SharedStringCellWithoutAnIndexIsBlank) {
    const QByteArray sheet = sheetOf("<row r=\"1\"><c t=\"s\"><v>0</v></c><c t=\"s\"><v/></c><c t=\"s\"><v> </v></c>"
                                     "<c t=\"s\"></c><c><v>7</v></c></row>");
    EXPECT_EQ(firstRow(package({{QStringLiteral("xl/worksheets/sheet1.xml"), sheet}})), QStringLiteral("1:张三||||7"));
    const QByteArray big = "<sst " + kNs + "><si><t>张三</t></si>" + repeated("<si/>", 4000000) + "</sst>";
    EXPECT_EQ(firstRow(package({{QStringLiteral("xl/worksheets/sheet1.xml"), sheet},
                                {QStringLiteral("xl/sharedStrings.xml"), big}})),
              QStringLiteral("1:张三||||7"));
}

class GeneralTextFile : public ::testing::TestWithParam<const char*> {};

// Text cells under 0;-0;0;General, General;General;General;General, #,##0;-#,##0;-;General and
// 0;-0;0;[Yellow]General, in a minimal .xlsx and in the .xls LibreOffice wrote from it: the texts
// show, and the numbers below them take their sections.
TEST_P(GeneralTextFile, ShowsTheTexts) {
    auto sheet = formats::openWorkbook(excelData(GetParam()));
    const auto rows = readAll(*sheet);
    EXPECT_EQ(rows.at(1), split("张三|320100000001|1班|江苏无锡"));
    // In a section of its own for negative numbers the minus is literal text: 0;-0 writes one,
    // while the second of four General sections writes none, which is why the second column shows
    // 5.
    EXPECT_EQ(rows.at(2), split("-5|5|-5|-5"));
}

INSTANTIATE_TEST_SUITE_P(Files, GeneralTextFile, ::testing::Values("general-text.xlsx", "general-text-lo.xls"));

// An .xlsx text cell under formats whose text section is General (LibreOffice, Gnumeric and
// accounting formats write them): the text shows, in both cell kinds.
TEST(ExcelReader, GeneralTextSectionShowsTheText) {
    using namespace xlsxtest;
    // Builds a text cell with a number format of its own; the 0 is the numeric member, which a
    // text cell does not use.
    const auto text = [](const char* t, const char* code) {
        return Cell{Cell::Text, QString::fromUtf8(t), 0, QString::fromUtf8(code)};
    };
    // The last cell's format has an empty text section, so its x is hidden. readAll() drops the
    // trailing empty cell, which leaves three values to expect.
    const QByteArray book = workbook({{text("张三", "0;-0;0;General"), text("320100000001", ";;;General"),
                                       text("1班", "#,##0;-#,##0;-;General"), text("x", ";;;")}});
    auto sheet = formats::openXlsx(book);
    EXPECT_EQ(readAll(*sheet).at(1), split("张三|320100000001|1班"));
    // Format 164 is declared but no xf uses it. Style 1 points to 165, whose text section has a
    // colour before General, and the colour must not keep the text from showing.
    const QByteArray styles = "<styleSheet " + kNs +
                              "><numFmts><numFmt numFmtId=\"164\" formatCode=\"0.00\"/><numFmt numFmtId=\"165\" "
                              "formatCode=\"0;-0;0;[Yellow]General\"/></numFmts><cellXfs><xf numFmtId=\"0\"/>"
                              "<xf numFmtId=\"165\"/></cellXfs></styleSheet>";
    const QByteArray sheet2 = sheetOf("<row r=\"1\"><c s=\"1\" t=\"s\"><v>0</v></c></row>");
    EXPECT_EQ(firstRow(package(
                  {{QStringLiteral("xl/styles.xml"), styles}, {QStringLiteral("xl/worksheets/sheet1.xml"), sheet2}})),
              QStringLiteral("1:张三"));
}

} // namespace
