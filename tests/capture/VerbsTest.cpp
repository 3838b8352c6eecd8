#include "CaptureFixture.h"
#include "base/Verb.h"
#include "capture/CaptureVerbs.h"
#include "capture/Texts.h"
#include "platform/SyntheticCamera.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

namespace t = capture::texts;

class CaptureVerbs : public AppDirTest {
protected:
    struct Result {
        int status;
        QString out, err;
    };
    template <class F> Result run(F command, const QStringList& args) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const int status = command(args, out, err);
        return {status, read(out), read(err)};
    }
    Result take(const QStringList& options) {
        return run(capture::photoTakeCommand, QStringList{"photo-take"} + options);
    }
    Result missing(const QStringList& options) {
        return run(capture::missingPhotosCommand, QStringList{"missing-photos"} + options);
    }
    static QString read(std::FILE* f) {
        std::fflush(f);
        std::rewind(f);
        QByteArray b;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            b.append(buf, static_cast<qsizetype>(n));
        std::fclose(f);
        return QString::fromUtf8(b);
    }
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
    EXPECT_EQ(QImage(home.file("tmp.bmp")).size(), QSize(336, 480));
}

TEST_F(CaptureVerbs, PhotoTakeTakesTheCentreAndTheSizeOfSetupIni) {
    writeFile(home.file("setup.ini"), "[picSize]\nwidth=100\nheight=120\n");
    // Another size of picture is scaled to 640 × 480 first.
    const Result r = take({"24120300450002", "--picture", picture({320, 240}), "--center", "100,120"});
    EXPECT_EQ(r.status, cli::kOk) << r.err.toStdString();
    EXPECT_EQ(readJpegFile(photo("24120300450002")).width, 100);
    const QImage crop(home.file("tmp.bmp"));
    EXPECT_EQ(crop.size(), QSize(200, 240));
    const QImage scaled = SyntheticCamera::picture(0, {320, 240})
                              .convertToFormat(QImage::Format_RGB888)
                              .scaled(640, 480, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_EQ(crop.pixel(0, 0), scaled.pixel(0, 0));
    EXPECT_EQ(crop.pixel(199, 239), scaled.pixel(199, 239));
}

struct Bad {
    QStringList args;
    int status;
    QString err; // a part of the error text
};

class PhotoTakeBad : public CaptureVerbs, public ::testing::WithParamInterface<Bad> {};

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

INSTANTIATE_TEST_SUITE_P(
    Args, PhotoTakeBad,
    ::testing::Values(Bad{{"24120300450001", "--picture", "/nonexistent/x.png"}, cli::kFailed, "无法读取图片文件"},
                      Bad{{"24120300450001", "--picture", "BAD"}, cli::kFailed, "无法读取图片文件"},
                      Bad{{"2412030045", "--picture", "GOOD"}, cli::kFailed, t::kSubNumberLength},
                      Bad{{"../24120300450", "--picture", "GOOD"}, cli::kFailed, t::kSubNumberCharacters},
                      Bad{{"24120300450001"}, cli::kUsage, "--picture"},
                      Bad{{"--picture", "GOOD"}, cli::kUsage, "测试副号"},
                      Bad{{"24120300450001", "--picture", "GOOD", "--center", "1;2"}, cli::kUsage, "--center"}));

TEST_F(CaptureVerbs, MissingPhotosPrintsTheCheckAndFailsWhenOneIsMissing) {
    addCandidate("学生表", "24120300450001", "张伟", 1);
    addCandidate("学生表", "24120300450002", "欧阳修文", 2);
    addCandidate("补考表", "24120300450101", "补一", 3);
    writeFile(photo("24120300450001"), "x");
    Result r = missing({"--type", "应届", "--county", "1203", "--school", "0045"});
    EXPECT_EQ(r.status, cli::kFailed);
    EXPECT_EQ(r.out, "    学业水平测试副号    姓名\n      24120300450002欧阳修文\n\n共有学生：2,未照相人数为：1\n");
    r = missing({"--type", "应届", "--county", "1203", "--school", "0045", "--class", "1"});
    EXPECT_EQ(r.status, cli::kOk);
    EXPECT_EQ(r.out, "    学业水平测试副号    姓名\n\n共有学生：1,未照相人数为：0\n");
    r = missing({"--type", "补考", "--county", "1203", "--school", "0045"});
    EXPECT_EQ(r.status, cli::kFailed);
    EXPECT_TRUE(r.out.contains("24120300450101    补一"));
    r = missing({"--type", "应届", "--county", "1203", "--school", "0045", "--class", "x"});
    EXPECT_EQ(r.status, cli::kUsage);
    EXPECT_FALSE(r.err.isEmpty());
    EXPECT_EQ(missing({"--type", "正常", "--county", "1203", "--school", "0045"}).status, cli::kUsage);
    EXPECT_EQ(missing({"--type", "应届", "--county", "1203"}).status, cli::kUsage);
}

} // namespace
