#include "capture/gui/FacePlacement.h"
#include "WindowFixture.h"
#include "capture/media/Photo.h"

#include <QCheckBox>
#include <gtest/gtest.h>

namespace {

// The detector, or a skip where this build has none.
face::Detector& detector() {
    static face::Detector d;
    static const bool loaded = d.load();
    (void)loaded;
    return d;
}

struct Still {
    QPointF centre;
    double scale;
};

void PrintTo(const Still& s, std::ostream* os) {
    *os << "centre " << s.centre.x() << "," << s.centre.y() << " scale " << s.scale;
}

class FaceStills : public ::testing::TestWithParam<Still> {};

TEST_P(FaceStills, TheFaceIsFoundWhereItIs) {
    if (!detector().isLoaded())
        GTEST_SKIP() << "no face detection in this build";
    const auto [centre, scale] = GetParam();
    const std::optional<QRectF> box = detector().find(SyntheticCamera::still(centre, scale));
    ASSERT_TRUE(box.has_value());
    EXPECT_NEAR(box->center().x(), centre.x(), 8);
    // The box's eye row lies on the drawn eyes.
    EXPECT_NEAR(box->top() + face::kEyesInBox * box->height(), centre.y() + SyntheticCamera::kEyeRow * scale,
                12 * scale);
    // The same face in a picture of another size is found in that picture's coordinates.
    const std::optional<QRectF> wide = detector().find(SyntheticCamera::still(centre, scale, {1280, 960}));
    ASSERT_TRUE(wide.has_value());
    EXPECT_NEAR(wide->center().x(), 2 * centre.x(), 16);
}

INSTANTIATE_TEST_SUITE_P(Places, FaceStills,
                         ::testing::Values(Still{{320, 220}, 1.0}, Still{{200, 230}, 1.0}, Still{{430, 200}, 0.8},
                                           Still{{300, 260}, 1.2}),
                         [](const auto& info) {
                             const Still& s = info.param;
                             return "At" + std::to_string(qRound(s.centre.x())) + "x" +
                                    std::to_string(qRound(s.centre.y())) + "Scale" +
                                    std::to_string(qRound(s.scale * 10));
                         });

TEST(FaceStill, NoFaceNoBox) {
    if (!detector().isLoaded())
        GTEST_SKIP() << "no face detection in this build";
    QImage wall(640, 480, QImage::Format_RGB888);
    wall.fill(QColor(70, 110, 170));
    EXPECT_FALSE(detector().find(wall).has_value());
    EXPECT_FALSE(detector().find(QImage()).has_value());
}

TEST(FaceFrame, EyesAtFortyPercentOfTheFrame) {
    // A box whose eye row is at 100 + 0.38 · 200 = 176, centred at x = 300; a frame of 240 × 300
    // has room for the eyes at 40 %.
    const QPoint c = face::frameCentreFor(QRectF(200, 100, 200, 200), {120, 150});
    EXPECT_EQ(c.x(), 300);
    const QRect frame = photo::cropFrame(c, {120, 150});
    EXPECT_EQ(frame.top() + qRound(0.4 * frame.height()), 176);
}

// Wherever the face is, the placed frame lies inside the 640 × 480 picture: at 168 × 240 it is
// the picture's full height, and eyes at 40 % would push it past the top or the bottom edge.
struct Placement {
    const char* name;
    QRectF face;
    QSize size;
};

void PrintTo(const Placement& c, std::ostream* os) {
    *os << c.name;
}

class FaceFrameInside : public ::testing::TestWithParam<Placement> {};

TEST_P(FaceFrameInside, NeverLeavesThePicture) {
    const QPoint c = face::frameCentreFor(GetParam().face, GetParam().size);
    const QRect frame = photo::cropFrame(c, GetParam().size);
    EXPECT_TRUE(QRect(0, 0, 640, 480).contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "×"
                                                        << frame.height();
    // And a photo from it has no black band.
    QImage picture(640, 480, QImage::Format_RGB888);
    picture.fill(Qt::white);
    const QImage region = photo::crop(picture, frame);
    EXPECT_EQ(region.pixelColor(region.width() / 2, region.height() - 1), QColor(Qt::white));
    EXPECT_EQ(region.pixelColor(region.width() / 2, 0), QColor(Qt::white));
}

INSTANTIATE_TEST_SUITE_P(Table, FaceFrameInside,
                         ::testing::Values(Placement{"Centred", QRectF(200, 100, 200, 200), {168, 240}},
                                           Placement{"Low", QRectF(200, 300, 150, 150), {168, 240}},
                                           Placement{"TopLeftCorner", QRectF(0, 0, 80, 80), {168, 240}},
                                           Placement{"BottomRightCorner", QRectF(560, 400, 80, 80), {168, 240}},
                                           Placement{"PastTopLeft", QRectF(-50, -50, 100, 100), {120, 150}},
                                           Placement{"PastBottomRight", QRectF(600, 450, 60, 60), {120, 150}},
                                           Placement{"AtTheTop", QRectF(300, 10, 60, 60), {100, 100}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FaceFrame, SmootherFollowsWithoutJitter) {
    face::Smoother s;
    QPoint at(319, 239);
    const QPoint target(350, 200);
    for (int i = 0; i < 40; ++i)
        at = s.step(at, target);
    EXPECT_LE(std::abs(at.x() - target.x()), face::Smoother::kDeadBand);
    EXPECT_LE(std::abs(at.y() - target.y()), face::Smoother::kDeadBand);
    // Detections that wobble by a pixel or two leave the frame alone.
    const QPoint settled = at;
    for (int i = 0; i < 20; ++i)
        at = s.step(at, settled + QPoint(i % 3 - 1, (i + 1) % 3 - 1));
    EXPECT_EQ(at, settled);
    // The first step goes only part of the way.
    face::Smoother fresh;
    const QPoint first = fresh.step({0, 0}, {100, 0});
    EXPECT_GT(first.x(), 0);
    EXPECT_LT(first.x(), 100);
}

class FaceWindow : public ZPCJTest {
protected:
    QCheckBox* box() { return w->CheckBox1; }
};

TEST_F(FaceWindow, OffByDefaultTheFrameStaysWhereTheOperatorPutIt) {
    EXPECT_EQ(box()->text(), "自动对准人脸");
    EXPECT_FALSE(box()->isChecked());
    open();
    pick();
    for (int i = 0; i < 10; ++i)
        cam.deliver();
    EXPECT_EQ(TFormZPCJ::FrameCenter, QPoint(319, 239));
}

TEST_F(FaceWindow, TheFrameFollowsTheFaceAndTheArrowsStillFineTune) {
    open();
    box()->setChecked(true);
    if (!detector().isLoaded()) {
        EXPECT_FALSE(box()->isChecked()) << "without detection the box goes back off";
        EXPECT_EQ(msgs.infos.size(), 1);
        GTEST_SKIP() << "no face detection in this build";
    }
    pick(0, false);
    // The synthetic sitter sways; the frame settles on where the face is at each picture.
    for (int i = 0; i < 30; ++i)
        cam.deliver();
    const std::optional<QRectF> box0 = detector().find(cam.latestPicture());
    ASSERT_TRUE(box0.has_value());
    const QPoint wanted = face::frameCentreFor(*box0, {168, 240});
    EXPECT_LE(std::abs(TFormZPCJ::FrameCenter.x() - wanted.x()), 12);
    EXPECT_LE(std::abs(TFormZPCJ::FrameCenter.y() - wanted.y()), 12);
    // Two clicks up move the frame at once, and the placement keeps them.
    const QPoint before = TFormZPCJ::FrameCenter;
    w->Button2->click();
    w->Button2->click();
    EXPECT_EQ(TFormZPCJ::FrameCenter, before + QPoint(0, -2));
    cam.pictureSize = {640, 480};
    for (int i = 0; i < 30; ++i)
        cam.deliver();
    const std::optional<QRectF> box1 = detector().find(cam.latestPicture());
    ASSERT_TRUE(box1.has_value());
    const QPoint wanted1 = face::frameCentreFor(*box1, {168, 240}) + QPoint(0, -2);
    EXPECT_LE(std::abs(TFormZPCJ::FrameCenter.y() - wanted1.y()), 5);
    // Off again: the frame no longer moves.
    box()->setChecked(false);
    const QPoint held = TFormZPCJ::FrameCenter;
    for (int i = 0; i < 10; ++i)
        cam.deliver();
    EXPECT_EQ(TFormZPCJ::FrameCenter, held);
    EXPECT_TRUE(msgs.all.isEmpty());
}

} // namespace
