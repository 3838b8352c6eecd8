#include "exchange/RegistrationImport.h"
#include "TempAppDir.h"
#include "XlsxWriter.h"
#include "base/DbError.h"
#include "exchange/Texts.h"
#include "store/Db.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <functional>

using namespace xlsxtest;

namespace {

QString dbaseData(const char* name) {
    return QStringLiteral(XCBM_TEST_DATA "/dbase/") + QString::fromUtf8(name);
}

// What the window would show: the memo lines, the progress line's texts, the closing message.
struct Seen {
    QStringList memo, labels;
    QString final, error;
    exchange::ImportOutcome outcome;
};

const QString kHeader = QStringLiteral("header");

std::vector<Cell> header() {
    return {str(QStringLiteral("学业水平测试号")), str(QStringLiteral("姓名")),     str(QStringLiteral("籍贯")),
            str(QStringLiteral("身份证号")),       str(QStringLiteral("家庭住址")), str(QStringLiteral("联系电话")),
            str(QStringLiteral("中考成绩")),       str(QStringLiteral("班级"))};
}

// A sound row: TestNumber, name, native place, IdNumber, address, telephone, score, class.
std::vector<Cell> row(const QString& t, const QString& name = QStringLiteral("张三"),
                      const QString& id = QStringLiteral("11010520080501001X"),
                      const QString& tel = QStringLiteral("13800000001"), const QString& cls = QStringLiteral("3")) {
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
    QString book(const std::vector<std::vector<Cell>>& rows) {
        const QString path = home.file(QStringLiteral("book%1.xlsx").arg(++m_books));
        EXPECT_TRUE(save(path, workbook(rows)));
        return path;
    }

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

    QStringList column(const char* col) {
        QStringList out;
        QSqlQuery q =
            db::run(mainDb(), QStringLiteral("SELECT %1 FROM 学生表 ORDER BY 序号").arg(QString::fromUtf8(col)));
        while (q.next())
            out << (q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString());
        return out;
    }

    void insertExisting(const QString& t) {
        db::execute(mainDb(), QStringLiteral("INSERT INTO 学生表 (学业水平测试号, 姓名, 班级) VALUES (:t, 'x', 1)"),
                    {{QStringLiteral(":t"), t}});
    }

    static QString line(int r, const QString& text) { return exchange::texts::rowLine(r, text); }

private:
    int m_books = 0;
};

TEST_F(RegistrationImportTest, HeaderOnlyInsertsNothing) {
    const Seen s = runExcel(book({header()}));
    EXPECT_EQ(s.labels, QStringList{QStringLiteral("学业水平测试报名数据共1行，正在导入第0行！")});
    EXPECT_TRUE(s.memo.isEmpty());
    EXPECT_EQ(s.final, QStringLiteral("数据导入完成！"));
    EXPECT_TRUE(column("姓名").isEmpty());
}

TEST_F(RegistrationImportTest, SoundRowsAreInsertedWithTheirNineColumns) {
    const Seen s =
        runExcel(book({header(), row(QStringLiteral(" 081234567810001 ")), row(QStringLiteral("081234567820002"))}));
    EXPECT_EQ(s.final, QStringLiteral("数据导入完成！"));
    EXPECT_TRUE(s.memo.isEmpty()) << s.memo.join('\n').toStdString();
    EXPECT_EQ(s.outcome.inserted, 2);
    EXPECT_EQ(s.labels, (QStringList{QStringLiteral("学业水平测试报名数据共3行，正在导入第0行！"),
                                     QStringLiteral("学业水平测试报名数据共3行，正在导入第2行！"),
                                     QStringLiteral("学业水平测试报名数据共3行，正在导入第3行！")}));
    EXPECT_EQ(column("学业水平测试号"),
              (QStringList{QStringLiteral("081234567810001"), QStringLiteral("081234567820002")}));
    EXPECT_EQ(column("学业水平测试副号"),
              (QStringList{QStringLiteral("08123456780001"), QStringLiteral("08123456780002")}));
    EXPECT_EQ(column("籍贯").value(0), QStringLiteral("江苏南京"));
    EXPECT_EQ(column("身份证号").value(0), QStringLiteral("11010520080501001X"));
    EXPECT_EQ(column("家庭住址").value(0), QStringLiteral("南京市鼓楼区"));
    EXPECT_EQ(column("联系电话").value(0), QStringLiteral("13800000001"));
    EXPECT_EQ(column("中考成绩").value(0), QStringLiteral("512.5"));
    EXPECT_EQ(column("班级").value(0), QStringLiteral("3"));
    EXPECT_EQ(column("性别").value(0), QStringLiteral("<null>"));
}

TEST_F(RegistrationImportTest, NumberCellsAreReadAsShown) {
    // A 15-digit number in General shows in exponent form; formatted "0" it shows its digits.
    std::vector<Cell> general = row(QString());
    general[0] = number(81234567810001.0, QStringLiteral("0"));
    general[3] = number(110101200001011234.0); // an IdNumber as a General number
    const Seen s = runExcel(book({header(), general}));
    EXPECT_TRUE(s.memo.isEmpty()) << s.memo.join('\n').toStdString();
    EXPECT_EQ(column("学业水平测试号"), QStringList{QStringLiteral("81234567810001")});
    EXPECT_EQ(column("身份证号"), QStringList{QStringLiteral("1.10101E+17")});
}

TEST_F(RegistrationImportTest, LongIdNumberIsCutWithALine) {
    const Seen s = runExcel(
        book({header(), row(QStringLiteral("081234567810001")), row(QStringLiteral("081234567810002")),
              row(QStringLiteral("081234567810003")),
              row(QStringLiteral("081234567810004"), QStringLiteral("李四"), QStringLiteral("11010520080501001X99"))}));
    EXPECT_EQ(s.memo, QStringList{QStringLiteral("第5行身份证号超过18位，取前18位，请仔细核对！")});
    EXPECT_EQ(column("身份证号").value(3), QStringLiteral("11010520080501001X"));
    EXPECT_EQ(s.outcome.inserted, 4);
}

TEST_F(RegistrationImportTest, FailedChecksGiveTheirLinesInOrder) {
    insertExisting(QStringLiteral("081234567810009"));
    const Seen s = runExcel(book({
        header(),
        row(QStringLiteral("081234567810001")),                                      // 2: inserted
        {},                                                                          // 3: blank row
        row(QStringLiteral("081234567810009")),                                      // 4: already in the table
        row(QStringLiteral("0812345678100012"), QStringLiteral("王五"), {}, {}, {}), // 5: 16 characters, no class
        row(QStringLiteral("081234567810005"), QStringLiteral("赵六"), QStringLiteral("1"),
            QString(30, QLatin1Char('1'))),            // 6: telephone too long: no line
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
            line(7, QStringLiteral("行学业水平测试号已经存在，不能导入，请仔细核对！")),
            line(8, QStringLiteral("行学业水平测试号为空，不能导入，请仔细核对！")),
            line(8, QStringLiteral("行姓名为空，不能导入，请仔细核对！")),
            line(8, QStringLiteral("行班级为空不能导入，由于该数据要用于明年的综合素质评价要上报班级，请仔细核对！")),
        }))
        << s.memo.join('\n').toStdString();
    EXPECT_EQ(column("学业水平测试号"),
              (QStringList{QStringLiteral("081234567810009"), QStringLiteral("081234567810001")}));
    EXPECT_EQ(s.outcome.inserted, 1);
    EXPECT_EQ(s.outcome.rejected, 6);
    EXPECT_EQ(s.labels.back(), QStringLiteral("学业水平测试报名数据共8行，正在导入第8行！"));
}

TEST_F(RegistrationImportTest, AnErrorKeepsTheRowsBeforeIt) {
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

TEST_F(RegistrationImportTest, CancelKeepsWhatWasImported) {
    std::vector<std::vector<Cell>> rows{header()};
    for (int i = 1; i <= 10; ++i)
        rows.push_back(row(QStringLiteral("0812345678100%1").arg(i, 2, 10, QLatin1Char('0'))));
    const Seen s = runExcel(book(rows), [](qint64 done, qint64 total) {
        EXPECT_EQ(total, 10);
        return done < 4;
    });
    EXPECT_TRUE(s.outcome.cancelled);
    EXPECT_EQ(s.outcome.inserted, 4);
    EXPECT_EQ(s.final, exchange::texts::importCancelled(4));
    EXPECT_EQ(column("学业水平测试号").size(), 4);
}

TEST_F(RegistrationImportTest, BadWorkbooksAreRefusedBeforeAnyRow) {
    EXPECT_TRUE(runExcel(home.file(QStringLiteral("none.xls"))).error.contains(QStringLiteral("不存在")));
    const QString bad = home.file(QStringLiteral("bad.xls"));
    ASSERT_TRUE(save(bad, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 broken", 16)));
    const Seen s = runExcel(bad);
    EXPECT_TRUE(s.error.contains(QStringLiteral("损坏"))) << s.error.toStdString();
    EXPECT_TRUE(s.labels.isEmpty());
}

TEST_F(RegistrationImportTest, FixtureWorkbookStopsAtItsFirstClass) {
    // The fixture is not in the import's layout: row 2 passes the checks, and its class cell shows
    // "3.141592654", which is no class number; the import stops there with nothing written.
    const Seen s = runExcel(QStringLiteral(XCBM_TEST_DATA "/excel/fixture-xlwt.xls"));
    EXPECT_TRUE(s.final.isEmpty());
    EXPECT_TRUE(s.error.contains(QStringLiteral("3.141592654"))) << s.error.toStdString();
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
    EXPECT_EQ(s.memo, QStringList{line(2, exchange::texts::staleFormula({3}))});
    EXPECT_EQ(column("姓名"), QStringList{QStringLiteral("李四")});
    EXPECT_EQ(column("中考成绩"), QStringList{QStringLiteral("512")});
}

class DbfImportTest : public RegistrationImportTest {
protected:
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
    EXPECT_EQ(column("学业水平测试号"), (QStringList{QStringLiteral("081234567810009"), QStringLiteral("320100000001"),
                                                     QStringLiteral("320100000002"), QStringLiteral("320100000004"),
                                                     QStringLiteral("320100000005")}));
    EXPECT_EQ(column("学业水平测试副号").value(1), QStringLiteral("32010000000001"));
    EXPECT_EQ(column("姓名").value(2), QStringLiteral("欧阳娜娜"));
    EXPECT_EQ(column("中考成绩").value(1), QStringLiteral("512.5"));
    EXPECT_EQ(column("中考成绩").value(2), QStringLiteral("600"));
    EXPECT_EQ(column("中考成绩").value(3), QStringLiteral("<null>"));
    EXPECT_EQ(column("班级").value(3), QStringLiteral("12"));
    EXPECT_EQ(column("家庭住址").value(3), QString());
    EXPECT_EQ(column("姓名").value(4), QStringLiteral("喆镕"));
}

TEST_F(DbfImportTest, CreatesTheTableOnlyWhenMissing) {
    db::execute(mainDb(), QStringLiteral("DROP TABLE 学生表"));
    EXPECT_EQ(exchange::importDbf(mainDb(), dbaseData("students_shapelib.dbf")).inserted, 3);
    EXPECT_EQ(column("学业水平测试号").size(), 3);
    EXPECT_EQ(exchange::importDbf(mainDb(), dbaseData("students_shapelib.dbf")).inserted, 3);
    EXPECT_EQ(column("学业水平测试号").size(), 6);
}

TEST_F(DbfImportTest, RefusedPathsAndTablesWriteNothing) {
    auto error = [&](const QString& path) {
        try {
            exchange::importDbf(mainDb(), path);
        } catch (const DbError& e) {
            return e.message();
        }
        return QStringLiteral("(no error)");
    };
    EXPECT_TRUE(error(QStringLiteral("students.dbf")).contains(QStringLiteral("文件夹")))
        << error("students.dbf").toStdString();
    EXPECT_TRUE(error(QString()).contains(QStringLiteral("文件夹")));
    EXPECT_TRUE(error(home.file(QStringLiteral("none.dbf"))).contains(QStringLiteral("不存在")));
    // Paths with brackets, apostrophes and semicolons are plain paths.
    const QString odd = copyDbf("students_dbase5.dbf", QStringLiteral("o'dd [1];.dbf"));
    EXPECT_EQ(exchange::importDbf(mainDb(), odd).inserted, 4);
    db::execute(mainDb(), QStringLiteral("DELETE FROM 学生表"));
    EXPECT_TRUE(error(dbaseData("edge_names.dbf")).contains(QStringLiteral("水平测试号")));
    const QString cut = home.file(QStringLiteral("cut.dbf"));
    QFile in(dbaseData("students_dbase5.dbf"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    ASSERT_TRUE(save(cut, in.read(100)));
    EXPECT_TRUE(error(cut).contains(QStringLiteral("损坏"))) << error(cut).toStdString();
    EXPECT_TRUE(column("姓名").isEmpty());
}

TEST_F(DbfImportTest, AFailingRecordKeepsTheOnesBefore) {
    // The second record's name, twenty letters, is too long for 姓名.
    QFile in(dbaseData("students_dbase5.dbf"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray b = in.readAll();
    const qsizetype name = b.indexOf(QByteArray("\xc5\xb7\xd1\xf4\xc4\xc8\xc4\xc8")); // 欧阳娜娜
    ASSERT_GT(name, 0);
    b.replace(name, 20, QByteArray("ABCDEFGHIJKLMNOPQRST"));
    const QString path = home.file(QStringLiteral("long.dbf"));
    ASSERT_TRUE(save(path, b));
    QStringList memo;
    exchange::ImportSink sink;
    sink.memoLine = [&](const QString& l) { memo << l; };
    try {
        exchange::importDbf(mainDb(), path, sink);
        ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
    EXPECT_EQ(memo, QStringList{exchange::texts::dbfRecordStopped(2)});
    EXPECT_EQ(column("学业水平测试号"), QStringList{QStringLiteral("320100000001")});
}

TEST_F(DbfImportTest, AFileCutShortImportsWhatItHoldsAndSaysSo) {
    QStringList memo;
    exchange::ImportSink sink;
    sink.memoLine = [&](const QString& l) { memo << l; };
    const exchange::ImportOutcome o = exchange::importDbf(mainDb(), dbaseData("truncated_nrec.dbf"), sink);
    EXPECT_EQ(o.inserted, 2);
    EXPECT_EQ(o.finalMessage, exchange::texts::kImportDone);
    EXPECT_EQ(memo, QStringList{exchange::texts::dbfShort(1000, 2)});
    memo.clear();
    exchange::importDbf(mainDb(), dbaseData("students_dbase5.dbf"), sink);
    EXPECT_TRUE(memo.isEmpty());
}

TEST_F(DbfImportTest, ProgressAndCancel) {
    QList<qint64> seen;
    exchange::ImportSink sink;
    sink.progress = [&](qint64 done, qint64 total) {
        EXPECT_EQ(total, 5);
        seen << done;
        return seen.size() < 2;
    };
    const exchange::ImportOutcome o = exchange::importDbf(mainDb(), dbaseData("students_dbase5.dbf"), sink);
    EXPECT_TRUE(o.cancelled);
    EXPECT_EQ(o.inserted, 2);
    EXPECT_EQ(seen, (QList<qint64>{1, 2}));
    EXPECT_EQ(column("姓名").size(), 2);
}

} // namespace
