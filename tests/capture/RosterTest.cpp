/*
 * Checks how the photo window loads candidates, walks through them, looks one up and lists those
 * without a photo. Most tests fill the database first, then open() the window and load() the
 * roster, because loading reads what is stored at that moment. The roster's current row and the
 * fields Edit3, Label6 and the preview normally move together; several tests cover the cases where
 * they part. The last tests call roster::cells() directly, which pads the columns of the
 * missing-photo list.
 */
#include "capture/Roster.h"
#include "base/Profile.h"
#include "capture/Texts.h"
#include "WindowFixture.h"
#include "checking/Modification.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// The roster side of the photo window.
class RosterWindow : public ZPCJTest {};

TEST_F(RosterWindow, LoadingTheSchoolShowsItsFirstCandidate) {
    fillSchool();
    open();
    // The photo is saved before the load so that the first candidate has one to show; Label5 is
    // hidden only then.
    QImage(168, 240, QImage::Format_RGB888).save(photo(sub(1)), "JPEG");
    // No exam type yet.
    w->Edit1->setText("1203");
    w->Edit2->setText("0045");
    emit w->Edit2->returnPressed();
    EXPECT_EQ(msgs.infos, QStringList{t::kNoExamType});
    EXPECT_FALSE(roster().isActive());
    load();
    EXPECT_EQ(w->Label8->text(), "学生总数：12");
    EXPECT_EQ(roster().columns(), (QStringList{"班级", "学业水平测试副号", "姓名"}));
    EXPECT_EQ(roster().value(0, "学业水平测试副号").toString(), sub(1));
    // Rows count from 0, so row 6 is the seventh candidate, the first of class 2. Classes 1 and 2
    // have six each.
    EXPECT_EQ(roster().value(6, "学业水平测试副号").toString(), sub(7));
    EXPECT_EQ(roster().value(11, "班级").toInt(), 2);
    EXPECT_EQ(w->Edit3->text(), sub(1));
    EXPECT_EQ(w->Label6->text(), "姓名：张伟  学业水平测试副号：" + sub(1));
    EXPECT_FALSE(w->Label5->isVisibleTo(w.get())) << "the first candidate's photo is shown";
    // The class reloads, for both exam types; the class list comes from 学生表 in both.
    w->ComboBox4->setCurrentText("2");
    EXPECT_EQ(w->Label8->text(), "学生总数：6");
    EXPECT_EQ(w->Edit3->text(), sub(7));
    w->RadioButton2->setChecked(true);
    // 3 is not among the two listed classes, so it works as typed text. Only the candidates of the
    // second exam type include that class.
    w->ComboBox4->setCurrentText("3");
    EXPECT_EQ(w->Label8->text(), "学生总数：2");
    // The number is made of 24, the county 1203, the school 0045 and the last four digits 0101.
    EXPECT_EQ(w->Edit3->text(), "24120300450101");
    EXPECT_EQ(w->ComboBox4->count(), 2);
    EXPECT_TRUE(w->Label5->isVisibleTo(w.get()));
}

TEST_F(RosterWindow, ClassesAndCodesThatMatchNothing) {
    fillSchool();
    open();
    load();
    // A class text that is no whole number: the engine's error, the roster closed.
    w->ComboBox4->setCurrentText("3班");
    ASSERT_EQ(msgs.errors.size(), 1);
    EXPECT_FALSE(roster().isActive());
    msgs.clear();
    w->Edit2->setText("9999");
    emit w->Edit2->returnPressed();
    // A school nobody belongs to is no error: the load gives zero rows, the fields are emptied and
    // no message appears.
    EXPECT_EQ(w->Label8->text(), "学生总数：0");
    EXPECT_EQ(w->Edit3->text(), "");
    EXPECT_EQ(w->Label6->text(), "姓名：  学业水平测试副号：");
    EXPECT_TRUE(w->Label5->isVisibleTo(w.get()));
    EXPECT_TRUE(msgs.all.isEmpty());
}

TEST_F(RosterWindow, FourthCountyCharacterMovesOnToTheSchool) {
    open();
    w->Edit1->setFocus();
    // The first three characters leave the focus where it is; only the fourth fills the county
    // code and moves on.
    QTest::keyClicks(w->Edit1, "120");
    EXPECT_EQ(QApplication::focusWidget(), w->Edit1);
    QTest::keyClicks(w->Edit1, "3");
    EXPECT_EQ(QApplication::focusWidget(), w->Edit2);
}

TEST_F(RosterWindow, NextPriorAndTheLettersStopAtTheEnds) {
    fillSchool();
    open();
    // Without a roster.
    w->NextXS->click();
    w->priorXS->click();
    EXPECT_EQ(msgs.infos, (QStringList{t::kNoRoster, t::kNoRoster}));
    w->Edit3->setFocus();
    key(Qt::Key_D);
    // The buttons report a missing roster as information, while the D key ends in an error
    // message.
    EXPECT_EQ(msgs.errors.size(), 1) << "D needs an open roster";
    load();
    msgs.clear();
    w->Edit3->setFocus();
    // With the box emptied, the text found afterwards must come from the roster and not be left
    // over or typed by the key.
    w->Edit3->clear();
    key(Qt::Key_A);
    EXPECT_EQ(w->Edit3->text(), sub(1)) << "A on the first row keeps the first; never typed";
    // Eleven moves lead from the first row to the twelfth; the other three must stay there without
    // a message.
    for (int i = 0; i < 14; ++i)
        key(Qt::Key_D);
    EXPECT_EQ(w->Edit3->text(), sub(12));
    w->priorXS->click();
    EXPECT_EQ(w->Edit3->text(), sub(11));
    w->NextXS->click();
    w->NextXS->click();
    EXPECT_EQ(w->Edit3->text(), sub(12));
    // Letters count in either case and never reach a text box.
    w->Edit1->setFocus();
    // Shift makes it a capital A. Edit1 still holds the county code from the load, so a letter
    // that got through would show in it.
    QTest::keyClick(w->Edit1, Qt::Key_A, Qt::ShiftModifier);
    EXPECT_EQ(w->Edit1->text(), "1203");
    EXPECT_EQ(w->Edit3->text(), sub(11));
    EXPECT_TRUE(msgs.all.isEmpty());
}

TEST_F(RosterWindow, AClickOnTheGridMakesItsRowCurrent) {
    fillSchool();
    open();
    load();
    QImage(168, 240, QImage::Format_RGB888).save(photo(sub(4)), "JPEG");
    // visualRect() is measured in the viewport's coordinates, and the viewport is what receives
    // the grid's mouse events, so the click is sent there. Row 3 is the fourth candidate.
    const QRect cell = w->DBGrid1->visualRect(w->DBGrid1->model()->index(3, 1));
    QTest::mouseClick(w->DBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(roster().current(), 3);
    EXPECT_EQ(w->Edit3->text(), sub(4));
    EXPECT_FALSE(w->Label5->isVisibleTo(w.get()));
}

TEST_F(RosterWindow, SubNumberLookup) {
    fillSchool();
    open();
    load();
    // The leading blank is ignored for the search but left in the box.
    w->Edit3->setText(" " + sub(9));
    emit w->Edit3->returnPressed();
    EXPECT_EQ(roster().current(), 8);
    EXPECT_EQ(w->Label6->text(), t::candidateCaption("周杰", sub(9)));
    EXPECT_EQ(w->Edit3->text(), " " + sub(9)) << "Edit3 keeps the typed text";
    // Not in the roster: an empty caption, the photo of that name if there is one.
    QImage(168, 240, QImage::Format_RGB888).save(photo("24120300999999"), "JPEG");
    w->Edit3->setText("24120300999999");
    emit w->Edit3->returnPressed();
    // A failed lookup does not move the roster, so the current row stays at the ninth candidate
    // while Edit3 names somebody else.
    EXPECT_EQ(roster().current(), 8);
    EXPECT_EQ(w->Label6->text(), "");
    EXPECT_FALSE(w->Label5->isVisibleTo(w.get()));
    // A capture now is saved under the typed SubNumber.
    pick();
    // The capture takes its file name from Edit3, not from the current row.
    w->ShootPhoto();
    EXPECT_TRUE(readJpegFile(photo("24120300999999")).ok);
    // A name leading out of the photo folder shows nothing.
    QImage(168, 240, QImage::Format_RGB888).save(home.file("setup.jpg"), "JPEG");
    w->Edit3->setText("../setup");
    emit w->Edit3->returnPressed();
    EXPECT_TRUE(w->Label5->isVisibleTo(w.get()));
}

TEST_F(RosterWindow, TheModificationWindowsRowsAreWalkedTooUntilARosterIsLoaded) {
    fillSchool();
    // Builds a fifteen-character 学业水平测试号 from each SubNumber: its first ten characters, a 1 and
    // its last four. 24120300460001 becomes 241203004610001.
    db::execute(appdir::mainDatabase(), "update 学生表 set 学业水平测试号=substr(学业水平测试副号,1,10)||'1'||"
                                        "substr(学业水平测试副号,-4)");
    open();
    // Both windows use the same roster() object, so rows put there by the modification code are
    // what the photo window's keys walk through.
    modification::showSchool(roster(), appdir::mainDatabase(), "1203", "0046");
    roster().first();
    w->Edit3->setFocus();
    // On the first row A cannot go back, but it still fills the fields from that row.
    key(Qt::Key_A);
    EXPECT_EQ(w->Edit3->text(), "24120300460001");
    EXPECT_EQ(w->Label6->text(), t::candidateCaption("外校", "24120300460001"));
}

TEST_F(RosterWindow, MissingPhotoCheckOfFortyCandidates) {
    for (int i = 1; i <= 40; ++i)
        addCandidate("学生表", sub(i), i == 7 ? "欧阳修文" : i == 8 ? "Li" : "王小明", 1);
    // The files hold no real image. The check asks only whether a photo file is there, so 37
    // candidates pass and numbers 7, 8 and 33 remain.
    for (int i = 1; i <= 40; ++i)
        if (i != 7 && i != 8 && i != 33)
            writeFile(photo(sub(i)), "jpeg");
    open();
    load();
    // Moves to the second candidate, so that the fields can be told apart from both ends of the
    // roster after the check.
    w->NextXS->click();
    w->Check->click();
    const QStringList lines = w->Memo1->toPlainText().split('\n');
    // Numbers are padded to 20 cells and names to 8, a Chinese character taking two: 14 digits get
    // six blanks, 欧阳修文 fills its 8 cells and gets none, Li gets six and 王小明 two.
    EXPECT_EQ(lines, (QStringList{"    学业水平测试副号    姓名", "      " + sub(7) + "欧阳修文",
                                  "      " + sub(8) + "      Li", "      " + sub(33) + "  王小明", "",
                                  "共有学生：40,未照相人数为：3"}));
    EXPECT_TRUE(w->Panel12->isVisibleTo(w.get()));
    EXPECT_TRUE(w->DBGrid1->updatesEnabled());
    // The roster stands on its last row, the fields still on the earlier candidate; D stays.
    EXPECT_EQ(roster().current(), 39);
    EXPECT_EQ(w->Edit3->text(), sub(2));
    w->Edit3->setFocus();
    // The check has left the roster at its end, so D cannot advance; it does bring the fields back
    // in line with the current row.
    key(Qt::Key_D);
    EXPECT_EQ(w->Edit3->text(), sub(40));
    w->ChClose->click();
    EXPECT_FALSE(w->Panel12->isVisibleTo(w.get()));
    EXPECT_EQ(w->Memo1->toPlainText(), "");
}

TEST_F(RosterWindow, MissingPhotoCheckWithoutARosterLeavesTheWindowAsItWas) {
    open();
    w->Memo1->setPlainText("earlier");
    w->Check->click();
    EXPECT_EQ(msgs.errors.size(), 1);
    EXPECT_EQ(w->Memo1->toPlainText(), "earlier");
    EXPECT_FALSE(w->Panel12->isVisibleTo(w.get()));
    // Updates left off after the error would keep the grid from repainting.
    EXPECT_TRUE(w->DBGrid1->updatesEnabled());
}

// A shared photo folder that is not mounted reported every candidate's photo missing.
TEST_F(RosterWindow, MissingPhotoCheckNamesAnAbsentPhotoFolderAndStops) {
    addCandidate("学生表", sub(1), "王小明", 1);
    // The relative path is taken from the home folder, as the message below shows. Nothing creates
    // that folder, and the setting is written before the window opens.
    profile::writeString(appdir::settingsFile(), QStringLiteral("PATHS"), QStringLiteral("photo"),
                         QStringLiteral("county/photo"));
    open();
    load();
    w->Memo1->setPlainText("earlier");
    w->Check->click();
    ASSERT_EQ(msgs.errors.size(), 1);
    EXPECT_EQ(msgs.errors[0], capture::texts::photoFolderMissing(QDir::toNativeSeparators(home.file("county/photo"))));
    EXPECT_EQ(w->Memo1->toPlainText(), "earlier");
    EXPECT_FALSE(w->Panel12->isVisibleTo(w.get()));
}

struct Cells {
    const char* name;
    const char* text;
    int width;
    const char* expected;
};

// GoogleTest finds this through the argument's namespace and prints the case name in place of the
// raw bytes of the struct.
void PrintTo(const Cells& c, std::ostream* os) {
    *os << c.name;
}

class CellWidths : public ::testing::TestWithParam<Cells> {};

TEST_P(CellWidths, ChineseTakesTwoCells) {
    // Padding goes on the left up to the given width: 姓名 takes four cells, so width 8 adds four
    // blanks.
    EXPECT_EQ(roster::cells(QString::fromUtf8(GetParam().text), GetParam().width),
              QString::fromUtf8(GetParam().expected));
}

// 欧阳修文五 needs ten cells for a width of 8 and comes back whole, neither padded nor cut. The
// full-width Ａ counts as two cells, so width 3 leaves one blank. The names become part of the test
// names, so they may hold only ASCII letters and digits.
INSTANTIATE_TEST_SUITE_P(Texts, CellWidths,
                         ::testing::Values(Cells{"Chinese", "姓名", 8, "    姓名"}, Cells{"Latin", "ab", 8, "      ab"},
                                           Cells{"ChineseFillsTheWidth", "欧阳修文", 8, "欧阳修文"},
                                           Cells{"ChinesePastTheWidth", "欧阳修文五", 8, "欧阳修文五"},
                                           Cells{"Empty", "", 3, "   "}, Cells{"FullWidthLatin", "Ａ", 3, " Ａ"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
