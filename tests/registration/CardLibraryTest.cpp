/*
 * Tests the card reader behind its three calls: find a card, select it, read its text. Most tests
 * load a real shared library that serves card files from a temporary folder and logs each call
 * there, so that loading, argument passing and returned codes are checked together. Which library
 * is loaded comes from the READER/library setting, and the same reader object follows a change of
 * it. The last two tests cover which reader the program uses and the in-memory fake that other
 * tests install.
 */
#include "platform/CardReader.h"
#include "platform/FakeCardReader.h"
#include "platform/LibraryCardReader.h"
#include "registration/CardRecord.h"

#include "TempAppDir.h"
#include "base/AppDir.h"
#include "base/Profile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

namespace {

const QString kFakeLibrary = QStringLiteral(XCBM_FAKE_SDT);

// Lays out a record of fixed-width fields: 15 + 1 + 10 + 35 + 18 + 49 = 128 characters, which
// makes the 256 bytes of UTF-16 that a read reports. leftJustified pads but does not cut, so a
// name over 15 characters, or a gender that is not exactly one, would shift the fields after it.
QString cardChars(const QString& name, const QString& gender, const QString& address, const QString& id) {
    return name.leftJustified(15, QLatin1Char(' ')) + gender + QStringLiteral("0120080917") +
           address.leftJustified(35, QLatin1Char(' ')) + id.leftJustified(18, QLatin1Char(' ')) +
           QString(15 + 16 + 18, QLatin1Char(' '));
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed ASSERT in a helper leaves only the helper; the calling test goes on with the
    // failure recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// A file that cannot be opened gives an empty list, so a log that was never written reads as no
// calls.
QStringList readLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The reader library loaded the way the program loads it, with the stand-in library serving cards
// from a folder.
class CardLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // Checked first, so that a library that was not built shows up here and not as a puzzling
        // load failure in each test.
        ASSERT_TRUE(QFile::exists(kFakeLibrary)) << kFakeLibrary.toStdString();
        // The library is loaded into this process and so sees this variable, which tells it where
        // the cards and the log are.
        qputenv("XCBM_FAKE_CARDS", cards.path().toLocal8Bit());
    }
    // The environment belongs to the whole process, so it is put back for the tests that follow.
    void TearDown() override { qunsetenv("XCBM_FAKE_CARDS"); }

    // Call it before the first use of reader in a test, because the setting decides what gets
    // loaded.
    void useFake() { settings::write(QStringLiteral("READER"), QStringLiteral("library"), kFakeLibrary); }
    void layCard(const QString& file, const QString& chars) {
        writeFile(cards.filePath(file), chars.toUtf8() + "\r\n");
    }
    QStringList calls() const { return readLines(cards.filePath(QStringLiteral("calls.log"))); }

    TempAppDir home{false};
    QTemporaryDir cards;
    LibraryCardReader reader;
    unsigned char manage[256] = {};
    // One byte more than the 256 of a full record.
    unsigned char text[257] = {};
    unsigned char photo[1025] = {};
    // Start values that no read gives, so a length that a call failed to set stands out.
    unsigned int textLength = 12345, photoLength = 12345;
};

TEST_F(CardLibrary, ReadsACardThroughTheThreeCalls) {
    useFake();
    layCard(QStringLiteral("a.txt"),
            cardChars(QStringLiteral("欧阳娜娜"), QStringLiteral("2"), QStringLiteral("青岚省城关区解放路12号"),
                      QStringLiteral("63010220080917002X")));
    // Success must empty this text, not just leave it alone; a non-empty start makes the
    // difference visible.
    QString why = QStringLiteral("not asked");
    ASSERT_TRUE(reader.available(&why));
    EXPECT_TRUE(why.isEmpty());
    EXPECT_EQ(reader.loadedFile(), kFakeLibrary);

    // Port 3 and the last argument 1 are what the log lines below must show, which proves that
    // both reach the library unchanged.
    EXPECT_EQ(reader.startFindIDCard(3, manage, 1), CardReader::kCardFound);
    EXPECT_EQ(reader.selectIDCard(3, manage, 1), CardReader::kOk);
    EXPECT_EQ(reader.readBaseMsg(3, text, &textLength, photo, &photoLength, 1), CardReader::kOk);
    // 128 characters of two bytes each.
    EXPECT_EQ(textLength, 256u);
    const CardRecord r = parseCardRecord(text, textLength);
    EXPECT_EQ(r.name, QStringLiteral("欧阳娜娜"));
    EXPECT_EQ(r.genderCode, QStringLiteral("2"));
    EXPECT_EQ(r.address, QStringLiteral("青岚省城关区解放路12号"));
    EXPECT_EQ(r.idNumber, QStringLiteral("63010220080917002X"));

    EXPECT_EQ(calls(), QStringList({QStringLiteral("SDT_StartFindIDCard 3 1"), QStringLiteral("SDT_SelectIDCard 3 1"),
                                    QStringLiteral("SDT_ReadBaseMsg 3 1")}));
    // The card has been read and lifted: the reader finds none.
    EXPECT_EQ(reader.startFindIDCard(1001, manage, 1), CardReader::kNoCard);
    EXPECT_EQ(calls().last(), QStringLiteral("SDT_StartFindIDCard 1001 1"));
}

TEST_F(CardLibrary, CardsAreReadInTurn) {
    useFake();
    layCard(QStringLiteral("1.txt"),
            cardChars(QStringLiteral("甲"), QStringLiteral("1"), {}, QStringLiteral("110101200801010011")));
    layCard(QStringLiteral("2.txt"),
            cardChars(QStringLiteral("乙"), QStringLiteral("2"), {}, QStringLiteral("110101200801010022")));
    QStringList names;
    for (int i = 0; i < 2; ++i) {
        // An ASSERT, because after a failed read the buffer would not hold the card that the next
        // line parses.
        ASSERT_EQ(reader.readBaseMsg(1, text, &textLength, photo, &photoLength, 1), CardReader::kOk);
        names << parseCardRecord(text, textLength).name;
    }
    EXPECT_EQ(names, QStringList({QStringLiteral("甲"), QStringLiteral("乙")}));
    // Each successful read used up one card file, so the third finds the folder without a card.
    EXPECT_NE(reader.readBaseMsg(1, text, &textLength, photo, &photoLength, 1), CardReader::kOk);
}

TEST_F(CardLibrary, ScriptedCodesComeBackAsGiven) {
    useFake();
    layCard(QStringLiteral("a.txt"), cardChars(QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("城关区"),
                                               QStringLiteral("630102200809170011")));
    // Each line lists the answers for one call in order; when a list runs out, the library answers
    // by the cards that are there.
    writeFile(cards.filePath(QStringLiteral("codes")), "find 128 2 7\nselect 1 159\nread 145\n");

    // Three scripted finds, then 159 because a card is lying there.
    for (int expected : {128, 2, 7, 159})
        EXPECT_EQ(reader.startFindIDCard(2, manage, 1), expected);
    // Two scripted selects, then 144, the ordinary success.
    for (int expected : {1, 159, 144})
        EXPECT_EQ(reader.selectIDCard(2, manage, 1), expected);
    EXPECT_EQ(reader.readBaseMsg(2, text, &textLength, photo, &photoLength, 1), 145);
    // A failed read leaves the card where it is and nothing in the buffer.
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(textLength, 0u);
    EXPECT_EQ(reader.readBaseMsg(2, text, &textLength, photo, &photoLength, 1), CardReader::kOk);
    EXPECT_EQ(parseCardRecord(text, textLength).name, QStringLiteral("张三"));
    for (const QString& line : calls())
        EXPECT_TRUE(line.endsWith(QStringLiteral(" 2 1"))) << line.toStdString();
    // Four finds, three selects and two reads; the failed read is logged as well.
    EXPECT_EQ(calls().size(), 4 + 3 + 2);
}

TEST_F(CardLibrary, TheDefaultNameIsFoundInTheAppDir) {
    // No setting is written here, so the default name has to lead to this copy.
    ASSERT_TRUE(QFile::copy(kFakeLibrary, home.file(QStringLiteral("libsdtapi.so"))));
    ASSERT_TRUE(reader.available());
    EXPECT_EQ(reader.loadedFile(), home.file(QStringLiteral("libsdtapi.so")));
    EXPECT_EQ(reader.startFindIDCard(1001, manage, 1), CardReader::kNoCard);
}

TEST_F(CardLibrary, AMissingLibraryIsReportedAndTheCallsAnswerNothing) {
    settings::write(QStringLiteral("READER"), QStringLiteral("library"), QStringLiteral("libsdtapi_nowhere.so"));
    QString why;
    EXPECT_FALSE(reader.available(&why));
    EXPECT_EQ(why,
              QStringLiteral("无法加载二代身份证读卡器动态库“libsdtapi_nowhere.so”（已在程序目录和系统库路径中查找），"
                             "请检查读卡器驱动是否安装。"));
    // A pattern instead of zeros, so that even a write of zeros would be noticed.
    std::memset(text, 0x55, sizeof text);
    EXPECT_EQ(reader.startFindIDCard(1001, manage, 1), LibraryCardReader::kUnavailable);
    EXPECT_EQ(reader.selectIDCard(1001, manage, 1), LibraryCardReader::kUnavailable);
    EXPECT_EQ(reader.readBaseMsg(1001, text, &textLength, photo, &photoLength, 1), LibraryCardReader::kUnavailable);
    EXPECT_EQ(text[0], 0x55); // untouched
    // The log lies in the cards folder and is empty, so no call got as far as a library.
    EXPECT_TRUE(calls().isEmpty());

    // The default name, when nothing is installed: the message names it.
    settings::write(QStringLiteral("READER"), QStringLiteral("library"), QStringLiteral("libsdtapi.so"));
    // The reader was unavailable a moment ago and looks at the setting again, so the message
    // speaks of the new name.
    EXPECT_FALSE(reader.available(&why));
    EXPECT_TRUE(why.contains(QStringLiteral("“libsdtapi.so”"))) << why.toStdString();

    // A full path is named in full.
    const QString gone = home.file(QStringLiteral("drivers/libsdtapi.so"));
    settings::write(QStringLiteral("READER"), QStringLiteral("library"), gone);
    EXPECT_FALSE(reader.available(&why));
    EXPECT_TRUE(why.contains(gone)) << why.toStdString();
}

TEST_F(CardLibrary, AFileThatIsNoLibraryOrLacksTheCallsIsReported) {
    writeFile(home.file(QStringLiteral("libsdtapi.so")), "not a library");
    // The file is found by its default name, so the failure lies in loading it and not in the
    // search.
    QString why;
    EXPECT_FALSE(reader.available(&why));
    EXPECT_TRUE(why.contains(QStringLiteral("libsdtapi.so"))) << why.toStdString();

    // A real library from the system's path that is not the reader's.
    settings::write(QStringLiteral("READER"), QStringLiteral("library"), QStringLiteral("libm.so.6"));
    EXPECT_FALSE(reader.available(&why));
    // The maths library loads well but has no such function. The message gives both the function
    // and the file, which tells this case from a missing driver.
    EXPECT_TRUE(why.contains(QStringLiteral("SDT_StartFindIDCard"))) << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("libm.so.6"))) << why.toStdString();
    // A library that lacks the calls is treated like none at all: the call is answered without
    // entering it.
    EXPECT_EQ(reader.startFindIDCard(1001, manage, 1), LibraryCardReader::kUnavailable);
}

TEST_F(CardLibrary, ALibraryNameThatIsNoRegularFileIsRefusedBeforeLoading) {
    // A FIFO under the library's name: opening it to load would wait for a writer for good.
    const QString fifo = home.file(QStringLiteral("libsdtapi.so"));
    // Only the owner may open it, and no one ever writes to it, so an attempt to load it would
    // hang the test.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString why;
    EXPECT_FALSE(reader.available(&why));
    EXPECT_EQ(why, QStringLiteral("二代身份证读卡器动态库“%1”不是普通文件，请检查读卡器驱动是否正确安装。").arg(fifo));
    EXPECT_EQ(reader.startFindIDCard(1001, manage, 1), LibraryCardReader::kUnavailable);

    // A folder named in full, and a link to the FIFO.
    const QString folder = home.file(QStringLiteral("drivers"));
    ASSERT_TRUE(QDir().mkpath(folder));
    settings::write(QStringLiteral("READER"), QStringLiteral("library"), folder);
    EXPECT_FALSE(reader.available(&why));
    EXPECT_TRUE(why.contains(QStringLiteral("不是普通文件"))) << why.toStdString();
    const QString link = home.file(QStringLiteral("drivers/libsdtapi.so"));
    // A link is judged by what it points to: this one leads to the FIFO and is refused, the one
    // further down leads to a library and loads.
    ASSERT_TRUE(QFile::link(fifo, link));
    settings::write(QStringLiteral("READER"), QStringLiteral("library"), link);
    EXPECT_FALSE(reader.available(&why));
    EXPECT_TRUE(why.contains(QStringLiteral("不是普通文件"))) << why.toStdString();

    // A link to a real library loads.
    const QString good = home.file(QStringLiteral("drivers/fake.so"));
    ASSERT_TRUE(QFile::link(kFakeLibrary, good));
    settings::write(QStringLiteral("READER"), QStringLiteral("library"), good);
    EXPECT_TRUE(reader.available(&why)) << why.toStdString();
}

TEST_F(CardLibrary, AChangedSettingLoadsTheNamedLibrary) {
    settings::write(QStringLiteral("READER"), QStringLiteral("library"), QStringLiteral("libsdtapi_nowhere.so"));
    // A failed load is not final: the same object succeeds once the setting names a good file.
    EXPECT_FALSE(reader.available());
    useFake();
    EXPECT_TRUE(reader.available());
    EXPECT_EQ(reader.startFindIDCard(4, manage, 1), CardReader::kNoCard);
    // One line only, since the failed attempt before the change called nothing.
    EXPECT_EQ(calls(), QStringList({QStringLiteral("SDT_StartFindIDCard 4 1")}));
}

TEST(CardReaderInstalled, TheProgramUsesTheLibraryUnlessAnotherReaderIsInstalled) {
    EXPECT_NE(dynamic_cast<LibraryCardReader*>(&cardReader()), nullptr);
    FakeCardReader fake;
    setCardReader(&fake);
    EXPECT_EQ(&cardReader(), &fake);
    // A null pointer brings the default reader back. It must happen before fake goes out of scope,
    // or the program would keep a pointer to a dead object.
    setCardReader(nullptr);
    EXPECT_NE(dynamic_cast<LibraryCardReader*>(&cardReader()), nullptr);
}

TEST(CardFakeReader, ServesScriptedCodesThenItsCards) {
    FakeCardReader fake;
    // Scripted codes are used first and in order. After 2 and 128 the find is answered by the
    // cards: none yet, then found once one is laid.
    fake.findCodes = {2, 128};
    fake.readCodes = {145};
    unsigned char manage[256] = {}, text[257] = {}, photo[1025] = {};
    unsigned int tl = 0, pl = 0;
    EXPECT_EQ(fake.startFindIDCard(3, manage, 1), 2);
    EXPECT_EQ(fake.startFindIDCard(3, manage, 1), 128);
    EXPECT_EQ(fake.startFindIDCard(3, manage, 1), CardReader::kNoCard);
    fake.layCard(QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("城关区"),
                 QStringLiteral("630102200809170011"));
    EXPECT_EQ(fake.startFindIDCard(3, manage, 1), CardReader::kCardFound);
    EXPECT_EQ(fake.selectIDCard(3, manage, 1), CardReader::kOk);
    // The scripted 145 fails this read without using up the card, so the next read gets it.
    EXPECT_EQ(fake.readBaseMsg(3, text, &tl, photo, &pl, 1), 145);
    EXPECT_EQ(fake.readBaseMsg(3, text, &tl, photo, &pl, 1), CardReader::kOk);
    const CardRecord r = parseCardRecord(text, tl);
    EXPECT_EQ(r.name, QStringLiteral("张三"));
    EXPECT_EQ(r.address, QStringLiteral("城关区"));
    EXPECT_EQ(r.idNumber, QStringLiteral("630102200809170011"));
    EXPECT_TRUE(fake.cards.isEmpty());
    EXPECT_EQ(fake.startFindIDCard(3, manage, 1), CardReader::kNoCard);
    // Four finds, one select, two reads and a last find make eight, so index 5 is the first read,
    // the one that failed.
    ASSERT_EQ(fake.calls.size(), 8);
    EXPECT_EQ(fake.calls[5].function, QStringLiteral("SDT_ReadBaseMsg"));
    EXPECT_EQ(fake.calls[5].port, 3);
    EXPECT_EQ(fake.calls[5].ifOpen, 1);
}

} // namespace
