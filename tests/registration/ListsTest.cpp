/*
 * Drives the registration window's lists with key presses and navigator clicks, then checks the
 * outcome in the database as well as in the DataSet behind the grid. Most tests start from
 * saveTwo(), which saves two candidates through the window and leaves the list open. An answer to
 * a confirmation box has to be queued in msgs before the key or click that asks, because the
 * question is put and answered inside that call. The last test works on the application's own set
 * of windows and reaches the registration window through a main menu entry.
 */
#include "FakeReader.h"
#include "WindowFixture.h"

#include "app/gui/AppWindows.h"
#include "app/gui/TFormMain.h"
#include "store/DataSet.h"
#include "store/gui/DBGrid.h"
#include "store/gui/DBNavigator.h"

#include <QAction>

namespace {

class ListTest : public SJLRTest {
protected:
    // Two candidates saved through the window, so that the list is open.
    void saveTwo() {
        open();
        fillCodes(QStringLiteral("0001"));
        fillPerson();
        w->Button1Click();
        fillCodes(QStringLiteral("0002"));
        e(5)->setText(QStringLiteral("王芳"));
        w->Button1Click();
        // A fatal assertion leaves only this helper, not the test that called it: after a failed
        // setup the test still runs on, with the messages uncleared.
        ASSERT_EQ(rows(), 2);
        // Drops whatever the two saves reported, so that a test counts just the questions and
        // errors of its own steps.
        msgs.clear();
    }
    DBGrid* grid(int n = 1) { return c<DBGrid>(QStringLiteral("DBGrid%1").arg(n)); }
    // The number picks the list: 1 goes with the candidates of ADOQuery4, 2 with the pool numbers
    // of ADOQuery5.
    DBNavigator* navigator(int n = 1) { return c<DBNavigator>(QStringLiteral("DBNavigator%1").arg(n)); }
    DataSet* list() { return c<DataSet>(QStringLiteral("ADOQuery4")); }
    // Reads the table and not the DataSet, so it shows what was really written. The first
    // candidate of saveTwo() has 序号 1, the second 2.
    QString nameOf(int rowid) {
        return db::scalar(mainDb(), QStringLiteral("select 姓名 from 学生表 where 序号=:r"),
                          {{QStringLiteral(":r"), rowid}})
            .toString();
    }
};

TEST_F(ListTest, DeletingFromTheListAsksFirst) {
    XCBM_SQLITE_ONLY("the grid writing a row back (DataSet) is not yet done on the server");
    saveTwo();
    msgs.answers.enqueue(MessageService::Answer::Cancel);
    navigator()->click(DBNavigator::Delete);
    EXPECT_EQ(msgs.questions, QStringList{QStringLiteral("删除记录吗？")});
    // Enter alone answers 取消.
    EXPECT_EQ(msgs.defaults, QList<MessageService::Answer>{MessageService::Answer::Cancel});
    EXPECT_EQ(rows(), 2);
    msgs.answers.enqueue(MessageService::Answer::Ok);
    navigator()->click(DBNavigator::Delete);
    EXPECT_EQ(rows(), 1);
    // The newest was current: the older one stays.
    EXPECT_EQ(nameOf(1), QStringLiteral("李娜"));
}

TEST_F(ListTest, CtrlDeleteInTheGridAsksFirstToo) {
    XCBM_SQLITE_ONLY("the grid writing a row back (DataSet) is not yet done on the server");
    saveTwo();
    grid()->setFocus();
    // No has to keep the row just as Cancel does in the navigator's test; of the answers tried
    // here, Ok alone deletes.
    msgs.answers.enqueue(MessageService::Answer::No);
    QTest::keyClick(grid(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(msgs.questions.size(), 1);
    EXPECT_EQ(rows(), 2);
    msgs.answers.enqueue(MessageService::Answer::Ok);
    QTest::keyClick(grid(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(list()->recordCount(), 1);
}

TEST_F(ListTest, CellEditedInTheGridIsWrittenToTheTable) {
    XCBM_SQLITE_ONLY("the grid writing a row back (DataSet) is not yet done on the server");
    saveTwo();
    const int col = list()->columnIndex(QStringLiteral("联系电话"));
    grid()->setFocus();
    // The newest candidate stands first in the list, so of two rows, row 1 is the one with 序号 1
    // and row 0 the one with 序号 2.
    grid()->setCurrentIndex(list()->index(1, col));
    QTest::keyClick(grid(), Qt::Key_F2);
    // F2 opens the cell's editor, which takes the focus from the grid. If the grid still had it,
    // no editor would have opened and the typing below would prove nothing.
    QWidget* editor = focused();
    ASSERT_NE(editor, grid());
    auto* line = qobject_cast<QLineEdit*>(editor);
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, "0531-1234");
    QTest::keyClick(line, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select 联系电话 from 学生表 where 序号=1")).toString(),
              QStringLiteral("0531-1234"));
}

// A refused value: the box says what to do (the engine's words below), the row keeps its value and
// the cell opens again with what was typed, as the entry page keeps its fields.
TEST_F(ListTest, RefusedEditSaysWhatToDoAndKeepsTheTypedText) {
    XCBM_SQLITE_ONLY("the grid writing a row back (DataSet) is not yet done on the server");
    saveTwo();
    const QModelIndex cls = list()->index(0, list()->columnIndex(QStringLiteral("班级")));
    grid()->setFocus();
    grid()->setCurrentIndex(cls);
    QTest::keyClick(grid(), Qt::Key_F2);
    auto* line = qobject_cast<QLineEdit*>(focused());
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, "3a");
    QTest::keyClick(line, Qt::Key_Return);
    // Two rounds, so that work posted while the first one runs, such as opening the cell again, is
    // done before the checks.
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_EQ(msgs.errors.size(), 1);
    EXPECT_TRUE(msgs.errors[0] == QStringLiteral("班级只能填写整数，请重新输入。")) << msgs.errors[0].toStdString();
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select 班级 from 学生表 where 序号=2")).toInt(), 3);
    EXPECT_TRUE(grid()->isEditing());
    auto* again = qobject_cast<QLineEdit*>(focused());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text(), QStringLiteral("3a"));
    // Corrected in place, it is written.
    again->selectAll();
    QTest::keyClicks(again, "4");
    QTest::keyClick(again, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select 班级 from 学生表 where 序号=2")).toInt(), 4);
}

TEST_F(ListTest, RowInsertedInTheGridIsWrittenOnPost) {
    saveTwo();
    grid()->setFocus();
    QTest::keyClick(grid(), Qt::Key_Insert);
    ASSERT_TRUE(list()->hasPendingRow());
    QApplication::processEvents();
    // The name is set through the model, not typed. Until Post the row is pending in the DataSet
    // and the table does not hold it.
    ASSERT_TRUE(list()->setData(list()->index(list()->current(), list()->columnIndex(QStringLiteral("姓名"))),
                                QStringLiteral("赵六")));
    navigator()->click(DBNavigator::Post);
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(nameOf(3), QStringLiteral("赵六"));
    // Escape drops a row that was never written.
    QTest::keyClick(grid(), Qt::Key_Insert);
    QApplication::processEvents();
    // The cell's editor is finished and the focus put back on the grid first, so that Escape is
    // meant for the pending row and not for an open editor.
    grid()->commitEditor();
    grid()->setFocus();
    QTest::keyClick(grid(), Qt::Key_Escape);
    EXPECT_FALSE(list()->hasPendingRow());
    EXPECT_EQ(rows(), 3);
    // The same Escape must not go on to close the window.
    EXPECT_TRUE(w->isVisible());
}

// Moving off a row inserted and never touched drops it: no all-NULL candidate is written.
TEST_F(ListTest, AnUntouchedInsertedRowIsDroppedWhenTheCursorLeaves) {
    saveTwo();
    grid()->setFocus();
    QTest::keyClick(grid(), Qt::Key_Insert);
    QApplication::processEvents();
    ASSERT_TRUE(list()->hasPendingRow());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // out of the empty cell, on
    QApplication::processEvents();
    grid()->setCurrentIndex(list()->index(1, 1));
    EXPECT_FALSE(list()->hasPendingRow());
    EXPECT_EQ(rows(), 2);
    // A pending row left behind would not show in the table's count, so the list's own count is
    // checked too.
    EXPECT_EQ(list()->rowCount(), 2);
    EXPECT_TRUE(msgs.errors.isEmpty());
}

// A row deleted by another program while the list showed it: the edit writes nothing, says so,
// and the list shows the rows as they are.
TEST_F(ListTest, AnEditOfARowGoneElsewhereSaysSoAndReadsTheListAgain) {
    XCBM_SQLITE_ONLY("the grid writing a row back (DataSet) is not yet done on the server");
    saveTwo();
    db::execute(mainDb(), QStringLiteral("delete from 学生表 where 序号=2"));
    // One row goes and another comes behind the list's back. The count stays 2, so it is the name
    // in row 0 that shows the list was read again.
    db::execute(mainDb(), QStringLiteral("insert into 学生表 (姓名) values ('别人')"));
    const int col = list()->columnIndex(QStringLiteral("联系电话"));
    grid()->setFocus();
    grid()->setCurrentIndex(list()->index(0, col));
    QTest::keyClick(grid(), Qt::Key_F2);
    auto* line = qobject_cast<QLineEdit*>(focused());
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, "110");
    QTest::keyClick(line, Qt::Key_Return);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(msgs.errors, QStringList{DataSet::kStale});
    // Counts over the whole table: the typed value must not have landed on the newly inserted row
    // either.
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select count(*) from 学生表 where 联系电话='110'")).toInt(), 0);
    EXPECT_EQ(list()->rowCount(), 2);
    EXPECT_EQ(list()->value(0, QStringLiteral("姓名")).toString(), QStringLiteral("别人"));
    EXPECT_FALSE(grid()->isEditing());
}

// Hidden, not destroyed: shown again, the window's lists are read again.
TEST_F(ListTest, ShownAgainTheListsShowTheTablesAsTheyAreNow) {
    saveTwo();
    w->close();
    db::execute(mainDb(), QStringLiteral("delete from 学生表")); // 清空数据库 from the main window
    open();
    EXPECT_EQ(list()->rowCount(), 0);
    EXPECT_TRUE(msgs.errors.isEmpty());
}

TEST_F(ListTest, PoolRowsAreDeletedFromTheirList) {
    pool(3, 1, 3);
    open(1);
    combo(2)->setCurrentIndex(1);
    // A key press chooses as a user does; setCurrentIndex() alone does not send the combo box's
    // activated signal.
    QTest::keyClick(combo(2), Qt::Key_Down);
    auto* poolList = c<DataSet>(QStringLiteral("ADOQuery5"));
    ASSERT_EQ(poolList->recordCount(), 3);
    msgs.answers.enqueue(MessageService::Answer::Ok);
    navigator(2)->click(DBNavigator::Delete);
    EXPECT_EQ(rows(QStringLiteral("顺序号")), 2);
    // Three numbers were listed and 0002 is now the smallest, so the row deleted was the first
    // one.
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select min(顺序号) from 顺序号")).toString(),
              QStringLiteral("0002"));
}

TEST_F(ListTest, TickIsNotTakenWhileAListRowIsBeingEdited) {
    FakeReader reader;
    reader.record = FakeReader::cardRecord(QStringLiteral("钱七"), QStringLiteral("1"), QStringLiteral("某地"),
                                           QStringLiteral("370102200801011234"));
    saveTwo();
    fillCodes(QStringLiteral("0003"));
    w->Button9Click();
    grid()->setFocus();
    QTest::keyClick(grid(), Qt::Key_Insert);
    ASSERT_TRUE(list()->hasPendingRow());
    // Queued before the first tick, so that an untouched reader is due to the pending row and not
    // to the lack of a card.
    for (int i = 0; i < 3; ++i)
        reader.findCodes.enqueue(CardReader::kCardFound);
    w->Timer1Timer();
    EXPECT_TRUE(reader.calls.isEmpty());
    EXPECT_TRUE(list()->hasPendingRow());
    grid()->commitEditor();
    list()->cancel();
    // With the pending row cancelled, the same call now reads the card and saves its holder as the
    // third candidate.
    w->Timer1Timer();
    EXPECT_EQ(rows(), 3);
}

class MenuTest : public AppDirTest {
protected:
    RecordingMessages msgs;
    void TearDown() override { destroyWindows(); }
};

TEST_F(MenuTest, EntryN2OpensTheRegistrationWindowAtItsPlace) {
    createWindows();
    QWidget* sjlr = windows().FormSJLR;
    ASSERT_NE(qobject_cast<TFormSJLR*>(sjlr), nullptr);
    QAction* n2 = windows().FormMain->entry(QStringLiteral("N2"));
    ASSERT_TRUE(n2->isEnabled());
    QPoint at;
    bool shown = false;
    // trigger() runs the window's events before it returns, so the look at the window and its
    // closing must be arranged beforehand. The locals captured by reference are still alive when
    // this runs.
    QTimer::singleShot(0, sjlr, [&] {
        shown = sjlr->isVisible();
        at = sjlr->pos();
        sjlr->close();
    });
    n2->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(at, QPoint(100, 80));
    EXPECT_FALSE(sjlr->isVisible());
}

} // namespace
