#include "base/Profile.h"
#include "TempAppDir.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class Settings : public AppDirTest {};

TEST_F(Settings, AbsentFileOrKeyGivesTheDefaultAndTheFirstWriteCreatesTheFile) {
    EXPECT_EQ(settings::read("READER", "PORT", "USB"), "USB");
    EXPECT_EQ(settings::readInt("picSize", "Height", 240), 240);
    EXPECT_FALSE(QFile::exists(appdir::settingsFile())) << "reading creates nothing";
    ASSERT_TRUE(settings::write("picSize", "height", "300"));
    EXPECT_EQ(readAll(appdir::settingsFile()), "[picSize]\r\nheight=300\r\n");
    EXPECT_EQ(settings::readInt("PICSIZE", "Height", 240), 300) << "names match without regard to case";
    EXPECT_EQ(settings::readInt("picSize", "width", 168), 168);
}

TEST_F(Settings, AWriteChangesItsOneLineAndKeepsEveryOtherLine) {
    const QByteArray before = "; reader and photo settings\r\n"
                              "[READER]\r\n"
                              "PORT = COM\r\n"
                              "\r\n"
                              "[com]\r\n"
                              "Port=COM1\r\n"
                              "baund=9600\r\n"
                              "; keep me\r\n"
                              "\r\n"
                              "[picSize]\r\n"
                              "width=168\r\n";
    writeAll(appdir::settingsFile(), before);
    EXPECT_EQ(settings::read("reader", "port", "USB"), "COM") << "blanks around = are not part of the value";
    ASSERT_TRUE(settings::write("COM", "port", "COM3"));
    ASSERT_TRUE(settings::write("COM", "newkey", "x"));
    ASSERT_TRUE(settings::write("Other", "k", "v"));
    EXPECT_EQ(readAll(appdir::settingsFile()), QByteArray("; reader and photo settings\r\n"
                                                          "[READER]\r\n"
                                                          "PORT = COM\r\n"
                                                          "\r\n"
                                                          "[com]\r\n"
                                                          "Port=COM3\r\n"
                                                          "baund=9600\r\n"
                                                          "; keep me\r\n"
                                                          "newkey=x\r\n"
                                                          "\r\n"
                                                          "[picSize]\r\n"
                                                          "width=168\r\n"
                                                          "\r\n"
                                                          "[Other]\r\n"
                                                          "k=v\r\n"));
    EXPECT_EQ(settings::read("COM", "PORT", "COM1"), "COM3");
}

TEST_F(Settings, AFileThatIsNotAProfileGivesDefaults) {
    QByteArray junk(2048, '\0');
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>((i * 37) % 256);
    junk.replace('=', 'x').replace('[', 'y');
    writeAll(appdir::settingsFile(), junk);
    EXPECT_EQ(settings::read("READER", "PORT", "USB"), "USB");
    EXPECT_EQ(settings::readInt("picSize", "width", 168), 168);
    EXPECT_EQ(profile::readInt(home.file("missing/dir/setup.ini"), "a", "b", 7), 7);
}

TEST_F(Settings, IntegersReadTheirLeadingDigits) {
    writeAll(appdir::settingsFile(), "[picSize]\nwidth=200px\nheight=abc\n");
    EXPECT_EQ(settings::readInt("picSize", "width", 168), 200);
    EXPECT_EQ(settings::readInt("picSize", "height", 240), 0);
    ASSERT_TRUE(settings::write("picSize", "width", "180"));
    EXPECT_EQ(readAll(appdir::settingsFile()), "[picSize]\nwidth=180\nheight=abc\n") << "LF files stay LF";
}

} // namespace
