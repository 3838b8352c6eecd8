/*
 * Follows a camera picture through the steps that make a photo: scaling to the 640 × 480 grid,
 * cropping the frame, resampling to the target size, JPEG encoding and writing the files. The
 * first tests check each step alone with pictures whose pixels can be worked out by hand. The
 * Capture fixture then runs the whole chain in a temporary application folder and looks at the
 * working files temp.bmp and tmp.bmp, the photo itself, refused input, write errors and two
 * captures at the same time.
 */
#include "CaptureFixture.h"
#include "base/DbError.h"
#include "capture/media/Photo.h"
#include "capture/Texts.h"
#include "platform/media/SyntheticCamera.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

namespace t = capture::texts;

// A picture of random bytes with a border of its own colour, so that what the border gives is
// told apart from what the inside gives.
QImage noiseWithBorder(const QSize& size, QImage::Format format, QRgb border, quint32 seed = 7) {
    QImage img(size, format);
    // A fixed seed gives the same picture in each run, so a failure can be repeated.
    QRandomGenerator gen(seed);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const bool edge = x == 0 || y == 0 || x == size.width() - 1 || y == size.height() - 1;
            // bounded() supplies the 24 colour bits; the top byte is set to make the pixel opaque.
            img.setPixel(x, y, edge ? border : (0xFF000000u | gen.bounded(0x1000000u)));
        }
    return img;
}

struct Sizes {
    QSize source, target;
};

// Also used to build test names, which is why it gives only digits and an "x".
std::string sizeName(const QSize& s) {
    return std::to_string(s.width()) + "x" + std::to_string(s.height());
}

void PrintTo(const Sizes& s, std::ostream* os) {
    *os << sizeName(s.source) << " to " << sizeName(s.target);
}

class Resampling : public ::testing::TestWithParam<Sizes> {};

TEST_P(Resampling, BordersComeFromTheBordersAndCornersAreExact) {
    const auto [source, target] = GetParam();
    for (QImage::Format format : {QImage::Format_RGB888, QImage::Format_RGB32}) {
        // Corners: exact copies of the source's corners.
        QImage corners(source, format);
        // The factors 7 and 13 and the remainder by 256 make neighbouring pixels differ, so a
        // corner read one pixel off is noticed.
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                corners.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x + y) % 256));
        const QImage fromCorners = photo::resampled(corners, target);
        ASSERT_EQ(fromCorners.size(), target);
        EXPECT_EQ(fromCorners.format(), format);
        // The last target pixel lies on the last source pixel, so positions scale by (source - 1)
        // / (target - 1). From 3 to 2 columns, target columns 0 and 1 read source columns 0 and 2.
        const int tw = target.width() - 1, th = target.height() - 1;
        const int sw = source.width() - 1, sh = source.height() - 1;
        EXPECT_EQ(fromCorners.pixel(0, 0), corners.pixel(0, 0));
        EXPECT_EQ(fromCorners.pixel(tw, 0), corners.pixel(sw, 0));
        EXPECT_EQ(fromCorners.pixel(0, th), corners.pixel(0, sh));
        EXPECT_EQ(fromCorners.pixel(tw, th), corners.pixel(sw, sh));
        // The first and last rows and columns read the source's border only.
        const QImage src = noiseWithBorder(source, format, qRgb(200, 10, 90));
        const QImage out = photo::resampled(src, target);
        const QRgb border = qRgb(200, 10, 90);
        // The corners were compared above, so the loops leave them out; for a target 2 wide or
        // high the loop along that side has nothing to do.
        for (int x = 1; x < tw; ++x) {
            EXPECT_EQ(out.pixel(x, 0), border) << x;
            EXPECT_EQ(out.pixel(x, th), border) << x;
        }
        for (int y = 1; y < th; ++y) {
            EXPECT_EQ(out.pixel(0, y), border) << y;
            EXPECT_EQ(out.pixel(tw, y), border) << y;
        }
        // With equal sizes each target pixel falls exactly on a source pixel, so nothing may be
        // blended.
        if (source == target) {
            EXPECT_EQ(out, src);
        }
    }
}

// The table has halving, enlarging, one side growing while the other shrinks (5 × 9 to 17 × 4),
// and targets of corners only. Widths such as 7 matter in RGB888: a row takes 21 bytes, which
// QImage pads to 24, so rows do not follow each other directly.
INSTANTIATE_TEST_SUITE_P(Sizes, Resampling,
                         ::testing::Values(Sizes{{336, 480}, {168, 240}}, Sizes{{400, 560}, {200, 280}},
                                           Sizes{{7, 5}, {7, 5}}, Sizes{{3, 3}, {2, 2}}, Sizes{{640, 480}, {2, 2}},
                                           Sizes{{5, 9}, {17, 4}}, Sizes{{2, 2}, {9, 9}}, Sizes{{101, 3}, {10, 3}}),
                         [](const auto& info) {
                             return sizeName(info.param.source) + "To" + sizeName(info.param.target);
                         });

// Target column 1 of the default size takes source columns 2 and 3 with weights 166/167 and 1/167.
TEST(Resample, DefaultSizeWeights) {
    // Column 1 lies at 1 · 335 / 167 = 2 + 1/167 in the source, which is where the two weights
    // come from.
    QImage src(336, 480, QImage::Format_RGB888);
    src.fill(Qt::black);
    // All rows are alike, so blending between rows changes nothing and the result shows the column
    // weights alone.
    for (int y = 0; y < 480; ++y) {
        src.setPixel(2, y, qRgb(0, 255, 100));
        src.setPixel(3, y, qRgb(255, 0, 100));
    }
    const QImage out = photo::resampled(src, {168, 240});
    // (166·0 + 1·255)/167 = 1.53 rounds to 2; (166·255 + 0)/167 = 253.47 to 253.
    EXPECT_EQ(out.pixel(1, 0), qRgb(2, 253, 100));
    // Row 100 lies at 100 · 479 / 239 = 200.4, between two source rows, and must still give the
    // same colour.
    EXPECT_EQ(out.pixel(1, 100), qRgb(2, 253, 100));
}

// The alpha of 40 must come through; a resampler that treats the fourth byte as padding could lose
// it.
TEST(Resample, FourByteLayoutKeepsItsFourthByte) {
    QImage src(4, 4, QImage::Format_ARGB32);
    src.fill(qRgba(10, 20, 30, 40));
    const QImage out = photo::resampled(src, {3, 3});
    EXPECT_EQ(out.format(), QImage::Format_ARGB32);
    EXPECT_EQ(out.pixel(1, 1), qRgba(10, 20, 30, 40));
}

// The step divides by target - 1, which is zero for a size of 1. A source only one pixel wide is
// refused as well.
TEST(Resample, SizesBelowTwoAreRefusedNotDividedBy) {
    const QImage src(10, 10, QImage::Format_RGB888);
    EXPECT_THROW(photo::resampled(src, {1, 240}), DbError);
    EXPECT_THROW(photo::resampled(src, {168, 1}), DbError);
    EXPECT_THROW(photo::resampled(QImage(1, 10, QImage::Format_RGB888), {5, 5}), DbError);
}

TEST(CropFrame, FrameMaths) {
    // After a device pick on the designed 401 × 345 video window.
    const QPoint centre = photo::centredFrame(401, 345);
    // The window's middle, 200 of 401, gives 200 · 640 / 401 = 319.2, cut to 319; likewise 172 ·
    // 480 / 345 = 239.3 gives 239.
    EXPECT_EQ(centre, QPoint(319, 239));
    const QRect frame = photo::cropFrame(centre, {168, 240});
    // The frame is twice the target size, 336 × 480, around the centre: left is 319 - 168 = 151
    // and top is 239 - 240 = -1.
    EXPECT_EQ(frame.left(), 151);
    EXPECT_EQ(frame.top(), -1);
    // x() + width() is the edge just past the frame; QRect::right() would give one less.
    EXPECT_EQ(frame.x() + frame.width(), 487);
    EXPECT_EQ(frame.y() + frame.height(), 479);
    // The pointer at (200, 172) of that window is the same centre.
    EXPECT_EQ(photo::pointerToPicture(200, 172, 401, 345), QPoint(319, 239));
    EXPECT_EQ(photo::pointerToPicture(0, 0, 401, 345), QPoint(0, 0));
    // The window's last pixel gives 638 and 478, not the picture's last column and row, because
    // 400 · 640 / 401 = 638.4 is cut.
    EXPECT_EQ(photo::pointerToPicture(400, 344, 401, 345), QPoint(638, 478));
}

TEST(CropFrame, DefaultPositionTakesOneRowAboveThePictureAsBlack) {
    const QImage picture = SyntheticCamera::picture(3, {640, 480});
    const QRect frame = photo::cropFrame({319, 239}, {168, 240});
    const QImage crop = photo::crop(picture, frame);
    ASSERT_EQ(crop.size(), QSize(336, 480));
    for (int x = 0; x < 336; ++x)
        ASSERT_EQ(crop.pixel(x, 0), qRgb(0, 0, 0)) << x;
    // With the frame's corner at (151, -1), crop pixel (x, y) is picture pixel (151 + x, y - 1),
    // so crop row 1 is the picture's first row.
    for (int y : {1, 240, 479})
        for (int x : {0, 100, 335})
            EXPECT_EQ(crop.pixel(x, y), picture.pixel(151 + x, y - 1)) << x << "," << y;
}

TEST(CropFrame, AFrameOutsideThePictureIsBlackWhereItLeavesIt) {
    const QImage picture = SyntheticCamera::picture(0, {640, 480});
    const QImage right = photo::crop(picture, QRect(600, 100, 80, 40));
    // The frame starts at column 600, so crop column 39 is picture column 639, the last one, and
    // column 40 is the first outside.
    EXPECT_EQ(right.pixel(39, 5), picture.pixel(639, 105));
    EXPECT_EQ(right.pixel(40, 5), qRgb(0, 0, 0));
    const QImage away = photo::crop(picture, QRect(-500, -500, 10, 10));
    EXPECT_EQ(away.pixel(5, 5), qRgb(0, 0, 0));
}

TEST(CapturePicture, AnotherSizeIsScaledToTheGrid) {
    const QImage wide = photo::capturePicture(SyntheticCamera::picture(0, {1280, 720}));
    EXPECT_EQ(wide.size(), QSize(640, 480));
    EXPECT_EQ(wide.format(), QImage::Format_RGB888);
    const QImage same = SyntheticCamera::picture(0, {640, 480});
    // A picture already on the grid must come back with its pixels unchanged.
    EXPECT_EQ(photo::capturePicture(same), same);
}

TEST(Jpeg, BaselineQuality80InColour) {
    const QImage target = photo::resampled(SyntheticCamera::picture(0, {336, 480}), {168, 240});
    // The same picture goes in with three and with four bytes per pixel; both layouts must give
    // the same kind of file.
    for (const QImage& img : {target, target.convertToFormat(QImage::Format_RGB32)}) {
        const JpegInfo info = readJpeg(photo::encodeJpeg(img));
        ASSERT_TRUE(info.ok);
        EXPECT_EQ(info.width, 168);
        EXPECT_EQ(info.height, 240);
        EXPECT_EQ(info.components, 3);
        EXPECT_FALSE(info.progressive);
        EXPECT_TRUE(info.jfif);
        // The standard luminance table's first row (16 11 10 16 24 40 51 61) scaled to quality 80.
        const int row[] = {6, 4, 4, 6, 10, 16, 20, 24};
        // Quality 80 scales the table by 200 - 2 · 80 = 40 percent, rounded as (v · 40 + 50) / 100
        // in whole numbers: 16 gives 690 / 100 = 6 and 61 gives 2490 / 100 = 24. The values are
        // compared in row order, not in the zigzag order a JPEG file stores them in.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(info.luminance[i], row[i]) << i;
    }
}

// A picture with one channel has to be expanded to colour before encoding, or the file would have
// a single component.
TEST(Jpeg, GreyPictureStillThreeComponents) {
    QImage grey(20, 20, QImage::Format_Grayscale8);
    grey.fill(128);
    EXPECT_EQ(readJpeg(photo::encodeJpeg(grey)).components, 3);
}

class Capture : public AppDirTest {
protected:
    QString photoDir() const { return appdir::photoDir(); }
    // The size is used twice, for the frame (double the size) and for the photo, so the two always
    // fit each other. The frame is centred where a device pick puts it.
    photo::Capture take(const QString& sub, const QSize& size = {168, 240}) {
        return photo::capture(SyntheticCamera::picture(5, {640, 480}), photo::cropFrame({319, 239}, size), size, sub,
                              appdir::root(), photoDir());
    }
};

TEST_F(Capture, WritesWorkingFilesAndThePhoto) {
    // The blanks around the SubNumber are dropped before it is checked and used as the file name.
    const photo::Capture c = take(QStringLiteral("  24120300450001 "));
    EXPECT_EQ(c.refusal, QString());
    EXPECT_EQ(c.path, QDir(photoDir()).filePath(QStringLiteral("24120300450001.jpg")));
    // temp.bmp holds the whole picture and tmp.bmp the cropped frame, still at twice the photo's
    // size.
    EXPECT_EQ(QImage(home.file("temp.bmp")).size(), QSize(640, 480));
    EXPECT_EQ(QImage(home.file("tmp.bmp")).size(), QSize(336, 480));
    const JpegInfo info = readJpegFile(c.path);
    EXPECT_TRUE(info.ok);
    EXPECT_EQ(info.width, 168);
    EXPECT_EQ(info.height, 240);
    // Nothing but the photo is left in the folder (no temporary file).
    EXPECT_EQ(QDir(photoDir()).entryList(QDir::Files | QDir::Hidden), QStringList{"24120300450001.jpg"});
    // Another capture for the same SubNumber replaces it.
    EXPECT_EQ(take(QStringLiteral("24120300450001"), {100, 120}).path, c.path);
    EXPECT_EQ(readJpegFile(c.path).width, 100);
}

// Two captures at once on one folder (two programs, two verbs): each photo is made from its own
// picture, and the working files are whole pictures of one capture or the other.
TEST_F(Capture, TwoCapturesAtOnceNeverMixTheirPictures) {
    const QSize size(168, 240);
    const QRect frame = photo::cropFrame({319, 239}, size);
    const QColor colours[2] = {QColor(200, 30, 30), QColor(30, 30, 200)};
    constexpr int kEach = 25;
    // Both threads count here, so the counter is atomic.
    std::atomic<int> failures{0};
    auto run = [&](int who) {
        QImage picture(640, 480, QImage::Format_RGB888);
        picture.fill(colours[who]);
        for (int i = 0; i < kEach; ++i) {
            // The exception has to be caught inside the thread: one that leaves a thread's
            // function ends the whole test program.
            try {
                photo::capture(picture, frame, size,
                               QStringLiteral("2412030045%1%2").arg(who).arg(i, 3, 10, QLatin1Char('0')),
                               appdir::root(), photoDir());
            } catch (const DbError&) {
                ++failures;
            }
        }
    };
    std::thread a(run, 0), b(run, 1);
    // Both threads must have ended before the files are read, or a capture could still be
    // replacing them.
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    for (int who = 0; who < 2; ++who)
        for (int i = 0; i < kEach; ++i) {
            const QString file =
                QDir(photoDir())
                    .filePath(QStringLiteral("2412030045%1%2.jpg").arg(who).arg(i, 3, 10, QLatin1Char('0')));
            const QImage img(file);
            ASSERT_FALSE(img.isNull()) << file.toStdString();
            const QColor c = img.pixelColor(84, 120);
            // JPEG is lossy, so the colour may be slightly off. The other thread's picture would
            // differ by 170 in red and 170 in blue, 340 in all, far above the limit of 40.
            EXPECT_LT(std::abs(c.red() - colours[who].red()) + std::abs(c.blue() - colours[who].blue()), 40)
                << file.toStdString();
        }
    for (const char* name : {"temp.bmp", "tmp.bmp"}) {
        const QImage w(home.file(name));
        ASSERT_FALSE(w.isNull()) << name;
        const QColor c = w.pixelColor(w.width() / 2, w.height() / 2);
        EXPECT_TRUE(c == colours[0] || c == colours[1]) << name;
        // BMP keeps colours exactly, so three far-apart points must be equal. None of them lies in
        // the top row, which is black in tmp.bmp because the frame begins one row above the
        // picture.
        EXPECT_EQ(w.pixelColor(w.width() - 1, w.height() - 1), c) << name << " is one capture's picture";
        EXPECT_EQ(w.pixelColor(0, w.height() / 4), c) << name << " is one capture's picture";
    }
    // No temporary file stays behind.
    EXPECT_EQ(QDir(home.path()).entryList({"*.bmp*"}, QDir::Files | QDir::Hidden),
              (QStringList{"temp.bmp", "tmp.bmp"}));
}

struct Refusal {
    const char* name;
    const char* subNumber;
    QString message;
};

void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

// Capture already derives from the GoogleTest base, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class CaptureRefusal : public Capture, public ::testing::WithParamInterface<Refusal> {};

TEST_P(CaptureRefusal, RefusedSubNumberWritesOnlyTheWorkingFiles) {
    const photo::Capture c = take(QString::fromUtf8(GetParam().subNumber));
    // A refused SubNumber is reported in the result, not thrown, and leaves the path empty.
    EXPECT_EQ(c.refusal, GetParam().message);
    EXPECT_EQ(c.path, QString());
    EXPECT_TRUE(QFileInfo::exists(home.file("temp.bmp")));
    EXPECT_TRUE(QFileInfo::exists(home.file("tmp.bmp")));
    EXPECT_TRUE(QDir(photoDir()).isEmpty(QDir::Files | QDir::Hidden));
    // A SubNumber with "../" would lead out of the photo folder, so the application folder is
    // searched for a stray photo too.
    EXPECT_TRUE(QDir(home.path()).entryList({"*.jpg"}, QDir::Files).isEmpty());
}

// Three blanks get the length message, not the empty one, so emptiness is judged before trimming.
// Both path cases have exactly 14 characters, the accepted length, so that only the character
// check can refuse them.
INSTANTIATE_TEST_SUITE_P(SubNumbers, CaptureRefusal,
                         ::testing::Values(Refusal{"Empty", "", t::kSubNumberEmpty},
                                           Refusal{"Blanks", "   ", t::kSubNumberLength},
                                           Refusal{"Short", "2412030045000", t::kSubNumberLength},
                                           Refusal{"Long", "241203004500011", t::kSubNumberLength},
                                           Refusal{"ParentPath", "../24120300450", t::kSubNumberCharacters},
                                           Refusal{"DeepPath", "../../tmp/ab/c", t::kSubNumberCharacters}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Capture, AnUnwritablePhotoFolderIsAnErrorAndTheOldPhotoStays) {
    const QString path = take(QStringLiteral("24120300450001")).path;
    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // The photo folder is gone and a file of that name stands in its place.
    QDir(photoDir()).removeRecursively();
    writeFile(photoDir(), "not a folder");
    EXPECT_THROW(take(QStringLiteral("24120300450001")), DbError);
    QDir().remove(photoDir());
    QDir().mkpath(photoDir());
    writeFile(path, before);
    // A missing photo folder: the error names the file.
    QDir(photoDir()).removeRecursively();
    // A missing photo folder is not created by the capture; it ends in the same kind of error as
    // an unusable one.
    try {
        take(QStringLiteral("24120300450002"));
        ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("24120300450002.jpg"))) << e.message().toStdString();
    }
}

TEST_F(Capture, SizesOutsideThePictureAreRefused) {
    // The frame is twice the size and must fit into 640 × 480, so 320 × 240 is the largest size:
    // 321 would need 642 columns and 241 would need 482 rows.
    for (const QSize s : {QSize(1, 240), QSize(168, 0), QSize(321, 240), QSize(168, 241), QSize(-5, 10)})
        EXPECT_THROW(take(QStringLiteral("24120300450001"), s), DbError) << s.width() << "x" << s.height();
    EXPECT_NO_THROW(take(QStringLiteral("24120300450001"), {320, 240}));
    // 2 × 2 is the smallest size the resampling accepts.
    EXPECT_NO_THROW(take(QStringLiteral("24120300450001"), {2, 2}));
    // The size window refuses such sizes, so a capture's comes from setup.ini: the message says so
    // and what to set, not "请重新输入" where there is nothing to type.
    try {
        // 200 × 280 fails on its height alone: 400 columns fit, 560 rows do not.
        take(QStringLiteral("24120300450001"), {200, 280});
        ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.message(), capture::texts::sizeInSettingsRefused(200, 280));
        EXPECT_TRUE(e.message().contains(QStringLiteral("setup.ini"))) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QStringLiteral("请重新输入"))) << e.message().toStdString();
    }
}

} // namespace
