/*
 * Drives the import and export windows as a user would, filling in fields and clicking buttons,
 * against a temporary AppDir. The recorders take the place of message boxes and file dialogs: a
 * test queues the paths a dialog is to return and afterwards reads what was asked and shown. A
 * click on a start button runs the whole job before it returns, so the controls, the recorders and
 * the database can be checked right after it. ImportWindow covers Excel, Access and photo imports,
 * ExportWindow the export of data and photos.
 */
#include "Recorder.h"
#include "TempAppDir.h"
#include "XlsxWriter.h"
#include "exchange/Texts.h"
#include "exchange/gui/TFormSJDC.h"
#include "exchange/gui/TFormSJDR.h"
#include "formats/Texts.h"
#include "store/Db.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// XCBM_TEST_DATA has to be a macro that expands to a string literal, as it is joined with the next
// literal at compile time.
QString data(const QString& rel) {
    return QStringLiteral(XCBM_TEST_DATA "/access/") + rel;
}

// Works on any database with a 学生表, an exported file included. It does not close the connection,
// so a caller that goes on using the file has to.
int rows(const QString& db) {
    return db::scalar(db, QStringLiteral("SELECT count(*) FROM 学生表")).toInt();
}

class ImportWindow : public AppDirTest {
protected:
    RecordingMessages messages;
    RecordingDialogs dialogs;
    // Declared after the recorders, so it is built after them and destroyed before them.
    TFormSJDR form;
    QTemporaryDir dir;
};

TEST_F(ImportWindow, HasItsControlsAndResetsTypeAndPathWhenShown) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("学业水平测试应届报名数据导入"));
    for (const char* name : {"RadioGroup1", "RadioButton1", "RadioButton2", "Label1", "ComboBox1", "Button1", "Edit1",
                             "Button4", "Edit2", "Button2", "Button3", "Label2", "Memo1", "ProgressBar1"})
        EXPECT_NE(form.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_FALSE(form.RadioButton1->isChecked());
    EXPECT_FALSE(form.RadioButton2->isChecked());
    EXPECT_EQ(form.ComboBox1->count(), 3);
    form.Edit1->setText("x");
    form.Edit2->setText("keep");
    // Showing the form puts the type back to Excel and empties the source path, but leaves the
    // photo folder in Edit2 as it was.
    form.show();
    EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("excel电子表格"));
    EXPECT_TRUE(form.Edit1->text().isEmpty());
    EXPECT_EQ(form.Edit2->text(), QStringLiteral("keep"));
    form.RadioButton1->click();
    form.RadioButton2->click();
    EXPECT_FALSE(form.RadioButton1->isChecked());
}

TEST_F(ImportWindow, TheSourceButtonFiltersByTypeAndAnOtherTypeAsksNothing) {
    form.show();
    // An answer is queued before the click that uses it; with the queue empty the dialog counts as
    // cancelled.
    dialogs.paths.enqueue(data("registration_jet4.mdb"));
    form.Button1->click();
    EXPECT_EQ(dialogs.filters.value(0), QStringLiteral("*.xls;*.xlsx|*.xls;*.xlsx"));
    EXPECT_EQ(form.Edit1->text(), data("registration_jet4.mdb"));
    form.ComboBox1->setCurrentText(QStringLiteral("Access数据库"));
    form.Button1->click(); // cancelled: the path stays
    EXPECT_EQ(dialogs.filters.value(1), QStringLiteral("*.mdb;*.accdb|*.mdb;*.accdb"));
    EXPECT_EQ(form.Edit1->text(), data("registration_jet4.mdb"));
    form.ComboBox1->setCurrentText(QStringLiteral("csv"));
    form.Button1->click();
    // Still two after three clicks: with csv chosen the button opens no dialog.
    EXPECT_EQ(dialogs.asked.size(), 2);
    // The photo folder is chosen by picking a picture in it; the field gets just the folder, with
    // a slash at the end.
    dialogs.paths.enqueue(dir.filePath("a.jpg"));
    form.Button4->click();
    EXPECT_EQ(dialogs.filters.value(2), QStringLiteral("*.jpg|*.JPG"));
    EXPECT_EQ(form.Edit2->text(), dir.path() + "/");
}

TEST_F(ImportWindow, ImportsAnAccessFileWithTheProgressBarFull) {
    form.show();
    form.RadioButton1->click();
    form.ComboBox1->setCurrentText(QStringLiteral("Access数据库"));
    // The blanks around the path must not keep the file from being found.
    form.Edit1->setText("  " + data("registration_jet4.mdb") + " ");
    form.Memo1->setPlainText("old");
    form.Button2->click();
    EXPECT_EQ(messages.infos, QStringList{QStringLiteral("数据导入完成！")});
    EXPECT_TRUE(messages.errors.isEmpty());
    EXPECT_EQ(rows(mainDb()), 5);
    EXPECT_EQ(form.ProgressBar1->value(), 100);
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(form.Button2->isEnabled());
}

TEST_F(ImportWindow, ADamagedFileOrAMissingPathIsAnErrorBoxAndNothingIsImported) {
    form.show();
    form.RadioButton1->click();
    form.ComboBox1->setCurrentText(QStringLiteral("Access数据库"));
    const QString bad = data("crashers/segv_colbacktype.mdb");
    form.Edit1->setText(bad);
    form.Button2->click();
    // For a damaged file the reason is wrapped in the text of nothingImported; for the missing
    // file further down the reason stands alone.
    EXPECT_EQ(messages.errors, QStringList{exchange::texts::nothingImported(formats::texts::accessDamaged(bad))});
    EXPECT_TRUE(messages.infos.isEmpty());
    form.Edit1->setText(dir.filePath("none.mdb"));
    form.Button2->click();
    EXPECT_EQ(messages.errors.value(1), formats::texts::fileMissing(dir.filePath("none.mdb")));
    EXPECT_EQ(rows(mainDb()), 0);
    // Another text in the box runs nothing and only empties the message list.
    form.ComboBox1->setCurrentText(QStringLiteral("other"));
    form.Memo1->setPlainText("old");
    form.Button2->click();
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
    EXPECT_EQ(messages.all.size(), 2);
}

TEST_F(ImportWindow, TheCancelButtonStopsBetweenRowsAndAnAccessImportKeepsNothing) {
    form.show();
    form.RadioButton1->click();
    form.ComboBox1->setCurrentText(QStringLiteral("Access数据库"));
    form.Edit1->setText(data("registration_jet4.mdb"));
    // Pressed while the first row's events are let through.
    QTimer::singleShot(0, &form, [this] {
        EXPECT_TRUE(form.Button5->isEnabled());
        EXPECT_FALSE(form.Button2->isEnabled());
        form.Button5->click();
    });
    // click() returns only after the import has ended, so the cancel had to be queued before it.
    // The timer can fire in time only because the import lets events through while it runs.
    form.Button2->click();
    EXPECT_EQ(messages.infos, QStringList{exchange::texts::kImportCancelledNothing});
    EXPECT_EQ(rows(mainDb()), 0);
    EXPECT_FALSE(form.Button5->isEnabled());
}

// Notes what the message list holds when an error box shows.
class MemoAtError : public RecordingMessages {
public:
    explicit MemoAtError(QPlainTextEdit* memo) : m_memo(memo) {}
    // Copies the memo first and then records the box. Read after the click, the memo would not
    // show whether its lines came before the box or after it.
    void error(const QString& text) override {
        memoThen = m_memo->toPlainText();
        RecordingMessages::error(text);
    }
    QString memoThen;

private:
    // Not owned: the memo belongs to the form, which has to outlive this object.
    QPlainTextEdit* m_memo;
};

TEST_F(ImportWindow, TheFindingsAndTheStoppingRowAreListedBeforeTheErrorBox) {
    using namespace xlsxtest;
    // The cells stand in the order number, name, native place, identity number, address, phone,
    // score, class; the three that the test varies are parameters.
    auto good = [](const QString& t, const QString& name, const QString& cls) {
        return std::vector<Cell>{str(t),      str(name), str("南京"), str("11010520080501001X"),
                                 str("地址"), str("1"),  number(500), str(cls)};
    };
    const QString book = dir.filePath("book.xlsx");
    // Sheet row 1 is the header and row 2 a good one. Row 3 has no name, which is listed without
    // ending the import; row 4 has 三班 where the others have the class 1, and there it stops. Row 2
    // stays in the database, hence the one row at the end.
    ASSERT_TRUE(save(book, workbook({good("t", "n", "c"), good("081234567810001", "张三", "1"),
                                     good("081234567810002", "", "1"), good("081234567810003", "李四", "三班")})));
    // Made after the fixture's own recorder, this one is expected to receive the error box.
    MemoAtError boxes(form.Memo1);
    form.show();
    form.RadioButton1->click();
    form.Edit1->setText(book);
    form.Button2->click();
    const QString lines = exchange::texts::rowLine(3, exchange::texts::kNoName) + QLatin1Char('\n') +
                          exchange::texts::rowLine(4, exchange::texts::kRowStopped);
    ASSERT_EQ(boxes.errors.size(), 1);
    EXPECT_EQ(boxes.memoThen, lines);
    EXPECT_EQ(form.Memo1->toPlainText(), lines);
    EXPECT_EQ(rows(mainDb()), 1);
}

TEST_F(ImportWindow, AnImportWithNothingToDoEndsWithTheBarFull) {
    const QString book = dir.filePath("header.xlsx");
    // A sheet with a header and no data counts as a finished import, not as an error.
    ASSERT_TRUE(xlsxtest::save(book, xlsxtest::workbook({{xlsxtest::str("学业水平测试号")}})));
    form.show();
    form.RadioButton1->click();
    form.Edit1->setText(book);
    form.Button2->click();
    EXPECT_EQ(messages.infos, QStringList{exchange::texts::kImportDone});
    EXPECT_EQ(form.ProgressBar1->value(), 100);
    form.RadioButton2->click();
    form.Edit2->setText(dir.filePath("no photos here"));
    form.Button2->click();
    EXPECT_EQ(form.ProgressBar1->value(), 100);
}

TEST_F(ImportWindow, TheProgressLineIsTheExcelImportsAndAnEmptySheetCountsItsHeaderRow) {
    const QString book = dir.filePath("one.xlsx");
    ASSERT_TRUE(xlsxtest::save(book, xlsxtest::workbook({{xlsxtest::str("学业水平测试号")}})));
    form.show();
    form.RadioButton1->click();
    form.Edit1->setText(book);
    form.Button2->click();
    // The total includes the header row, so a sheet with nothing else gives 1, and the current row
    // stays at 0.
    EXPECT_EQ(form.Label2->text(), QStringLiteral("学业水平测试报名数据共1行，正在导入第0行！"));
    // Another import does not show the Excel import's last line.
    form.ComboBox1->setCurrentText(QStringLiteral("Access数据库"));
    form.Edit1->setText(data("registration_jet4.mdb"));
    form.Button2->click();
    EXPECT_TRUE(form.Label2->text().isEmpty()) << form.Label2->text().toStdString();
    // A first sheet without a cell: Excel's last cell of it is row 1, never "共0行".
    const QString empty = dir.filePath("empty.xlsx");
    ASSERT_TRUE(xlsxtest::save(empty, xlsxtest::workbook({})));
    form.ComboBox1->setCurrentText(QStringLiteral("excel电子表格"));
    form.Edit1->setText(empty);
    form.Button2->click();
    EXPECT_EQ(form.Label2->text(), QStringLiteral("学业水平测试报名数据共1行，正在导入第0行！"));
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints;
        // False passes the event on to the widget; true would swallow it and the label would not
        // be painted.
        return false;
    }
};

TEST_F(ImportWindow, TheProgressLineIsNotRepaintedAtEveryRow) {
    // Set and repainted at every row, the line made the window's import ten times the verb's.
    using xlsxtest::str;
    std::vector<std::vector<xlsxtest::Cell>> sheet{{str("学业水平测试号"), str("姓名"), str("籍贯"), str("身份证号"),
                                                    str("家庭住址"), str("联系电话"), str("中考成绩"), str("班级")}};
    const int n = 3000;
    // The last four digits run from 0001 to 3000, so the numbers stay unique even without their
    // 11th character: i = 1 gives 091203004520001, i = 2 gives 091203004510002.
    for (int i = 1; i <= n; ++i)
        sheet.push_back({str(QStringLiteral("0912030045%1%2").arg(1 + i % 2).arg(i, 4, 10, QLatin1Char('0'))),
                         str("学生"), str("江苏南京"), str("11010520080501001X"), str("南京市鼓楼区"),
                         str("13800000001"), str("512"), str("3")});
    const QString book = dir.filePath("many.xlsx");
    ASSERT_TRUE(xlsxtest::save(book, xlsxtest::workbook(sheet)));
    form.show();
    form.RadioButton1->click();
    form.Edit1->setText(book);
    PaintCounter counter;
    form.Label2->installEventFilter(&counter);
    form.Button2->click();
    EXPECT_EQ(rows(appdir::mainDatabase()), n);
    // For 3000 rows the limit is 300 paints; one at every row would go far beyond it.
    EXPECT_LT(counter.paints, n / 10);
    // The last line is there all the same.
    EXPECT_TRUE(form.Label2->text().startsWith(QStringLiteral("学业水平测试报名数据共%1行").arg(n + 1)))
        << form.Label2->text().toStdString();
}

TEST_F(ImportWindow, ThePhotoImportListsItsProgressInTheMemo) {
    const QString src = dir.filePath("photos");
    QDir().mkpath(src);
    QFile::copy(data("photo_small.jpg"), src + "/09120300450001.jpg");
    // The suffix in capitals is accepted, and the copy is looked for below as 09120300450002.jpg.
    QFile::copy(data("photo_small.jpg"), src + "/09120300450002.JPG");
    form.show();
    form.RadioButton2->click();
    form.Edit2->setText(src);
    form.Button2->click();
    EXPECT_EQ(form.Memo1->toPlainText(), QStringLiteral("正在导入照片...\n共导入2张照片。\n所有照片导入完毕！"));
    EXPECT_TRUE(QFile::exists(appdir::photoDir() + "/09120300450002.jpg"));
    EXPECT_TRUE(messages.all.isEmpty());
}

class ExportWindow : public AppDirTest {
protected:
    RecordingMessages messages;
    RecordingDialogs dialogs;
    TFormSJDC form;
    QTemporaryDir dir;
};

TEST_F(ExportWindow, ExportsTheSchoolIntoTheChosenNewFile) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("学业水平测试报名数据导出"));
    EXPECT_EQ(form.Edit1->maxLength(), 4);
    EXPECT_TRUE(form.Label3->font().bold());
    // Both students are in county 1203, but characters 7 to 10 are 0045 in one and 0145 in the
    // other, so the school's export holds one row.
    db::execute(mainDb(), QStringLiteral("INSERT INTO 学生表 (学业水平测试号, 姓名) VALUES ('091203004510001', 'a'), "
                                         "('091203014510001', 'b')"));
    form.show();
    form.RadioButton1->click();
    form.Edit1->setText("1203");
    form.Edit2->setText("0045");
    const QString file = dir.filePath("out.mdb");
    dialogs.paths.enqueue(file);
    form.Button1->click();
    EXPECT_EQ(dialogs.filters, QStringList{QStringLiteral("Microsoft Office Access数据库 (*.mdb)|*.mdb")});
    EXPECT_EQ(dialogs.suffixes, QStringList{QStringLiteral("mdb")});
    EXPECT_EQ(messages.infos, QStringList{QStringLiteral("数据导出完成！")});
    EXPECT_EQ(rows(file), 1);
    // rows() left a connection open on the exported file; it is closed before the next export is
    // aimed at the same path.
    db::close(file);
    // The same name again: refused, the file stays as it is.
    dialogs.paths.enqueue(file);
    form.Button1->click();
    EXPECT_EQ(messages.errors, QStringList{exchange::texts::exportFileExists(file)});
    EXPECT_EQ(rows(file), 1);
    db::close(file);
    // A cancelled dialog writes nothing.
    form.Button1->click();
    // The two are the first export's message and the refusal; the cancelled dialog adds none.
    EXPECT_EQ(messages.all.size(), 2);
}

TEST_F(ExportWindow, PhotoExportAsksOnlyWhenThereArePhotosAndCopiesTheScope) {
    form.show();
    // The photo folder is still empty here, so the click ends without a dialog or a box.
    form.Button2->click();
    EXPECT_TRUE(dialogs.asked.isEmpty());
    EXPECT_TRUE(messages.all.isEmpty());
    // Characters 3 to 6 of the file name decide: the photo of 1203 is copied, that of 1204 stays
    // behind.
    QFile::copy(data("photo_small.jpg"), appdir::photoDir() + "/09120300450001.jpg");
    QFile::copy(data("photo_small.jpg"), appdir::photoDir() + "/09120400450001.jpg");
    form.Edit1->setText("1203");
    dialogs.paths.enqueue(dir.path());
    form.Button2->click();
    EXPECT_EQ(messages.infos, QStringList{QStringLiteral("相片导出成功！")});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"09120300450001.jpg"});
    // The target is asked for with a folder dialog (a save dialog wanted a file name first), which
    // opens in the home folder.
    EXPECT_EQ(dialogs.folderCaptions, QStringList{QStringLiteral("相片导出")});
    EXPECT_EQ(dialogs.folders, QStringList{QDir::homePath()});
    // A county without photos still finishes with the bar full, not at nought.
    form.ProgressBar1->setValue(0);
    form.Edit1->setText("9999");
    dialogs.paths.enqueue(dir.path());
    form.Button2->click();
    // The bar was set to 0 before the click, so the 100 comes from this run and not from the one
    // before.
    EXPECT_EQ(form.ProgressBar1->value(), 100);
    // So does a data export of a county without rows.
    form.ProgressBar1->setValue(0);
    form.RadioButton1->click();
    dialogs.paths.enqueue(dir.filePath("none.mdb"));
    form.Button1->click();
    EXPECT_EQ(messages.infos.last(), QStringLiteral("数据导出完成！"));
    EXPECT_EQ(form.ProgressBar1->value(), 100);
}

TEST_F(ExportWindow, ATargetThatTakesNoPhotoListsAFewFailuresAndCountsTheRest) {
    for (int i = 1; i <= 40; ++i)
        QFile::copy(data("photo_small.jpg"),
                    appdir::photoDir() + QStringLiteral("/091203004500%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
    form.show();
    form.Edit1->setText("1203");
    // This folder is not created, so each of the 40 copies fails.
    dialogs.paths.enqueue(dir.filePath("missing"));
    form.Button2->click();
    ASSERT_EQ(messages.infos.size(), 1);
    // One box holds the whole report: a first line with 0 copied and 40 failed, then
    // kPhotoFailuresShown failures with a line each, then a last line with the number of those not
    // listed.
    const QStringList lines = messages.infos.first().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.first(), exchange::texts::photoExportFailures(0, 40));
    EXPECT_EQ(lines.size(), 1 + exchange::texts::kPhotoFailuresShown + 1);
    EXPECT_EQ(lines.last(), exchange::texts::morePhotoFailures(40 - exchange::texts::kPhotoFailuresShown));
}

} // namespace
