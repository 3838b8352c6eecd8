/*
 * Checks settings read and written through settings::read, readInt and write against the raw bytes
 * of the settings file. A test puts known bytes on disk with writeAll, or starts with no file,
 * makes its calls and compares the whole file through readAll, so a change to a neighbouring line,
 * line end or encoding shows up. Within a test the steps build on each other: later expectations
 * count on what earlier writes left in the file.
 */
#include "base/Profile.h"
#include "TempAppDir.h"
#include "base/Text.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening for writing drops the old contents, so a test can reseed the file midway. The QFile
// closes on return, which puts the bytes on disk before settings looks. A failed ASSERT leaves
// only this helper, and it needs a void return type to compile.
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
    // The first section of a new file has no blank line above it, and a file made from nothing
    // gets CRLF line ends.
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
    // The file has [READER] and "PORT = COM", so this one read covers letter case and the blanks
    // on both sides of the equals sign.
    EXPECT_EQ(settings::read("reader", "port", "USB"), "COM") << "blanks around = are not part of the value";
    ASSERT_TRUE(settings::write("COM", "port", "COM3"));
    // A new key goes below the last line of its section that is not blank, here the comment ";
    // keep me". The blank line that parts [com] from [picSize] stays below it.
    ASSERT_TRUE(settings::write("COM", "newkey", "x"));
    ASSERT_TRUE(settings::write("Other", "k", "v"));
    // The changed line keeps the key as the file spells it: "Port" stays although the write said
    // "port". The unknown section goes to the end, with a blank line put before its header.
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
    // 37 is odd, so i * 37 modulo 256 runs through every byte value once in 256 steps, and 2048
    // bytes hold eight such rounds. Zero bytes and line ends are among them.
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>((i * 37) % 256);
    // Without these two replacements a stray '[' or '=' in the junk could form a section or a key
    // by chance.
    junk.replace('=', 'x').replace('[', 'y');
    writeAll(appdir::settingsFile(), junk);
    EXPECT_EQ(settings::read("READER", "PORT", "USB"), "USB");
    EXPECT_EQ(settings::readInt("picSize", "width", 168), 168);
    // A path whose folders do not exist is treated like an absent file: the default comes back.
    EXPECT_EQ(profile::readInt(home.file("missing/dir/setup.ini"), "a", "b", 7), 7);
}

TEST_F(Settings, IntegersReadTheirLeadingDigits) {
    writeAll(appdir::settingsFile(), "[picSize]\nwidth=200px\nheight=abc\n");
    EXPECT_EQ(settings::readInt("picSize", "width", 168), 200);
    // A key that is present but has no leading digit gives 0, not the default 240. The default is
    // for a missing key.
    EXPECT_EQ(settings::readInt("picSize", "height", 240), 0);
    // The write replaces the whole value, so "200px" becomes "180" and no "px" is left behind.
    ASSERT_TRUE(settings::write("picSize", "width", "180"));
    EXPECT_EQ(readAll(appdir::settingsFile()), "[picSize]\nwidth=180\nheight=abc\n") << "LF files stay LF";
}

// Turns a UTF-8 literal of this source into the GBK bytes that a test puts in the file or expects
// there.
QByteArray gbk(const char* utf8) {
    return text::toGbk(QString::fromUtf8(utf8));
}

// A settings file of the Windows system is in GBK: a write keeps every other line's bytes, and
// writes its own line in GBK too.
TEST_F(Settings, AGbkFileKeepsItsBytesAndItsEncoding) {
    const QByteArray before = gbk("; 读卡器设置（县招生办）\r\n"
                                  "[READER]\r\n"
                                  "PORT=COM\r\n"
                                  "[COM]\r\n"
                                  "port=COM1\r\n"
                                  "备注=一号机\r\n");
    writeAll(appdir::settingsFile(), before);
    EXPECT_EQ(settings::read("COM", "备注", ""), QStringLiteral("一号机"));
    ASSERT_TRUE(settings::write("COM", "port", "COM3"));
    // The expectation is made from the original bytes with one ASCII replacement, so a line that
    // was decoded and encoded differently on the way would fail the comparison.
    QByteArray expected = before;
    expected.replace("port=COM1", "port=COM3");
    EXPECT_EQ(readAll(appdir::settingsFile()), expected);
    ASSERT_TRUE(settings::write("COM", "备注", QStringLiteral("二号机")));
    ASSERT_TRUE(settings::write("COM", "说明", QStringLiteral("县城")));
    // The new key lands straight after the last line because [COM] ends the file and has no blank
    // line below it.
    EXPECT_EQ(readAll(appdir::settingsFile()), gbk("; 读卡器设置（县招生办）\r\n"
                                                   "[READER]\r\n"
                                                   "PORT=COM\r\n"
                                                   "[COM]\r\n"
                                                   "port=COM3\r\n"
                                                   "备注=二号机\r\n"
                                                   "说明=县城\r\n"));
    EXPECT_EQ(settings::read("com", "说明", ""), QStringLiteral("县城"));

    // A text GBK cannot hold is refused, and the file stays as it was.
    const QByteArray kept = readAll(appdir::settingsFile());
    EXPECT_FALSE(settings::write("COM", "说明", QStringLiteral("\U0001F600")));
    EXPECT_EQ(readAll(appdir::settingsFile()), kept);
}

TEST_F(Settings, AUtf8FileStaysUtf8AndANewFileIsGbk) {
    writeAll(appdir::settingsFile(), "[COM]\n备注=一号机\n");
    ASSERT_TRUE(settings::write("COM", "说明", QStringLiteral("县城")));
    // With no byte order mark, the encoding of the new line has to follow from the UTF-8 line
    // already there.
    EXPECT_EQ(readAll(appdir::settingsFile()), QByteArray("[COM]\n备注=一号机\n说明=县城\n"));
    EXPECT_EQ(settings::read("COM", "备注", ""), QStringLiteral("一号机"));

    // A byte order mark stays, and says UTF-8 even before any Chinese line.
    writeAll(appdir::settingsFile(), "\xEF\xBB\xBF[COM]\r\nport=COM1\r\n");
    // The mark stands directly before "[COM]", so it must be skipped or the header would not be
    // recognised and the default would come back.
    EXPECT_EQ(settings::read("COM", "port", ""), QStringLiteral("COM1"));
    ASSERT_TRUE(settings::write("COM", "备注", QStringLiteral("一号机")));
    EXPECT_EQ(readAll(appdir::settingsFile()), QByteArray("\xEF\xBB\xBF[COM]\r\nport=COM1\r\n备注=一号机\r\n"));

    // Removing the file takes its encoding with it; the next write starts from nothing and falls
    // back to GBK.
    QFile::remove(appdir::settingsFile());
    ASSERT_TRUE(settings::write("COM", "备注", QStringLiteral("一号机")));
    EXPECT_EQ(readAll(appdir::settingsFile()), gbk("[COM]\r\n备注=一号机\r\n"));
}

TEST_F(Settings, EachLineIsReadInItsOwnEncodingAndTheLastLineEndIsKept) {
    // A GBK file with one line that someone saved as UTF-8; no line end after the last line.
    writeAll(appdir::settingsFile(), gbk("[COM]\r\n备注=一号机\r\n") + QByteArray("说明=县城\r\nport=COM1"));
    // Both keys sit in one section, one in GBK and the other in UTF-8. Decoding the file as a
    // whole would garble one of them.
    EXPECT_EQ(settings::read("COM", "备注", ""), QStringLiteral("一号机"));
    EXPECT_EQ(settings::read("COM", "说明", ""), QStringLiteral("县城"));
    ASSERT_TRUE(settings::write("Other", "k", QStringLiteral("值")));
    // "port=COM1" gains a CRLF, or the new section would run on from it. The new last line gets
    // none, so the file still ends without a line end. The new value is in GBK, and the UTF-8 line
    // keeps its bytes.
    EXPECT_EQ(readAll(appdir::settingsFile()),
              gbk("[COM]\r\n备注=一号机\r\n") + QByteArray("说明=县城\r\nport=COM1\r\n") + gbk("\r\n[Other]\r\nk=值"));
}

} // namespace
