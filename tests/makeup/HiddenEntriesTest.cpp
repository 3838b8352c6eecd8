/*
 * Triggers menu actions of the main form and checks the modal window that opens. The fixture
 * creates the windows before a test and destroys them after it, and records error messages
 * meanwhile. The checks run from a timer inside the window's own event loop.
 */
#include "QtPrinters.h"
#include "Recorder.h"
#include "TempAppDir.h"
#include "app/gui/AppWindows.h"
#include "app/gui/TFormMain.h"

#include <QAction>
#include <QTimer>

namespace {

struct Opening {
    const char* entry;
    // A pointer to member, because the table is built before the windows exist; it is resolved
    // after SetUp.
    QWidget* AppWindows::*window;
    const char* caption;
    QPoint pos;
};

void PrintTo(const Opening& o, std::ostream* os) {
    *os << o.entry;
}

class HiddenEntries : public AppDirTest, public ::testing::WithParamInterface<Opening> {
protected:
    void SetUp() override { createWindows(); }
    void TearDown() override { destroyWindows(); }
    RecordingMessages messages;
};

} // namespace

// The three entries the menu holds hidden open their windows, now that they exist.
TEST_P(HiddenEntries, OpenTheirWindowModallyAtItsPlace) {
    QAction* a = windows().FormMain->entry(QString::fromLatin1(GetParam().entry));
    ASSERT_TRUE(a);
    // Qt counts a hidden entry as disabled; 打印校对信息表 is visible in its hidden menu.
    EXPECT_EQ(a->isEnabled(), a->isVisible());
    QWidget* w = windows().*(GetParam().window);
    ASSERT_TRUE(w);
    bool seen = false;
    // Must be queued before trigger(), which does not return until the window closes; the callback
    // closes it.
    QTimer::singleShot(0, w, [&] {
        seen = true;
        EXPECT_TRUE(w->isModal());
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8(GetParam().caption));
        EXPECT_EQ(w->pos(), GetParam().pos);
        w->close();
    });
    a->trigger();
    // Fails if no event loop ran inside trigger(), when the checks above would have been skipped
    // silently.
    EXPECT_TRUE(seen);
    EXPECT_TRUE(messages.errors.isEmpty()) << messages.errors.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Menu, HiddenEntries,
    ::testing::Values(Opening{"N24", &AppWindows::FormCJ_SJDR, "学业水平测试成绩数据导入", {100, 80}},
                      Opening{"N18", &AppWindows::FormBKBM, "进行学业水平测试补考报名", {100, 80}},
                      Opening{"N19", &AppWindows::FormDY_ZKZCGB, "打印准考证存根表", {100, 50}}));
