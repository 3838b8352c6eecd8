/*
 * Drives the main window through its menu actions, as an operator would, and checks the boxes
 * shown, the tables and files left behind and the state of the windows. Each test works on a data
 * folder of its own; a recorder stands in for the message boxes, hands out queued answers and
 * keeps every text, caption and default it was given. Tests that need a real box swap the recorder
 * for the Qt service and press the key from a timer, because a modal box blocks the code that
 * opened it. The last test checks the icon and desktop file name set for the whole application.
 */
#include "Recorder.h"
#include "TempAppDir.h"
#include "app/gui/AppWindows.h"
#include "app/gui/TFormMain.h"
#include "app/gui/WindowOpener.h"
#include "base/AppDir.h"
#include "base/Profile.h"
#include "platform/gui/Application.h"
#include "platform/gui/QtMessageService.h"
#include "store/Backup.h"
#include "store/Db.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// The recorder is a member, so it is in place before SetUp builds the windows and is still there
// when TearDown destroys them. Windows are built anew for each test, so a check mark or text
// changed in one does not reach the next.
class MainWindow : public AppDirTest {
protected:
    void SetUp() override { createWindows(); }
    void TearDown() override { destroyWindows(); }
    TFormMain& form() { return *windows().FormMain; }
    // Entries are looked up by name, not by caption, so a changed caption fails only the checks
    // that compare captions.
    QAction* entry(const char* name) { return form().entry(QString::fromLatin1(name)); }
    RecordingMessages messages;
};

TEST_F(MainWindow, CaptionSizeAndPanel) {
    EXPECT_EQ(form().windowTitle(), QStringLiteral("青岚省普通高中学业水平测试报名系统"));
    EXPECT_EQ(form().size(), QSize(870, 640));
    EXPECT_NE(form().findChild<QWidget*>("Panel1"), nullptr);
}

TEST_F(MainWindow, TheStatusBarNamesTheDataFolderAndTheDemonstration) {
    const auto* status = form().findChild<QLabel*>(QStringLiteral("StatusLabel"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), QStringLiteral("数据文件夹：") + QDir::toNativeSeparators(home.path()));
    // Each setDemo call writes the whole text again: the folder stays and the suffix is replaced,
    // not added to.
    form().setDemo(true);
    EXPECT_EQ(status->text(),
              QStringLiteral("数据文件夹：") + QDir::toNativeSeparators(home.path()) + QStringLiteral("　　演示模式"));
    // With no reader library and no camera, a newcomer learns of the demonstration mode.
    form().setDemo(false, true);
    EXPECT_EQ(status->text(), QStringLiteral("数据文件夹：") + QDir::toNativeSeparators(home.path()) +
                                  QStringLiteral("　　未找到读卡器和摄像头：用 xcbm --demo 启动，可以用演示读卡器和演示摄像头试用本程序"));
    // The second argument asks for the hint about a missing reader and camera. Demonstration mode
    // outranks it, since telling the operator to start with --demo would be pointless there.
    form().setDemo(true, true);
    EXPECT_FALSE(status->text().contains(QStringLiteral("--demo")));
    // On the county server it names the server too.
    profile::writeString(appdir::settingsFile(), "DATABASE", "engine", "postgresql");
    // The host and the database name are shown joined by a slash: db.county.example and xcbm give
    // “db.county.example/xcbm”. The settings are changed after the window was built, so the
    // setDemo call below is what brings them into the label.
    profile::writeString(appdir::settingsFile(), "DATABASE", "host", "db.county.example");
    profile::writeString(appdir::settingsFile(), "DATABASE", "dbname", "xcbm");
    form().setDemo(false);
    EXPECT_EQ(status->text(), QStringLiteral("数据文件夹：") + QDir::toNativeSeparators(home.path()) +
                                  QStringLiteral("　　数据库服务器：“db.county.example/xcbm”"));
}

// 系统设置 → 数据备份 asks whether the photos go too; 数据恢复 shows what the chosen backup holds and
// asks, 否 by default, before it replaces the tables.
TEST_F(MainWindow, BackupAndRestoreFromTheMenu) {
    RecordingDialogs dialogs;
    // The test number carries the school: after the leading 09 come county 1203 and school 0045,
    // then 10001. The restore question is expected to show them as 12030045.
    db::execute(mainDb(), "insert into 学生表 (学业水平测试号, 姓名) values ('091203004510001', '甲')");
    // Answers are queued before the trigger because the question is put, and answered, inside
    // trigger(). Cancel gives up the backup, while No still takes one, only without the photos.
    messages.answers << MessageService::Answer::Cancel;
    entry("N26")->trigger();
    EXPECT_TRUE(backup::list(backup::folder()).isEmpty()) << "Cancel takes none";
    messages.answers << MessageService::Answer::No;
    entry("N26")->trigger();
    ASSERT_EQ(backup::list(backup::folder()).size(), 1);
    // The list holds bare file names, so the folder has to be put in front to get a path.
    const QString file = backup::folder() + "/" + backup::list(backup::folder()).first();
    EXPECT_TRUE(messages.questions.last().contains(QDir::toNativeSeparators(backup::folder())));
    EXPECT_EQ(messages.defaults.last(), MessageService::Answer::No);
    EXPECT_TRUE(messages.infos.last().startsWith(QStringLiteral("数据已备份到“%1”").arg(file))) << messages.infos.last().toStdString();
    db::execute(mainDb(), "delete from 学生表");
    // 否, the default, restores nothing.
    messages.clear();
    // The file dialog is answered from this queue, one path for each time 数据恢复 is chosen; that is
    // why the same file is queued again for the second try.
    dialogs.paths << file;
    entry("N27")->trigger();
    ASSERT_EQ(messages.questions.size(), 1);
    EXPECT_TRUE(messages.questions[0].contains(QStringLiteral("学生表 1 条"))) << messages.questions[0].toStdString();
    EXPECT_TRUE(messages.questions[0].contains(QStringLiteral("12030045"))) << "the schools";
    EXPECT_TRUE(messages.questions[0].contains(backup::kRestoreQuestion));
    EXPECT_EQ(messages.defaults, QList<MessageService::Answer>{MessageService::Answer::No});
    // The table was emptied after the backup, so 0 shows that nothing was restored, and 甲 further
    // down can only have come from the backup.
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 学生表").toInt(), 0);
    dialogs.paths << file;
    messages.answers << MessageService::Answer::Yes;
    entry("N27")->trigger();
    EXPECT_TRUE(messages.errors.isEmpty()) << messages.errors.join('\n').toStdString();
    EXPECT_EQ(db::scalar(mainDb(), "select 姓名 from 学生表").toString(), QStringLiteral("甲"));
    EXPECT_TRUE(messages.infos.last().contains(QStringLiteral("恢复前的数据已备份到"))) << messages.infos.last().toStdString();
    // One backup is the operator's own, the other was taken by the confirmed restore just before
    // it replaced the tables. The refused restore added none.
    EXPECT_EQ(backup::list(backup::folder()).size(), 2);
    // A file that is no backup is refused in the error box, and nothing is asked.
    messages.clear();
    QFile notes(home.file("notes.mdb"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a database");
    notes.close();
    dialogs.paths << notes.fileName();
    // The check of the file comes before the question, so the operator is never asked to confirm a
    // restore that cannot be done.
    entry("N27")->trigger();
    EXPECT_TRUE(messages.questions.isEmpty());
    ASSERT_EQ(messages.errors.size(), 1);
    EXPECT_TRUE(messages.errors[0].contains(QStringLiteral("不是本系统的备份文件"))) << messages.errors[0].toStdString();
}

TEST_F(MainWindow, MenuHoldsEveryEntryWithItsCaptionAndVisibility) {
    struct Entry {
        const char* name;
        const char* caption;
        bool visible;
    };
    // Hidden entries are listed too: they must exist with their captions, and only their
    // visibility is false.
    const Entry entries[] = {
        {"N13", "系统设置", true},         {"N15", "数据库压缩", true},      {"N14", "读卡器配置", true},
        {"N6", "清空数据库", true},        {"N26", "数据备份", true},        {"N27", "数据恢复", true},
        {"N23", "数据导入", true},        {"N24", "应届成绩数据导入", false},
        {"N25", "应届报名数据导入", true}, {"N1", "报名管理", true},         {"N2", "应届报名数据采集", true},
        {"N3", "应届报名数据校验", true},  {"N9", "应届报名数据修改", true}, {"N18", "学业补测数据采集", false},
        {"N10", "应届简况表生成", true},   {"N4", "电子摄像", true},         {"N5", "照片采集", true},
        {"N16", "报表打印", false},        {"N19", "打印校对信息表", true},  {"N8", "数据报送", true},
        {"N12", "报名数据导出", true},
    };
    for (const Entry& e : entries) {
        QAction* a = entry(e.name);
        ASSERT_NE(a, nullptr) << e.name;
        EXPECT_EQ(a->text(), QString::fromUtf8(e.caption)) << e.name;
        EXPECT_EQ(a->isVisible(), e.visible) << e.name;
    }
    for (const char* sep : {"N11", "N17"})
        EXPECT_TRUE(entry(sep)->isSeparator()) << sep;
    EXPECT_TRUE(entry("N11")->isVisible());
    EXPECT_FALSE(entry("N17")->isVisible());
    // Order of 报名管理.
    QStringList names;
    for (QAction* a : form().findChild<QMenu*>("N1")->actions())
        names << a->objectName();
    // actions() returns hidden actions as well, so N18 and the separator N17 keep their places in
    // the expected order although the operator does not see them.
    EXPECT_EQ(names, (QStringList{"N2", "N3", "N9", "N11", "N18", "N17", "N10"}));
}

TEST_F(MainWindow, ClearingTogglesItsCheckMarkWhateverTheAnswer) {
    db::execute(mainDb(), "insert into 学生表 (姓名) values ('甲')");
    db::execute(mainDb(), "insert into 顺序号 (县区代码,学校代码,顺序号,班级) values ('1203','0045','0001',3)");
    QAction* n6 = entry("N6");
    // One answer for each of the three triggers below. QAction flips a checkable entry before its
    // handler runs, so the mark goes on, off, on for No, Cancel and Yes alike and says nothing
    // about whether the tables were emptied.
    messages.answers << MessageService::Answer::No << MessageService::Answer::Cancel << MessageService::Answer::Yes;
    n6->trigger();
    EXPECT_TRUE(n6->isChecked());
    n6->trigger();
    EXPECT_FALSE(n6->isChecked());
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 学生表").toInt(), 1) << "No and Cancel change nothing";
    n6->trigger();
    EXPECT_TRUE(n6->isChecked());
    // The question says where the backup taken before the emptying goes.
    EXPECT_EQ(messages.questions, QStringList(3, QStringLiteral("确实要清空数据库内容吗？") + backup::beforeQuestion()));
    EXPECT_TRUE(messages.questions.first().contains(QDir::toNativeSeparators(appdir::file("data/backup"))));
    // Three questions but one backup: it is taken only once the answer is Yes.
    ASSERT_EQ(backup::list(appdir::file("data/backup")).size(), 1);
    EXPECT_EQ(messages.captions, QStringList(3, QStringLiteral("确认信息")));
    EXPECT_EQ(messages.defaults, QList<MessageService::Answer>(3, MessageService::Answer::No));
    EXPECT_EQ(messages.infos, QStringList{QStringLiteral("清空报名信息及顺序号设置数据库内容成功！")});
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 学生表").toInt(), 0);
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 顺序号").toInt(), 0);
}

// The question of 清空数据库 had 是 as its default: one Enter emptied the database.
TEST_F(MainWindow, EnterAtTheClearingQuestionAnswersNo) {
    db::execute(mainDb(), "insert into 学生表 (姓名) values ('甲')");
    QtMessageService boxes(TFormMain::kCaption);
    // Real boxes are needed here, as the recorder never shows a button to press. The service is a
    // local object, so the recorder must be put back before the test ends, or TearDown would run
    // with a pointer to a destroyed service.
    setMessages(&boxes);
    QMessageBox::StandardButton seenDefault = QMessageBox::NoButton;
    // The box is modal: look at it from inside its own event loop, then press Enter.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (!box || !box->isVisible())
                continue;
            // The first is the question; a notice after a wrong answer is closed as well.
            if (seenDefault == QMessageBox::NoButton)
                seenDefault = box->standardButton(box->defaultButton());
            // Enter presses the box's default button, so the row surviving below proves the
            // default harmless in effect, not just by its label. The loop returns at once, as
            // closing a box can change the set of top-level widgets; any later box is met by the
            // next tick.
            QTest::keyClick(box, Qt::Key_Return);
            return;
        }
    });
    poll.start(10);
    // trigger() comes back only when the box has closed; the timer fires meanwhile in the box's
    // own event loop.
    entry("N6")->trigger();
    poll.stop();
    setMessages(&messages);
    EXPECT_EQ(seenDefault, QMessageBox::No);
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 学生表").toInt(), 1);
}

// Right after a file dialog closes no window is active: a box must still stand over its window.
TEST_F(MainWindow, ABoxIsCentredOnTheModalFunctionWindowEvenWhenNoneIsActive) {
    QWidget* exportWindow = windows().FormSJDC;
    ASSERT_TRUE(exportWindow);
    // Qt ignores a change of modality on a visible window, so it is set before show() here and put
    // back after hide() at the end.
    exportWindow->setWindowModality(Qt::ApplicationModal);
    exportWindow->show();
    // Clearing the active window leaves messageParent() nothing to go by except the visible modal
    // window.
    QApplication::setActiveWindow(nullptr);
    EXPECT_EQ(messageParent(), exportWindow);
    QtMessageService boxes(TFormMain::kCaption);
    setMessages(&boxes);
    QWidget* parentSeen = nullptr;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (!box || !box->isVisible())
                continue;
            parentSeen = box->parentWidget();
            QTest::keyClick(box, Qt::Key_Return);
            return;
        }
    });
    poll.start(10);
    // Cleared once more so that the box itself, and not only the lookup above, opens with no
    // active window. The call below needs its leading :: because the fixture's member messages
    // hides the function of that name.
    QApplication::setActiveWindow(nullptr);
    ::messages().info(QStringLiteral("相片导出成功！"));
    poll.stop();
    setMessages(&messages);
    EXPECT_EQ(parentSeen, exportWindow);
    exportWindow->hide();
    exportWindow->setWindowModality(Qt::NonModal);
}

TEST_F(MainWindow, CompactionReportsSuccessOrTheEnginesError) {
    entry("N15")->trigger();
    EXPECT_EQ(messages.infos, QStringList{QStringLiteral("成功压缩数据库!")});
    // Compaction finds this file merely because it lies in the data folder as *.mdb. Its 1024
    // letters z are no database header, so the engine's error must name the file and the success
    // notice must stay away.
    QFile bad(home.file("data/a_broken.mdb"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(1024, 'z'));
    bad.close();
    messages.clear();
    entry("N15")->trigger();
    EXPECT_TRUE(messages.infos.isEmpty()) << "no success after a failure";
    ASSERT_EQ(messages.errors.size(), 1);
    EXPECT_TRUE(messages.errors[0].contains("a_broken.mdb"));
}

TEST_F(MainWindow, AFileThatCannotBeRewrittenGetsItsNoticeAndNoSuccess) {
    {
        // A second connection with an exclusive transaction plays another program holding the
        // region database. The lock must last through the trigger, so the rollback comes after it.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "another program");
        other.setDatabaseName(appdir::regionDatabase());
        ASSERT_TRUE(other.open());
        QSqlQuery lock(other);
        ASSERT_TRUE(lock.exec("BEGIN EXCLUSIVE"));
        entry("N15")->trigger();
        lock.exec("ROLLBACK");
        // Assigning an empty query lets go of the connection before it is closed. The block then
        // ends the handle itself, since removeDatabase expects no query or handle to be left on
        // that name.
        lock = QSqlQuery();
        other.close();
    }
    QSqlDatabase::removeDatabase("another program");
    EXPECT_TRUE(messages.errors.isEmpty()) << messages.errors.join(' ').toStdString();
    // A locked file is reported as a notice under an error caption, not through the error box, and
    // it takes the place of the success message.
    EXPECT_EQ(messages.infos, QStringList{QStringLiteral("数据库文件'dmb.mdb'无法删除，请仔细检查此文件属性")});
    EXPECT_EQ(messages.captions, QStringList{QStringLiteral("错误提示！")});
}

TEST_F(MainWindow, CompactionOfAFolderWithoutDatabasesEndsSilently) {
    // Cached connections are closed first, so none still holds a file that is about to be removed.
    db::closeAll();
    QDir data(appdir::dataDir());
    for (const QString& name : data.entryList({QStringLiteral("*.mdb")}, QDir::Files))
        ASSERT_TRUE(data.remove(name)) << name.toStdString();
    // The folder is left with a file in it, so the silence comes from the lack of *.mdb files, not
    // from an empty folder.
    QFile other(data.filePath("notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    entry("N15")->trigger();
    EXPECT_TRUE(messages.all.isEmpty()) << messages.all.join(' ').toStdString();
}

TEST_F(MainWindow, AnOpenedWindowIsModalAtItsPlaceAndKeepsItsContents) {
    auto* w = new QDialog();
    auto* edit = new QLineEdit(w);
    windows().FormSJLR = w; // destroyWindows deletes it
    // The pointer is set to null before the window is deleted, so neither updateMenu() nor
    // destroyWindows() meets a dangling one. updateMenu() then has to run, as it is what sets the
    // entries by the windows present.
    delete std::exchange(windows().FormDY_ZKZCGB, nullptr);
    form().updateMenu();
    EXPECT_TRUE(entry("N2")->isEnabled());
    EXPECT_FALSE(entry("N19")->isEnabled()) << "a window not built yet leaves its entry disabled";

    bool seen = false;
    // Queued before the trigger, because the entry opens the dialog modally and does not return
    // until it is closed. The checks run inside the dialog's event loop, and the close() at their
    // end lets the trigger return.
    QTimer::singleShot(0, w, [&] {
        seen = true;
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->isModal());
        EXPECT_EQ(w->pos(), QPoint(100, 80));
        const Qt::WindowFlags f = w->windowFlags();
        EXPECT_TRUE(f & Qt::WindowSystemMenuHint);
        EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
        ASSERT_TRUE(w->windowHandle());
        EXPECT_EQ(w->windowHandle()->transientParent(), form().windowHandle()) << "tied to the main window";
        edit->setText("kept");
        w->close();
    });
    entry("N2")->trigger();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(edit->text(), "kept") << "closing hides the window";
    QTimer::singleShot(0, w, [&] {
        EXPECT_EQ(edit->text(), "kept");
        w->close();
    });
    // The arguments are top and then left, the reverse of QPoint: 80, 50 puts the window at x 50,
    // y 80.
    openWindow(w, 80, 50);
    EXPECT_EQ(w->pos(), QPoint(50, 80));
}

} // namespace

namespace {

// The windows had no icon of their own (a desktop without the icon theme showed a blank one), and
// no desktop file name to match them to the menu entry.
TEST(ProgramIdentity, EveryWindowHasTheProgramsIconAndItsDesktopFile) {
    // The identity belongs to the application, so it has to be set before the icon is read.
    Application::setIdentity();
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(48, 48).isNull());
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("org.example.xcbm"));
    EXPECT_TRUE(QFile::exists(QStringLiteral(XCBM_TEST_DATA "/../../packaging/org.example.xcbm.desktop")));
    QWidget window;
    // A widget without an icon of its own reports the application's. Equal cache keys show that it
    // is the very same icon, which comparing two pictures by eye would not.
    EXPECT_EQ(window.windowIcon().cacheKey(), icon.cacheKey());
}

} // namespace
