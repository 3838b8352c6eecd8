/*
 * Checks how the bytes of a card's text record become separate fields, how the reader port follows
 * from the settings file, and how an identity number leads to a native place. The parsing tests
 * lay a record out as text with cardChars, turn it into bytes with ucs2le and pass those to
 * parseCardRecord with a length counted in bytes. The port tests write a settings file into a
 * temporary home before asking for the port. The native place tests look the number up in the
 * region database of such a home.
 */
#include "registration/CardRecord.h"

#include "TempAppDir.h"
#include "base/AppDir.h"
#include "base/DbError.h"
#include "store/Db.h"

#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// The record as characters, the way a card lays it out, with marks in the positions the system
// does not read so that a field that reaches one position too far shows it.
QString cardChars(const QString& name, const QString& gender, const QString& address, const QString& id) {
    // Columns start at character 0 for the name, 15 for the gender, 26 for the address and 61 for
    // the identity number. The widths add up to 15+1+10+35+18+15+16+18 = 128 characters, or 256
    // bytes. leftJustified pads but does not cut, so a value wider than its column pushes
    // everything after it to the right.
    return name.leftJustified(15, QLatin1Char(' ')) + gender + QStringLiteral("0120080917") +
           address.leftJustified(35, QLatin1Char(' ')) + id.leftJustified(18, QLatin1Char(' ')) +
           QStringLiteral("青岚市公安局").leftJustified(15, QLatin1Char(' ')) + QStringLiteral("2020010120300101") +
           QString(18, QLatin1Char('#'));
}

std::vector<unsigned char> ucs2le(const QString& s, std::size_t bufferSize = 257) {
    // A full record fills 256 bytes and leaves the last of the default 257 at zero; a longer text
    // gets a larger buffer, so the loop stays inside it.
    std::vector<unsigned char> b(std::max<std::size_t>(bufferSize, s.size() * 2), 0);
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Low byte first: 路, which is 0x8def, is stored as ef 8d.
        b[2 * i] = s[i].unicode() & 0xff;
        b[2 * i + 1] = s[i].unicode() >> 8;
    }
    return b;
}

TEST(CardRecordParse, TakesTheFieldsByPositionAndTrimsThem) {
    const QString chars = cardChars(QStringLiteral(" 欧阳娜娜"), QStringLiteral("2"),
                                    QStringLiteral("青岚省城关区解放路12号  "), QStringLiteral("63010220080917002X"));
    ASSERT_EQ(chars.size(), 128);
    const auto bytes = ucs2le(chars);
    const CardRecord r = parseCardRecord(bytes.data(), 256);
    EXPECT_EQ(r.name, QStringLiteral("欧阳娜娜"));
    EXPECT_EQ(r.genderCode, QStringLiteral("2"));
    EXPECT_EQ(r.address, QStringLiteral("青岚省城关区解放路12号"));
    EXPECT_EQ(r.idNumber, QStringLiteral("63010220080917002X"));
}

// With no blanks between the columns, a name read one position too far would end in the gender
// digit, which padding would otherwise only partly reveal.
TEST(CardRecordParse, FieldsThatFillTheirWholeWidthStopAtTheirEdges) {
    const QString name = QStringLiteral("阿依古丽买买提江阿卜杜热合曼娜"); // 15 characters
    const QString address = QString(35, QChar(0x8def));                    // 35 characters of 路
    ASSERT_EQ(name.size(), 15);
    const auto bytes = ucs2le(cardChars(name, QStringLiteral("1"), address, QStringLiteral("630102200809170011")));
    const CardRecord r = parseCardRecord(bytes.data(), 256);
    EXPECT_EQ(r.name, name);
    EXPECT_EQ(r.genderCode, QStringLiteral("1"));
    // The home address column holds 30 of the card's 35 characters.
    EXPECT_EQ(r.address, address.left(30));
    // The flag records that characters were lost: here 35 came in and 30 were kept.
    EXPECT_TRUE(r.addressCut);
    EXPECT_EQ(r.idNumber, QStringLiteral("630102200809170011"));
}

// The address takes 31 characters on the card and 30 once 0x85 is dropped, so addressCut stays
// false only when control characters are removed before the limit of 30 is applied.
TEST(CardRecordParse, ControlCharactersInsideAFieldAreDroppedAndThirtyCharactersAreKept) {
    const QString address = QString(30, QChar(0x8def));
    const auto bytes =
        ucs2le(cardChars(QStringLiteral("张") + QChar(0) + QStringLiteral("三\x1b"), QStringLiteral("1"),
                         address.left(10) + QChar(0x85) + address.mid(10), QStringLiteral("6301022008\t09170011")));
    const CardRecord r = parseCardRecord(bytes.data(), 256);
    EXPECT_EQ(r.name, QStringLiteral("张三"));
    EXPECT_EQ(r.address, address);
    EXPECT_FALSE(r.addressCut);
    // The tab makes the number 19 characters long. Its column takes the first 18, and dropping the
    // tab from those leaves 17.
    EXPECT_EQ(r.idNumber, QStringLiteral("63010220080917001")); // the 18th character fell off its field
}

TEST(CardRecordParse, AShortRecordGivesEmptyFieldsForWhatItDoesNotReach) {
    const auto bytes = ucs2le(cardChars(QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("城关区"),
                                        QStringLiteral("630102200809170011")));
    struct Case {
        unsigned int length;
        const char16_t *name, *gender, *address, *id;
    };
    // Lengths are in bytes, two to a character. 60 bytes end after 30 characters, four into the
    // address at 26, which gives 城关区 and a blank to trim; 140 bytes end after 70, nine into the
    // identity number at 61.
    const Case cases[] = {
        {0, u"", u"", u"", u""},
        {4, u"张三", u"", u"", u""},
        {33, u"张三", u"1", u"", u""}, // an odd byte is half a character
        {60, u"张三", u"1", u"城关区", u""},
        {140, u"张三", u"1", u"城关区", u"630102200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const CardRecord r = parseCardRecord(bytes.data(), c.length);
        EXPECT_EQ(r.name, QString::fromUtf16(c.name));
        EXPECT_EQ(r.genderCode, QString::fromUtf16(c.gender));
        EXPECT_EQ(r.address, QString::fromUtf16(c.address));
        EXPECT_EQ(r.idNumber, QString::fromUtf16(c.id));
    }
    // A null pointer must give an empty record even though the length claims a full one.
    const CardRecord none = parseCardRecord(nullptr, 256);
    EXPECT_TRUE(none.name.isEmpty() && none.idNumber.isEmpty());
}

TEST(CardRecordParse, ALengthBeyondTheBufferIsClamped) {
    // Exactly the 257 bytes of the read's buffer; a length the reader claims beyond it must not be
    // followed (memory checkers see a read past the end).
    auto* buffer = new unsigned char[kCardTextBufferBytes];
    const auto bytes = ucs2le(cardChars(QStringLiteral("李四"), QStringLiteral("1"), QStringLiteral("城关区"),
                                        QStringLiteral("630102200809170011")));
    std::copy(bytes.begin(), bytes.begin() + kCardTextBufferBytes, buffer);
    const CardRecord r = parseCardRecord(buffer, 0xffffffffu);
    // The buffer goes before the checks, so the fields must hold their own characters and not
    // point into it.
    delete[] buffer;
    EXPECT_EQ(r.name, QStringLiteral("李四"));
    EXPECT_EQ(r.idNumber, QStringLiteral("630102200809170011"));
}

class CardRecordGender : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

// An empty code is padded to one blank for the record. Unpadded, the gender column would hold the
// 0 that follows it, and the address and number would move one position to the left.
TEST_P(CardRecordGender, OneIsMaleAnythingElseFemale) {
    const auto [code, expected] = GetParam();
    EXPECT_EQ(genderText(QString::fromUtf8(code)), QString::fromUtf8(expected));
    // Through the record as well: the blank is trimmed away and still reads as female.
    const auto bytes =
        ucs2le(cardChars(QStringLiteral("王五"), QString::fromUtf8(code).leftJustified(1, QLatin1Char(' ')),
                         QStringLiteral("城关区"), QStringLiteral("630102200809170011")));
    EXPECT_EQ(genderText(parseCardRecord(bytes.data(), 256).genderCode), QString::fromUtf8(expected));
}

INSTANTIATE_TEST_SUITE_P(Codes, CardRecordGender,
                         ::testing::Values(std::make_pair("1", "男"), std::make_pair("2", "女"),
                                           std::make_pair("0", "女"), std::make_pair(" ", "女"),
                                           std::make_pair("", "女")));

struct PortCase {
    const char* ini; // nullptr: no settings file
    // The port in use before the settings are read; it comes back unchanged when they name no
    // usable one.
    int current;
    int expected;
};

void PrintTo(const PortCase& c, std::ostream* os) {
    *os << (c.ini ? QString::fromUtf8(c.ini).simplified().toStdString() : std::string("no file")) << " from "
        << c.current;
}

class CardReaderPort : public ::testing::TestWithParam<PortCase> {
protected:
    TempAppDir home{false};
};

TEST_P(CardReaderPort, FollowsTheSettingsFile) {
    const PortCase& c = GetParam();
    // The file object ends with this block, which flushes and closes it before the settings are
    // read back.
    if (c.ini) {
        QFile f(appdir::settingsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.ini);
    }
    EXPECT_EQ(readerPortFromSettings(c.current), c.expected);
}

// PORT under READER selects the kind, and port under COM counts only when that kind is COM: LPT
// with a valid COM2 still keeps 0. COM12 must keep 5, since stopping after its first digit would
// give 1.
INSTANTIATE_TEST_SUITE_P(
    Settings, CardReaderPort,
    ::testing::Values(PortCase{nullptr, 0, 1001},                                       // absent file: USB
                      PortCase{"[READER]\r\nPORT=USB\r\n", 3, 1001},                    //
                      PortCase{"[reader]\r\nport=USB\r\n", 3, 1001},                    // names without case
                      PortCase{"[READER]\r\nPORT=COM\r\n[COM]\r\nport=COM3\r\n", 0, 3}, //
                      PortCase{"[READER]\r\nPORT=COM\r\n[COM]\r\nport=COM8\r\n", 0, 8}, //
                      PortCase{"[READER]\r\nPORT=COM\r\n", 0, 1},                       // port defaults to COM1
                      PortCase{"[READER]\r\nPORT=COM\r\n[COM]\r\nport=COM9\r\n", 3, 3}, // bad port keeps it
                      PortCase{"[READER]\r\nPORT=COM\r\n[COM]\r\nport=COM0\r\n", 1001, 1001},
                      PortCase{"[READER]\r\nPORT=COM\r\n[COM]\r\nport=com3\r\n", 5, 5}, // exact comparison
                      PortCase{"[READER]\r\nPORT=COM\r\n[COM]\r\nport=COM12\r\n", 5, 5},
                      PortCase{"[READER]\r\nPORT=usb\r\n", 4, 4}, // exact comparison
                      PortCase{"[READER]\r\nPORT=LPT\r\n[COM]\r\nport=COM2\r\n", 0, 0}));

class CardNativePlace : public AppDirTest {};

TEST_F(CardNativePlace, JoinsProvinceAndDistrictOfTheFirstSixCharacters) {
    // The blanks around both names must be trimmed before joining, or they would end up inside the
    // native place.
    db::execute(appdir::regionDatabase(),
                QStringLiteral("INSERT INTO 籍贯对照表 (County_QuID, proName, DistrictDesc) VALUES (:c, :p, :d)"),
                {{QStringLiteral(":c"), QStringLiteral("990102")},
                 {QStringLiteral(":p"), QStringLiteral(" 青岚省 ")},
                 {QStringLiteral(":d"), QStringLiteral("城关区  ")}});
    EXPECT_EQ(nativePlace(appdir::regionDatabase(), QStringLiteral("99010220080917002X")),
              QStringLiteral("青岚省城关区"));
    // This row is not inserted here, so the lookup relies on the region database the fixture
    // provides.
    EXPECT_EQ(nativePlace(appdir::regionDatabase(), QStringLiteral("110101200801010011")),
              QStringLiteral("北京市东城区"));
}

TEST_F(CardNativePlace, IsEmptyWhenNoRowMatches) {
    EXPECT_EQ(nativePlace(appdir::regionDatabase(), QStringLiteral("000000200801010011")), QString());
    // Four characters cannot make up the six-character key, and a partial match on 110101 must not
    // count.
    EXPECT_EQ(nativePlace(appdir::regionDatabase(), QStringLiteral("1101")), QString());
    // The key is a bound value, never part of the statement.
    EXPECT_EQ(nativePlace(appdir::regionDatabase(), QStringLiteral("' OR 1=1 --")), QString());
}

// An unknown region gives an empty string, but a database that is not there throws, so callers can
// tell the two apart.
TEST(CardNativePlaceMissing, AMissingRegionDatabaseIsAnError) {
    TempAppDir home(false);
    EXPECT_THROW(nativePlace(appdir::regionDatabase(), QStringLiteral("110101200801010011")), DbError);
}

} // namespace
