/*
 * Runs the import, export and photo verbs as a user would and checks exit status, standard output,
 * standard error and the rows or files that result. Verbs are called in-process through run(); one
 * test starts the real program, to see what else reaches standard error. Sources are fixtures,
 * copies with a few bytes changed, or files built from raw bytes, placed in a temporary folder
 * apart from the application's own. Further parameterised suites check which kind sniffFile tells
 * from the content and how the import verb names the kinds it does not read.
 */
#include "JetPatch.h"
#include "Program.h"
#include "TempAppDir.h"
#include "VerbRun.h"
#include "XlsxWriter.h"
#include "base/Verb.h"
#include "exchange/Texts.h"
#include "exchange/media/ExchangeVerbs.h"
#include "formats/FileKind.h"
#include "formats/Texts.h"
#include "store/Db.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

QString data(const QString& rel) {
    return QStringLiteral(XCBM_TEST_DATA "/access/") + rel;
}

// The verbs under test share this signature: arguments, then the streams for output and errors.
// The first argument is the verb's own name, so args has to start with it.
VerbRun run(int (*verb)(const QStringList&, std::FILE*, std::FILE*), const QStringList& args) {
    return runVerb(verb, args);
}

// Also used on an exported file, which has a 学生表 of its own. Counting opens a connection to that
// file, so a test that goes on using it closes it with db::close afterwards.
int rows(const QString& db) {
    return db::scalar(db, QStringLiteral("SELECT count(*) FROM 学生表")).toInt();
}

class ExchangeVerb : public AppDirTest {
protected:
    // Holds sources and results, and is removed with the test. The main database lives elsewhere,
    // so a message that contains this folder's path can have got it only from the file argument.
    QTemporaryDir dir;
};

TEST_F(ExchangeVerb, ImportTellsTheTypeFromTheFirstBytes) {
    // A Jet file with a name that says otherwise.
    const QString odd = dir.filePath(QStringLiteral("sent.xls"));
    // The content is Access, the extension says Excel. No --type is given, so a choice made by the
    // name would end in the wrong reader.
    QFile::copy(data("registration_jet4.mdb"), odd);
    const VerbRun r = run(exchange::importCommand, {QStringLiteral("import"), odd});
    EXPECT_EQ(r.status, cli::kOk) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("数据导入完成！\n"));
    EXPECT_EQ(rows(mainDb()), 5);
}

TEST_F(ExchangeVerb, ImportRefusesATypeTheContentContradicts) {
    const QString reg = data("registration_jet4.mdb");
    // An explicit --type does not override the content: it is checked against it, and on a
    // contradiction nothing is read in.
    VerbRun r =
        run(exchange::importCommand, {QStringLiteral("import"), QStringLiteral("--type"), QStringLiteral("dbf"), reg});
    EXPECT_EQ(r.status, cli::kFailed);
    EXPECT_EQ(r.err,
              exchange::texts::typeContradicts(reg, QStringLiteral("Access数据库"), QStringLiteral("dbf")) + "\n");
    EXPECT_EQ(rows(mainDb()), 0);
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    {
        // The inner scope closes the file, which writes out the buffered text before the verb
        // reads it.
        QFile f(text);
        f.open(QIODevice::WriteOnly);
        f.write("hello");
    }
    r = run(exchange::importCommand, {QStringLiteral("import"), text});
    EXPECT_EQ(r.status, cli::kFailed);
    EXPECT_EQ(r.err, exchange::texts::unknownSource(text) + "\n");
    // A type the verb does not offer is a usage error, unlike the contradicting type above, which
    // is a known one and gives kFailed. The call without a path below is a usage error too.
    r = run(exchange::importCommand, {QStringLiteral("import"), QStringLiteral("--type"), QStringLiteral("csv"), text});
    EXPECT_EQ(r.status, cli::kUsage);
    r = run(exchange::importCommand, {QStringLiteral("import")});
    EXPECT_EQ(r.status, cli::kUsage);
}

TEST_F(ExchangeVerb, ADamagedAccessFileIsAnErrorWithStatusOne) {
    const QString bad = data("crashers/segv_colbacktype.mdb");
    // The type given agrees with the content, so the run gets past the check for a contradiction
    // and the failure comes from the reader itself.
    const VerbRun r =
        run(exchange::importCommand, {QStringLiteral("import"), QStringLiteral("--type"), QStringLiteral("mdb"), bad});
    EXPECT_EQ(r.status, cli::kFailed);
    EXPECT_EQ(r.err, exchange::texts::nothingImported(formats::texts::accessDamaged(bad)) + "\n");
    EXPECT_TRUE(r.out.isEmpty());
}

// A file that cannot be imported is named the same way in every message: its name without the
// folder, once, at the start; never an engine message's wrapping.
struct NamedCase {
    // Becomes the test's name and the text printed on a failure, so it has to be unique and free
    // of blanks and punctuation.
    const char* what;
    const char* file; // made in a folder of its own
    // Gets the full path to write to. Left empty, no file is made, which is how the case of a
    // missing file works.
    std::function<void(const QString& path)> make;
    // Put between the verb and the path. The missing file needs its --type here because there is
    // no content to tell the type from.
    QStringList options;
    const char* says; // a part of the message
};

// GoogleTest finds this overload by the argument's type and prints the short name; otherwise it
// would dump the bytes of the struct.
void PrintTo(const NamedCase& c, std::ostream* os) {
    *os << c.what;
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// ASSERT_TRUE needs a function that returns void and leaves this function alone: the failure is
// recorded, but the calling test runs on.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Starts from the root of the test data, unlike data(), which is fixed to the access folder.
QString fixture(const char* rel) {
    return QStringLiteral(XCBM_TEST_DATA "/") + QString::fromUtf8(rel);
}

class NamedInMessages : public ExchangeVerb, public ::testing::WithParamInterface<NamedCase> {};

TEST_P(NamedInMessages, OnceAndWithoutTheFolder) {
    const NamedCase& c = GetParam();
    const QString path = dir.filePath(QString::fromUtf8(c.file));
    if (c.make)
        c.make(path);
    const VerbRun r = run(exchange::importCommand, QStringList{QStringLiteral("import")} + c.options + QStringList{path});
    EXPECT_EQ(r.status, cli::kFailed);
    // The name is looked for in its quotation marks, as the messages write it, so a bare mention
    // elsewhere does not count.
    const QString named = QStringLiteral("“%1”").arg(QString::fromUtf8(c.file));
    // Exactly one: none means that the user is not told which file failed, two that an outer
    // message has repeated the name already given by an inner one.
    EXPECT_EQ(r.err.count(named), 1) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(dir.path())) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("引擎信息"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
    // Holds for damage found late as well: the row before the broken one must not stay.
    EXPECT_EQ(rows(mainDb()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, NamedInMessages,
    ::testing::Values(
        NamedCase{"missing", "没有.xls", {}, {QStringLiteral("--type"), QStringLiteral("xls")}, "不存在"},
        NamedCase{"notAWorkbook",
                  "名单.xls",
                  [](const QString& p) { write(p, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 broken"); },
                  {},
                  "损坏"},
        NamedCase{"encrypted",
                  "加密.xls",
                  [](const QString& p) {
                      // Makes an encrypted workbook out of a plain one. The bytes searched for are
                      // the start of the BOF record, with a header of 4 bytes and a body of 16, so
                      // bof + 20 is the id of the next record. It becomes 0x002F, low byte first,
                      // the FILEPASS record that marks encryption.
                      QByteArray b = bytesOf(fixture("excel/fixture-xlwt.xls"));
                      const qsizetype bof = b.indexOf(QByteArray("\x09\x08\x10\x00\x00\x06\x05\x00", 8));
                      b[bof + 20] = '\x2F';
                      b[bof + 21] = '\x00';
                      write(p, b);
                  },
                  {},
                  "加密"},
        NamedCase{"damagedSheet",
                  "坏表.xls",
                  [](const QString& p) {
                      QByteArray b = bytesOf(fixture("excel/fixture-writeexcel.xls"));
                      // The BOUNDSHEET's offset of the first sheet points past the stream.
                      const qsizetype at = b.indexOf(QByteArray("\x85\x00", 2));
                      // A record starts with its id and its length, two bytes each, so the offset
                      // begins at at + 4. Setting its two low bytes gives at least 0xFFFF, and the
                      // file keeps its size.
                      b[at + 4] = '\xFF';
                      b[at + 5] = '\xFF';
                      write(p, b);
                  },
                  {},
                  "损坏"},
        // Damage met while the rows are read: a row number that is none, in row 3.
        NamedCase{"damagedRow",
                  "坏行.xlsx",
                  [](const QString& p) {
                      using namespace xlsxtest;
                      QByteArray b = workbook({{str(QStringLiteral("学业水平测试号"))},
                                               {str(QStringLiteral("081234567810001")), str(QStringLiteral("张三"))},
                                               {str(QStringLiteral("081234567810002")), str(QStringLiteral("李四"))}});
                      // The row markup can be found because it stands in the archive as plain
                      // bytes. The digit 3 is the ninth character of the text searched for, at
                      // index 8, so the row number becomes "x". The assert matters: with -1 for
                      // not found, an unrelated byte would be changed.
                      const qsizetype at = b.indexOf("<row r=\"3\"");
                      ASSERT_GT(at, 0);
                      b[at + 8] = 'x';
                      write(p, b);
                  },
                  {},
                  "行号"},
        NamedCase{"dbaseWithoutAField",
                  "字段.dbf",
                  [](const QString& p) {
                      QByteArray b = bytesOf(fixture("dbase/students_dbase5.dbf"));
                      // The four bytes are the GBK form of 班级. The new name has four bytes as
                      // well, so the field descriptor and everything after it stay in place and
                      // the missing field is the single difference.
                      b.replace(b.indexOf(QByteArray("\xb0\xe0\xbc\xb6")), 4, "CLSS"); // 班级
                      write(p, b);
                  },
                  {},
                  "班级"},
        NamedCase{"dbaseNamesNotGbk",
                  "西文.dbf",
                  [](const QString& p) { QFile::copy(fixture("dbase/gbk-names-ldid57.dbf"), p); },
                  {},
                  "936"},
        NamedCase{"dbaseDamagedRecord",
                  "记录.dbf",
                  [](const QString& p) {
                      QByteArray b = bytesOf(fixture("dbase/students_dbase5.dbf"));
                      // Bytes 8 and 9 hold the length of the header, low byte first, and so the
                      // position of the first record. The casts are needed because a plain char
                      // may be negative from 0x80 on and would spoil the sum.
                      const int header = quint8(b[8]) | quint8(b[9]) << 8;
                      // A record's first byte is its deletion mark, a blank or an asterisk. X is
                      // neither, so the record cannot be taken as present or as deleted.
                      b[header] = 'X';
                      write(p, b);
                  },
                  {},
                  "删除标记"},
        NamedCase{"accessDamaged",
                  "坏库.mdb",
                  [](const QString& p) { QFile::copy(fixture("access/crashers/segv_colbacktype.mdb"), p); },
                  {},
                  "损坏"},
        NamedCase{"accessColumnOfAnUnknownType",
                  "新类型.mdb",
                  [](const QString& p) {
                      QByteArray b = bytesOf(fixture("access/registration_jet4.mdb"));
                      // Patches the bytes in memory. 姓名 is a column the import reads, so the
                      // unknown type has to be reported, with its code 0x47 in the message.
                      ASSERT_TRUE(jetpatch::setColumnType(b, QStringLiteral("姓名"), 0x47));
                      write(p, b);
                  },
                  {},
                  "0x47"},
        NamedCase{"typeContradicts",
                  "考生.mdb",
                  [](const QString& p) { QFile::copy(fixture("access/registration_jet4.mdb"), p); },
                  {QStringLiteral("--type"), QStringLiteral("dbf")},
                  "--type"},
        NamedCase{"unknownKind", "说明.txt", [](const QString& p) { write(p, "hello"); }, {}, "--type"}),
    [](const ::testing::TestParamInfo<NamedCase>& i) { return std::string(i.param.what); });

// The program itself on a workbook whose shared-string cell has an empty value (the address):
// the row is imported with an empty address, and nothing else (no library's warnings) reaches
// standard error.
TEST_F(ExchangeVerb, ASharedStringCellWithoutAValueImportsQuietly) {
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // Wraps relationship entries in their root element. The package and the workbook each need
    // such a part.
    auto rels = [](const QByteArray& body) {
        return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + body +
               "</Relationships>";
    };
    // Cells refer to these strings by position, counted from 0: A2 has 2 and so means
    // 081234567810001, B2 has 3 and means 张三. Changing the order of the list changes what the
    // cells say.
    QByteArray sst = "<sst " + ns + ">";
    for (const char* t : {"学业水平测试号", "姓名", "081234567810001", "张三", "3"})
        sst += QByteArray("<si><t>") + t + "</t></si>";
    sst += "</sst>";
    // E2 is declared as a shared string, but its <v/> gives no index. It must read as empty;
    // taking the lack of a number as 0 would put the first string, 学业水平测试号, into the address.
    const QByteArray sheet = "<worksheet " + ns +
                             "><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                             "</row><row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\" t=\"s\"><v>3</v></c>"
                             "<c r=\"E2\" t=\"s\"><v/></c><c r=\"H2\" t=\"s\"><v>4</v></c></row></sheetData></worksheet>";
    const QString file = dir.filePath(QStringLiteral("空值.xlsx"));
    // The parts depend on each other by name: the root relationships lead to the workbook, its
    // r:id rId1 leads through the workbook's own relationships to the sheet, and rId2 there to the
    // shared strings.
    write(file, xlsxtest::zip({{QStringLiteral("_rels/.rels"),
                                rels("<Relationship Id=\"rId1\" Type=\"" + rel + "officeDocument\" Target=\"xl/workbook.xml\"/>")},
                               {QStringLiteral("xl/workbook.xml"), "<workbook " + ns +
                                                                       "><sheets><sheet name=\"a\" sheetId=\"1\" "
                                                                       "r:id=\"rId1\"/></sheets></workbook>"},
                               {QStringLiteral("xl/_rels/workbook.xml.rels"),
                                rels("<Relationship Id=\"rId1\" Type=\"" + rel +
                                     "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
                                     rel + "sharedStrings\" Target=\"sharedStrings.xml\"/>")},
                               {QStringLiteral("xl/worksheets/sheet1.xml"), sheet},
                               {QStringLiteral("xl/sharedStrings.xml"), sst}}));
    // A separate process, because run() sees just what a verb writes to the streams it is handed,
    // while a library may write to standard error directly. home.path() makes the program work on
    // the same main database that is read below.
    const ProgramRun r = runProgram(home.path(), {QStringLiteral("import"), file});
    EXPECT_EQ(r.status, cli::kOk) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("数据导入完成！\n"));
    EXPECT_EQ(r.err, QString());
    // toString() gives an empty string for NULL too, so the test accepts either form of an empty
    // address.
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("SELECT 家庭住址 FROM 学生表")).toString(), QString());
    EXPECT_EQ(rows(mainDb()), 1);
}

TEST_F(ExchangeVerb, ExportWritesANewFileOnlyAndPhotosGoBothWays) {
    // Four candidates of the school and one of another: the export verb on either engine.
    for (const char* t :
         {"091203004510003", "091203004520001", "091203004510007", "091203004520008", "091203004610001"}) {
        const QString n = QString::fromUtf8(t);
        // The sub-number is the test number without its eleventh digit: 091203004510003 gives
        // 0912030045 and 0003, so 09120300450003. Four of the five numbers have school 0045 after
        // the county 1203, the last has 0046.
        db::execute(mainDb(),
                    QStringLiteral("INSERT INTO 学生表 (学业水平测试号, 学业水平测试副号, 姓名) VALUES (:t, :s, '王')"),
                    {{QStringLiteral(":t"), n}, {QStringLiteral(":s"), n.left(10) + n.right(4)}});
    }
    const QString file = dir.filePath(QStringLiteral("1203.mdb"));
    const QStringList args{QStringLiteral("export"),   QStringLiteral("--type"), QStringLiteral("应届"),
                           QStringLiteral("--county"), QStringLiteral("1203"),   QStringLiteral("--school"),
                           QStringLiteral("0045"),     QStringLiteral("--out"),  file};
    VerbRun r = run(exchange::exportCommand, args);
    EXPECT_EQ(r.status, cli::kOk) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("数据导出完成！\n"));
    // The candidate of school 0046 is not in the file.
    EXPECT_EQ(rows(file), 4);
    // Lets go of the exported file before the same arguments are run again, this time to meet a
    // file that exists.
    db::close(file);
    r = run(exchange::exportCommand, args);
    EXPECT_EQ(r.status, cli::kFailed);
    EXPECT_EQ(r.err, exchange::texts::exportFileExists(file) + "\n");

    const QString src = dir.filePath(QStringLiteral("in"));
    QDir().mkpath(src);
    QFile::copy(data("photo_small.jpg"), src + "/09120300450001.jpg");
    // The upper-case extension is deliberate: the photo counts as one of the two imported and
    // comes back below as .jpg.
    QFile::copy(data("photo_small.jpg"), src + "/09120300460005.JPG");
    r = run(exchange::importPhotosCommand, {QStringLiteral("import-photos"), src});
    EXPECT_EQ(r.status, cli::kOk);
    EXPECT_EQ(r.out, QStringLiteral("正在导入照片...\n共导入2张照片。\n所有照片导入完毕！\n"));
    const QString to = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(to);
    r = run(exchange::exportPhotosCommand,
            {QStringLiteral("export-photos"), QStringLiteral("--county"), QStringLiteral("1203"),
             QStringLiteral("--school"), QStringLiteral("0046"), QStringLiteral("--to"), to});
    EXPECT_EQ(r.status, cli::kOk);
    EXPECT_EQ(r.out, QStringLiteral("相片导出成功！\n"));
    // One photo of the two, chosen by the school 0046 in its name. No candidate in 学生表 has the
    // sub-number 09120300460005, so the export goes by the stored photos and not by the table.
    EXPECT_EQ(QDir(to).entryList(QDir::Files), QStringList{QStringLiteral("09120300460005.jpg")});
    r = run(exchange::exportPhotosCommand, {QStringLiteral("export-photos"), QStringLiteral("--county"),
                                            QStringLiteral("1203"), QStringLiteral("--to"), to + "/none"});
    EXPECT_EQ(r.status, cli::kFailed);
    // A mistyped source folder is a failure, not an import of no photos.
    r = run(exchange::importPhotosCommand, {QStringLiteral("import-photos"), src + "/none"});
    EXPECT_EQ(r.status, cli::kFailed);
    // Not even the opening line 正在导入照片... may appear, so the folder has to be checked before
    // anything is written.
    EXPECT_TRUE(r.out.isEmpty());
}

// The failures of a photo verb went to standard output (standard error empty, exit 1), and the import
// closed with "所有照片导入完毕！" after them.
TEST_F(ExchangeVerb, PhotoVerbsPutTheirFailuresOnStandardError) {
    const QString src = dir.filePath(QStringLiteral("in"));
    // A folder with the name of a photo is an entry that cannot be read as a file, a failure that
    // does not depend on access rights.
    QDir().mkpath(src + "/09120300450002.jpg"); // no file
    QFile::copy(data("photo_small.jpg"), src + "/09120300450001.jpg");
    VerbRun r = run(exchange::importPhotosCommand, {QStringLiteral("import-photos"), src});
    EXPECT_EQ(r.status, cli::kFailed);
    // The sound photo is imported despite the other's failure. The output then ends with the
    // number not imported in place of the closing line, and the reason goes to standard error.
    EXPECT_EQ(r.out, QStringLiteral("正在导入照片...\n共导入1张照片。\n") + exchange::texts::photosNotImported(1) + "\n");
    EXPECT_EQ(r.err, exchange::texts::photoFailed("09120300450002.jpg", exchange::texts::kNotAFile) + "\n");

    // The same trick inside the photo store, which already holds the photo imported above. The
    // export thus meets one good entry and one bad one, and must fail without printing its success
    // line.
    QDir().mkpath(appdir::photoDir() + "/09120300450003.jpg");
    const QString to = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(to);
    r = run(exchange::exportPhotosCommand,
            {QStringLiteral("export-photos"), QStringLiteral("--county"), QStringLiteral("1203"), QStringLiteral("--to"), to});
    EXPECT_EQ(r.status, cli::kFailed);
    EXPECT_EQ(r.out, QString());
    EXPECT_EQ(r.err, exchange::texts::photoExportFailures(1, 1) + "\n" +
                         exchange::texts::photoFailed("09120300450003.jpg", exchange::texts::kNotAFile) + "\n");
}

struct Sniffed {
    const char* name;
    const char* file;
    formats::FileKind kind;
};

void PrintTo(const Sniffed& c, std::ostream* os) {
    *os << c.name;
}

// Needs no application folder, since sniffFile gets a path and touches no database.
class FileKinds : public ::testing::TestWithParam<Sniffed> {};

// The first bytes tell the kind, whatever the name says.
TEST_P(FileKinds, AreToldByTheFirstBytes) {
    EXPECT_EQ(formats::sniffFile(QStringLiteral(XCBM_TEST_DATA "/") + QString::fromLatin1(GetParam().file)),
              GetParam().kind);
}

// The kind tells the container, not the application: an .xls is Ole2 and an .xlsx is Zip. A
// missing file has a kind of its own, apart from Unknown, which stands for content that was read
// but not recognised, here a JPEG.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, FileKinds,
    ::testing::Values(Sniffed{"AccessJet4", "access/registration_jet4.mdb", formats::FileKind::Access},
                      Sniffed{"AccessAce14", "access/students_ace14_v2010.accdb", formats::FileKind::Access},
                      Sniffed{"Dbase5", "dbase/students_dbase5.dbf", formats::FileKind::Dbase},
                      Sniffed{"DbaseShapelib", "dbase/students_shapelib.dbf", formats::FileKind::Dbase},
                      Sniffed{"ExcelXls", "excel/fixture-xlwt.xls", formats::FileKind::Ole2},
                      Sniffed{"ExcelXlsx", "excel/fixture-lo.xlsx", formats::FileKind::Zip},
                      Sniffed{"Jpeg", "access/photo_small.jpg", formats::FileKind::Unknown},
                      Sniffed{"Missing", "access/none.mdb", formats::FileKind::Missing}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

struct NamedKind {
    const char* name;
    // A byte array and not a C string, because the heads contain zero bytes.
    QByteArray head;
    formats::FileKind kind;
    const char* said; // in the verb's refusal, or empty when it reads the file
};

void PrintTo(const NamedKind& k, std::ostream* os) {
    *os << k.name;
}

// A dBase header of that version and date (field NAME C(4), one record "ab").
QByteArray dbaseHead(quint8 version, quint8 month, quint8 day) {
    // The 32 bytes of the file header; what is not set stays zero. Byte 4 is the low byte of the
    // record count. The header length 65 is 32 for this block, 32 for one field descriptor and 1
    // for the closing "\r"; the record length 5 is the deletion mark and four characters.
    QByteArray b(32, '\0');
    b[0] = static_cast<char>(version);
    b[2] = static_cast<char>(month);
    b[3] = static_cast<char>(day);
    b[4] = 1;
    b[8] = 65;
    b[10] = 5;
    // The field descriptor: the name fills the first 11 bytes, padded with zeros, then comes the
    // type at 11 and the length at 16.
    QByteArray d(32, '\0');
    d.replace(0, 4, "NAME");
    d[11] = 'C';
    d[16] = 4;
    // The record is a blank for "not deleted" and "ab" padded to the field's four characters, five
    // bytes as declared; 0x1a ends the file. Lengths and content have to agree, or a reader could
    // refuse the file for another reason than its version.
    return b + d + "\r" + " ab  " + "\x1a";
}

class NamedKinds : public AppDirTest, public ::testing::WithParamInterface<NamedKind> {
protected:
    QTemporaryDir dir;
};

// Files of kinds the readers do not read are named, not "of a type that cannot be told".
TEST_P(NamedKinds, AreNamedByTheImport) {
    // The name has no extension, so nothing but the content can tell the kind.
    const QString path = dir.filePath(QStringLiteral("source"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(GetParam().head);
    }
    // The kind is checked on its own first, so a failure shows whether the recognition or the
    // verb's message is wrong.
    EXPECT_EQ(formats::sniffFile(path), GetParam().kind);
    const VerbRun r = run(exchange::importCommand, {QStringLiteral("import"), path});
    // Tests the first character, which is zero for an empty string. With an empty text the file
    // passes as a readable kind, and the test asks just that the verb does not call its type
    // unknown; the status is left open.
    if (*GetParam().said) {
        EXPECT_EQ(r.status, cli::kFailed);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(GetParam().said))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("无法从内容判断"))) << r.err.toStdString();
    } else {
        EXPECT_FALSE(r.err.contains(QStringLiteral("无法从内容判断"))) << r.err.toStdString();
    }
}

// The lengths are passed explicitly because a QByteArray made from a plain literal ends at the
// first zero byte. The last case has month and day 0: a header without a date still has to be told
// as dBase by its version.
INSTANTIATE_TEST_SUITE_P(
    Heads, NamedKinds,
    ::testing::Values(NamedKind{"excel4", QByteArray("\x09\x04\x06\x00\x00\x00\x10\x00\x00\x00", 10),
                                formats::FileKind::OldExcel, "Excel 2.x–4.0"},
                      NamedKind{"excel2", QByteArray("\x09\x00\x04\x00\x02\x00\x10\x00", 8),
                                formats::FileKind::OldExcel, "Excel 2.x–4.0"},
                      NamedKind{"dbase2",
                                QByteArray("\x02\x01\x00\x06\x01\x7e\x05\x00", 8) + QByteArray("NAME", 4) +
                                    QByteArray(7, '\0') + "C" + QByteArray("\x04\0\0\0", 4) + "\r" +
                                    QByteArray(10, ' '),
                                formats::FileKind::DbaseII, "dBase II"},
                      NamedKind{"dbase7", dbaseHead(0x8C, 6, 1), formats::FileKind::Dbase7, "dBase 7"},
                      NamedKind{"dbase4MemoWithoutDate", dbaseHead(0x8B, 0, 0), formats::FileKind::Dbase, ""}),
    [](const ::testing::TestParamInfo<NamedKind>& i) { return std::string(i.param.name); });

} // namespace
