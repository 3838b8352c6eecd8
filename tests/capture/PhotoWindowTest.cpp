/*
 * Drives the photo window from outside and reads back what it shows, saves and reports. A usual
 * run calls fillSchool() for the candidates, open() to show the window, pick() to start a device
 * and load() for the roster; then a key, click or mouse event goes in. The results are read from
 * the controls, from files under home and from the messages collected in msgs, while cam stands
 * for the camera. The frame's centre is a static of TFormZPCJ, so it is shared by windows and
 * outlives each of them. Settings and candidates must be in place before a window that reads them
 * at creation is built.
 */
#include "WindowFixture.h"

#include <QFileInfo>
#include <QGroupBox>
#include <gtest/gtest.h>

namespace {

TEST_F(ZPCJTest, CreationBuildsTheListsAndTheBoxCameraOff) {
    fillSchool();
    TFormZPCJ again; // the class list is read at creation
    EXPECT_EQ(again.windowTitle(), t::kCaption);
    EXPECT_EQ(again.size(), QSize(882, 648));
    EXPECT_EQ(again.cbsb->count(), 1);
    EXPECT_EQ(again.cbsb->currentIndex(), -1) << "nothing shown as picked while the camera is off";
    EXPECT_EQ(again.ComboBox4->count(), 2);
    EXPECT_EQ(again.ComboBox4->currentText(), "1");
    EXPECT_EQ(again.Label7->text(), "168 × 240");
    EXPECT_EQ(again.Panel8->size(), QSize(168, 240));
    // Panel7 stays two pixels larger than Panel8 in both directions: 168 × 240 gives 170 × 242.
    EXPECT_EQ(again.Panel7->size(), QSize(170, 242));
    EXPECT_EQ(again.Panel7->x(), 16 + 401 + 30);
    EXPECT_EQ(again.VideoWindow->size(), QSize(401, 345));
    EXPECT_EQ(again.SaveImage->text(), "拍摄(Tab键)");
    EXPECT_FALSE(again.RadioButton1->isChecked());
    EXPECT_FALSE(again.RadioButton2->isChecked());
    // isVisibleTo() asks whether the label would show if the window did, so the check works
    // although this window is never shown.
    EXPECT_TRUE(again.Label5->isVisibleTo(&again));
    EXPECT_FALSE(again.Panel12->isVisibleTo(&again));
    EXPECT_EQ(cam.starts, 0) << "the camera stays off until a device is picked";
}

// The widest box is 191 pixels, and the height follows from the photo's proportions, rounded to
// the nearest pixel: 320 × 240 gives 191 · 240 / 320 = 143.25, so 143, and 250 × 200 gives 152.8,
// so 153. Photos of 191 pixels or less keep their size.
TEST_F(ZPCJTest, AWidePhotoBoxCoversNoControlOfTheRosterSideAndTheWindowKeepsItsSize) {
    TFormZPCJ other;
    auto* roster = other.findChild<QWidget*>(QStringLiteral("Panel2"));
    // A missing Panel2 must end the test here, because the loop below dereferences the pointer.
    ASSERT_TRUE(roster);
    // Wider than the gap before the roster side, the box keeps the photo's proportions, reduced.
    for (const auto& [size, box] : {std::pair{QSize(320, 240), QSize(191, 143)}, std::pair{QSize(200, 240), QSize(191, 229)},
                                    std::pair{QSize(250, 200), QSize(191, 153)}, std::pair{QSize(191, 240), QSize(191, 240)},
                                    std::pair{QSize(168, 240), QSize(168, 240)}}) {
        other.FitPhotoBox(size.width(), size.height());
        EXPECT_EQ(other.Panel8->size(), box) << size.width();
        EXPECT_EQ(other.Panel7->x(), 16 + 401 + 30);
        EXPECT_FALSE(other.Panel7->geometry().intersects(roster->geometry())) << size.width();
        EXPECT_TRUE(other.rect().contains(roster->geometry())) << "the roster side stays inside the window";
        // The window grew with the photo (891 pixels wide at 200 × 240).
        EXPECT_EQ(other.size(), QSize(882, 648)) << size.width();
    }
}

TEST_F(ZPCJTest, APhotoWiderThanItsBoxIsShownReducedWhole) {
    TFormZPCJ other;
    other.FitPhotoBox(320, 240);
    QImage photo(320, 240, QImage::Format_RGB888);
    photo.fill(Qt::red);
    const QString path = home.file(QStringLiteral("wide.jpg"));
    ASSERT_TRUE(photo.save(path));
    // The box is 191 × 143 after FitPhotoBox(320, 240), so the saved photo is too large for it and
    // has to be scaled, not cut.
    other.ShowPhoto(path);
    ASSERT_FALSE(other.Image1->pixmap().isNull());
    const QSize shown = other.Image1->pixmap().size();
    EXPECT_TRUE(QRect(QPoint(0, 0), other.Panel8->size()).contains(QRect(QPoint(0, 0), shown)))
        << shown.width() << "×" << shown.height();
    // One pixel is left for rounding: a photo scaled to fit the 191-pixel box may come out 190
    // wide. The lower bound also catches a photo reduced further than it needs to be.
    EXPECT_GE(shown.width(), 190);
}

TEST_F(ZPCJTest, SizeFromTheSettingsFile) {
    // The file has to exist before the window is constructed, since the size is read then. The
    // keys differ in case on purpose; both must be found.
    writeFile(home.file("setup.ini"), "[PICSIZE]\r\nWIDTH=120\r\nheight=150\r\n");
    TFormZPCJ other;
    EXPECT_EQ(other.PhotoWidth, 120);
    EXPECT_EQ(other.PhotoHeight, 150);
    EXPECT_EQ(other.Label7->text(), "120 × 150");
    EXPECT_EQ(other.Panel8->size(), QSize(120, 150));
}

TEST_F(ZPCJTest, PickingADeviceStartsItAndCentresTheFrame) {
    open();
    // FrameCenter is static and may still hold a place left by an earlier test. Starting from (0,
    // 0) shows that it is the pick that centres the frame.
    TFormZPCJ::FrameCenter = {0, 0};
    // With false as the second argument the device starts but delivers no picture; tests that go
    // on to take photos call pick() without it.
    pick(0, false);
    EXPECT_TRUE(cam.isActive());
    EXPECT_EQ(cam.askedSize, QSize(640, 480));
    EXPECT_EQ(TFormZPCJ::FrameCenter, QPoint(319, 239));
    // The frame is twice the 168 × 240 photo, so 336 × 480, laid around the centre: 319 - 168 =
    // 151 and 239 - 240 = -1. The top edge may therefore lie one pixel outside the picture.
    EXPECT_EQ(w->CropFrame(), QRect(QPoint(151, -1), QSize(336, 480)));
    EXPECT_EQ(w->VideoWindow->outline(), w->CropFrame());
    EXPECT_EQ(QApplication::focusWidget(), w->VideoWindow);
    // Picking again restarts the device and centres the frame again.
    w->Button2Click();
    // The button click just before has moved the frame off centre, so the centre found below can
    // only come from this second pick.
    pick(0, false);
    EXPECT_EQ(cam.starts, 2);
    EXPECT_EQ(TFormZPCJ::FrameCenter, QPoint(319, 239));
    // Closing the window turns the camera off; showing it again leaves it off.
    w->close();
    EXPECT_FALSE(cam.isActive());
    open();
    EXPECT_FALSE(cam.isActive());
    EXPECT_EQ(TFormZPCJ::FrameCenter, QPoint(319, 239)) << "the frame keeps its place between showings";
}

TEST_F(ZPCJTest, ArrowButtonsAndKeysMoveTheFrameOnePixel) {
    open();
    pick();
    for (int i = 0; i < 5; ++i)
        w->Button2->click();
    EXPECT_EQ(TFormZPCJ::FrameCenter, QPoint(319, 234));
    for (int i = 0; i < 5; ++i)
        w->Button3->click();
    EXPECT_EQ(TFormZPCJ::FrameCenter, QPoint(319, 239));
    w->Button4->click();
    w->Button4->click();
    w->Button5->click();
    // Button4 moves right and Button5 left: 319 + 2 - 1 = 320.
    EXPECT_EQ(TFormZPCJ::FrameCenter, QPoint(320, 239));
    EXPECT_EQ(w->VideoWindow->outline(), w->CropFrame());
    // The keys click the buttons once, wherever the focus is, and still reach the focused control.
    for (QWidget* focus :
         {static_cast<QWidget*>(w->Edit3), static_cast<QWidget*>(w->DBGrid1), static_cast<QWidget*>(w->VideoWindow)}) {
        // A text box, the grid and the picture each have their own use for arrow keys, so each
        // takes a turn as the focused control. A key handled twice would show as a doubled step.
        focus->setFocus();
        const QPoint before = TFormZPCJ::FrameCenter;
        key(Qt::Key_Up);
        key(Qt::Key_Left);
        key(Qt::Key_Left);
        EXPECT_EQ(TFormZPCJ::FrameCenter, before + QPoint(-2, -1)) << focus->objectName().toStdString();
        key(Qt::Key_Down);
        key(Qt::Key_Right);
        key(Qt::Key_Right);
        EXPECT_EQ(TFormZPCJ::FrameCenter, before);
    }
    // Not while another window is active.
    w->hide();
    QTest::keyClick(w->Edit3, Qt::Key_Up);
    EXPECT_EQ(TFormZPCJ::FrameCenter, QPoint(320, 239));
}

TEST_F(ZPCJTest, ArrowsInTheClassBoxMoveTheFrameButNeverTheClass) {
    fillSchool();
    open();
    pick();
    load();
    w->ComboBox4->setCurrentIndex(0);
    const QString first = w->Edit3->text();
    w->ComboBox4->setFocus();
    const QPoint before = TFormZPCJ::FrameCenter;
    // Two down, one up and one right add up to (1, 1). A combo box would normally change its
    // selection on the up and down keys, and that would reload the roster.
    for (const int k : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Right})
        key(k, w->ComboBox4);
    EXPECT_EQ(w->ComboBox4->currentText(), QStringLiteral("1"));
    EXPECT_EQ(w->Edit3->text(), first) << "the roster was not reloaded";
    EXPECT_EQ(TFormZPCJ::FrameCenter, before + QPoint(1, 1));
    // A class picked: the focus goes to the picture, where arrows and Tab are the frame's and the capture's.
    w->ComboBox4->setCurrentIndex(1);
    // Setting the index from code does not emit activated(), which Qt keeps for a choice made by
    // the user, so the test emits it itself.
    emit w->ComboBox4->activated(1);
    EXPECT_EQ(QApplication::focusWidget(), w->VideoWindow);
    const QString second = w->Edit3->text();
    key(Qt::Key_Down);
    EXPECT_EQ(w->ComboBox4->currentText(), QStringLiteral("2"));
    EXPECT_EQ(w->Edit3->text(), second);
}

TEST_F(ZPCJTest, DraggingMovesTheFrameWithThePointer) {
    open();
    pick();
    QTest::mouseMove(w->VideoWindow, QPoint(50, 50));
    EXPECT_EQ(TFormZPCJ::FrameCenter, QPoint(319, 239)) << "moving without a button does nothing";
    QTest::mousePress(w->VideoWindow, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(w->dragging());
    EXPECT_EQ(TFormZPCJ::FrameCenter, QPoint(319, 239)) << "pressing alone does not move the frame";
    // The event is built by hand so that its button state says the left button is held during the
    // move. NoButton is the button that caused the event, which for a move is none.
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 172), w->VideoWindow->mapToGlobal(QPointF(200, 172)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->VideoWindow, &move);
    // This point maps onto the present centre: 200 · 640 / 401 = 319.2 and 172 · 480 / 345 =
    // 239.3, both cut to whole pixels, so nothing changes.
    EXPECT_EQ(TFormZPCJ::FrameCenter, QPoint(319, 239));
    QMouseEvent move2(QEvent::MouseMove, QPointF(100, 50), w->VideoWindow->mapToGlobal(QPointF(100, 50)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->VideoWindow, &move2);
    // The centre goes to the pointer itself and is not shifted by the distance dragged. Both axes
    // are scaled over the whole 401 × 345 widget: 100 · 640 / 401 = 159.6 gives 159, and 50 · 480
    // / 345 = 69.6 gives 69.
    EXPECT_EQ(TFormZPCJ::FrameCenter, QPoint(159, 69));
    EXPECT_EQ(w->VideoWindow->outline(), w->CropFrame());
    QTest::mouseRelease(w->VideoWindow, Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_FALSE(w->dragging());
}

TEST_F(ZPCJTest, TabPhotographsTheClassOneAfterAnother) {
    fillSchool();
    open();
    pick();
    load();
    EXPECT_EQ(w->Edit3->text(), sub(1));
    for (int i = 1; i <= 12; ++i) {
        w->Edit3->setFocus();
        // One Tab both saves the photo under the number in Edit3 and moves the roster on, so the
        // next turn finds the next candidate already filled in.
        key(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), w->Edit3) << "a capture does not move the focus";
        const JpegInfo info = readJpegFile(photo(sub(i)));
        ASSERT_TRUE(info.ok) << i;
        EXPECT_EQ(info.width, 168);
        EXPECT_EQ(info.height, 240);
        // The preview shows the photo just taken while Edit3 already names the next candidate.
        EXPECT_FALSE(w->Label5->isVisibleTo(w.get()));
        // After the twelfth photo there is no next row, so the number stays at sub(12).
        EXPECT_EQ(w->Edit3->text(), sub(std::min(i + 1, 12)));
        cam.deliver();
    }
    EXPECT_EQ(w->Label6->text(), t::candidateCaption("孙丽", sub(12)));
    // At the last row the move keeps the last candidate.
    EXPECT_EQ(roster().current(), 11);
    EXPECT_TRUE(msgs.all.isEmpty()) << msgs.all.join('|').toStdString();
}

TEST_F(ZPCJTest, TabWithAnEmptySubNumberSaysSoAndMovesTheFocus) {
    open();
    pick();
    // Blanks alone count as empty, because the text is trimmed before it is checked.
    w->Edit3->setText("   ");
    w->Edit3->setFocus();
    key(Qt::Key_Tab);
    EXPECT_EQ(msgs.infos, QStringList{t::kTabEmpty});
    // With nothing to capture, Tab keeps its ordinary meaning and moves the focus on.
    EXPECT_NE(QApplication::focusWidget(), w->Edit3);
    EXPECT_TRUE(QDir(appdir::photoDir()).isEmpty());
}

TEST_F(ZPCJTest, CaptureMessagesAndTheMoveThatFollowsThem) {
    fillSchool();
    open();
    load();
    // Camera off.
    w->SaveImage->click();
    EXPECT_EQ(msgs.infos, QStringList{t::kNoCamera});
    EXPECT_FALSE(QFileInfo::exists(home.file("temp.bmp")));
    EXPECT_EQ(w->Edit3->text(), sub(2)) << "the move follows whether or not a photo was written";
    // A device started but no picture yet.
    msgs.clear();
    pick(0, false);
    w->SaveImage->click();
    EXPECT_EQ(msgs.infos, QStringList{t::kNoPictureYet});
    EXPECT_FALSE(QFileInfo::exists(home.file("temp.bmp")));
    // A SubNumber of the wrong length: only the working files.
    msgs.clear();
    cam.deliver();
    // Ten characters, where a full SubNumber has fourteen. The picture is written to temp.bmp
    // before the length is checked, so that file exists while the photo folder stays empty.
    w->Edit3->setText("2412030045");
    w->SaveImage->click();
    EXPECT_EQ(msgs.infos, QStringList{t::kSubNumberLength});
    EXPECT_TRUE(QFileInfo::exists(home.file("temp.bmp")));
    EXPECT_TRUE(QDir(appdir::photoDir()).isEmpty());
    // Surrounding blanks are trimmed from the name.
    msgs.clear();
    w->Edit3->setText("  " + sub(7) + " ");
    w->SaveImage->click();
    EXPECT_TRUE(msgs.all.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(photo(sub(7))));
    // No roster open: the move says so.
    msgs.clear();
    roster().close();
    // The photo is saved before the move is tried, so a closed roster costs only the move: the
    // message appears and the file is there all the same.
    w->Edit3->setText(sub(8));
    w->SaveImage->click();
    EXPECT_EQ(msgs.infos, QStringList{t::kNoRoster});
    EXPECT_TRUE(QFileInfo::exists(photo(sub(8))));
}

TEST_F(ZPCJTest, AnUnwritablePhotoFolderStopsBeforeTheMove) {
    fillSchool();
    open();
    pick();
    load();
    QDir(appdir::photoDir()).removeRecursively();
    // A plain file in the folder's place makes the save fail whatever rights the account running
    // the tests has.
    writeFile(appdir::photoDir(), "a file where the folder was");
    w->Edit3->setFocus();
    key(Qt::Key_Tab);
    ASSERT_EQ(msgs.errors.size(), 1);
    EXPECT_TRUE(msgs.errors[0].contains(sub(1) + ".jpg")) << msgs.errors[0].toStdString();
    // A failed save differs from a camera that is off: there the move still follows, here the
    // candidate stays so that the photo can be tried again.
    EXPECT_EQ(w->Edit3->text(), sub(1)) << "no move to the next candidate";
    EXPECT_EQ(roster().current(), 0);
    w->SaveImage->click();
    EXPECT_EQ(msgs.errors.size(), 2);
    EXPECT_EQ(w->Edit3->text(), sub(1));
}

TEST_F(ZPCJTest, AnUnpluggedCameraIsReportedAndAPickRestartsIt) {
    fillSchool();
    open();
    pick();
    load();
    cam.unplug();
    ASSERT_EQ(msgs.infos.size(), 1);
    EXPECT_EQ(msgs.infos[0], t::cameraLost("设备已拔出。"));
    msgs.clear();
    w->SaveImage->click();
    // value(0) yields an empty string if no message came, so the check fails cleanly where an
    // index would be out of range.
    EXPECT_EQ(msgs.infos.value(0), t::kNoCamera);
    EXPECT_FALSE(QFileInfo::exists(photo(sub(1))));
    msgs.clear();
    pick();
    // The click without a camera has still moved the roster on, so the first number is put back
    // before the new photo.
    w->Edit3->setText(sub(1));
    w->SaveImage->click();
    EXPECT_TRUE(msgs.all.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(photo(sub(1))));
}

TEST_F(ZPCJTest, NoDeviceAtAll) {
    cam.names.clear();
    open();
    EXPECT_EQ(w->cbsb->count(), 0);
    w->Edit3->setText(sub(1));
    w->ShootPhoto();
    EXPECT_EQ(msgs.infos, QStringList{t::kNoCamera});
    // A device that refuses to start.
    cam.names = QStringList{"坏的摄像头"};
    cam.refusal = "设备忙";
    w->hide();
    // The window is shown anew after the device names have changed, so that index 0 exists for the
    // pick below.
    open();
    msgs.clear();
    pick(0, false);
    EXPECT_EQ(msgs.errors, QStringList{t::cameraNotStarted("设备忙")});
    // A refused start must leave the camera off: the capture reports no camera, not a picture
    // still to come.
    w->ShootPhoto();
    EXPECT_EQ(msgs.infos, QStringList{t::kNoCamera});
}

TEST_F(ZPCJTest, ACameraOfAnotherSizeIsScaledBeforeTheCrop) {
    cam.pictureSize = {1280, 720};
    open();
    pick();
    w->Edit3->setText(sub(1));
    w->ShootPhoto();
    // The crop frame is laid out in 640 × 480 coordinates, so a picture of another size has to be
    // brought to that size first. temp.bmp holds the whole picture before the crop.
    EXPECT_EQ(QImage(home.file("temp.bmp")).size(), QSize(640, 480));
    EXPECT_EQ(readJpegFile(photo(sub(1))).width, 168);
}

TEST_F(ZPCJTest, PreviewShowsAPhotoOrBlank) {
    open();
    QImage img(168, 240, QImage::Format_RGB888);
    img.fill(Qt::red);
    img.save(photo(sub(1)), "JPEG");
    writeFile(photo(sub(2)), "GIF89a not really");
    w->ShowPhoto(photo(sub(1)));
    EXPECT_FALSE(w->Label5->isVisibleTo(w.get()));
    EXPECT_EQ(w->Image1->pixmap().size(), QSize(168, 240));
    // An unreadable file, a missing file and an empty path all end in the blank preview. The good
    // photo shown first proves that an old picture is cleared as well.
    for (const QString& path : {photo(sub(2)), photo(sub(3)), QString()}) {
        w->ShowPhoto(path);
        EXPECT_TRUE(w->Label5->isVisibleTo(w.get())) << path.toStdString();
        EXPECT_TRUE(w->Image1->pixmap().isNull());
    }
}

} // namespace

namespace {

TEST_F(ZPCJTest, ThePreviewIsLetterboxedWithTheRedFrameOverIt) {
    open();
    pick();
    // The 401-pixel width allows 401 · 480 / 640 = 300.75 rows, cut to 300. The 45 rows left over
    // are shared above and below, which puts the top at 22.
    EXPECT_EQ(w->VideoWindow->videoRect(), QRect(0, 22, 401, 300));
    const QImage shot = w->VideoWindow->grab().toImage();
    // The pixel positions below are only meaningful if the grab has the widget's own size.
    ASSERT_EQ(shot.size(), QSize(401, 345));
    // Black above and below the picture.
    EXPECT_EQ(shot.pixelColor(200, 5), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(200, 340), QColor(Qt::black));
    // The frame's left edge at x = 151 of 640, stretched to the 401-pixel video: about 94.6.
    const QColor edge = shot.pixelColor(95, 200);
    // The limits are loose because the line falls between two pixels and may be blended with the
    // video.
    EXPECT_GT(edge.red(), 200);
    EXPECT_LT(edge.green(), 60);
    EXPECT_LT(edge.blue(), 60);
    // Inside and outside the frame, the video itself.
    EXPECT_NE(shot.pixelColor(60, 200), QColor(Qt::black));
    EXPECT_NE(shot.pixelColor(60, 200), edge);
    // Closed, the video and its frame are gone.
    w->close();
    EXPECT_EQ(w->VideoWindow->grab().toImage().pixelColor(95, 200), QColor(Qt::black));
}

} // namespace

namespace {

// 应届 and 补考 were cut in half: the exam-type group was lower than its buttons need in the CJK font.
TEST_F(ZPCJTest, TheExamTypeButtonsShowTheirWholeLabels) {
    open();
    for (QRadioButton* b : {w->RadioButton1, w->RadioButton2}) {
        // sizeHint() follows the font and style in use, so the test holds for whichever font the
        // machine provides.
        const QSize need = b->sizeHint();
        EXPECT_GE(b->height(), need.height()) << b->text().toStdString();
        EXPECT_GE(b->width(), need.width()) << b->text().toStdString();
        // Inside the group box, not under its border.
        const QRect in = b->geometry();
        // geometry() is given in the parent's coordinates and contentsRect() in the group box's
        // own, so the comparison relies on the buttons being children of GroupBox1.
        EXPECT_TRUE(w->GroupBox1->contentsRect().contains(in)) << b->text().toStdString();
    }
}

} // namespace
