/*
 * Drives the registration window by key strokes, clicks, box texts and direct slot calls, then
 * checks three things: the widgets and their focus, the messages gathered in msgs, and the rows
 * stored in 学生表 and 顺序号. A typical test sets a pool of sequence numbers for a class, opens the
 * window, fills the codes and the person, and presses a button. Test numbers are year, county,
 * school, gender digit and sequence; the SubNumber is the same without the gender digit, so two
 * genders collide on one sequence. Several tests play a second desk by writing rows behind the
 * window's back.
 */
#include "WindowFixture.h"

#include "app/Cli.h"
#include "registration/Texts.h"
#include "store/DataSet.h"
#include "store/gui/DBGrid.h"
#include "store/gui/DBNavigator.h"

#include <QLabel>
#include <QPushButton>

using namespace registration;

namespace {

// Captions are compared exactly, the two trailing blanks of Button4 included. The combo counts
// matter to later tests: the class combo's item 45 reads 46, so an index is one less than the
// class it stands for.
TEST_F(SJLRTest, ControlsCarryTheirCaptions) {
    EXPECT_EQ(w->windowTitle(), texts::kCaption);
    EXPECT_EQ(pages()->tabText(0), QStringLiteral("报名 数据录入"));
    EXPECT_EQ(pages()->tabText(1), QStringLiteral("学业水平测试顺序号设置"));
    const std::pair<const char*, const char*> buttons[] = {{"Button1", "保存"},
                                                           {"Button2", "退出"},
                                                           {"Button3", "重填"},
                                                           {"Button4", "获取报名库最大顺序号  "},
                                                           {"Button5", "设置顺序号"},
                                                           {"Button8", "读二代身份证"},
                                                           {"Button9", "自动读二代身份证"}};
    for (auto [name, caption] : buttons)
        EXPECT_EQ(c<QPushButton>(QString::fromLatin1(name))->text(), QString::fromUtf8(caption)) << name;
    EXPECT_EQ(combo(1)->currentText(), QStringLiteral("男"));
    EXPECT_EQ(combo(1)->count(), 2);
    EXPECT_EQ(combo(4)->count(), 46);
    EXPECT_EQ(combo(4)->itemText(45), QStringLiteral("46"));
    EXPECT_EQ(combo(3)->count(), 7);
    // The first status is an empty item, so index 0 means no status chosen; the test of the status
    // word starts from it and steps down once.
    EXPECT_EQ(combo(3)->itemText(0), QString());
    EXPECT_EQ(combo(3)->itemText(6), QStringLiteral("流失"));
    EXPECT_EQ(c<QLabel>(QStringLiteral("Label13"))->text(), QString());
    for (const char* name : {"DBNavigator1", "DBNavigator2"})
        EXPECT_NE(w->findChild<DBNavigator*>(QString::fromLatin1(name)), nullptr) << name;
    for (const char* name : {"DBGrid1", "DBGrid2"})
        EXPECT_NE(w->findChild<DBGrid*>(QString::fromLatin1(name)), nullptr) << name;
    for (int n : {1, 2, 3, 4, 5, 24, 25, 27, 39, 40, 41, 42, 43})
        e(n);
}

// Page 1, the sequence number settings, comes up at the first showing. The page is switched to 0
// before closing, so the second showing can tell a remembered page from the same start page chosen
// again.
TEST_F(SJLRTest, FirstOpeningShowsThePoolPageLaterOnesThePageLastShown) {
    w->show();
    EXPECT_EQ(pages()->currentIndex(), 1);
    pages()->setCurrentIndex(0);
    w->close();
    w->show();
    EXPECT_EQ(pages()->currentIndex(), 0);
}

// The boxes are filled before the window opens, so that whatever differs afterwards was changed by
// the showing itself. Class 1 has free numbers 0001 to 0005, which makes an offer possible; box 4
// keeping 0033 proves that none was made.
TEST_F(SJLRTest, ShowingResetsRemarkComboAndClassWithoutOfferingANumber) {
    pool(1, 1, 5);
    e(2)->setText(QStringLiteral("1203"));
    e(3)->setText(QStringLiteral("0045"));
    e(4)->setText(QStringLiteral("0033"));
    combo(4)->setEditText(QStringLiteral("7"));
    combo(3)->setEditText(QStringLiteral("转出"));
    open();
    // The status combo is reset to two blanks, which is not the same text as its empty first item.
    EXPECT_EQ(combo(3)->currentText(), QStringLiteral("  "));
    EXPECT_EQ(e(42)->text(), QString());
    EXPECT_EQ(combo(4)->currentText(), QStringLiteral("1"));
    EXPECT_EQ(e(4)->text(), QStringLiteral("0033"));
    EXPECT_TRUE(e(1)->isEnabled());
}

// Boxes 6 to 23 take the 18 characters of the identity number, one each, and the last one leads on
// to box 24.
TEST_F(SJLRTest, TypingOneCharacterPerBoxWalksTheIdNumberBoxes) {
    open();
    e(6)->setFocus();
    const QString id = QStringLiteral("37010220080101123X");
    for (int i = 0; i < 18; ++i) {
        // Checked before each key, because the key goes to whichever box has the focus: after one
        // wrong move the remaining characters would land in the wrong boxes.
        ASSERT_EQ(focused(), e(6 + i)) << i;
        QTest::keyClick(focused(), id[i].toLatin1());
    }
    EXPECT_EQ(focused(), e(24));
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(e(6 + i)->text(), id.mid(i, 1));
}

// The move hangs on the text becoming full, not on a key press, so filling the boxes from code
// carries the focus along as well. Code that fills them and wants the focus elsewhere has to set
// it afterwards.
TEST_F(SJLRTest, ProgramFillingTheBoxesMovesTheFocusToo) {
    open();
    e(6)->setFocus();
    for (int i = 0; i < 18; ++i)
        e(6 + i)->setText(QStringLiteral("1"));
    EXPECT_EQ(focused(), e(24));
    e(1)->setFocus();
    // Box 1 is full at two characters and box 2 at four.
    e(1)->setText(QStringLiteral("09"));
    EXPECT_EQ(focused(), e(2));
    e(2)->setText(QStringLiteral("1203"));
    EXPECT_EQ(focused(), e(3));
    // A blank does not count towards the length.
    e(1)->setFocus();
    // Two characters long, but the blank leaves a counted length of one, short of the two that
    // move the focus.
    e(1)->setText(QStringLiteral(" 9"));
    EXPECT_EQ(focused(), e(1));
}

// The telephone boxes are not numbered in the order they are filled: the walk begins at 38, takes
// 26 between 36 and 35, and ends with 28 before 29. The array holds that order, twelve boxes for
// twelve digits, and box 27 follows.
TEST_F(SJLRTest, TelephoneBoxesWalkLeftToRightToTheScore) {
    open();
    const int order[] = {38, 37, 36, 26, 35, 34, 33, 32, 31, 30, 28, 29};
    e(38)->setFocus();
    for (int n : order) {
        ASSERT_EQ(focused(), e(n)) << n;
        QTest::keyClick(focused(), '5');
    }
    EXPECT_EQ(focused(), e(27));
}

// Four characters fill this box as they fill the county box, yet the focus stays, unlike the
// county box, which passes it on.
TEST_F(SJLRTest, SchoolCodeHasNoMoveOfItsOwn) {
    open();
    e(3)->setFocus();
    QTest::keyClicks(e(3), "0045");
    EXPECT_EQ(focused(), e(3));
}

TEST_F(SJLRTest, LengthLimitsActOnTypingOnly) {
    open();
    // Two characters fit, so the typed 12 is dropped and 09 stays.
    QTest::keyClicks(e(1), "0912");
    EXPECT_EQ(e(1)->text(), QStringLiteral("09"));
    QTest::keyClicks(e(4), "123456");
    EXPECT_EQ(e(4)->text(), QStringLiteral("1234"));
    QTest::keyClicks(e(6), "37");
    EXPECT_EQ(e(6)->text(), QStringLiteral("3"));
    // Five characters, one more than typing allows, are kept whole when set from code. A reader of
    // this box can therefore meet a text longer than four.
    e(4)->setText(QStringLiteral("10000"));
    EXPECT_EQ(e(4)->text(), QStringLiteral("10000"));
    // A Chinese character counts two.
    commit(e(2), QStringLiteral("青岚"));
    EXPECT_EQ(e(2)->text(), QStringLiteral("青岚"));
    // Three Chinese characters count six against a limit of four. The whole input is refused, not
    // cut to the two characters that would fit.
    commit(e(3), QStringLiteral("青岚市"));
    EXPECT_EQ(e(3)->text(), QString());
}

// One move of the focus by Enter, from a box to the one expected next, both given by their
// numbers.
struct EnterMove {
    int from, to;
};

// Makes googletest name the boxes when it reports a parameter; without it the struct would be
// printed as raw bytes.
void PrintTo(const EnterMove& m, std::ostream* os) {
    *os << "box " << m.from << " to " << m.to;
}

class EnterMoves : public SJLRTest, public ::testing::WithParamInterface<EnterMove> {};

TEST_P(EnterMoves, EnterMovesTheFocusOn) {
    open();
    e(GetParam().from)->setFocus();
    // The key is sent once to the starting box, so exactly one step is checked: Enter in box 25
    // has to reach 38, the first of the telephone boxes.
    QTest::keyClick(e(GetParam().from), Qt::Key_Return);
    EXPECT_EQ(focused(), e(GetParam().to));
    EXPECT_EQ(rows(), 0); // Enter never presses 保存
}

INSTANTIATE_TEST_SUITE_P(Boxes, EnterMoves,
                         ::testing::Values(EnterMove{4, 5}, EnterMove{5, 6}, EnterMove{24, 25}, EnterMove{25, 38},
                                           EnterMove{29, 27}),
                         [](const auto& info) {
                             // Test names must be unique within the suite and free of blanks,
                             // hence From4To5 and the like; a new pair needs a combination not
                             // listed yet.
                             return "From" + std::to_string(info.param.from) + "To" + std::to_string(info.param.to);
                         });

// Both keys are used on purpose: Key_Enter is the one of the keypad, Key_Return the one of the
// main block, and the boxes have to answer to either.
TEST_F(SJLRTest, EnterInTheRangeBoxesWalksToTheButtonAndPressesIt) {
    open(1);
    e(41)->setFocus();
    QTest::keyClick(e(41), Qt::Key_Enter);
    EXPECT_EQ(focused(), e(43));
    QTest::keyClick(e(43), Qt::Key_Return);
    // Pressed with empty codes: the press's own message, and the box to fill.
    EXPECT_EQ(msgs.infos, QStringList{texts::kNoCounty});
    EXPECT_EQ(focused(), e(39));
    // A press refused for missing codes must leave the pool empty.
    EXPECT_EQ(rows(QStringLiteral("顺序号")), 0);
    // Cleared so that the later comparison sees the second press's message alone.
    msgs.clear();
    e(39)->setText(QStringLiteral("1203"));
    e(40)->setText(QStringLiteral("0045"));
    e(41)->setText(QStringLiteral("1"));
    e(43)->setText(QStringLiteral("40"));
    e(43)->setFocus();
    // With 1 to 40 and both codes given, the same key now goes through to the button and sets 40
    // numbers.
    QTest::keyClick(e(43), Qt::Key_Return);
    EXPECT_EQ(rows(QStringLiteral("顺序号")), 40);
    EXPECT_EQ(msgs.infos, QStringList{QStringLiteral("已为县区代码1203、学校代码0045的1班设置40个顺序号。")});
}

// The first click adds 40 numbers, the second finds all 40 present and adds none. The row count
// stays 40, and the last message reports 0 new and 40 already there.
TEST_F(SJLRTest, ADoubleClickOnTheRangeButtonAddsEachNumberOnceAndSaysSo) {
    open(1);
    e(39)->setText(QStringLiteral("1203"));
    e(40)->setText(QStringLiteral("0045"));
    e(41)->setText(QStringLiteral("1"));
    e(43)->setText(QStringLiteral("40"));
    auto* button = c<QPushButton>(QStringLiteral("Button5"));
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(rows(QStringLiteral("顺序号")), 40);
    ASSERT_FALSE(msgs.infos.isEmpty());
    EXPECT_EQ(
        msgs.infos.last(),
        QStringLiteral("已为县区代码1203、学校代码0045的1班设置0个新顺序号，另有40个已在该班顺序号中，未重复设置。"));
}

TEST_F(SJLRTest, GenderChoiceMovesToTheSequenceAndStatusWordFillsTheRemark) {
    open();
    combo(1)->setFocus();
    // One step down from 男 reaches 女, and choosing it passes the focus to the sequence number.
    QTest::keyClick(combo(1), Qt::Key_Down);
    EXPECT_EQ(combo(1)->currentText(), QStringLiteral("女"));
    EXPECT_EQ(focused(), e(4));
    // Free text is put in first to show that choosing a status replaces the whole remark instead
    // of adding to it.
    e(42)->setText(QStringLiteral("自由文字"));
    combo(3)->setCurrentIndex(0);
    combo(3)->setFocus();
    QTest::keyClick(combo(3), Qt::Key_Down);
    EXPECT_EQ(e(42)->text(), QStringLiteral("省外转入"));
    // Text committed in the status combo's own line joins the word already chosen, and the remark
    // follows the joined text.
    commit(combo(3)->lineEdit(), QStringLiteral("借读"));
    EXPECT_EQ(e(42)->text(), QStringLiteral("省外转入借读"));
}

// Refilling empties boxes 4 to 38, the sequence number among them, and leaves the remark. A save
// differs on both points: it puts the next number in box 4 and clears the remark.
TEST_F(SJLRTest, RefillEmptiesTheCandidateButKeepsCodesGenderClassAndRemark) {
    open();
    fillCodes();
    fillPerson();
    w->Button3Click();
    for (int n = 4; n <= 38; ++n)
        EXPECT_EQ(e(n)->text(), QString()) << n;
    EXPECT_EQ(e(1)->text(), QStringLiteral("09"));
    EXPECT_EQ(e(2)->text(), QStringLiteral("1203"));
    EXPECT_EQ(e(3)->text(), QStringLiteral("0045"));
    EXPECT_EQ(combo(1)->currentText(), QStringLiteral("女"));
    EXPECT_EQ(combo(4)->currentText(), QStringLiteral("3"));
    EXPECT_EQ(e(42)->text(), QStringLiteral("省外转入"));
}

// Two desks on one pool: the number this window offered was saved meanwhile by the other desk (of
// the other gender, so the same SubNumber). The save takes the next free number and says which; the
// next offer comes from the table, not from the window's memory.
TEST_F(SJLRTest, AnOfferedNumberAnotherDeskTookMovesOnAndTheOfferIsReadAgain) {
    pool(3, 1, 40);
    open();
    fillCodes();
    fillPerson();
    // The box must be empty and the class picked again, so that the 0001 in it is the window's own
    // offer and not a number the operator typed; the save treats the two differently.
    e(4)->clear();
    w->ComboBox4Change(); // the class picked: the window offers the pool's first free number
    ASSERT_EQ(e(4)->text(), QStringLiteral("0001"));
    // The other desk saves 0001 and 0002 while this one types.
    for (const char* tn : {"091203004510001", "091203004510002"})
        db::execute(
            mainDb(),
            QStringLiteral("insert into 学生表 (学业水平测试号,学业水平测试副号,姓名,班级) values (:t,:s,'别',3)"),
            {{QStringLiteral(":t"), QString::fromLatin1(tn)},
             {QStringLiteral(":s"), QString::fromLatin1(tn).left(10) + QString::fromLatin1(tn).right(4)}});
    // 0001 and 0002 are held by now, so the save moves on to 0003 and the notice gives the
    // complete number it used.
    w->Button1Click();
    EXPECT_EQ(msgs.all, QStringList{QStringLiteral(
                            "该顺序号已被其他工作站使用，已改用顺序号0003（学业水平测试号091203004520003）。")});
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select count(*) from 学生表 where 学业水平测试号='091203004520003'"))
                  .toInt(),
              1);
    // The number after the one really saved, not after the 0001 offered at first.
    EXPECT_EQ(e(4)->text(), QStringLiteral("0004"));
    // A number the operator types is the operator's own: taken, it is refused, naming the holder.
    msgs.all.clear();
    e(4)->setText(QStringLiteral("0002"));
    commit(e(5), QStringLiteral("王芳"));
    w->Button1Click();
    // The message names the holder's number, with gender digit 1, not the 091203004520002 this
    // candidate would have had.
    EXPECT_EQ(msgs.all, QStringList{QStringLiteral("学业水平测试号091203004510002已经存在，请重新选择顺序号！")});
}

// The other desk saves a number of the school (the other gender's digit: the same SubNumber).
void otherDeskSaves(const QString& db, const QString& sequence) {
    // Year 09, county 1203, school 0045, then gender digit 1 and the sequence. The SubNumber below
    // joins the first ten characters and the last four, which leaves out the gender digit at
    // position eleven.
    const QString tn = QStringLiteral("0912030045") + QStringLiteral("1") + sequence;
    db::execute(db,
                QStringLiteral("insert into 学生表 (学业水平测试号,学业水平测试副号,姓名,班级) values (:t,:s,'别',3)"),
                {{QStringLiteral(":t"), tn}, {QStringLiteral(":s"), tn.left(10) + tn.right(4)}});
}

// Leaving the class box by a click on 保存 ran the first-free search again (Qt activates the combo
// on focus-out): the number changed and was saved in one step, without the notice.
TEST_F(SJLRTest, AClickOnSaveThatLeavesTheClassBoxSavesTheNumberShownOrSaysWhichItTook) {
    pool(3, 1, 40);
    open();
    // Starts in class 1 without a sequence number; only class 3 has a pool, so the 0001 seen later
    // must come from typing the 3.
    fillCodes(QString(), QStringLiteral("1"));
    fillPerson();
    combo(4)->setFocus();
    // Selected so that the typed 3 replaces the 1; otherwise the class would become a two-digit
    // number.
    combo(4)->lineEdit()->selectAll();
    QTest::keyClicks(combo(4)->lineEdit(), "3");
    ASSERT_EQ(e(4)->text(), QStringLiteral("0001"));
    // Taken after the offer was shown and before the click, the moment in which a silent change of
    // number could slip through.
    otherDeskSaves(mainDb(), QStringLiteral("0001"));
    QTest::mouseClick(c<QPushButton>(QStringLiteral("Button1")), Qt::LeftButton);
    EXPECT_EQ(msgs.all, QStringList{QStringLiteral(
                            "该顺序号已被其他工作站使用，已改用顺序号0002（学业水平测试号091203004520002）。")});
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select count(*) from 学生表 where 学业水平测试号='091203004520002'"))
                  .toInt(),
              1);
}

TEST_F(SJLRTest, TheOfferIsAskedAgainWhenTheWindowIsActiveAgain) {
    pool(3, 1, 40);
    open();
    fillCodes();
    e(4)->clear();
    w->ComboBox4Change();
    ASSERT_EQ(e(4)->text(), QStringLiteral("0001"));
    otherDeskSaves(mainDb(), QStringLiteral("0001"));
    // A second top-level window takes the activation away, as when the operator turns to another
    // program.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    // Activation arrives by way of the event loop, so the test has to wait for it before it looks
    // at the box.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    // Losing the activation changes nothing, although 0001 is already taken; the new offer comes
    // with the return.
    EXPECT_EQ(e(4)->text(), QStringLiteral("0001"));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    EXPECT_EQ(e(4)->text(), QStringLiteral("0002"));
    // A number the operator typed is left alone.
    e(4)->setText(QStringLiteral("0001"));
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // 0001 is held by the other desk, yet it stays and no message appears: coming back renews the
    // window's own offer, not the operator's number. The save is where such a number gets refused.
    EXPECT_EQ(e(4)->text(), QStringLiteral("0001"));
    EXPECT_TRUE(msgs.all.isEmpty()) << msgs.all.join(QLatin1Char('|')).toStdString();
}

TEST_F(SJLRTest, SaveWritesTheRowOffersTheNextNumberAndListsNewestFirst) {
    pool(3, 1, 40);
    open();
    fillCodes();
    fillPerson();
    e(5)->clear();
    commit(e(5), QStringLiteral("李娜"));
    w->Button1Click();
    EXPECT_TRUE(msgs.all.isEmpty()) << msgs.all.join(QLatin1Char('|')).toStdString();
    QSqlQuery q =
        db::run(mainDb(), QStringLiteral("select 学业水平测试号,学业水平测试副号,姓名,身份证号,性别,籍贯,家庭住址,"
                                         "联系电话,中考成绩,班级,备注 from 学生表"));
    ASSERT_TRUE(q.next());
    // In the order of the selected columns, since the loop compares by index. The first two show
    // the composition: 09, 1203, 0045, 2 and 0001 give the test number, and without the 2 the
    // SubNumber. The telephone comes from twelve single boxes, the identity number from eighteen.
    const QStringList expected = {QStringLiteral("091203004520001"),
                                  QStringLiteral("09120300450001"),
                                  QStringLiteral("李娜"),
                                  QStringLiteral("37010220080101123X"),
                                  QStringLiteral("2"),
                                  QStringLiteral("山东省济南市历下区"),
                                  QStringLiteral("青岚市文化路3号"),
                                  QStringLiteral("138000012345"),
                                  QStringLiteral("612"),
                                  QStringLiteral("3"),
                                  QStringLiteral("省外转入")};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(q.value(i).toString(), expected[i]) << i;
    EXPECT_EQ(e(4)->text(), QStringLiteral("0002"));
    // The candidate's boxes are emptied while codes, gender and class stay, so the next candidate
    // of the same class needs no more than the personal fields, starting at the name.
    for (int n = 5; n <= 38; ++n)
        EXPECT_EQ(e(n)->text(), QString()) << n;
    EXPECT_EQ(e(42)->text(), QString());
    EXPECT_EQ(e(1)->text(), QStringLiteral("09"));
    EXPECT_EQ(combo(1)->currentText(), QStringLiteral("女"));
    EXPECT_EQ(combo(4)->currentText(), QStringLiteral("3"));
    EXPECT_EQ(focused(), e(5));

    e(5)->setText(QStringLiteral("王芳"));
    w->Button1Click();
    EXPECT_EQ(e(4)->text(), QStringLiteral("0003"));
    // Grid and navigator must share this one data set, or moving in the navigator would not move
    // the row shown in the grid.
    auto* list = w->findChild<DataSet*>(QStringLiteral("ADOQuery4"));
    ASSERT_TRUE(list->isActive());
    EXPECT_EQ(w->findChild<DBGrid*>(QStringLiteral("DBGrid1"))->dataSet(), list);
    EXPECT_EQ(w->findChild<DBNavigator*>(QStringLiteral("DBNavigator1"))->dataSet(), list);
    EXPECT_EQ(list->recordCount(), 2);
    EXPECT_EQ(list->value(0, QStringLiteral("姓名")).toString(), QStringLiteral("王芳"));
    EXPECT_EQ(list->value(1, QStringLiteral("姓名")).toString(), QStringLiteral("李娜"));
}

// register stored NULL for every field left out where the window stores its empty box as the empty
// text: the verb saves as the window saves, column by column.
TEST_F(SJLRTest, TheRegisterVerbSavesTheFieldsLeftOutAsTheWindowSavesEmptyBoxes) {
    pool(3, 1, 40);
    open();
    fillCodes();
    commit(e(5), QStringLiteral("李娜"));
    w->Button1Click();
    ASSERT_EQ(rows(), 1) << msgs.all.join(QLatin1Char('|')).toStdString();
    // Same codes, class and gender as the window's save, so the two rows can differ by nothing but
    // their names, their numbers and the way empty fields are stored.
    ASSERT_EQ(cli::run({"xcbm", "register", "--year", "09", "--county", "1203", "--school", "0045", "--class", "3",
                        "--gender", QStringLiteral("女"), "--name", QStringLiteral("王芳")}),
              cli::kOk);
    ASSERT_EQ(rows(), 2);
    for (const char* column : {"身份证号", "性别", "籍贯", "家庭住址", "联系电话", "中考成绩", "备注"}) {
        // Two values per column, because NULL and the empty text both read back as an empty
        // string: the first tells them apart, the second compares the content. Ordered by 序号, the
        // window's row comes first and the verb's second.
        QSqlQuery q = db::run(mainDb(), QStringLiteral("select %1 is null, coalesce(%1, '') from 学生表 order by 序号")
                                            .arg(QString::fromUtf8(column)));
        ASSERT_TRUE(q.next());
        const bool windowNull = q.value(0).toBool();
        const QString window = q.value(1).toString();
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toBool(), windowNull) << column;
        EXPECT_EQ(q.value(1).toString(), window) << column;
    }
}

// A candidate already in the table does not fill the list; the data set stays closed until a save
// opens it.
TEST_F(SJLRTest, ListIsEmptyBeforeTheFirstSave) {
    candidate(QStringLiteral("0001"));
    open();
    EXPECT_FALSE(w->findChild<DataSet*>(QStringLiteral("ADOQuery4"))->isActive());
}

TEST_F(SJLRTest, EmptyRequiredFieldShowsItsMessageAndKeepsEverything) {
    open();
    fillCodes();
    fillPerson();
    e(3)->clear();
    w->Button1Click();
    EXPECT_EQ(msgs.infos, QStringList{texts::kNoSchool});
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(e(5)->text(), QStringLiteral("李娜"));
    // The focus goes to the box to fill, each in turn.
    e(3)->setText(QStringLiteral("0045"));
    // Each box stays empty when the next is cleared, so by the last pass all five are empty and
    // box 1 gets the focus. This fixes the order of the checks as well: the lowest-numbered empty
    // box is reported first.
    for (int box : {5, 4, 3, 2, 1}) {
        e(box)->clear();
        // Moved away first, so that the focus found afterwards is the save's doing.
        e(24)->setFocus();
        w->Button1Click();
        EXPECT_EQ(focused(), e(box)) << box;
    }
    // So for the codes of the largest number and of a range.
    w->Button4Click();
    EXPECT_EQ(focused(), e(2));
    e(2)->setText(QStringLiteral("1203"));
    w->Button4Click();
    EXPECT_EQ(focused(), e(3));
    pages()->setCurrentIndex(1);
    w->Button5Click();
    EXPECT_EQ(focused(), e(39));
    e(39)->setText(QStringLiteral("1203"));
    w->Button5Click();
    EXPECT_EQ(focused(), e(40));
    EXPECT_EQ(rows(), 0);
}

// 0039 is still free when 0040 is saved, yet the class is reported as finished: the offer after a
// save does not go back to a lower number. Picking a class, in contrast, searches for the first
// free one.
TEST_F(SJLRTest, LastNumberOfTheClassShowsTheEndAndKeepsTheNumber) {
    pool(3, 39, 40);
    open();
    fillCodes(QStringLiteral("0040"));
    fillPerson();
    w->Button1Click();
    EXPECT_EQ(msgs.infos, QStringList{QStringLiteral("3班报名结束，请重新选择班级！")});
    EXPECT_EQ(e(4)->text(), QStringLiteral("0040"));
    EXPECT_EQ(e(5)->text(), QString());
    // Saving again without a change is refused: the number is taken. The fields stay and the
    // operator is taken to the sequence number.
    msgs.clear();
    // The first save emptied the name. Without a new one the second would stop at the required
    // field and not reach the check for a taken number.
    e(5)->setText(QStringLiteral("王芳"));
    w->Button1Click();
    EXPECT_EQ(msgs.infos, QStringList{QStringLiteral("学业水平测试号091203004520040已经存在，请重新选择顺序号！")});
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select count(*) from 学生表 where 学业水平测试号='091203004520040'"))
                  .toInt(),
              1);
    EXPECT_EQ(e(5)->text(), QStringLiteral("王芳"));
    EXPECT_EQ(focused(), e(4));
}

// The class combo accepts any text, so the conversion can fail as late as the save. Nothing may be
// written then, and the whole entry stays for correction, down to the last character of the
// identity number in box 23.
TEST_F(SJLRTest, ClassThatIsNotAWholeNumberShowsTheErrorWritesNothingAndKeepsTheFields) {
    pool(3, 1, 40);
    open();
    fillCodes(QStringLiteral("0001"), QStringLiteral("三"));
    fillPerson();
    w->Button1Click();
    // The box names the candidate whose fields stay.
    EXPECT_EQ(msgs.errors,
              QStringList{QStringLiteral("考生“李娜”（身份证号37010220080101123X）没有保存，填写的内容仍在窗口中。\n"
                                         "班级“三”不是整数，请重新输入。")});
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(e(4)->text(), QStringLiteral("0001"));
    EXPECT_EQ(e(5)->text(), QStringLiteral("李娜"));
    EXPECT_EQ(e(23)->text(), QStringLiteral("X"));
}

// 0001, 0002 and 0004 are used, so the gap at 0003 is offered, not 0005 after the largest.
TEST_F(SJLRTest, ChoosingAClassOffersItsFirstFreeNumber) {
    pool(3, 1, 5);
    candidate(QStringLiteral("0001"));
    candidate(QStringLiteral("0002"));
    candidate(QStringLiteral("0004"));
    open();
    fillCodes(QString(), QStringLiteral("2"));
    // Index 1 is class 2, one key press above class 3; the press makes the choice come from the
    // operator and so starts the search.
    combo(4)->setCurrentIndex(1);
    combo(4)->setFocus();
    QTest::keyClick(combo(4), Qt::Key_Down);
    EXPECT_EQ(combo(4)->currentText(), QStringLiteral("3"));
    EXPECT_EQ(e(4)->text(), QStringLiteral("0003"));
}

// With both numbers of the class used there is nothing to offer. 0777 lies outside the pool, so
// finding it again shows that the box was neither emptied nor overwritten, and no message
// interrupts the choice.
TEST_F(SJLRTest, ClassWhoseNumbersAreAllUsedLeavesTheNumberAlone) {
    pool(3, 1, 2);
    candidate(QStringLiteral("0001"));
    candidate(QStringLiteral("0002"));
    open();
    fillCodes(QStringLiteral("0777"), QStringLiteral("2"));
    combo(4)->setCurrentIndex(1);
    QTest::keyClick(combo(4), Qt::Key_Down);
    EXPECT_EQ(e(4)->text(), QStringLiteral("0777"));
    EXPECT_TRUE(msgs.all.isEmpty());
}

// The search runs at each character typed. The 1 looks in class 1, where 0001 is used, and offers
// 0002; the 2 then looks in class 12, and finding nothing there does not take the earlier offer
// back.
TEST_F(SJLRTest, TypingTwelveSearchesClassOneThenClassTwelve) {
    pool(1, 1, 3);
    candidate(QStringLiteral("0001"));
    open();
    fillCodes(QStringLiteral("0999"), QString());
    QTest::keyClicks(combo(4)->lineEdit(), "12");
    // Class 12 has no pool: what stays is class 1's offer.
    EXPECT_EQ(e(4)->text(), QStringLiteral("0002"));
    pool(12, 101, 103);
    // Emptied so that the digits are typed afresh; an empty class counts as nothing to search, not
    // as an error, as the check for no messages at the end shows.
    combo(4)->setEditText(QString());
    QTest::keyClicks(combo(4)->lineEdit(), "12");
    EXPECT_EQ(e(4)->text(), QStringLiteral("0101"));
    EXPECT_TRUE(msgs.all.isEmpty());
}

// The error comes as soon as the text is entered, without a save, and the sequence number is left
// as it was.
TEST_F(SJLRTest, TypedClassThatIsNotANumberShowsTheError) {
    open();
    fillCodes(QStringLiteral("0001"), QString());
    commit(combo(4)->lineEdit(), QStringLiteral("三"));
    EXPECT_EQ(msgs.errors.size(), 1);
    EXPECT_EQ(e(4)->text(), QStringLiteral("0001"));
}

TEST_F(SJLRTest, LargestNumberButtonOffersTheNextAtTheSchool) {
    // Nine candidates and no pool set here: the number comes from those registered. Going from
    // 0009 to 0010 shows that it is counted as a number and padded to four digits again.
    for (int n = 1; n <= 9; ++n)
        candidate(QStringLiteral("000%1").arg(n));
    open();
    w->Button4Click();
    EXPECT_EQ(msgs.infos, QStringList{texts::kNoCounty});
    fillCodes(QString());
    w->Button4Click();
    EXPECT_EQ(e(4)->text(), QStringLiteral("0010"));
}

TEST_F(SJLRTest, RangeIsAddedAndTheClassListedAscending) {
    open(1);
    e(39)->setFocus();
    QTest::keyClicks(e(39), "1203");
    EXPECT_EQ(focused(), e(40));
    QTest::keyClicks(e(40), "0045");
    QTest::keyClicks(e(41), "1");
    QTest::keyClicks(e(43), "40");
    // Index 2 is class 3, the class named in the message below.
    combo(2)->setCurrentIndex(2);
    w->Button5Click();
    EXPECT_EQ(msgs.all, QStringList{QStringLiteral("已为县区代码1203、学校代码0045的3班设置40个顺序号。")});
    auto* list = w->findChild<DataSet*>(QStringLiteral("ADOQuery5"));
    EXPECT_EQ(w->findChild<DBGrid*>(QStringLiteral("DBGrid2"))->dataSet(), list);
    ASSERT_EQ(list->recordCount(), 40);
    // The bounds were typed as 1 and 40 but are stored with four digits, which lets sorting them
    // as text give the numerical order.
    EXPECT_EQ(list->value(0, QStringLiteral("顺序号")).toString(), QStringLiteral("0001"));
    EXPECT_EQ(list->value(39, QStringLiteral("顺序号")).toString(), QStringLiteral("0040"));
    EXPECT_EQ(list->value(0, QStringLiteral("班级")).toLongLong(), 3);
    // Another class lists its own rows.
    combo(2)->setFocus();
    QTest::keyClick(combo(2), Qt::Key_Down);
    EXPECT_EQ(combo(2)->currentText(), QStringLiteral("4"));
    // The same data set is filled again for class 4, which has no numbers, so the 40 rows of class
    // 3 must be gone from it.
    EXPECT_EQ(list->recordCount(), 0);
}

// The upper bound is left empty, which cannot be converted: one error box, and the pool keeps the
// two numbers it had.
TEST_F(SJLRTest, RangeWithABadBoundShowsTheConversionErrorAndKeepsThePool) {
    pool(3, 1, 2);
    open(1);
    e(39)->setText(QStringLiteral("1203"));
    e(40)->setText(QStringLiteral("0045"));
    e(41)->setText(QStringLiteral("1"));
    e(43)->clear();
    combo(2)->setEditText(QStringLiteral("3"));
    w->Button5Click();
    EXPECT_EQ(msgs.errors.size(), 1);
    EXPECT_EQ(rows(QStringLiteral("顺序号")), 2);
    // The bound is still empty, yet now the missing county is reported: the codes are checked
    // before the bounds are converted.
    e(39)->clear();
    w->Button5Click();
    EXPECT_EQ(msgs.infos, QStringList{texts::kNoCounty});
}

} // namespace
