/*
 * Tests the window that stores the card reader's port: what it shows, what it writes to the
 * settings file and which port the registration side then derives from that file. Each fixture
 * test works on a temporary application folder and a window that is already shown, changes the
 * controls, and presses 保存 or 退出. Results are read back in two ways, key by key or as the raw file
 * text where order, line ends and blanks matter. The last test builds the whole set of application
 * windows instead and opens this one from the menu.
 */
#include "registration/gui/TFormPZ_DKQ.h"

#include "Recorder.h"
#include "TempAppDir.h"
#include "app/gui/AppWindows.h"
#include "app/gui/TFormMain.h"
#include "base/AppDir.h"
#include "base/Profile.h"
#include "registration/CardRecord.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include "TestEngine.h"

#include <gtest/gtest.h>

namespace {

// Returns the file as it stands, without any profile parsing, and an empty string if it cannot be
// opened.
QString settingsText() {
    QFile f(appdir::settingsFile());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// The marker makes a key that is missing distinguishable from one that is stored empty.
QString readSetting(const char* section, const char* key) {
    return settings::read(QString::fromLatin1(section), QString::fromLatin1(key), QStringLiteral("<absent>"));
}

// Members are built in the order declared and destroyed in reverse. The temporary folder and the
// message recorder therefore exist before the window and outlive it; moving the form above them
// would break that.
class FormPZ_DKQTest : public ::testing::Test {
protected:
    void SetUp() override { form.show(); }

    void typePort(const QString& text) {
        // With the old text selected, the first key replaces it. Otherwise COM12 would be added to
        // the COM1 already there.
        form.ComboBox1->lineEdit()->selectAll();
        QTest::keyClicks(form.ComboBox1->lineEdit(), text);
    }

    TempAppDir home{false};
    RecordingMessages messages;
    TFormPZ_DKQ form;
};

TEST_F(FormPZ_DKQTest, IsBuiltAsTheDesignerLaidItOut) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("读卡器端口设置"));
    auto* pages = form.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->count(), 1);
    EXPECT_EQ(pages->tabText(0), QStringLiteral("读卡器端口"));
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("Label1"))->text(), QStringLiteral("端  口"));
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("Label2"))->text(), QStringLiteral("波 特 率"));
    EXPECT_EQ(form.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->text(), QStringLiteral("USB端口"));
    EXPECT_EQ(form.findChild<QPushButton*>(QStringLiteral("Button1"))->text(), QStringLiteral("保存"));
    EXPECT_EQ(form.findChild<QPushButton*>(QStringLiteral("Button2"))->text(), QStringLiteral("退出"));
    auto* ports = form.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    auto* bauds = form.findChild<QComboBox*>(QStringLiteral("ComboBox2"));
    // Both pointers are checked before use, since a failed lookup by name returns null.
    ASSERT_TRUE(ports && bauds);
    EXPECT_TRUE(ports->isEditable() && bauds->isEditable());
    QStringList portItems, baudItems;
    for (int i = 0; i < ports->count(); ++i)
        portItems << ports->itemText(i);
    for (int i = 0; i < bauds->count(); ++i)
        baudItems << bauds->itemText(i);
    EXPECT_EQ(portItems, QStringList({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"}));
    EXPECT_EQ(baudItems, QStringList({"9600", "38400", "115200"}));
    EXPECT_EQ(ports->currentText(), QStringLiteral("COM1"));
    EXPECT_EQ(bauds->currentText(), QStringLiteral("9600"));
}

// USB is ticked from the start, and the serial values are still written, although their controls
// are disabled. The stored USB setting reads back as port 1001; the argument 0 is the port to keep
// if the settings name none that is usable.
TEST_F(FormPZ_DKQTest, SavingAtOnceWritesUsbAndTheCombosTexts) {
    form.Button1->click();
    EXPECT_EQ(readSetting("READER", "PORT"), QStringLiteral("USB"));
    EXPECT_EQ(readSetting("COM", "port"), QStringLiteral("COM1"));
    EXPECT_EQ(readSetting("COM", "baund"), QStringLiteral("9600"));
    EXPECT_EQ(messages.all, QStringList({QStringLiteral("设置完成！")}));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(readerPortFromSettings(0), 1001);
}

TEST_F(FormPZ_DKQTest, TheThreeKeysAreWrittenInOrder) {
    XCBM_SQLITE_ONLY("the test compares setup.ini byte for byte, and the server run adds its [DATABASE] lines");
    // Index 2 is 115200, so the file differs from the default baud rate and shows that the combo's
    // choice was written.
    form.ComboBox2->setCurrentIndex(2);
    form.Button1->click();
    // Each key goes to the end of its section, each new section to the end of the file.
    EXPECT_EQ(settingsText(), QStringLiteral("[READER]\r\nPORT=USB\r\n\r\n[COM]\r\nport=COM1\r\nbaund=115200\r\n"));
}

TEST_F(FormPZ_DKQTest, ASerialPortIsWrittenAsComAndItsName) {
    // One click takes the tick off, which switches the saved kind from USB to COM. Index 2 is
    // COM3, which the registration side turns into port 3.
    form.CheckBox1->click();
    form.ComboBox1->setCurrentIndex(2);
    form.ComboBox2->setCurrentIndex(1);
    form.Button1->click();
    EXPECT_EQ(readSetting("READER", "PORT"), QStringLiteral("COM"));
    EXPECT_EQ(readSetting("COM", "port"), QStringLiteral("COM3"));
    EXPECT_EQ(readSetting("COM", "baund"), QStringLiteral("38400"));
    EXPECT_EQ(readerPortFromSettings(0), 3);
}

TEST_F(FormPZ_DKQTest, ATypedPortIsWrittenAsTyped) {
    form.CheckBox1->click();
    typePort(QStringLiteral("COM12"));
    form.Button1->click();
    // Any text is stored, but COM12 yields no port number, so the fallback 5 comes back.
    EXPECT_EQ(readSetting("COM", "port"), QStringLiteral("COM12"));
    // The registration window then keeps the port it had.
    EXPECT_EQ(readerPortFromSettings(5), 5);
}

TEST_F(FormPZ_DKQTest, TheCombosTextsAreWrittenUnchanged) {
    XCBM_SQLITE_ONLY("the test compares setup.ini byte for byte, and the server run adds its [DATABASE] lines");
    form.CheckBox1->click();
    // The blanks around both texts must reach the file unchanged, so the raw text is compared
    // here; reading the key back would hide them.
    form.ComboBox1->setEditText(QStringLiteral(" COM3 "));
    form.ComboBox2->setEditText(QStringLiteral("9600 "));
    form.Button1->click();
    EXPECT_EQ(settingsText(), QStringLiteral("[READER]\r\nPORT=COM\r\n\r\n[COM]\r\nport= COM3 \r\nbaund=9600 \r\n"));
    // A profile reader takes the blanks off again: the registration window uses port 3.
    EXPECT_EQ(readerPortFromSettings(0), 3);
}

// An editable Qt combo box by default adds the typed text to its list on Enter. The counts of 8
// and 3 show that this is turned off while the typed text itself stays.
TEST_F(FormPZ_DKQTest, EnterInAComboKeepsTheTypedTextAndAddsNoItem) {
    form.CheckBox1->click();
    typePort(QStringLiteral("com3"));
    QTest::keyClick(form.ComboBox1, Qt::Key_Return);
    form.ComboBox2->lineEdit()->selectAll();
    QTest::keyClicks(form.ComboBox2->lineEdit(), "57600");
    QTest::keyClick(form.ComboBox2, Qt::Key_Return);
    EXPECT_EQ(form.ComboBox1->count(), 8);
    EXPECT_EQ(form.ComboBox2->count(), 3);
    form.Button1->click();
    EXPECT_EQ(readSetting("COM", "port"), QStringLiteral("com3"));
    EXPECT_EQ(readSetting("COM", "baund"), QStringLiteral("57600"));
    // The names are compared exactly: the registration window keeps its port.
    EXPECT_EQ(readerPortFromSettings(5), 5);
}

// The controls are changed before leaving, so a write would be noticed. The file must not exist at
// all, which also shows that merely opening the window does not create it.
TEST_F(FormPZ_DKQTest, ExitClosesWithoutWriting) {
    XCBM_SQLITE_ONLY("the test compares setup.ini byte for byte, and the server run adds its [DATABASE] lines");
    form.CheckBox1->click();
    form.ComboBox1->setCurrentIndex(4);
    form.Button2->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(QFile::exists(appdir::settingsFile()));
    EXPECT_TRUE(messages.all.isEmpty());
}

TEST_F(FormPZ_DKQTest, TheCheckBoxSwitchesTheSerialControls) {
    const QList<QWidget*> serial = {form.Label1, form.ComboBox1, form.Label2, form.ComboBox2};
    // Reads the four states afresh on each call, in the order of the list above, so one comparison
    // covers both labels and both combos.
    const auto enabled = [&] {
        QList<bool> on;
        for (QWidget* w : serial)
            on << w->isEnabled();
        return on;
    };
    EXPECT_TRUE(form.CheckBox1->isChecked());
    EXPECT_EQ(enabled(), QList<bool>({false, false, false, false}));
    form.CheckBox1->click();
    EXPECT_EQ(enabled(), QList<bool>({true, true, true, true}));
    form.CheckBox1->click();
    EXPECT_EQ(enabled(), QList<bool>({false, false, false, false}));
}

// The window always opened with USB ticked: 保存 without looking switched a COM3 reader to USB.
TEST_F(FormPZ_DKQTest, EveryShowingStartsWithWhatTheSettingsFileHolds) {
    // SetUp has already shown the window, and the settings are read on showing. It has to be
    // closed first so that the later show counts as a new one.
    form.close();
    QFile f(appdir::settingsFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[READER]\r\nPORT=COM\r\n[COM]\r\nport=COM3\r\nbaund=38400\r\n");
    f.close();
    form.show();
    EXPECT_FALSE(form.CheckBox1->isChecked());
    EXPECT_TRUE(form.ComboBox1->isEnabled());
    EXPECT_TRUE(form.Label2->isEnabled());
    EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("COM3"));
    EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("38400"));
    // Saving without touching a control must give back the same three values that were loaded.
    form.Button1->click();
    EXPECT_EQ(readSetting("READER", "PORT"), QStringLiteral("COM"));
    EXPECT_EQ(readSetting("COM", "port"), QStringLiteral("COM3"));
    EXPECT_EQ(readSetting("COM", "baund"), QStringLiteral("38400"));

    // USB in the file: ticked, the serial controls off; a key the file lacks keeps the combo's text.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Opening for writing empties the file, so the earlier baud rate is gone from it. The 38400
    // expected below can only come from the combo itself.
    f.write("[READER]\r\nPORT=USB\r\n[COM]\r\nport=COM6\r\n");
    f.close();
    // The save above closed the window, so this is a new showing and reads the file again.
    form.show();
    EXPECT_TRUE(form.CheckBox1->isChecked());
    EXPECT_FALSE(form.ComboBox1->isEnabled());
    EXPECT_FALSE(form.Label2->isEnabled());
    // The port is loaded even though USB disables its combo, so it is ready if the operator takes
    // the tick off.
    EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("COM6"));
    EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("38400"));
}

TEST_F(FormPZ_DKQTest, ASettingsFileThatCannotBeWrittenIsNotReportedAsSaved) {
    XCBM_SQLITE_ONLY("the test compares setup.ini byte for byte, and the server run adds its [DATABASE] lines");
    // A folder under the file's own name makes opening it for writing fail.
    ASSERT_TRUE(QDir().mkpath(appdir::settingsFile())); // a folder where the file should be
    form.Button1->click();
    EXPECT_TRUE(messages.infos.isEmpty());
    ASSERT_EQ(messages.errors.size(), 1);
    EXPECT_TRUE(messages.errors[0].contains(appdir::settingsFile()));
    // The window stays open after a failed save, so the choices are not lost and the operator can
    // try again.
    EXPECT_TRUE(form.isVisible());
}

// A line break inside a value would start a new line in the file and be read as a section or key.
// Each break is stored as a blank, so the three lines become the single value "COM3 [READER]
// PORT=USB".
TEST_F(FormPZ_DKQTest, ALineBreakInAPortTextCannotAddSettings) {
    form.CheckBox1->click();
    form.ComboBox1->setEditText(QStringLiteral("COM3\n[READER]\nPORT=USB"));
    form.Button1->click();
    EXPECT_EQ(readSetting("READER", "PORT"), QStringLiteral("COM"));
    EXPECT_EQ(readSetting("COM", "port"), QStringLiteral("COM3 [READER] PORT=USB"));
    // Counting whole lines ignores the [READER] that sits inside the port value; only the genuine
    // section header matches.
    EXPECT_EQ(settingsText().split(QStringLiteral("\r\n")).count(QStringLiteral("[READER]")), 1);
}

TEST(FormPZ_DKQMenu, TheMenuEntryOpensItAtItsPlace) {
    TempAppDir home;
    RecordingMessages messages;
    // The windows are created after the temporary folder and the recorder, and destroyed at the
    // end of the test while both still exist.
    createWindows();
    auto* form = qobject_cast<TFormPZ_DKQ*>(windows().FormPZ_DKQ);
    ASSERT_NE(form, nullptr);
    QAction* n14 = nullptr;
    for (QAction* a : windows().FormMain->findChildren<QAction*>())
        if (a->objectName() == QStringLiteral("N14"))
            n14 = a;
    ASSERT_NE(n14, nullptr);
    EXPECT_TRUE(n14->isEnabled());
    QPoint shownAt;
    bool wasVisible = false;
    // Triggering the menu entry does not return until the window is closed, so the check is queued
    // beforehand and runs in the event loop of the open window. Visibility and position are
    // captured there, and the click on 保存 closes the window so that the trigger can return.
    QTimer::singleShot(0, form, [&] {
        wasVisible = form->isVisible();
        shownAt = form->pos();
        form->Button1->click();
    });
    n14->trigger();
    EXPECT_TRUE(wasVisible);
    EXPECT_EQ(shownAt, QPoint(100, 80));
    EXPECT_EQ(messages.infos, QStringList({QStringLiteral("设置完成！")}));
    EXPECT_EQ(readSetting("READER", "PORT"), QStringLiteral("USB"));
    destroyWindows();
}

} // namespace
