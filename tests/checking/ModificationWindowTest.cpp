/*
 * Drives the modification form as an operator would, through its edits, boxes, buttons, keys and
 * grid, and checks the fields, the shared query, the recorded messages and the database. The usual
 * path is to list a school, pick a row, tick columns, start the edit with Button2 and save with
 * Button3; Button5 deletes and Button6 shows the history. Starting an edit fixes the key that the
 * save uses, and a finished or abandoned edit clears it. The fixture binds one form to its own
 * data module, while the last two tests build the application's windows through the registry.
 */
#include "checking/gui/TFormSJXG.h"

#include "QtPrinters.h"
#include "Recorder.h"
#include "TempAppDir.h"
#include "TestEngine.h"
#include "app/gui/AppWindows.h"
#include "base/AppDir.h"
#include "checking/ModificationTexts.h"
#include "store/DataSet.h"
#include "store/History.h"
#include "store/Db.h"
#include "store/TData.h"
#include "store/gui/DBGrid.h"
#include "store/gui/DBNavigator.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

using namespace modification;

namespace {

// The identity number ends in the last four digits of the test number, so 210001000110002 gets
// 370102200001010002. Candidates with different sequence numbers can thus be told apart by that
// field too.
void addCandidate(const QString& db, const QString& testNumber, const QString& name) {
    db::execute(db,
                QStringLiteral("insert into 学生表 (学业水平测试号, 学业水平测试副号, 姓名, 身份证号, 性别, 籍贯) "
                               "values (:t, :s, :n, :i, :g, '济南市历下区')"),
                {{":t", testNumber},
                 {":s", testNumber.left(10) + testNumber.right(4)},
                 {":n", name},
                 {":i", "37010220000101" + testNumber.right(4)},
                 {":g", testNumber.mid(10, 1)}});
}

// The column name is put into the SQL text because a placeholder can stand for a value but not for
// a name. The test number is bound as usual.
QString column(const QString& db, const QString& col, const QString& testNumber) {
    return db::scalar(db, QStringLiteral("select %1 from 学生表 where 学业水平测试号=:t").arg(col),
                      {{":t", testNumber}})
        .toString();
}

// Typing as an input method commits it (QTest::keyClicks takes Latin-1 only).
void type(QLineEdit* e, const QString& text) {
    // The committed text goes in at the cursor and replaces just a selection. A test that wants to
    // set the whole field therefore clears it first.
    e->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(e, &commit);
}

// Installed on a control, it counts the key presses that get as far as that control. A press taken
// earlier on its way is not counted, which is how the arrow tests see who handled a key.
class KeyCounter : public QObject {
public:
    int presses = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress)
            ++presses;
        // False lets the event go on, so counting does not change what the control does with the
        // key.
        return false;
    }
};

class ModificationWindowTest : public AppDirTest {
protected:
    void SetUp() override {
        // Inserted out of order: the list is in SubNumber order, the gender digit plays no part.
        addCandidate(mainDb(), "210001000120003", "丙");
        addCandidate(mainDb(), "210001000110001", "甲");
        addCandidate(mainDb(), "210001000110002", "乙");
        // Digits 7 to 10 are the school code, here 0002, so school 0001 lists three of the four
        // candidates. Counts over the whole table in the tests below therefore start from four.
        addCandidate(mainDb(), "210001000210001", "丁"); // another school of the county
        form.bindData(&data);
    }
    // Lists a school by filling in both codes and clicking the button. It is not the widget's own
    // show: the form can stay off the screen, and tests that need it visible call form.show() or
    // activate().
    void show(const QString& county = "0001", const QString& school = "0001") {
        form.Edit1->setText(county);
        form.Edit2->setText(school);
        form.Button1->click();
    }
    // Keyboard focus and the arrow keys depend on the window being active, and activation arrives
    // through the event loop, so it has to be waited for.
    void activate() {
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    QStringList fields() const {
        return {form.Edit3->text(), form.Edit4->text(), form.Edit5->text(), form.Edit6->text()};
    }
    bool anyFieldEnabled() const {
        return form.Edit3->isEnabled() || form.Edit4->isEnabled() || form.Edit5->isEnabled() || form.Edit6->isEnabled();
    }
    // visualRect gives viewport coordinates, so the click is sent to the viewport and not to the
    // grid itself. The form is shown first because the click needs a grid on screen.
    void clickRow(int row) {
        form.show();
        const QRect r = form.Grid->visualRect(data.QR1->index(row, 1));
        QTest::mouseClick(form.Grid->viewport(), Qt::LeftButton, {}, r.center());
    }

    // Members are destroyed in reverse order: the form goes first, while the data it is bound to
    // and the message recorder still exist.
    RecordingMessages messages;
    TData data;
    TFormSJXG form;
};

TEST_F(ModificationWindowTest, ShowingASchoolListsItInOrderAndFillsTheFirstRow) {
    show();
    EXPECT_EQ(form.Label7->text(), "学生总数：3");
    EXPECT_EQ(data.QR1->current(), 0);
    EXPECT_EQ(data.QR1->table(), "学生表"); // grid edits go to the table
    EXPECT_EQ(fields(), QStringList({"210001000110001", "甲", "370102200001010001", "济南市历下区"}));
    // 丙 was inserted first but has the sub-number 21000100010003, so it comes third. Sorting by
    // the full test number would look the same here; the insertion order would not.
    EXPECT_EQ(data.QR1->value(2, "姓名").toString(), "丙");
    EXPECT_TRUE(messages.all.isEmpty());
}

TEST_F(ModificationWindowTest, EnterInTheSchoolCodeShowsTheSchool) {
    form.Edit1->setText("0001");
    form.Edit2->setText("0002");
    // The key goes straight to the field and Button1 is not clicked, so the list can come from
    // Enter alone.
    QTest::keyClick(form.Edit2, Qt::Key_Return);
    EXPECT_EQ(form.Label7->text(), "学生总数：1");
    EXPECT_EQ(form.Edit4->text(), "丁");
    EXPECT_EQ(form.Edit2->text(), "0002");
}

// One pair of codes with at least one of them empty, and the message expected for it.
struct EmptyCodeCase {
    const char* name;
    const char* county;
    const char* school;
    QString message;
};

void PrintTo(const EmptyCodeCase& c, std::ostream* os) {
    *os << c.name;
}
class ModificationEmptyCodeTest : public ModificationWindowTest, public ::testing::WithParamInterface<EmptyCodeCase> {};
TEST_P(ModificationEmptyCodeTest, AnEmptyCodeStopsBeforeTheList) {
    // A school is listed first, so that the checks below can see its count and first candidate
    // still in place after the refused request.
    show();
    activate();
    // Focus is parked on the button, so finding it in an edit afterwards means that the form moved
    // it there.
    form.Button1->setFocus();
    show(GetParam().county, GetParam().school);
    EXPECT_EQ(messages.infos, QStringList({GetParam().message}));
    EXPECT_EQ(form.Label7->text(), "学生总数：3");
    EXPECT_EQ(form.Edit4->text(), "甲");
    // The operator goes on at the missing code.
    EXPECT_EQ(QApplication::focusWidget(), GetParam().message == kCountyEmpty ? form.Edit1 : form.Edit2);
}
// A blank counts as empty. With both codes empty the county is the one reported, and just one
// message appears.
INSTANTIATE_TEST_SUITE_P(Codes, ModificationEmptyCodeTest,
                         ::testing::Values(EmptyCodeCase{"BlankCounty", " ", "0001", kCountyEmpty},
                                           EmptyCodeCase{"EmptySchool", "0001", "", kSchoolEmpty},
                                           EmptyCodeCase{"BothEmpty", "", "", kCountyEmpty}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModificationWindowTest, ASchoolWithoutRowsCountsZeroAndEmptiesTheFields) {
    // The first list fills the fields; without it, empty fields after the second request would
    // prove nothing.
    show();
    show("0001", "0009");
    EXPECT_EQ(form.Label7->text(), "学生总数：0");
    EXPECT_EQ(fields(), QStringList({"", "", "", ""}));
}

TEST_F(ModificationWindowTest, SavingTheNameAloneChangesOnlyTheNameAndRereadsTheSchool) {
    show();
    clickRow(1);
    ASSERT_EQ(form.Edit3->text(), "210001000110002");
    // CheckBox1 to CheckBox4 stand for test number, name, identity number and native place, shown
    // in Edit3 to Edit6. Button2 opens the fields whose boxes are ticked and stores the number of
    // the chosen row as the key.
    form.CheckBox2->setChecked(true);
    form.Button2->click();
    EXPECT_TRUE(form.Edit4->isEnabled());
    EXPECT_FALSE(form.Edit3->isEnabled() || form.Edit5->isEnabled() || form.Edit6->isEnabled());
    EXPECT_TRUE(form.Button3->isEnabled());
    EXPECT_EQ(form.editKey(), "210001000110002");
    form.Edit4->clear();
    type(form.Edit4, "乙二");
    form.Button3->click();

    EXPECT_EQ(messages.infos, QStringList({kChanged}));
    EXPECT_EQ(column(mainDb(), "姓名", "210001000110002"), "乙二");
    EXPECT_EQ(column(mainDb(), "身份证号", "210001000110002"), "370102200001010002");
    EXPECT_EQ(column(mainDb(), "学业水平测试副号", "210001000110002"), "21000100010002");
    EXPECT_EQ(column(mainDb(), "姓名", "210001000110001"), "甲");
    // Back to browsing; the list from its first row, the fields as they were.
    EXPECT_FALSE(anyFieldEnabled());
    EXPECT_FALSE(form.Button3->isEnabled());
    EXPECT_TRUE(form.editKey().isEmpty());
    // Reading the school again puts the list on its first row, 甲, while the fields go on showing
    // the candidate just saved. List position and fields can therefore differ after a save.
    EXPECT_EQ(data.QR1->current(), 0);
    EXPECT_EQ(data.QR1->value(1, "姓名").toString(), "乙二");
    EXPECT_EQ(fields(), QStringList({"210001000110002", "乙二", "370102200001010002", "济南市历下区"}));
}

// 历史 shows the chosen candidate's record of changes: on the server every change with its user and
// desk; on the files, that the check log and the backups are the record there.
TEST_F(ModificationWindowTest, HistoryShowsTheChosenCandidatesRecord) {
    show();
    clickRow(1);
    form.CheckBox2->setChecked(true);
    form.Button2->click();
    form.Edit4->clear();
    type(form.Edit4, "乙二");
    form.Button3->click();
    // Drops the message of the save, so that what is recorded next comes from the history button.
    messages.clear();
    form.Button6->click();
    ASSERT_EQ(messages.captions, QStringList{kHistoryCaption});
    if (testengine::postgres()) {
        const QStringList lines = messages.infos.value(0).split('\n');
        // One line for the insert in SetUp and one for the save, oldest first. The list is back on
        // 甲 after the save, yet the lines are those of 乙: the history follows the candidate in the
        // fields.
        ASSERT_EQ(lines.size(), 2) << messages.infos.value(0).toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("新增"))) << lines[0].toStdString();
        EXPECT_TRUE(lines[1].contains(QStringLiteral("修改　姓名：乙 → 乙二"))) << lines[1].toStdString();
    } else {
        EXPECT_EQ(messages.infos, QStringList{history::kOnFiles});
    }
    EXPECT_TRUE(messages.errors.isEmpty());
    // Without a candidate it says what to do.
    show("0001", "0009");
    messages.clear();
    form.Button6->click();
    EXPECT_EQ(messages.infos, QStringList{kNoCandidateChosen});
}

TEST_F(ModificationWindowTest, TheBoxesTickedAtSavingChooseTheColumns) {
    show();
    form.CheckBox2->setChecked(true);
    form.Button2->click();
    type(form.Edit4, "不存");
    // Ticked after 修改: its disabled field's text goes in; cleared: its column stays out.
    form.CheckBox2->setChecked(false);
    // setText also works on a disabled field, which lets the test give the column a new text
    // without opening it for editing.
    form.Edit6->setText("青岛市市南区");
    form.CheckBox4->setChecked(true);
    EXPECT_FALSE(form.Edit6->isEnabled());
    form.Button3->click();
    EXPECT_EQ(messages.infos, QStringList({kChanged}));
    EXPECT_EQ(column(mainDb(), "姓名", "210001000110001"), "甲");
    EXPECT_EQ(column(mainDb(), "籍贯", "210001000110001"), "青岛市市南区");
}

TEST_F(ModificationWindowTest, ANewTestNumberRenewsSubNumberGenderAndPhoto) {
    const QString photoDir = appdir::photoDir();
    QFile old(QDir(photoDir).filePath("21000100010001.jpg"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("jpeg");
    // Closed by hand because the object lives to the end of the test, and the content has to be on
    // disk before the save renames the file.
    old.close();

    show();
    form.CheckBox1->setChecked(true);
    form.Button2->click();
    form.Edit3->setFocus();
    form.Edit3->selectAll();
    // Of the 16 digits typed, the first 15 stay: 210001000120009. From these follow the sub-number
    // 2100010001 + 0009 = 21000100010009 and the gender 2. Selecting the old text first makes the
    // typing replace it.
    QTest::keyClicks(form.Edit3, "2100010001200099"); // one digit past the limit
    EXPECT_EQ(form.Edit3->text(), "210001000120009");
    form.Button3->click();

    EXPECT_EQ(messages.infos, QStringList({kChanged}));
    EXPECT_EQ(column(mainDb(), "学业水平测试副号", "210001000120009"), "21000100010009");
    EXPECT_EQ(column(mainDb(), "性别", "210001000120009"), "2");
    EXPECT_EQ(column(mainDb(), "姓名", "210001000120009"), "甲");
    EXPECT_TRUE(QFile::exists(QDir(photoDir).filePath("21000100010009.jpg")));
    EXPECT_FALSE(QFile::exists(QDir(photoDir).filePath("21000100010001.jpg")));
    // The renumbered candidate now sorts last.
    EXPECT_EQ(data.QR1->value(2, "学业水平测试号").toString(), "210001000120009");
}

TEST_F(ModificationWindowTest, APhotoWhoseNewNameIsTakenKeepsItsNameAndTheOperatorIsTold) {
    // Each file contains its own sub-number, so reading a file back tells whose photo it is,
    // whatever its name.
    for (const char* sub : {"21000100010001", "21000100010003"}) {
        QFile f(QDir(appdir::photoDir()).filePath(QString::fromLatin1(sub) + ".jpg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sub);
    }
    show();
    form.CheckBox1->setChecked(true);
    form.Button2->click();
    // No candidate has this test number, as 丙 is 210001000120003. Without the gender digit both
    // give 21000100010003, so the clash is over the photo name and not over the number.
    form.Edit3->setText("210001000110003");
    form.Button3->click();
    // Two messages in this order: the row was saved, then the photo that kept its old name. The
    // second does not replace the first.
    EXPECT_EQ(messages.infos, QStringList({kChanged, photoNameTaken("21000100010001", "21000100010003")}));
    QFile kept(QDir(appdir::photoDir()).filePath("21000100010001.jpg"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "21000100010001");
}

TEST_F(ModificationWindowTest, MovingToAnotherRowEndsTheEdit) {
    // Arrow keys move the list only in an active window, so the form has to be activated before
    // they are sent.
    activate();
    show();
    form.CheckBox2->setChecked(true);
    form.Button2->click();
    type(form.Edit4, "改");
    // The typed text was thrown away without a word: asked first, 否 (the default) keeps it.
    QTest::keyClick(form.Edit4, Qt::Key_Down);
    EXPECT_EQ(messages.questions, QStringList{kLeaveEditQuestion});
    EXPECT_EQ(messages.defaults, QList<MessageService::Answer>{MessageService::Answer::No});
    EXPECT_EQ(data.QR1->current(), 0);
    EXPECT_TRUE(form.Edit4->text().endsWith("改"));
    EXPECT_TRUE(form.Button3->isEnabled());
    // No answer was queued for the first arrow, which therefore counted as No and left the edit
    // open. With a Yes waiting, the same key now ends the edit and moves from row 0 to row 1.
    messages.answers.enqueue(MessageService::Answer::Yes);
    QTest::keyClick(form.Edit4, Qt::Key_Down);
    EXPECT_EQ(data.QR1->current(), 1);
    EXPECT_EQ(form.Edit4->text(), "乙");
    EXPECT_FALSE(anyFieldEnabled());
    EXPECT_FALSE(form.Button3->isEnabled());
    EXPECT_TRUE(form.editKey().isEmpty());

    // The same by a click on another row of the grid.
    form.Button2->click();
    ASSERT_TRUE(form.Button3->isEnabled());
    // Nothing was typed in this second edit and no Yes is queued, yet the click leaves it and
    // fills in 丙.
    clickRow(2);
    EXPECT_EQ(form.Edit4->text(), "丙");
    EXPECT_FALSE(form.Button3->isEnabled());
    EXPECT_TRUE(form.editKey().isEmpty());
    // Neither way of leaving wrote anything: both names are still those from SetUp.
    EXPECT_EQ(column(mainDb(), "姓名", "210001000110001"), "甲");
    EXPECT_EQ(column(mainDb(), "姓名", "210001000110002"), "乙");
}

TEST_F(ModificationWindowTest, ArrowsMoveOnlyWhileTheWindowIsActiveAndStopAtTheEnds) {
    show();
    KeyCounter counter;
    // Watches Edit1, which all the keys of this test are sent to.
    form.Edit1->installEventFilter(&counter);
    // Not active: the arrow goes to the control.
    QTest::keyClick(form.Edit1, Qt::Key_Down);
    EXPECT_EQ(data.QR1->current(), 0);
    EXPECT_EQ(counter.presses, 1);

    activate();
    QTest::keyClick(form.Edit1, Qt::Key_Up);
    EXPECT_EQ(data.QR1->current(), 0);
    EXPECT_EQ(form.Edit3->text(), "210001000110001");
    // A marker text: it disappears only if the move fills the fields again. From row 0 the three
    // arrows below lead to 1, 2 and 2.
    form.Edit4->setText("x");
    QTest::keyClick(form.Edit1, Qt::Key_Down);
    QTest::keyClick(form.Edit1, Qt::Key_Down);
    QTest::keyClick(form.Edit1, Qt::Key_Down); // past the last row: stays, refills
    EXPECT_EQ(data.QR1->current(), 2);
    EXPECT_EQ(form.Edit4->text(), "丙");
    // Marked again while already on the last row. The position cannot change now, so the return of
    // 丙 shows that the fields are refilled even without a move.
    form.Edit4->setText("x");
    QTest::keyClick(form.Edit1, Qt::Key_Down);
    EXPECT_EQ(form.Edit4->text(), "丙");
    EXPECT_EQ(counter.presses, 1); // no arrow reached the control
    // A key other than an arrow still gets through in the active window, which brings the count
    // from 1 to 2.
    QTest::keyClick(form.Edit1, Qt::Key_A);
    EXPECT_EQ(counter.presses, 2);
    EXPECT_TRUE(messages.errors.isEmpty());
}

TEST_F(ModificationWindowTest, AnArrowOnTheClosedQueryIsAnErrorAndNotPassedOn) {
    // No school has been listed, so the query is still closed. The arrow is used up all the same:
    // it brings one error, and the edit never sees it.
    activate();
    KeyCounter counter;
    form.Edit1->installEventFilter(&counter);
    QTest::keyClick(form.Edit1, Qt::Key_Down);
    EXPECT_EQ(messages.errors.size(), 1);
    EXPECT_EQ(counter.presses, 0);
}

TEST_F(ModificationWindowTest, SavingWhenTheRowIsGoneSaysSoInsteadOfSuccess) {
    show();
    form.CheckBox2->setChecked(true);
    form.Button2->click();
    // Deletes the row behind the form's back while it is being edited. The update then matches no
    // row, which is no database error, so the form has to go by the number of rows changed.
    db::execute(mainDb(), "delete from 学生表 where 学业水平测试号='210001000110001'");
    form.Edit4->setText("甲二");
    form.Button3->click();
    EXPECT_EQ(messages.infos, QStringList({notChanged("210001000110001")}));
    EXPECT_FALSE(form.Button3->isEnabled());
    // The list is read again after this outcome too, so the vanished candidate leaves it: three
    // minus one is two.
    EXPECT_EQ(form.Label7->text(), "学生总数：2");
}

TEST_F(ModificationWindowTest, SavingWithNoBoxTickedExecutesNothing) {
    show();
    form.CheckBox3->setChecked(true);
    form.Button2->click();
    form.Edit5->setText("370102200001019999");
    // The box is needed to open the field but cleared before saving. The boxes decide at that
    // moment, so the text typed into Edit5 is not written.
    form.CheckBox3->setChecked(false);
    form.Button3->click();
    EXPECT_EQ(messages.infos, QStringList({kNothingChosen}));
    EXPECT_EQ(column(mainDb(), "身份证号", "210001000110001"), "370102200001010001");
}

TEST_F(ModificationWindowTest, ARefusedSaveKeepsTheEditForAnotherTry) {
    show();
    form.CheckBox2->setChecked(true);
    form.Button2->click();
    // These 14 characters are more than the name column takes, so the database refuses the
    // statement.
    form.Edit4->setText("一个名字超过十个字的学生姓名");
    form.Button3->click();
    EXPECT_EQ(messages.errors.size(), 1);
    EXPECT_TRUE(messages.infos.isEmpty());
    EXPECT_TRUE(form.Button3->isEnabled());
    EXPECT_TRUE(form.Edit4->isEnabled());
    // The key must outlive the refusal. The second save below needs it to find the same row, and
    // it goes through without Button2 being pressed again.
    EXPECT_EQ(form.editKey(), "210001000110001");
    form.Edit4->setText("甲二");
    form.Button3->click();
    EXPECT_EQ(messages.infos, QStringList({kChanged}));
    EXPECT_EQ(column(mainDb(), "姓名", "210001000110001"), "甲二");
}

TEST_F(ModificationWindowTest, DeletingAsksNamingTheNumberAndReportsWhatHappened) {
    show();
    // The test runs the deletion three times: refused, confirmed, and confirmed for a number that
    // is already gone. Answers are queued before each click because the question is asked during
    // it.
    messages.answers.enqueue(MessageService::Answer::No);
    form.Button5->click();
    EXPECT_EQ(messages.questions, QStringList({deleteQuestion("210001000110001")}));
    // Enter alone answers 否.
    EXPECT_EQ(messages.defaults, QList<MessageService::Answer>{MessageService::Answer::No});
    EXPECT_TRUE(messages.infos.isEmpty());
    EXPECT_EQ(column(mainDb(), "姓名", "210001000110001"), "甲");

    messages.answers.enqueue(MessageService::Answer::Yes);
    form.Button5->click();
    EXPECT_EQ(messages.infos, QStringList({kDeleted}));
    EXPECT_TRUE(db::scalar(mainDb(), "select count(*) from 学生表 where 学业水平测试号='210001000110001'").toInt() ==
                0);
    // One of the four candidates is gone and the other three remain, including the one of the
    // other school.
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 学生表").toInt(), 3);

    // The same number again: nothing left to delete.
    messages.answers.enqueue(MessageService::Answer::Yes);
    // The fields still show the deleted number, so the button asks about it once more. No row is
    // deleted this time, and the message says so instead of reporting success.
    form.Button5->click();
    EXPECT_EQ(messages.infos.last(), notDeleted("210001000110001"));
}

TEST_F(ModificationWindowTest, SavingANumberSharedByTwoRowsAsksFirst) {
    // An update by test number reaches both rows, though the operator sees the fields of one. The
    // question therefore gives the number of rows before anything is written.
    addCandidate(mainDb(), "210001000110001", "甲"); // another candidate under the same number
    show();
    form.CheckBox2->setChecked(true);
    form.Button2->click();
    form.Edit4->setText("甲二");
    form.Button3->click(); // answered No
    EXPECT_EQ(messages.questions, QStringList({changeSeveralQuestion("210001000110001", 2)}));
    EXPECT_EQ(messages.defaults, QList<MessageService::Answer>{MessageService::Answer::No});
    EXPECT_TRUE(messages.infos.isEmpty());
    // Still two rows named 甲: the statement did not run for either of them.
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 学生表 where 姓名='甲'").toInt(), 2);
    EXPECT_TRUE(form.Button3->isEnabled()); // still editing
    EXPECT_EQ(form.editKey(), "210001000110001");

    messages.answers.enqueue(MessageService::Answer::Yes);
    form.Button3->click();
    EXPECT_EQ(messages.infos, QStringList({kChanged}));
    // After Yes both rows have the new name. The key kept from before the question is enough, so
    // the edit did not have to be started again.
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 学生表 where 姓名='甲二'").toInt(), 2);
}

TEST_F(ModificationWindowTest, DeletingANumberSharedByTwoRowsSaysSoBeforeAndAfter) {
    addCandidate(mainDb(), "210001000110001", "甲二"); // the same number twice, as after a double import
    show();
    messages.answers.enqueue(MessageService::Answer::Yes);
    form.Button5->click();
    // The question counts the rows beforehand and the message gives the number actually deleted,
    // here 2 in both. Of five rows in the table three are left.
    EXPECT_EQ(messages.questions, QStringList({deleteSeveralQuestion("210001000110001", 2)}));
    EXPECT_EQ(messages.defaults, QList<MessageService::Answer>{MessageService::Answer::No});
    EXPECT_EQ(messages.infos, QStringList({deletedSeveral(2)}));
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 学生表").toInt(), 3);
}

TEST_F(ModificationWindowTest, ShowingTheWindowAgainLeavesAnEditForBrowsing) {
    show();
    form.CheckBox2->setChecked(true);
    form.Button2->click();
    // The widget's own show, not the fixture's: the form has not been on screen in this test until
    // now, though its list and edit already work. The hide and show after it repeat the change
    // from hidden to visible.
    form.show();
    form.hide();
    form.show();
    EXPECT_FALSE(anyFieldEnabled());
    EXPECT_FALSE(form.Button3->isEnabled());
    EXPECT_TRUE(form.editKey().isEmpty());
}

// The deleted row leaves the list and the count at once; rows changed while the window was hidden
// show as they are when it is shown again.
TEST_F(ModificationWindowTest, TheListIsReadAgainAfterADeletionAndWhenShownAgain) {
    activate();
    show();
    clickRow(1);
    ASSERT_EQ(form.Edit4->text(), "乙");
    messages.answers.enqueue(MessageService::Answer::Yes);
    form.Button5->click();
    EXPECT_EQ(form.Label7->text(), "学生总数：2");
    EXPECT_EQ(data.QR1->rowCount(), 2);
    // 丙 moves up from row 2 to row 1, so the list was read again and did not just lower its count.
    EXPECT_EQ(data.QR1->value(1, "姓名").toString(), "丙");
    EXPECT_EQ(form.Edit4->text(), "乙") << "the fields keep what they show";

    form.hide();
    // Done directly in the database while the form is hidden, so nothing tells the form about it.
    // Being shown again is its one occasion to notice.
    db::execute(mainDb(), "delete from 学生表"); // 清空数据库
    form.show();
    EXPECT_EQ(data.QR1->rowCount(), 0);
    EXPECT_EQ(form.Label7->text(), "学生总数：0");
    EXPECT_TRUE(messages.errors.isEmpty());
}

// A row inserted from the navigator is posted when the arrows leave it with something typed, and
// dropped when nothing was.
TEST_F(ModificationWindowTest, ArrowsPostAModifiedInsertedRowAndDropAnUntouchedOne) {
    activate();
    show();
    auto* navigator = form.findChild<DBNavigator*>("DBNavigator1");
    // The current cell decides which column is opened in the new row, so it is set to the name
    // before Insert is clicked.
    form.Grid->setCurrentIndex(data.QR1->index(0, data.QR1->columnIndex("姓名")));
    navigator->click(DBNavigator::Insert);
    ASSERT_TRUE(data.QR1->hasPendingRow());
    // The focus is looked up only after pending events have run, so that the cell editor of the
    // new row can have opened and taken it.
    QApplication::processEvents();
    auto* cell = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(cell, nullptr) << "the navigator opens the new row's cell";
    type(cell, "戊");
    QTest::keyClick(cell, Qt::Key_Down);

    EXPECT_FALSE(data.QR1->hasPendingRow());
    // The four candidates of SetUp plus the new row. The second count shows that the typed name
    // reached the database too, since a row posted without it would give 4.
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 学生表").toInt(), 5);
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 学生表 where 姓名 is not null").toInt(), 5);

    navigator->click(DBNavigator::Insert);
    QApplication::processEvents();
    // Nothing is typed into this second row before the arrow, so it is dropped and not posted.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_FALSE(data.QR1->hasPendingRow());
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 学生表").toInt(), 5) << "no empty row written";
    // Three candidates of the school and the row posted before; the dropped one leaves no trace in
    // the list.
    EXPECT_EQ(data.QR1->rowCount(), 4);
}

TEST(ModificationWindowRegistry, ARefusedCellEditShowsOneErrorBoxThoughThePhotoWindowShowsTheQueryToo) {
    XCBM_SQLITE_ONLY("the grid writing a row back (DataSet) is not yet done on the server");
    // This is a plain test without the fixture, so it makes its own data folder. It is declared
    // before the recorder and the windows are destroyed at the end of the body, so both outlast
    // the windows.
    TempAppDir home;
    RecordingMessages messages;
    addCandidate(appdir::mainDatabase(), "210001000110001", "甲");
    // All the windows are created, not just this form, because the other grid on the same query
    // has to exist for a second error box to be possible.
    createWindows();
    auto* form = qobject_cast<TFormSJXG*>(windows().FormSJXG);
    ASSERT_NE(form, nullptr);
    form->show();
    form->Edit1->setText("0001");
    form->Edit2->setText("0001");
    form->Button1->click();
    TData* data = windows().Data;
    const QModelIndex name = data->QR1->index(0, data->QR1->columnIndex("姓名"));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    form->Grid->setFocus();
    // F2 opens the editor on the current cell, so the name cell is made current first, in an
    // active window with the focus on the grid.
    form->Grid->setCurrentIndex(name);
    QTest::keyClick(form->Grid, Qt::Key_F2);
    auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, QString(36, QLatin1Char('a'))); // longer than the column takes
    QTest::keyClick(line, Qt::Key_Return);
    // Lets events queued by the refusal run before the boxes are counted; a second box arriving
    // that way would otherwise be missed.
    QApplication::processEvents();
    QApplication::processEvents();
    // Each grid on the query showed the box: twice.
    EXPECT_EQ(messages.errors.size(), 1) << messages.errors.join('|').toStdString();
    // The table has a single row, so no condition is needed. The old name is still stored, as the
    // refused text was not written.
    EXPECT_EQ(db::scalar(appdir::mainDatabase(), "select 姓名 from 学生表").toString(), "甲");
    form->hide();
    destroyWindows();
}

TEST(ModificationWindowRegistry, CreatedInItsPlaceWithTheGridOnTheSharedQuery) {
    TempAppDir home;
    createWindows();
    // The cast gives null if the registry holds no form or one of another class, and the assertion
    // stops the test before the pointer is used.
    auto* form = qobject_cast<TFormSJXG*>(windows().FormSJXG);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "数据修改");
    // Compares the pointers: the grid must use the very query object of the shared data module, so
    // that windows on it see the same rows and position.
    EXPECT_EQ(form->Grid->dataSet(), windows().Data->QR1);
    destroyWindows();
}

} // namespace
