/*
 * Checks, once for each listed window, that Escape does not close it. Every case builds all the
 * windows, finds its own by object name, shows it and sends the key first to the window and then
 * to its focused control.
 */
#include "Recorder.h"
#include "TempAppDir.h"
#include "app/gui/AppWindows.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class Escape : public AppDirTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override { createWindows(); }
    void TearDown() override { destroyWindows(); }
    RecordingMessages messages;
};

QWidget* byName(const char* name) {
    const AppWindows& w = windows();
    // Null entries are skipped, and the result is null when no window bears the name.
    for (QWidget* win : {w.FormSJLR, w.FormZPCJ, w.FormZPSZ, w.FormSJDR, w.FormSJDC, w.FormJY_CSBMB, w.FormSJXG,
                         w.FormSC_JKB, w.FormCJ_SJDR, w.FormBKBM, w.FormPZ_DKQ, w.FormDY_ZKZCGB})
        if (win && win->objectName() == QLatin1String(name))
            return win;
    return nullptr;
}

TEST_P(Escape, LeavesTheFunctionWindowOpen) {
    QWidget* win = byName(GetParam());
    // Stops the case here, before the pointer is used.
    ASSERT_TRUE(win) << GetParam();
    win->show();
    QApplication::processEvents();
    // At the window itself and at whatever control has the focus.
    QTest::keyClick(win, Qt::Key_Escape);
    // A QDialog by default hides on Escape, which is the behaviour this would catch.
    EXPECT_TRUE(win->isVisible()) << GetParam();
    // A control may handle the key itself or let it pass up to its parents, so this press can take
    // another route. It is left out when nothing has the focus.
    QWidget* focus = win->focusWidget();
    if (focus) {
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_TRUE(win->isVisible()) << GetParam() << " focus " << focus->objectName().toStdString();
    }
    win->hide();
}

INSTANTIATE_TEST_SUITE_P(Windows, Escape,
                         ::testing::Values("FormSJLR", "FormZPCJ", "FormZPSZ", "FormSJDR", "FormSJDC", "FormJY_CSBMB",
                                           "FormSJXG", "FormSC_JKB", "FormCJ_SJDR", "FormBKBM", "FormPZ_DKQ",
                                           "FormDY_ZKZCGB"));

} // namespace
