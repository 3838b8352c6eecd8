#include "exchange/PhotoTransfer.h"
#include "exchange/Texts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QByteArray read(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

QStringList names(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class Photos : public ::testing::Test {
protected:
    QTemporaryDir src, photo, target;
    QStringList memo;
    exchange::PhotoSink sink() {
        exchange::PhotoSink s;
        s.memoLine = [this](const QString& l) { memo << l; };
        return s;
    }
};

TEST_F(Photos, ImportCopiesJpgInAnyCaseUnderTheLowerCaseNameAndReplacesAPhotoOfTheSameName) {
    write(src.filePath("09120300450001.jpg"), "new one");
    write(src.filePath("09120300450002.JPG"), "two");
    write(src.filePath("09120300450003.png"), "png");
    write(photo.filePath("09120300450001.jpg"), "old one, longer");
    const auto o = exchange::importPhotos(exchange::photoSourceFolder(src.path()), photo.path(), sink());
    EXPECT_EQ(o.copied, 2);
    EXPECT_EQ(memo, (QStringList{QStringLiteral("正在导入照片..."), QStringLiteral("共导入2张照片。"),
                                 QStringLiteral("所有照片导入完毕！")}));
    EXPECT_EQ(read(photo.filePath("09120300450001.jpg")), QByteArray("new one"));
    // Stored as <SubNumber>.jpg, the name every window looks up.
    EXPECT_EQ(names(photo.path()), (QStringList{"09120300450001.jpg", "09120300450002.jpg"}));
    EXPECT_EQ(exchange::photoSourceFolder(src.path() + "/"), exchange::photoSourceFolder(src.path()));
}

TEST_F(Photos, ImportCountsOnlyWhatArrivedAndListsEveryFailure) {
    write(src.filePath("a.jpg"), "a");
    QDir(src.path()).mkdir("b.jpg"); // matches the pattern but is no file
    const auto o = exchange::importPhotos(src.path(), photo.path(), sink());
    EXPECT_EQ(o.found, 2);
    EXPECT_EQ(o.copied, 1);
    ASSERT_EQ(o.failures.size(), 1);
    EXPECT_EQ(memo, (QStringList{QStringLiteral("正在导入照片..."),
                                 exchange::texts::photoFailed("b.jpg", exchange::texts::kNotAFile),
                                 QStringLiteral("共导入1张照片。"), QStringLiteral("所有照片导入完毕！")}));
    memo.clear();
    // A target folder that does not exist: every copy fails, none is counted.
    const auto none = exchange::importPhotos(src.path(), photo.filePath("missing"), sink());
    EXPECT_EQ(none.copied, 0);
    EXPECT_EQ(none.failures.size(), 2);
    EXPECT_EQ(memo.at(memo.size() - 2), QStringLiteral("共导入0张照片。"));
    // A missing source folder copies nothing.
    memo.clear();
    EXPECT_EQ(exchange::importPhotos(src.filePath("nothing"), photo.path(), sink()).copied, 0);
    EXPECT_EQ(memo, (QStringList{QStringLiteral("正在导入照片..."), QStringLiteral("共导入0张照片。"),
                                 QStringLiteral("所有照片导入完毕！")}));
}

TEST_F(Photos, APipeOrADanglingLinkFailsInChineseWithoutHoldingTheRun) {
    write(src.filePath("a.jpg"), "a");
    ASSERT_EQ(::mkfifo(QFile::encodeName(src.filePath("b.jpg")).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(src.filePath("nowhere"), src.filePath("c.jpg")));
    const auto o = exchange::importPhotos(src.path(), photo.path(), sink());
    EXPECT_EQ(o.copied, 1);
    EXPECT_EQ(o.failures, (QStringList{exchange::texts::photoFailed("b.jpg", exchange::texts::kNotAFile),
                                       exchange::texts::photoFailed("c.jpg", QStringLiteral("文件或文件夹不存在"))}));
}

TEST_F(Photos, ExportTakesTheScopeByCharacters3To6Or3To10AndOverwrites) {
    for (const char* n : {"09120300450001.jpg", "09120300460001.JPG", "09120400450001.jpg", "0912030045.txt"})
        write(photo.filePath(QString::fromLatin1(n)), n);
    write(target.filePath("09120300450001.jpg"), "stale");
    auto o = exchange::exportPhotos(photo.path(), "1203", "0045", target.path(), sink());
    EXPECT_EQ(o.copied, 1);
    EXPECT_EQ(read(target.filePath("09120300450001.jpg")), QByteArray("09120300450001.jpg"));
    o = exchange::exportPhotos(photo.path(), "1203", {}, target.path(), sink());
    EXPECT_EQ(o.copied, 2);
    EXPECT_EQ(names(target.path()), (QStringList{"09120300450001.jpg", "09120300460001.JPG"}));
    EXPECT_TRUE(o.failures.isEmpty());
    EXPECT_TRUE(exchange::photosInScope(photo.path(), {}, "0045").isEmpty());
}

TEST_F(Photos, ACancelStopsBetweenFiles) {
    for (int i = 0; i < 5; ++i)
        write(src.filePath(QStringLiteral("p%1.jpg").arg(i)), "x");
    exchange::PhotoSink s = sink();
    s.progress = [](qint64 done, qint64) { return done < 3; };
    const auto o = exchange::importPhotos(src.path(), photo.path(), s);
    EXPECT_TRUE(o.cancelled);
    EXPECT_EQ(o.copied, 3);
    EXPECT_EQ(names(photo.path()).size(), 3);
}

} // namespace
