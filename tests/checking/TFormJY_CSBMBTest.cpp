/*
 * Drives the checking window through its real widgets and compares what it shows, logs, saves and
 * writes to the table. Each test puts rows into the fixture's database, sets boxes or fields,
 * clicks Button3 (run the checks), Button4 (save the log) or Button1 (look up candidates), and
 * then reads the log, the fields, the photo or the stored row. Message boxes and file dialogs are
 * replaced by recorders, so a path has to be queued before the click that asks for it. The log
 * exists twice, as form.logLines() and as the text of Memo1, and several tests require the two to
 * agree.
 */
#include "checking/gui/TFormJY_CSBMB.h"
#include "CheckingFixture.h"
#include "Recorder.h"
#include "app/gui/AppWindows.h"
#include "app/gui/TFormMain.h"
#include "checking/ValidationRuns.h"
#include "store/DataSet.h"
#include "store/gui/DBGrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

namespace t = checking::texts;

class Window : public CheckingTest {
protected:
    // Both recorders are declared before form, so they are in place when the window is constructed
    // and outlive it when the members are destroyed in reverse order.
    RecordingMessages msgs;
    RecordingDialogs dialogs;
    TFormJY_CSBMB form;

    // Splitting an empty text gives one empty string, not an empty list, which matches the single
    // empty line that logLines() holds before a run.
    QStringList memo() const { return form.Memo1->toPlainText().split('\n'); }
    // An unreadable file gives "<missing>", so a comparison can tell a file that was not written
    // from one that is empty.
    QByteArray fileBytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // sub is the SubNumber: the first ten characters of the TestNumber and its last four, without
    // the gender digit between them. 241201000120002 therefore has its photo in
    // 24120100010002.jpg. A failed ASSERT here leaves this helper only; the calling test goes on.
    void writePhoto(const QString& sub, int w, int h) {
        QImage img(w, h, QImage::Format_RGB888);
        img.fill(Qt::red);
        ASSERT_TRUE(img.save(appdir::photoDir() + "/" + sub + ".jpg", "JPG"));
    }
};

TEST_F(Window, ControlsAsDesigned) {
    EXPECT_EQ(form.windowTitle(), "校验水平测试报名表");
    EXPECT_EQ(form.GroupBox1->title(), "查询报名信息");
    EXPECT_EQ(form.GroupBox2->title(), "校验报名信息");
    // The order of the pairs matters: the loop below requires each box to lie lower in the window
    // than the one before it.
    const QList<QPair<const char*, const char*>> boxes = {
        {"CheckBox1", "校验性别位"},   {"CheckBox3", "校验身份证号"},       {"JY_CHQK", "重号情况"},
        {"CheckBox8", "姓名异常"},     {"CheckBox2", "删除空格"},           {"CheckBox7", "测试号长度"},
        {"CheckBox4", "测试号连续性"}, {"CheckBox9", "校验身份证号校验位"}, {"CheckBox10", "身份证重复报名"}};
    // Starting at -1 lets the first box pass even if it sits at 0.
    int y = -1;
    for (const auto& [name, caption] : boxes) {
        auto* box = form.findChild<QCheckBox*>(name);
        ASSERT_NE(box, nullptr) << name;
        EXPECT_EQ(box->text(), QString::fromUtf8(caption));
        EXPECT_FALSE(box->isChecked());
        EXPECT_GT(box->y(), y) << "top to bottom";
        y = box->y();
    }
    EXPECT_GT(form.CheckBox2->x(), form.CheckBox8->x()) << "indented";
    EXPECT_EQ(form.findChild<QPushButton*>("Button3")->text(), "开始校验");
    EXPECT_EQ(form.findChild<QPushButton*>("Button4")->text(), "保存校验日志");
    EXPECT_EQ(form.findChild<QPushButton*>("Button1")->text(), "开始查询信息");
    for (const char* name : {"Edit1", "Edit3", "Edit4", "Edit24", "Edit5", "Edit6", "Edit25", "Edit2", "Edit42"})
        EXPECT_NE(form.findChild<QLineEdit*>(name), nullptr) << name;
    EXPECT_EQ(form.Image1->size(), QSize(129, 185));
    EXPECT_EQ(form.Label5->text(), "空白");
    EXPECT_EQ(form.Label5->font().pixelSize(), 40);
    EXPECT_TRUE(form.Label5->font().bold());
    EXPECT_FALSE(form.Label5->isHidden());
    // The log starts as a list with one empty string, while the memo's text is empty; saving at
    // this point therefore gives one line break and not an empty file.
    EXPECT_EQ(form.logLines(), QStringList{QString()}) << "one empty line before the first run";
    EXPECT_EQ(form.Memo1->toPlainText(), "");
}

// The link goes one way: CheckBox8 sets CheckBox2 to its own state, but CheckBox2 can be changed
// afterwards without moving CheckBox8.
TEST_F(Window, DeleteBlanksFollowsNamesButStaysFree) {
    form.CheckBox8->click();
    EXPECT_TRUE(form.CheckBox2->isChecked());
    form.CheckBox2->click();
    EXPECT_FALSE(form.CheckBox2->isChecked());
    EXPECT_TRUE(form.CheckBox8->isChecked());
    form.CheckBox8->click();
    EXPECT_FALSE(form.CheckBox2->isChecked());
    // Setting the state from code has to carry over as a click does, so the link must hang on the
    // change of state and not on the mouse.
    form.CheckBox8->setChecked(true);
    EXPECT_TRUE(form.CheckBox2->isChecked());
}

TEST_F(Window, PressWithNothingTickedAndSaving) {
    // The queued path is the answer to the next save dialog. The third save below queues nothing
    // and so counts as cancelled.
    dialogs.paths.enqueue(home.file("before.txt"));
    form.Button4->click();
    EXPECT_EQ(fileBytes(home.file("before.txt")), QByteArray("\r\n"));
    EXPECT_EQ(dialogs.filters, QStringList{"文本文件(*.txt)|*.txt"});
    EXPECT_EQ(dialogs.suffixes, QStringList{"txt"});

    form.Button3->click();
    // With no run ticked the log still gets its closing pair: the separator of 48 signs and the
    // end line.
    const QStringList two{QString(48, '#'), "校验学业水平测试报名数据结束！"};
    EXPECT_EQ(form.logLines(), two);
    EXPECT_EQ(memo(), two);
    form.Button3->click();
    EXPECT_EQ(memo(), two) << "each press empties the log first";

    dialogs.paths.enqueue(home.file("before.txt")); // replaced without a question
    form.Button4->click();
    EXPECT_EQ(fileBytes(home.file("before.txt")), checking::logBytes(two));
    EXPECT_TRUE(msgs.all.isEmpty());

    form.Button4->click(); // cancelled
    // The cancelled dialog is counted too: two saves and one cancel make three questions, but one
    // file.
    EXPECT_EQ(dialogs.asked.size(), 3);
    EXPECT_EQ(QDir(home.path()).entryList({"*.txt"}), QStringList{"before.txt"});
}

TEST_F(Window, PressRunsTheTickedRunsAndFixes) {
    // One row gives each of the three runs something to report: a small x at position 18, a blank
    // inside the name, and sequence 0002 with no 0001 before it. Its gender digit 3 is wrong as
    // well, but that run is not ticked, so no line mentions it.
    const qlonglong row = add("241201000130002", "11010119900101123x", "张 三");
    form.CheckBox3->click();
    form.CheckBox8->click();
    form.CheckBox4->click();
    form.Button3->click();
    // The text arrays count from 0 and the runs from 1, so kOpening[1], [3] and [5] belong to runs
    // 2, 4 and 6. The identity-card line quotes the number as it was read, still with the small x.
    EXPECT_EQ(memo(),
              (QStringList{
                  t::kSeparator,
                  t::kOpening[1],
                  "学业水平测试号241201000130002，身份证号11010119900101123x，第18位x已经改为X，第18位存在不规则字符！",
                  t::kClosing[1],
                  t::kSeparator,
                  t::kOpening[3],
                  "学业水平测试号【241201000130002】姓名中的空格已删除，【张三】",
                  t::kClosing[3],
                  t::kSeparator,
                  t::kOpening[5],
                  "学校代码为12010001顺序号0001为空号！",
                  t::kClosing[5],
                  t::kSeparator,
                  t::kEnd,
              }));
    EXPECT_EQ(form.logLines(), memo());
    EXPECT_EQ(stored(row, "身份证号").toString(), "11010119900101123X");
    EXPECT_EQ(stored(row, "姓名").toString(), "张三");
    EXPECT_TRUE(msgs.all.isEmpty());
}

// The boxes are clicked in the order 10, 4, 9, yet the log shows runs 6, 7, 8: the order is fixed
// by the runs and not by the clicks.
TEST_F(Window, CheckDigitAndTwiceRunAfterTheSix) {
    // The first 17 digits give a weighted sum of 126, and 126 mod 11 = 5 selects the check digit
    // 7, so the final 0 is wrong in both rows. The same number in two rows also serves the run for
    // repeated registrations.
    add("241201000110001", "110101199001011230");
    add("241201000110002", "110101199001011230");
    form.CheckBox10->click();
    form.CheckBox4->click();
    form.CheckBox9->click();
    form.Button3->click();
    EXPECT_EQ(memo(), (QStringList{t::kSeparator, t::kOpening[5], t::kClosing[5], t::kSeparator, t::kOpening[6],
                                   "学业水平测试号241201000110001，身份证号110101199001011230，校验位应为7！",
                                   "学业水平测试号241201000110002，身份证号110101199001011230，校验位应为7！",
                                   t::kClosing[6], t::kSeparator, t::kOpening[7],
                                   "身份证号110101199001011230重复报名：241201000110001、241201000110002！",
                                   t::kClosing[7], t::kSeparator, t::kEnd}));
    form.hide();
    form.show();
    EXPECT_TRUE(form.CheckBox9->isChecked() && form.CheckBox10->isChecked()) << "kept while hidden";
}

TEST_F(Window, TheMemoShowsEveryLineOfALongLogInOrder) {
    // One transaction around the 70 inserts spares a commit for each row.
    db::connection(mainDb()).transaction();
    for (int i = 1; i <= 70; ++i)
        add(QStringLiteral("24120100013%1").arg(i, 4, 10, QLatin1Char('0')));
    db::connection(mainDb()).commit();
    form.CheckBox1->click();
    form.Button3->click();
    // 70 findings and 5 frame lines: separator, opening, closing, separator, end. The first
    // finding is therefore at index 2.
    ASSERT_EQ(form.logLines().size(), 75);
    EXPECT_EQ(form.logLines()[2], "学业水平测试号：241201000130001，性别位为：3，不正常。");
    EXPECT_EQ(memo(), form.logLines());
    form.Button3->click();
    EXPECT_EQ(memo(), form.logLines()) << "a second press shows its own lines only";
}

TEST_F(Window, LengthAndNameRunsLetEventsThroughAndASecondPressWaits) {
    add("241201000110001");
    add("241201000110002");
    QStringList seen;
    // click() runs the whole press before it returns, so this zero timer can fire during it only
    // if the run itself processes events. If it did not, seen would still be empty at the
    // comparison.
    QTimer::singleShot(0, &form, [&] {
        seen = form.logLines();
        form.Button3->click(); // ignored while the first press runs
    });
    form.CheckBox7->click();
    form.Button3->click();
    EXPECT_EQ(seen, (QStringList{t::kSeparator, t::kOpening[4]})) << "the event came during the run";
    // Had the nested click started a press of its own, the log would not be exactly one frame of
    // run 5.
    EXPECT_EQ(form.logLines(), framed(5, {}));
}

TEST_F(Window, FixesAreCommittedWhileALookupIsOpen) {
    db::connection(mainDb()).transaction();
    // The table has to be larger than what the lookup reads at first, so that its statement is
    // still open when the fixes are written; the ASSERT below checks this precondition.
    for (int i = 1; i <= 400; ++i)
        add(QStringLiteral("24120100011%1").arg(i, 4, 10, QLatin1Char('0')), "110101199001011234", "张三");
    db::connection(mainDb()).commit();
    const qlonglong row = add("241201000120401", "110101199001011234", "李 四");
    form.Edit3->setText("1201");
    form.Button1->click();
    ASSERT_LT(form.ADOQuery3->rowCount(), 401) << "the lookup's statement is still reading";
    form.CheckBox8->click();
    form.Button3->click();
    EXPECT_TRUE(form.logLines().contains("学业水平测试号【241201000120401】姓名中的空格已删除，【李四】"));
    EXPECT_EQ(stored(row, "姓名").toString(), "李四") << "in the file, for every other program";
    EXPECT_TRUE(msgs.all.isEmpty());
}

// The first run finishes, because the eleventh character is a proper 1. The continuity run then
// fails on the sequence "abcd", so the log stops after that run's opening line, without its
// closing and without the end line.
TEST_F(Window, AnErrorEndsThePressAndTheLogKeepsItsLines) {
    add("24120100011abcd");
    form.CheckBox1->click();
    form.CheckBox4->click();
    form.Button3->click();
    const QStringList sofar{t::kSeparator, t::kOpening[0], t::kClosing[0], t::kSeparator, t::kOpening[5]};
    EXPECT_EQ(memo(), sofar);
    EXPECT_EQ(msgs.errors, QStringList{t::sequenceNotInteger("24120100011abcd", "abcd")});

    // A file that cannot be written: the error, and the log as it was.
    dialogs.paths.enqueue(home.file("没有/日志.txt"));
    form.Button4->click();
    ASSERT_EQ(msgs.errors.size(), 2);
    EXPECT_TRUE(msgs.errors[1].startsWith("无法写入校验日志"));
    EXPECT_EQ(form.logLines(), sofar);
    EXPECT_EQ(memo(), sofar);
}

TEST_F(Window, LookupMessagesLeaveTheFieldsAloneAndFocusTheBoxToFill) {
    form.show();
    form.activateWindow();
    // focusWidget() is meaningful only while the window is active, so the test waits for that
    // before it looks at the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // A value that no lookup would produce, so that any clearing or filling of the fields shows
    // up.
    form.Edit24->setText("旧值");
    form.Edit4->setFocus();
    form.Button1->click();
    EXPECT_EQ(QApplication::focusWidget(), form.Edit1);
    // A school without a county is still not enough. The keys are sent straight to Edit4, although
    // the focus is in Edit1 after the first message.
    QTest::keyClicks(form.Edit4, " 0001 ");
    form.Button1->click();
    EXPECT_EQ(QApplication::focusWidget(), form.Edit3);
    EXPECT_EQ(msgs.infos,
              (QStringList{"学业水平测试副号不能为空，或者县区编码和学校编码不能为空！", "县区编码不能为空！"}));
    EXPECT_EQ(form.Edit24->text(), "旧值");
    EXPECT_FALSE(form.ADOQuery3->isActive());
}

// Three lookups in one window: by county, by a click on another row, and by SubNumber. The order
// matters, since each step checks that it replaces what the step before it left in the fields and
// the photo.
TEST_F(Window, LookupShowsTheFirstRowAndItsPhoto) {
    add("241201000110001", " 11010119900101123", " 张三 ");
    add("241201000120002", "110101199001011235", "李四");
    add("241202000110001", "110101199001011236", "王五");
    writePhoto("24120100010002", 300, 400);

    // The blank before 1201 must not spoil the match: two of the three rows belong to that county.
    QTest::keyClicks(form.Edit3, " 1201");
    form.Button1->click();
    EXPECT_EQ(form.ADOQuery3->recordCount(), 2);
    EXPECT_EQ(form.ADOQuery3->columns().size(), 13) << "every column of 学生表";
    EXPECT_EQ(form.Edit24->text(), "241201000110001");
    EXPECT_EQ(form.Edit6->text(), " 张三 ") << "untrimmed";
    EXPECT_EQ(form.Edit25->text(), " 11010119900101123");
    EXPECT_EQ(form.Edit2->text(), "青岚市");
    EXPECT_EQ(form.Edit42->text(), "正常");
    EXPECT_EQ(form.Edit5->text(), "3");
    EXPECT_FALSE(form.Label5->isHidden()) << "no photo for the first row";
    EXPECT_TRUE(form.Image1->pixmap().isNull());

    // A click on the second row shows it, with its photo at its own size.
    form.show();
    // The grid must be laid out before visualRect() gives a usable cell. The click goes to the
    // viewport because that is the widget in which an item view receives its mouse events.
    QApplication::processEvents();
    const QRect cell = form.DBGrid1->visualRect(form.ADOQuery3->index(1, 2));
    QTest::mouseClick(form.DBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(form.Edit24->text(), "241201000120002");
    EXPECT_EQ(form.Edit6->text(), "李四");
    EXPECT_TRUE(form.Label5->isHidden());
    EXPECT_EQ(form.Image1->pixmap().size(), QSize(300, 400));
    // The label keeps its 129 x 185 although the picture is 300 x 400: the photo is neither scaled
    // nor allowed to stretch the window, and its top left part is what shows.
    EXPECT_EQ(form.Image1->size(), QSize(129, 185));
    EXPECT_EQ(form.Image1->alignment(), Qt::AlignLeft | Qt::AlignTop);

    // County and school; a SubNumber wins over both.
    form.Edit4->setText("0001");
    // Edit3 still holds county 1201 while this number lies in county 1202, so finding 王五 proves
    // that the other two boxes were ignored.
    form.Edit1->setText(" 24120200010001 ");
    form.Button1->click();
    EXPECT_EQ(form.ADOQuery3->recordCount(), 1);
    EXPECT_EQ(form.Edit6->text(), "王五");
    EXPECT_FALSE(form.Label5->isHidden());
    EXPECT_TRUE(form.Image1->pixmap().isNull());
    EXPECT_TRUE(msgs.all.isEmpty());
}

TEST_F(Window, NoMatchEmptiesFieldsGridAndPhoto) {
    add("241201000110001", "110101199001011234", "张三");
    writePhoto("24120100010001", 100, 100);
    form.Edit1->setText("24120100010001");
    form.Button1->click();
    // The photo must be showing first, or the later check that it was removed would prove nothing.
    EXPECT_TRUE(form.Label5->isHidden());
    form.Edit1->setText("24120100019999");
    form.Button1->click();
    for (QLineEdit* e : {form.Edit24, form.Edit5, form.Edit6, form.Edit25, form.Edit2, form.Edit42})
        EXPECT_EQ(e->text(), "");
    EXPECT_EQ(form.DBGrid1->model()->rowCount(), 0);
    EXPECT_FALSE(form.Label5->isHidden());
    EXPECT_TRUE(form.Image1->pixmap().isNull());
}

TEST_F(Window, APhotoThatIsNoPictureIsReportedAfterTheFields) {
    add("241201000110001", "110101199001011234", "张三");
    QFile bad(appdir::photoDir() + "/24120100010001.jpg");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    form.Edit1->setText("24120100010001");
    form.Button1->click();
    // ASSERT and not EXPECT, because the next line reads element 0.
    ASSERT_EQ(msgs.errors.size(), 1);
    EXPECT_TRUE(msgs.errors[0].contains("24120100010001.jpg")) << msgs.errors[0].toStdString();
    EXPECT_EQ(form.Edit6->text(), "张三");
    EXPECT_FALSE(form.Label5->isHidden());
    EXPECT_TRUE(form.Image1->pixmap().isNull());
}

TEST_F(Window, GridEditsPostToTheTable) {
    const qlonglong row = add("241201000110001", "110101199001011234", "张三");
    form.Edit1->setText("24120100010001");
    form.Button1->click();
    const int col = form.ADOQuery3->columnIndex("籍贯");
    // The edit goes through the model, as the grid's own editor would do it, and must reach the
    // table without a separate save step.
    EXPECT_TRUE(form.ADOQuery3->setData(form.ADOQuery3->index(0, col), "北京"));
    EXPECT_EQ(stored(row, "籍贯").toString(), "北京");
}

// The lookup says how many candidates it found; the window opens at its designer's size, may be
// enlarged (grid and log take the room), and its grid rows are one text line high.
TEST_F(Window, TheLookupCountsWhatItFoundAndTheWindowMayBeEnlarged) {
    for (int i = 1; i <= 70; ++i)
        add(QStringLiteral("24120100011%1").arg(i, 4, 10, QLatin1Char('0')), "110101199001011234", "张三");
    form.Edit3->setText("1201");
    form.Button1->click();
    // The label gives the full count at once, while rowCount() covers just the rows fetched so
    // far.
    EXPECT_EQ(form.Label12->text(), "共查到70名考生");
    EXPECT_LT(form.ADOQuery3->rowCount(), 70) << "counted, not read";
    form.Edit1->setText("24120100019999");
    form.Button1->click();
    EXPECT_EQ(form.Label12->text(), "共查到0名考生");

    EXPECT_EQ(form.size(), QSize(1000, 650));
    EXPECT_EQ(form.minimumSize(), QSize(1000, 650));
    EXPECT_GT(form.maximumWidth(), 1000);
    // Taken before the window is shown and enlarged, as the base for the growth of 200 pixels in
    // each direction.
    const QSize grid = form.DBGrid1->size(), log = form.Memo1->size();
    form.show();
    form.resize(1200, 850);
    QApplication::processEvents();
    EXPECT_EQ(form.DBGrid1->width(), grid.width() + 200);
    // The added height may be divided between grid and log in any way, so the sum is compared.
    EXPECT_EQ(form.DBGrid1->height() + form.Memo1->height(), grid.height() + log.height() + 200);
    // 200 pixels of added height plus the designed 438 + 204, less 1 because QRect::bottom() is
    // top + height - 1: 841.
    EXPECT_EQ(form.Memo1->geometry().bottom(), 850 - 650 + 438 + 204 - 1);
    EXPECT_LE(form.DBGrid1->verticalHeader()->defaultSectionSize(), form.DBGrid1->fontMetrics().height() + 8);
}

TEST(Windows, CheckingWindowIsSeventhAndOpensFromTheMenu) {
    // The temporary application directory must exist before the windows are created, and it
    // outlives destroyWindows() at the end of the test.
    TempAppDir home;
    createWindows();
    ASSERT_NE(qobject_cast<TFormJY_CSBMB*>(windows().FormJY_CSBMB), nullptr);
    EXPECT_TRUE(windows().FormMain->entry("N3")->isEnabled());
    destroyWindows();
}

} // namespace
