#include "base/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>
#include <utime.h>

namespace {

void make(const QString& path, time_t age) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("half a file");
    f.close();
    const time_t when = ::time(nullptr) - age;
    const utimbuf times{when, when};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

QStringList hidden(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The temporary files of writes that a killed job left behind stayed for ever: the next write into
// the folder removes those no running job could still hold (a day old), and only those.
TEST(SafeFile, AWriteRemovesTheStaleTemporaryFilesOfItsFolder) {
    QTemporaryDir dir;
    make(dir.filePath(".summary.csv.0badf00d.xcbm-part"), 2 * 24 * 3600);
    make(dir.filePath(".24120300450001.jpg.12345678.xcbm-part"), 25 * 3600);
    make(dir.filePath(".summary.csv.00c0ffee.xcbm-part"), 60); // another job's, still being written
    make(dir.filePath(".notes.xcbm-part.txt"), 3 * 24 * 3600); // not one of ours
    make(dir.filePath("old.csv"), 3 * 24 * 3600);
    EXPECT_EQ(files::writeWhole(dir.filePath("summary.csv"), "a,b\r\n"), QString());
    EXPECT_EQ(hidden(dir.path()), (QStringList{".notes.xcbm-part.txt", ".summary.csv.00c0ffee.xcbm-part", "old.csv",
                                               "summary.csv"}));
}

} // namespace
