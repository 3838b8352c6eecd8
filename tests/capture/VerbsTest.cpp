/*
 * Runs the photo-take and missing-photos commands in process and checks the exit status, both
 * output texts and the files left in a temporary application folder. Pictures come from the
 * synthetic camera by index and size, so a test can produce the same picture again and compare
 * pixels. Bad arguments go through one parameterised test that expects an untouched photo folder.
 * The missing-photos tests register candidates first and compare the printed list down to its
 * padding.
 */
#include "CaptureFixture.h"
#include "VerbRun.h"
#include "base/Verb.h"
#include "capture/MissingPhotosVerb.h"
#include "capture/Texts.h"
#include "capture/media/CaptureVerbs.h"
#include "platform/media/SyntheticCamera.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

namespace t = capture::texts;

class CaptureVerbs : public AppDirTest {
protected:
    using Result = VerbRun;
    template <class F> Result run(F command, const QStringList& args) { return runVerb(command, args); }
    // A command gets its own name as the first argument, so the helper puts it in front and the
    // tests list only what follows.
    Result take(const QStringList& options) {
        return run(capture::photoTakeCommand, QStringList{"photo-take"} + options);
    }
    Result missing(const QStringList& options) {
        return run(capture::missingPhotosCommand, QStringList{"missing-photos"} + options);
    }
    // Only the width goes into the file name, so two pictures of equal width and different height
    // would overwrite each other.
    QString picture(const QSize& size = {640, 480}) {
        const QString path = home.file(QStringLiteral("shot%1.png").arg(size.width()));
        SyntheticCamera::picture(0, size).save(path);
        return path;
    }
    QString photo(const QString& sub) const { return home.file("photo/" + sub + ".jpg"); }
};

TEST_F(CaptureVerbs, PhotoTakeWritesThePhotoAndPrintsItsPath) {
    const Result r = take({"24120300450001", "--picture", picture()});
    EXPECT_EQ(r.status, cli::kOk) << r.err.toStdString();
    EXPECT_EQ(r.out, QDir::toNativeSeparators(photo("24120300450001")) + "\n");
    const JpegInfo info = readJpegFile(photo("24120300450001"));
    EXPECT_EQ(info.width, 168);
    EXPECT_EQ(info.height, 240);
    // The working picture keeps the photo's proportions at the full height of 480: 480 × 168 / 240
    // = 336.
    EXPECT_EQ(QImage(home.file("tmp.bmp")).size(), QSize(336, 480));
}

// With a photo of 100 × 120 the crop is twice that, 200 × 240. Centred on 100,120 it starts at 100
// - 200 / 2 = 0 and 120 - 240 / 2 = 0, so crop and scaled picture share their coordinates.
TEST_F(CaptureVerbs, PhotoTakeTakesTheCentreAndTheSizeOfSetupIni) {
    writeFile(home.file("setup.ini"), "[picSize]\nwidth=100\nheight=120\n");
    // Another size of picture is scaled to 640 × 480 first.
    const Result r = take({"24120300450002", "--picture", picture({320, 240}), "--center", "100,120"});
    EXPECT_EQ(r.status, cli::kOk) << r.err.toStdString();
    EXPECT_EQ(readJpegFile(photo("24120300450002")).width, 100);
    const QImage crop(home.file("tmp.bmp"));
    EXPECT_EQ(crop.size(), QSize(200, 240));
    // Repeats the conversion to RGB888 before the smooth scaling. Exact pixel comparison needs the
    // same steps in the same order, since another format may round differently.
    const QImage scaled = SyntheticCamera::picture(0, {320, 240})
                              .convertToFormat(QImage::Format_RGB888)
                              .scaled(640, 480, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The two opposite corners together pin the position and the extent of the crop.
    EXPECT_EQ(crop.pixel(0, 0), scaled.pixel(0, 0));
    EXPECT_EQ(crop.pixel(199, 239), scaled.pixel(199, 239));
}

// One refused command line. In args, GOOD and BAD stand for files that the test creates when it
// runs.
struct Bad {
    const char* name;
    QStringList args;
    int status;
    QString err; // a part of the error text
};

void PrintTo(const Bad& c, std::ostream* os) {
    *os << c.name;
}

class PhotoTakeBad : public CaptureVerbs, public ::testing::WithParamInterface<Bad> {};

// The table of cases is built before any fixture has its folder, so it cannot hold real paths. The
// loop puts them in here: GOOD becomes a valid picture and BAD a text file named .png.
TEST_P(PhotoTakeBad, NothingWrittenToThePhotoFolder) {
    writeFile(home.file("notapicture.png"), "this is text");
    QStringList args;
    for (const QString& a : GetParam().args)
        args << (a == "GOOD" ? picture() : a == "BAD" ? home.file("notapicture.png") : a);
    const Result r = take(args);
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_TRUE(r.err.contains(GetParam().err)) << r.err.toStdString();
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(QDir(appdir::photoDir()).isEmpty());
}

// A malformed command line ends in kUsage, while well-formed arguments that cannot be used end in
// kFailed. "../24120300450" has 14 characters like a real SubNumber, so it passes the length check
// and is stopped by the check of its characters.
INSTANTIATE_TEST_SUITE_P(
    Args, PhotoTakeBad,
    ::testing::Values(
        Bad{"MissingPicture", {"24120300450001", "--picture", "/nonexistent/x.png"}, cli::kFailed, "无法读取图片文件"},
        Bad{"NotAPicture", {"24120300450001", "--picture", "BAD"}, cli::kFailed, "无法读取图片文件"},
        Bad{"ShortSubNumber", {"2412030045", "--picture", "GOOD"}, cli::kFailed, t::kSubNumberLength},
        Bad{"PathInSubNumber", {"../24120300450", "--picture", "GOOD"}, cli::kFailed, t::kSubNumberCharacters},
        Bad{"NoPicture", {"24120300450001"}, cli::kUsage, "--picture"},
        Bad{"NoSubNumber", {"--picture", "GOOD"}, cli::kUsage, "测试副号"},
        Bad{"BadCentre", {"24120300450001", "--picture", "GOOD", "--center", "1;2"}, cli::kUsage, "--center"}),
    [](const auto& info) { return std::string(info.param.name); });

// photo-take --dir: every picture of a folder in one run, through the same pipeline and checks.
TEST_F(CaptureVerbs, PhotoTakeDirTakesEveryPictureAndNamesEachFailure) {
    const QString dir = home.file("shots");
    ASSERT_TRUE(QDir().mkpath(dir));
    SyntheticCamera::picture(0, {640, 480}).save(dir + "/24120300450001.bmp");
    SyntheticCamera::picture(1, {640, 480}).save(dir + "/24120300450001.png"); // a second of one candidate
    // The ending in capitals must be recognised too, and the smaller picture goes through the
    // scaling.
    SyntheticCamera::picture(2, {320, 240}).save(dir + "/24120300450002.JPG");
    SyntheticCamera::picture(3, {640, 480}).save(dir + "/2412.png"); // too short a SubNumber
    writeFile(dir + "/24120300450003.png", "this is text");          // not a picture inside
    writeFile(dir + "/readme.txt", "not a picture file: passed over");
    ASSERT_TRUE(QDir().mkpath(dir + "/24120300450004.png")); // a folder: passed over

    const Result r = take({"--dir", dir});
    // One failure is enough to fail the whole run, yet the good pictures are still taken and their
    // paths printed.
    EXPECT_EQ(r.status, cli::kFailed);
    EXPECT_EQ(r.out, QDir::toNativeSeparators(photo("24120300450001")) + "\n" +
                         QDir::toNativeSeparators(photo("24120300450002")) + "\n");
    const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << r.err.toStdString();
    // In the order of the names: "2412." sorts before "24120".
    EXPECT_TRUE(lines[0].contains("2412.png") && lines[0].contains(t::kSubNumberLength)) << lines[0].toStdString();
    // The .bmp sorts before the .png, so it is taken first. The second picture is refused rather
    // than replacing the photo, and the message names both files.
    EXPECT_TRUE(lines[1].contains("24120300450001.png") && lines[1].contains("24120300450001.bmp"))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains("24120300450003.png") && lines[2].contains("无法读取图片文件"))
        << lines[2].toStdString();
    // Five files count as pictures: two for 0001, one each for 0002 and 0003, and 2412.png. Three
    // fail, the short name, the duplicate and the text file, which leaves the two photos counted
    // below.
    EXPECT_EQ(lines[3], "共 5 个图片文件，3 个未能拍照。");
    EXPECT_EQ(QDir(appdir::photoDir()).entryList(QDir::Files).size(), 2);

    // The same picture gives the same photo as the one-picture form.
    const Result one = take({"24120300459999", "--picture", dir + "/24120300450001.bmp"});
    ASSERT_EQ(one.status, cli::kOk) << one.err.toStdString();
    QFile a(photo("24120300450001")), b(photo("24120300459999"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // Equal bytes also show that the refused .png, a different synthetic picture, did not
    // overwrite the photo made from the .bmp.
    EXPECT_EQ(a.readAll(), b.readAll());
}

// An empty folder is no error: the status is kOk and the notice goes to the normal output. The
// same folder is then filled, and one --center serves all three pictures.
TEST_F(CaptureVerbs, PhotoTakeDirOfGoodPicturesIsDoneAndAnEmptyOneTakesNothing) {
    const QString dir = home.file("shots");
    ASSERT_TRUE(QDir().mkpath(dir));
    Result r = take({"--dir", dir});
    EXPECT_EQ(r.status, cli::kOk) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("没有图片文件")) << r.out.toStdString();
    for (int i = 1; i <= 3; ++i)
        SyntheticCamera::picture(i, {640, 480}).save(dir + QStringLiteral("/2412030045000%1.png").arg(i));
    r = take({"--dir", dir, "--center", "300,200"});
    EXPECT_EQ(r.status, cli::kOk) << r.err.toStdString();
    EXPECT_EQ(r.out.count('\n'), 3);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(QDir(appdir::photoDir()).entryList(QDir::Files).size(), 3);
}

// A second set of cases for the same test, kept apart by the prefix Dir. BAD is an existing file
// here, so it fails for not being a folder. The usage cases show that --dir excludes both a
// SubNumber and --picture.
INSTANTIATE_TEST_SUITE_P(
    Dir, PhotoTakeBad,
    ::testing::Values(Bad{"MissingFolder", {"--dir", "/nonexistent/shots"}, cli::kFailed, "/nonexistent/shots"},
                      Bad{"NotAFolder", {"--dir", "BAD"}, cli::kFailed, "不存在"},
                      Bad{"DirWithSubNumber", {"24120300450001", "--dir", "/tmp"}, cli::kUsage, "--dir"},
                      Bad{"DirWithPicture", {"--picture", "GOOD", "--dir", "/tmp"}, cli::kUsage, "--dir"}),
    [](const auto& info) { return std::string(info.param.name); });

// The status carries the answer: kFailed when a photo is missing, kOk when the selection is
// complete. Only the existence of a photo file counts, so "x" will do as its content.
TEST_F(CaptureVerbs, MissingPhotosPrintsTheCheckAndFailsWhenOneIsMissing) {
    addCandidate("学生表", "24120300450001", "张伟", 1);
    addCandidate("学生表", "24120300450002", "欧阳修文", 2);
    addCandidate("补考表", "24120300450101", "补一", 3);
    writeFile(photo("24120300450001"), "x");
    Result r = missing({"--type", "应届", "--county", "1203", "--school", "0045"});
    EXPECT_EQ(r.status, cli::kFailed);
    // The SubNumber is padded to 20 columns and the name to 8, a Chinese character counting as
    // two. 欧阳修文 fills all 8 and so follows the number without a gap.
    EXPECT_EQ(r.out, "    学业水平测试副号    姓名\n      24120300450002欧阳修文\n\n共有学生：2,未照相人数为：1\n");
    r = missing({"--type", "应届", "--county", "1203", "--school", "0045", "--class", "1"});
    EXPECT_EQ(r.status, cli::kOk);
    EXPECT_EQ(r.out, "    学业水平测试副号    姓名\n\n共有学生：1,未照相人数为：0\n");
    r = missing({"--type", "补考", "--county", "1203", "--school", "0045"});
    EXPECT_EQ(r.status, cli::kFailed);
    EXPECT_TRUE(r.out.contains("24120300450101    补一"));
    // A class that is no number, an unknown type and a missing school are usage errors, distinct
    // from the kFailed of a missing photo.
    r = missing({"--type", "应届", "--county", "1203", "--school", "0045", "--class", "x"});
    EXPECT_EQ(r.status, cli::kUsage);
    EXPECT_FALSE(r.err.isEmpty());
    EXPECT_EQ(missing({"--type", "正常", "--county", "1203", "--school", "0045"}).status, cli::kUsage);
    EXPECT_EQ(missing({"--type", "应届", "--county", "1203"}).status, cli::kUsage);
}

// A photo folder that is absent (a share not mounted) listed every candidate as without a photo.
TEST_F(CaptureVerbs, MissingPhotosNamesAnAbsentPhotoFolderAndStops) {
    addCandidate("学生表", "24120300450001", "张伟", 1);
    ASSERT_TRUE(QDir(home.file("photo")).removeRecursively());
    const Result r = missing({"--type", "应届", "--county", "1203", "--school", "0045"});
    EXPECT_EQ(r.status, cli::kFailed);
    // Nothing is printed before the folder has been found, so no partial list can be mistaken for
    // a result.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, t::photoFolderMissing(QDir::toNativeSeparators(home.file("photo"))) + "\n");
}

// The roster's order on both engines: a candidate without a class first (as SQLite sorts NULL), two
// of one SubNumber in the order they were registered, whichever of them was changed last.
TEST_F(CaptureVerbs, MissingPhotosListsWithoutAClassFirstAndOneSubNumberInTheOrderOfRegistration) {
    for (const QString& table : {QStringLiteral("学生表"), QStringLiteral("补考表")}) {
        addCandidate(table, "24120300450001", "甲", 1);
        addCandidate(table, "24120300450001", "乙", 1);
        addCandidate(table, "24120300450002", "丙", 1);
        // Candidates are registered with a class number, so the NULL has to be set afterwards.
        db::execute(appdir::mainDatabase(), QStringLiteral("update %1 set 班级=NULL where 姓名='丙'").arg(table));
        // Changes the earlier of the two equal SubNumbers last. PostgreSQL may return an updated
        // row after the others when no order settles it, so the query needs a tie-break that
        // follows registration.
        db::execute(appdir::mainDatabase(), QStringLiteral("update %1 set 姓名='甲一' where 姓名='甲'").arg(table));
    }
    for (const char* type : {"应届", "补考"}) {
        const Result r = missing({"--type", type, "--county", "1203", "--school", "0045"});
        EXPECT_EQ(r.status, cli::kFailed) << r.err.toStdString();
        // 丙 leads despite the higher SubNumber because it has no class; 甲一 stays ahead of 乙 in
        // spite of its later update.
        EXPECT_EQ(r.out, "    学业水平测试副号    姓名\n      24120300450002      丙\n      24120300450001    甲一\n"
                         "      24120300450001      乙\n\n共有学生：3,未照相人数为：3\n")
            << type;
    }
}

} // namespace
