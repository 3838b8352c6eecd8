/*
 * Checks the summary window: its grid before a build, its sizes, and what Button1 leaves in the
 * grid after good, repeated and failing builds. Tests insert test numbers straight into the
 * database, click Button1 and read the grid back through line(). A build writes over the rows of
 * the one before, so after an error old and new cells can stand side by side. Errors and notices
 * are caught by RecordingMessages, which is declared before the form and so outlives it.
 */
#include "reports/gui/TFormSC_JKB.h"

#include "QtPrinters.h"
#include "Recorder.h"
#include "TempAppDir.h"
#include "app/gui/AppWindows.h"
#include "reports/Texts.h"
#include "store/Db.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

namespace {

class SummaryWindowTest : public AppDirTest {
protected:
    void add(const QString& t) {
        db::execute(mainDb(), "insert into 学生表 (学业水平测试号) values (:t)", {{":t", t}});
    }
    // A cell without an item reads as an empty string, so a row that was never filled can be
    // compared like any other.
    QStringList line(int row) const {
        QStringList l;
        for (int c = 0; c < form.SGrid1->columnCount(); ++c)
            l << (form.SGrid1->item(row, c) ? form.SGrid1->item(row, c)->text() : QString());
        return l;
    }
    RecordingMessages messages;
    TFormSC_JKB form;
};

TEST_F(SummaryWindowTest, ShowsSixBoldCentredHeadingsOverOneEmptyRow) {
    form.show();
    QTableWidget* g = form.SGrid1;
    EXPECT_EQ(form.windowTitle(), "生成简况表");
    EXPECT_EQ(form.Button1->text(), "生成简况表  ");
    ASSERT_EQ(g->columnCount(), 6);
    EXPECT_EQ(g->rowCount(), 1);
    EXPECT_EQ(line(0), QStringList({"", "", "", "", "", ""}));
    const int widths[] = {60, 60, 80, 80, 80, 50};
    for (int c = 0; c < 6; ++c) {
        const QTableWidgetItem* h = g->horizontalHeaderItem(c);
        // Fatal, because the lines below dereference the item.
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->text(), reports::kSummaryHeadings[c]);
        EXPECT_TRUE(h->font().bold());
        EXPECT_EQ(h->textAlignment(), int(Qt::AlignCenter));
        EXPECT_EQ(g->columnWidth(c), widths[c]);
    }
    EXPECT_FALSE(g->verticalHeader()->isVisible()); // no fixed column
    EXPECT_EQ(g->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(g->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// Rows one text line high; the window may be enlarged beyond its designer's size, the grid with it.
TEST_F(SummaryWindowTest, RowsAreOneLineHighAndTheWindowMayBeEnlarged) {
    form.show();
    QTableWidget* g = form.SGrid1;
    // The 8 pixels leave room for the cell's padding and the grid line, while a row of two text
    // lines would still fail.
    EXPECT_LE(g->rowHeight(0), g->fontMetrics().height() + 8);
    EXPECT_EQ(form.minimumSize(), QSize(460, 520));
    const QSize before = g->size();
    form.resize(700, 800);
    // Lets the pending resize and layout events run, so that the grid has its new size when it is
    // measured.
    QApplication::processEvents();
    EXPECT_EQ(form.size(), QSize(700, 800));
    // From the minimum of 460 x 520 the window gains at most 240 in width and 280 in height, and
    // the grid has to take more than 200 of each.
    EXPECT_GT(g->height(), before.height() + 200);
    EXPECT_GT(g->width(), before.width() + 200);
}

TEST_F(SummaryWindowTest, ABuildReplacesTheDataRowsAndKeepsThemAcrossShowing) {
    for (const char* t : {"210001000210001", "210001000110001", "210001000110002", "210001000120005"})
        add(QString::fromLatin1(t));
    form.show();
    form.Button1->click();
    ASSERT_EQ(form.SGrid1->rowCount(), 2);
    // School 0001 has the numbers 1, 2 and 5: the last less the count is 5 - 3 = 2 vacancies. The
    // gender digit before the last four, here 1 or 2, plays no part in the order.
    EXPECT_EQ(line(0), QStringList({"0001", "0001", "0001", "0005", "3", "2"}));
    EXPECT_EQ(line(1), QStringList({"0001", "0002", "0001", "0001", "1", "0"}));
    const QTableWidgetItem* cell = form.SGrid1->item(0, 0);
    EXPECT_FALSE(cell->font().bold());
    EXPECT_FALSE(cell->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(messages.all.isEmpty());

    // Showing the window again must neither clear the grid nor need a new build.
    form.hide();
    form.show();
    EXPECT_EQ(line(1), QStringList({"0001", "0002", "0001", "0001", "1", "0"}));

    // Characters 3 to 10 hold county and school, so this removes the whole first school. The next
    // build has to drop the surplus row as well as rewrite the one that stays.
    db::execute(mainDb(), "delete from 学生表 where substr(学业水平测试号,3,8)='00010001'");
    form.Button1->click();
    ASSERT_EQ(form.SGrid1->rowCount(), 1);
    EXPECT_EQ(line(0), QStringList({"0001", "0002", "0001", "0001", "1", "0"}));

    db::execute(mainDb(), "delete from 学生表");
    form.Button1->click();
    // An empty result leaves no data row, unlike the single blank row shown before the first
    // build.
    EXPECT_EQ(form.SGrid1->rowCount(), 0); // the heading row alone
}

TEST_F(SummaryWindowTest, AnErrorEndsTheBuildAtItsSchoolAndKeepsWhatWasWritten) {
    for (const char* t : {"210001000110001", "210001000210002", "210001000310003"})
        add(QString::fromLatin1(t));
    form.show();
    form.Button1->click();
    // This complete build supplies the old cells that the failing one below leaves in place, such
    // as the vacancies of school 0002: 2 - 1 = 1.
    ASSERT_EQ(form.SGrid1->rowCount(), 3);

    // Joins school 0002 and sorts after its 0002, so the build stops at the second of three
    // schools.
    db::execute(mainDb(), "insert into 学生表 (学业水平测试号) values ('21000100021000x')");
    form.Button1->click();
    EXPECT_EQ(messages.errors, QStringList({reports::notANumber("00010002", "000x")}));
    // Still three rows: a build that fails doesn't cut the grid down to the schools it reached.
    ASSERT_EQ(form.SGrid1->rowCount(), 3);
    EXPECT_EQ(line(0), QStringList({"0001", "0001", "0001", "0001", "1", "0"}));
    // The failing school up to its count; its vacancies and the rows after it from the last build.
    EXPECT_EQ(line(1), QStringList({"0001", "0002", "0002", "000x", "2", "1"}));
    EXPECT_EQ(line(2), QStringList({"0001", "0003", "0003", "0003", "1", "2"}));
}

TEST_F(SummaryWindowTest, CandidatesWithoutNumberAreCountedInANotice) {
    // Leaves the test number null. Such a candidate belongs to no school, so it is reported as
    // information and the row below counts only the numbered one.
    db::execute(mainDb(), "insert into 学生表 (姓名) values ('某')");
    add("210001000110001");
    form.show();
    form.Button1->click();
    EXPECT_EQ(messages.infos, QStringList({reports::withoutNumber(1)}));
    ASSERT_EQ(form.SGrid1->rowCount(), 1);
    EXPECT_EQ(line(0), QStringList({"0001", "0001", "0001", "0001", "1", "0"}));
}

// Uses no fixture: the temporary directory has to exist before the windows are created, and they
// are destroyed while it still does. The cast gives null for an unset pointer as well as for a
// window of another class.
TEST(SummaryWindowRegistry, CreatedInItsPlace) {
    TempAppDir home;
    createWindows();
    EXPECT_NE(qobject_cast<TFormSC_JKB*>(windows().FormSC_JKB), nullptr);
    destroyWindows();
}

} // namespace
