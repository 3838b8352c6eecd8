#include "CaptureFixture.h"
#include "base/Profile.h"
#include "base/Verb.h"
#include "capture/media/CaptureVerbs.h"
#include "platform/media/SyntheticCamera.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Desks on one county database keep their photos in one shared folder; the working pictures stay
// in each desk's own folder, and nothing half-written or temporary is left in the shared one.
TEST_F(AppDirTest, PhotosGoToTheSharedFolderTheWorkingPicturesStayAtTheDesk) {
    QDir(home.path()).mkpath(QStringLiteral("county/photos"));
    profile::writeString(appdir::settingsFile(), QStringLiteral("PATHS"), QStringLiteral("photo"),
                         QStringLiteral("county/photos"));
    EXPECT_EQ(appdir::photoDir(), home.file(QStringLiteral("county/photos")));
    const QString shot = home.file(QStringLiteral("shot.png"));
    SyntheticCamera::picture(0, {640, 480}).save(shot);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(capture::photoTakeCommand({"photo-take", "24120300450001", "--picture", shot}, out, err), cli::kOk);
    std::fclose(out);
    std::fclose(err);
    EXPECT_EQ(readJpegFile(home.file(QStringLiteral("county/photos/24120300450001.jpg"))).width, 168);
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("photo/24120300450001.jpg"))));
    EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("tmp.bmp"))));
    EXPECT_EQ(QDir(home.file(QStringLiteral("county/photos"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("24120300450001.jpg")});
}

} // namespace
