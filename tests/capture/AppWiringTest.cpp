/*
 * Creates the program's real windows and walks from the main menu to the photo window and on to
 * the size window, checking that they are wired to each other and to the data module. Each window
 * is driven by a timer queued before the call that opens it, because the checks need the window
 * while it is open.
 */
#include "CaptureFixture.h"
#include "app/gui/AppWindows.h"
#include "app/gui/TFormMain.h"
#include "capture/gui/TFormZPCJ.h"
#include "capture/gui/TFormZPSZ.h"
#include "store/TData.h"
#include "store/gui/DBGrid.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

class CaptureInTheProgram : public AppDirTest {
protected:
    void SetUp() override { createWindows(); }
    void TearDown() override { destroyWindows(); }
    RecordingMessages msgs;
};

TEST_F(CaptureInTheProgram, TheMenuOpensThePhotoWindowWhoseSetupOpensTheSizeWindow) {
    auto* zpcj = qobject_cast<TFormZPCJ*>(windows().FormZPCJ);
    auto* zpsz = qobject_cast<TFormZPSZ*>(windows().FormZPSZ);
    ASSERT_TRUE(zpcj && zpsz);
    QAction* n5 = windows().FormMain->entry("N5");
    ASSERT_TRUE(n5);
    EXPECT_TRUE(n5->isEnabled());
    EXPECT_EQ(zpcj->DBGrid1->dataSet(), windows().Data->QR1) << "the roster is the data module's QR1";
    bool opened = false, sized = false;
    // Queued before the trigger below, and run by the event loop that turns while the photo window
    // is open.
    QTimer::singleShot(0, zpcj, [&] {
        opened = zpcj->isVisible();
        EXPECT_EQ(zpcj->pos(), QPoint(50, 80));
        QTimer::singleShot(0, zpsz, [&] {
            EXPECT_EQ(zpsz->windowHandle()->transientParent(), zpcj->windowHandle()) << "tied to the photo window";
            EXPECT_EQ(zpcj->windowHandle()->transientParent(), windows().FormMain->windowHandle());
            zpsz->Edit1->setText("150");
            zpsz->Edit2->setText("200");
            zpsz->Button1->click();
        });
        zpcj->Setup->click();
        // Read straight after the click returns, so the sizes entered must already be in the
        // label.
        sized = zpcj->Label7->text() == "150 ×200";
        zpcj->close();
    });
    n5->trigger();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(sized);
    EXPECT_TRUE(msgs.all.isEmpty()) << msgs.all.join('|').toStdString();
}

} // namespace
