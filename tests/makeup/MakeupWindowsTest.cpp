/*
 * Drives the score import window and the make-up window as a user would, by filling edits and
 * clicking buttons, then checks the database, the captions and the messages shown. Recorders stand
 * in for message boxes and file dialogs: answers and paths are queued before the click that needs
 * them, and the questions, filters and texts are read back afterwards. The import window either
 * imports into an empty table or offers to empty a filled one. The make-up window generates rows,
 * asks before replacing them, and shows one school's rows in a grid.
 */
#include "makeup/gui/TFormBKBM.h"
#include "makeup/gui/TFormCJ_SJDR.h"

#include "QtPrinters.h"
#include "Recorder.h"
#include "TempAppDir.h"
#include "makeup/Texts.h"
#include "store/DataSet.h"
#include "store/Backup.h"
#include "store/Db.h"
#include "store/gui/DBGrid.h"
#include "store/gui/DBNavigator.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

const QString kJetScores = QStringLiteral(XCBM_TEST_DATA "/access/scores_jet4.mdb");

// The table name is pasted into the statement because SQL cannot bind an identifier as a
// parameter.
int count(const QString& db, const char* table) {
    return db::scalar(db, QStringLiteral("SELECT count(*) FROM %1").arg(QString::fromUtf8(table))).toInt();
}

class ScoreWindowTest : public AppDirTest {
protected:
    // The import does nothing until a type is chosen, so the tests that expect a result or an
    // error call this first.
    void chooseAccess() { form.ComboBox1->setCurrentIndex(0); }
    // Declared before the form, so the recorders exist when it is built and outlast it when the
    // members are destroyed in reverse order.
    RecordingMessages messages;
    RecordingDialogs dialogs;
    TFormCJ_SJDR form;
};

class MakeupWindowTest : public AppDirTest {
protected:
    void SetUp() override {
        // Two candidates of school 12030045 and one of 12030046, each with a D in 语文 and the other
        // grades NULL. The tests below count on this: three generated rows, two of them in the
        // first school's grid.
        for (const char* sub : {"09120300450001", "09120300450002", "09120300460001"})
            db::execute(mainDb(), "INSERT INTO 成绩表 (学业水平测试副号, 姓名, 语文等第) VALUES (:s, '甲', 'D')",
                        {{":s", QString::fromLatin1(sub)}});
    }
    RecordingMessages messages;
    TFormBKBM form;
};

} // namespace

TEST_F(ScoreWindowTest, ImportsWhileTheTableIsEmptyThenOnlyOffersToEmptyIt) {
    form.show();
    EXPECT_EQ(form.windowTitle(), "学业水平测试成绩数据导入");
    chooseAccess();
    dialogs.paths.enqueue(kJetScores);
    form.Button1->click();
    EXPECT_EQ(dialogs.filters, QStringList{"*.mdb|*.mdb"});
    // The dialog says what it is for (it was titled only "打开").
    EXPECT_EQ(dialogs.asked, QStringList{"选择成绩数据库文件"});
    EXPECT_EQ(form.Edit1->text(), kJetScores);
    form.Button2->click();
    EXPECT_TRUE(messages.errors.isEmpty()) << messages.errors.join('\n').toStdString();
    EXPECT_EQ(form.Memo1->toPlainText(), "数据导入完成！");
    EXPECT_EQ(count(mainDb(), "成绩表"), 5);

    // Held rows: the press asks, whatever the path; No and Cancel leave everything.
    for (auto answer : {MessageService::Answer::No, MessageService::Answer::Cancel}) {
        // The answer must be queued before the click, since the question is asked and answered
        // within it.
        messages.answers.enqueue(answer);
        form.Button2->click();
        EXPECT_EQ(count(mainDb(), "成绩表"), 5);
        // The press clears the memo even when the answer leaves the data alone, so the old success
        // line does not linger.
        EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
    }
    EXPECT_EQ(messages.questions, QStringList(2, makeup::kAskClear + backup::beforeQuestion()));
    // Emptying is not what Enter does.
    EXPECT_EQ(messages.defaults,
              (QList<MessageService::Answer>{MessageService::Answer::No, MessageService::Answer::No}));
    EXPECT_EQ(messages.captions, (QStringList{"确认信息", "确认信息"}));
    messages.answers.enqueue(MessageService::Answer::Yes);
    form.Button2->click();
    EXPECT_EQ(count(mainDb(), "成绩表"), 0);
    EXPECT_EQ(messages.infos, QStringList{"清空数据库内容成功，请重新导入数据！"});
    // Yes empties the table and stops there; importing again takes another press, so the memo
    // stays blank.
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
}

TEST_F(ScoreWindowTest, WithoutTheAccessTypeNothingHappens) {
    form.Edit1->setText(kJetScores);
    form.Memo1->setPlainText("old");
    // The old memo text goes, but with no type chosen the press neither imports nor shows a
    // message, although the path is valid.
    form.Button2->click();
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
    EXPECT_EQ(count(mainDb(), "成绩表"), 0);
    EXPECT_TRUE(messages.all.isEmpty());
    // The dialog keeps the filter it had: none at first.
    dialogs.paths.enqueue({});
    form.Button1->click();
    EXPECT_EQ(dialogs.filters, QStringList{""});
    EXPECT_EQ(form.Edit1->text(), kJetScores); // cancelled: unchanged
}

TEST_F(ScoreWindowTest, AFileThatCannotBeImportedIsNamedAndNothingIsWritten) {
    chooseAccess();
    // The blanks around the path are trimmed before use: the expected message holds the bare path.
    form.Edit1->setText("  " + home.file("missing.mdb") + " ");
    form.Button2->click();
    EXPECT_EQ(messages.errors, QStringList{makeup::scoreFileMissing(home.file("missing.mdb"))});
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
}

TEST_F(MakeupWindowTest, CaptionFollowsTheTableAndASecondPressReplaces) {
    form.show();
    EXPECT_EQ(form.windowTitle(), "进行学业水平测试补考报名");
    EXPECT_EQ(form.BitBtn1->text(), makeup::kEmptyCaption);
    EXPECT_TRUE(form.BitBtn1->styleSheet().contains("blue"));
    form.BitBtn1->click();
    EXPECT_EQ(count(mainDb(), "补考表"), 3);
    EXPECT_EQ(form.BitBtn1->text(), makeup::kFilledCaption);
    EXPECT_TRUE(form.BitBtn1->styleSheet().contains("red"));
    messages.answers.enqueue(MessageService::Answer::Yes);
    // The same button now replaces instead of adding, so the count stays at 3 instead of growing
    // to 6.
    form.BitBtn1->click();
    EXPECT_EQ(count(mainDb(), "补考表"), 3);
    EXPECT_EQ(messages.infos, (QStringList{makeup::generated(3), makeup::generated(3)}));
    // The rows are deleted behind the window's back, and showing it again is what makes it read
    // the table anew and reset the caption.
    form.hide();
    db::execute(mainDb(), "DELETE FROM 补考表");
    form.show();
    EXPECT_EQ(form.BitBtn1->text(), makeup::kEmptyCaption);
}

TEST_F(MakeupWindowTest, ReplacingAFilledTableAsksFirstAndTheGridShowsTheNewRows) {
    form.show();
    form.BitBtn1->click();
    form.Edit1->setText("12030045");
    form.Button2->click();
    ASSERT_EQ(form.ADOQuery2->recordCount(), 2);
    // A hand edit, as the grid writes it.
    db::execute(mainDb(), "UPDATE 补考表 SET 原测试副号 = '手工' WHERE 学业水平测试副号 = '09120300450001'");
    // The update went straight to the database, so the open query has to be read again to hold the
    // edited value.
    form.ADOQuery2->refresh();
    // Drops the report of the first generation, so that the checks below see only what the second
    // press brings up.
    messages.clear();
    form.BitBtn1->click(); // no answer: 否
    EXPECT_EQ(messages.questions, QStringList{makeup::kAskReplace + backup::beforeQuestion()});
    EXPECT_EQ(messages.defaults, QList<MessageService::Answer>{MessageService::Answer::No});
    EXPECT_TRUE(messages.infos.isEmpty());
    EXPECT_EQ(db::scalar(mainDb(), "SELECT count(*) FROM 补考表 WHERE 原测试副号 = '手工'").toInt(), 1);

    // Yes replaces, and the grid re-reads: its rows are the new ones, not the ones replaced.
    db::execute(mainDb(), "DELETE FROM 成绩表 WHERE 学业水平测试副号 = '09120300450002'");
    messages.answers.enqueue(MessageService::Answer::Yes);
    form.BitBtn1->click();
    EXPECT_EQ(messages.infos, QStringList{makeup::generated(2)});
    EXPECT_EQ(form.ADOQuery2->recordCount(), 1);
    // The hand-typed value is gone; a NULL in the column also reads as an empty string here.
    EXPECT_EQ(form.ADOQuery2->value(0, "原测试副号").toString(), QString());
}

TEST_F(MakeupWindowTest, ShowsOneSchoolInAnEditableGrid) {
    form.show();
    form.BitBtn1->click();
    messages.clear();
    // Blanks alone count as an empty code: the user is told, and the query is not opened.
    form.Edit1->setText("   ");
    form.Button2->click();
    EXPECT_EQ(messages.infos, QStringList{"学校代码为空，请填写！"});
    EXPECT_FALSE(form.ADOQuery2->isActive());
    // The blanks around a real code are trimmed, otherwise the ten characters would match no
    // school.
    form.Edit1->setText(" 12030045 ");
    form.Button2->click();
    ASSERT_TRUE(form.ADOQuery2->isActive());
    EXPECT_EQ(form.ADOQuery2->recordCount(), 2);
    EXPECT_TRUE(form.ADOQuery2->isEditable());
    EXPECT_EQ(form.DBNavigator1->button(DBNavigator::First)->toolTip(), "首记录");
    EXPECT_EQ(form.DBNavigator1->button(DBNavigator::Refresh)->toolTip(), "刷新");
    // 原测试副号 is empty until typed in by hand; its column still shows a whole SubNumber.
    const int col = form.ADOQuery2->columnIndex("原测试副号");
    // The column index is used for the width below, so a missing column has to end the test here.
    ASSERT_GE(col, 0);
    EXPECT_GE(form.DBGrid1->columnWidth(col), form.DBGrid1->fontMetrics().horizontalAdvance("09120300450001"));
    // One digit short of a school code: the grid goes from two rows to none instead of matching on
    // the prefix.
    form.Edit1->setText("1203004");
    form.Button2->click();
    EXPECT_EQ(form.ADOQuery2->recordCount(), 0);
}
