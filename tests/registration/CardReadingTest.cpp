/*
 * Drives the registration window's reading of ID cards against a scripted reader and checks what
 * ends up in the boxes, the messages, the status line and 学生表. A test sets the card's record and
 * queues answers for find, then calls a button's or the timer's handler directly, so no test waits
 * for a real tick. A click reads once; a tick reads only while automatic reading is on and the
 * entry page is shown. Opening the window matters to the order, because the port is taken from the
 * settings at each showing. The later tests cover saves that fail or are refused, after which the
 * card's fields must stay and automatic reading must stop.
 */
#include "FakeReader.h"
#include "WindowFixture.h"

#include "base/Profile.h"
#include "registration/Texts.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

using namespace registration;

namespace {

// The leading digits 370102 are what 籍贯 is looked up by: the tests expect 山东省济南市历下区 for them and
// an empty value for a number that begins with 990000.
const QString kId = QStringLiteral("370102200801011234");

// Holds a default card in the fake reader, but a record alone is not a card in reach: find must
// also answer kCardFound, which cardThere() queues.
class CardTest : public SJLRTest {
protected:
    void SetUp() override {
        SJLRTest::SetUp();
        reader.record = FakeReader::cardRecord(QStringLiteral("张三丰"), QStringLiteral("1"),
                                               QStringLiteral("山东省济南市历下区文化东路1号"), kId);
    }
    QPushButton* button(int n) { return c<QPushButton>(QStringLiteral("Button%1").arg(n)); }
    QLabel* status() { return c<QLabel>(QStringLiteral("Label13")); }
    // Counts answers to find, not cards. A click takes one; a tick that reads through to a save
    // takes three. When the queue is empty, a tick goes no further than its own find.
    void cardThere(int finds = 1) {
        for (int i = 0; i < finds; ++i)
            reader.findCodes.enqueue(CardReader::kCardFound);
    }
    // Button9 is a toggle, so call this only while reading is off. A failed ASSERT returns from
    // this helper alone; the test that called it runs on.
    void autoOn() {
        w->Button9Click();
        ASSERT_TRUE(w->autoReading());
    }

    // gtest builds a new fixture for each test, so codes, recorded calls and ports set in one test
    // don't reach the next.
    FakeReader reader;
};

// The complete path of a click: one find, one select, one read, then the lookup of 籍贯, which is
// not taken from the card's record, and the save. The sequence number 0005 becomes the end of
// 091203004510005.
TEST_F(CardTest, ReadingFillsTheCardsFieldsLooksUpTheNativePlaceAndSaves) {
    pool(3, 1, 40);
    open();
    fillCodes(QStringLiteral("0005"));
    // Typed before the read and not on the card: filling the card's fields must leave it alone, so
    // that it is saved with them.
    e(27)->setText(QStringLiteral("598"));
    cardThere();
    w->Button8Click();
    EXPECT_TRUE(msgs.all.isEmpty()) << msgs.all.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(reader.calls, (QStringList{QStringLiteral("find"), QStringLiteral("select"), QStringLiteral("read")}));
    EXPECT_TRUE(reader.lastArgumentAlwaysOne);
    QSqlQuery q = db::run(
        mainDb(), QStringLiteral("select 学业水平测试号,姓名,性别,家庭住址,身份证号,籍贯,中考成绩 from 学生表"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("091203004510005"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("张三丰"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("1"));
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("山东省济南市历下区文化东路1号"));
    EXPECT_EQ(q.value(4).toString(), kId);
    EXPECT_EQ(q.value(5).toString(), QStringLiteral("山东省济南市历下区"));
    EXPECT_EQ(q.value(6).toString(), QStringLiteral("598"));
    EXPECT_FALSE(q.next());
    // The save went on as 保存 does: next number, fields emptied, the gender of the card kept.
    EXPECT_EQ(e(4)->text(), QStringLiteral("0006"));
    EXPECT_EQ(e(5)->text(), QString());
    EXPECT_EQ(combo(1)->currentText(), QStringLiteral("男"));
    // Filling the IdNumber boxes walked the focus along them to 籍贯; after the save the next
    // candidate begins with the name, as after 保存.
    EXPECT_EQ(focused(), e(5));
}

// One gender code as the card gives it and the text the window must show for it. The name becomes
// part of the test's name, so it has to be unique and made of letters and digits.
struct GenderCase {
    const char* name;
    const char* code;
    const char* shown;
};

// gtest finds this by the argument's type and prints the case's name in a failure instead of the
// bytes of the struct.
void PrintTo(const GenderCase& c, std::ostream* os) {
    *os << c.name;
}

class CardGender : public CardTest, public ::testing::WithParamInterface<GenderCase> {};

// The card's code is not passed through to the table. With code 0 the box shows 女 and 性别 is saved
// as 2; a blank goes the same way.
TEST_P(CardGender, CodeOneIsMaleAnythingElseFemale) {
    reader.record =
        FakeReader::cardRecord(QStringLiteral("某"), QString::fromUtf8(GetParam().code), QStringLiteral("某地"), kId);
    open();
    fillCodes();
    cardThere();
    w->Button8Click();
    EXPECT_EQ(combo(1)->currentText(), QString::fromUtf8(GetParam().shown));
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select 性别 from 学生表")).toString(),
              QString::fromUtf8(GetParam().shown) == QStringLiteral("男") ? QStringLiteral("1") : QStringLiteral("2"));
}

INSTANTIATE_TEST_SUITE_P(Codes, CardGender,
                         ::testing::Values(GenderCase{"Male", "1", "男"}, GenderCase{"Female", "2", "女"},
                                           GenderCase{"Zero", "0", "女"}, GenderCase{"Blank", " ", "女"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Answers for the three reader calls and what must follow from them. A code behind the failing
// step is not reached, so its value has no effect on the case.
struct FailCase {
    const char* name;
    int find, select, read;
    const char* message; // nullptr: none
    QStringList calls;
    // The pauses the window asks for, in order; only a find that reports no card leads to one, of
    // 300.
    QList<int> waits;
};

void PrintTo(const FailCase& c, std::ostream* os) {
    *os << c.name;
}

class CardFailures : public CardTest, public ::testing::WithParamInterface<FailCase> {};

// The fields are filled only after all three calls have succeeded, so the name box is still empty
// here whichever step failed.
TEST_P(CardFailures, EachFailingCodeHasItsMessageAndWritesNothing) {
    const FailCase f = GetParam();
    open();
    fillCodes();
    reader.findCodes.enqueue(f.find);
    reader.selectCode = f.select;
    reader.readCode = f.read;
    w->Button8Click();
    EXPECT_EQ(msgs.infos, f.message ? QStringList{QString::fromUtf8(f.message)} : QStringList{});
    EXPECT_EQ(reader.calls, f.calls);
    EXPECT_EQ(waits, f.waits);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(e(5)->text(), QString());
}

// Expected call lists by how far a read gets. The timer tests use kFind as well, for a tick that
// asks the reader and then stops.
const QStringList kFind = {QStringLiteral("find")};
const QStringList kFindSelect = {QStringLiteral("find"), QStringLiteral("select")};
const QStringList kAll = {QStringLiteral("find"), QStringLiteral("select"), QStringLiteral("read")};

// The steps don't share one success code: 159 from find leads on to select, but 159 from select is
// a failure, where 144 leads on to read. A find of 1 is neither found, no card nor timeout, and
// ends the read without a message.
INSTANTIATE_TEST_SUITE_P(
    Codes, CardFailures,
    ::testing::Values(FailCase{"NoCard", 128, 144, 144, "找卡失败！", kFind, {300}},
                      FailCase{"Timeout", 2, 144, 144, "通讯超时,请检查设备！", kFind, {}},
                      FailCase{"OtherFindCode", 1, 144, 144, nullptr, kFind, {}},
                      FailCase{"SelectAnswersFound", 159, 159, 144, "读卡失败，请再次放卡重试", kFindSelect, {}},
                      FailCase{"SelectFails", 159, 0, 144, "读卡失败，请再次放卡重试", kFindSelect, {}},
                      FailCase{"ReadFails", 159, 144, 65, "读卡失败，请再次放卡重试", kAll, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The 600 extra bytes come after the card's own fields, so the candidate must still be saved as
// one row.
TEST_F(CardTest, RecordLongerThanTheBufferIsCutToIt) {
    reader.record = FakeReader::cardRecord(QStringLiteral("某"), QStringLiteral("2"), QStringLiteral("某地"), kId);
    reader.record.append(QByteArray(600, 'A'));
    open();
    fillCodes();
    cardThere();
    w->Button8Click();
    EXPECT_EQ(rows(), 1);
}

// The missing code is noticed after the card's fields and 籍贯 are filled in. They stay in the
// boxes, while the table gets no row.
TEST_F(CardTest, MissingCountyCodeFillsTheCardsFieldsAndSavesNothing) {
    open();
    fillCodes();
    e(2)->clear();
    cardThere();
    w->Button8Click();
    EXPECT_EQ(msgs.infos, QStringList{texts::kNoCounty});
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(e(5)->text(), QStringLiteral("张三丰"));
    // The ID number is spread over the boxes one character each: 18 characters in boxes 6 to 23,
    // so the last one, 4, stands in box 23.
    EXPECT_EQ(e(23)->text(), QStringLiteral("4"));
    EXPECT_EQ(e(24)->text(), QStringLiteral("山东省济南市历下区"));
}

// The old text in the 籍贯 box must be overwritten even though the lookup finds nothing; otherwise
// this candidate would be saved with the 籍贯 of an earlier one.
TEST_F(CardTest, UnknownRegionSavesAnEmptyNativePlace) {
    reader.record = FakeReader::cardRecord(QStringLiteral("某"), QStringLiteral("1"), QStringLiteral("某地"),
                                           QStringLiteral("990000200801011234"));
    open();
    fillCodes();
    e(24)->setText(QStringLiteral("旧值"));
    cardThere();
    w->Button8Click();
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select 籍贯 from 学生表")).toString(), QString());
}

TEST_F(CardTest, MissingRegionDatabaseShowsTheErrorAndDoesNotSave) {
    XCBM_SQLITE_ONLY("the test removes the region database file");
    // Connections are closed before the file goes, since an open one could still read a deleted
    // file on Unix and the lookup would succeed.
    db::closeAll();
    ASSERT_TRUE(QFile::remove(home.file(QStringLiteral("data/dmb.mdb"))));
    open();
    fillCodes();
    cardThere();
    w->Button8Click();
    EXPECT_EQ(msgs.errors.size(), 1);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(e(5)->text(), QStringLiteral("张三丰"));
}

// A click tells why the library is missing. Ticks must not, or the same message would come back
// each second.
TEST_F(CardTest, LibraryThatCannotBeLoadedIsOneMessageAndTheTimerStaysSilent) {
    reader.libraryLoaded = false;
    open();
    fillCodes();
    w->Button8Click();
    EXPECT_EQ(msgs.all, QStringList{reader.missingWhy});
    msgs.clear();
    autoOn();
    // Drops whatever switching on may have said, so that the check below covers the three ticks
    // alone.
    msgs.clear();
    for (int i = 0; i < 3; ++i)
        w->Timer1Timer();
    EXPECT_TRUE(msgs.all.isEmpty());
    // Not even find is called without the library, while a tick otherwise asks the reader each
    // time.
    EXPECT_TRUE(reader.calls.isEmpty());
}

// ---- the port

struct PortCase {
    const char* name;
    const char* port;    // READER PORT, nullptr: absent
    const char* comPort; // COM port, nullptr: absent
    int expected;        // after a first showing that found 1001
};

void PrintTo(const PortCase& c, std::ostream* os) {
    *os << c.name;
}

class PortSettings : public CardTest, public ::testing::WithParamInterface<PortCase> {};

// The window is shown twice. The first showing, without settings, moves the port from 0 to 1001;
// the second one has to read the settings written in between. A case with nullptr leaves its key
// absent.
TEST_P(PortSettings, PortComesFromTheSettingsAtEachShowing) {
    w->Button8Click();
    ASSERT_EQ(reader.ports, QVector<int>{0}); // before the first showing
    open();
    ASSERT_EQ(w->port(), 1001);
    w->close();
    if (GetParam().port)
        settings::write(QStringLiteral("READER"), QStringLiteral("PORT"), QString::fromUtf8(GetParam().port));
    if (GetParam().comPort)
        settings::write(QStringLiteral("COM"), QStringLiteral("port"), QString::fromUtf8(GetParam().comPort));
    open();
    EXPECT_EQ(w->port(), GetParam().expected);
    reader.ports.clear();
    cardThere();
    fillCodes();
    w->Button8Click();
    // One entry each for find, select and read: all three calls must get the same port.
    EXPECT_EQ(reader.ports, (QVector<int>{GetParam().expected, GetParam().expected, GetParam().expected}));
}

// USB gives 1001 whatever the COM port says. COM takes the number from the second setting, 1 if
// that is absent; COM8 is accepted as 8, while COM9 is refused and the 1001 of the first showing
// stays. The word is compared with its case, so usb changes nothing.
INSTANTIATE_TEST_SUITE_P(Settings, PortSettings,
                         ::testing::Values(PortCase{"Absent", nullptr, nullptr, 1001},
                                           PortCase{"Usb", "USB", "COM4", 1001}, PortCase{"Com3", "COM", "COM3", 3},
                                           PortCase{"Com8", "COM", "COM8", 8},
                                           PortCase{"ComDefault", "COM", nullptr, 1},
                                           PortCase{"ComOutOfRangeKeeps", "COM", "COM9", 1001},
                                           PortCase{"LowerCaseKeeps", "usb", nullptr, 1001},
                                           PortCase{"OtherKeeps", "BLUETOOTH", nullptr, 1001}),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused port falls back to the one in use, not to 1001: COM5 gives 5 at the first showing, and
// COM12 at the second leaves it at 5.
TEST_F(CardTest, BadComPortKeepsTheComPortBefore) {
    settings::write(QStringLiteral("READER"), QStringLiteral("PORT"), QStringLiteral("COM"));
    settings::write(QStringLiteral("COM"), QStringLiteral("port"), QStringLiteral("COM5"));
    open();
    w->close();
    settings::write(QStringLiteral("COM"), QStringLiteral("port"), QStringLiteral("COM12"));
    open();
    EXPECT_EQ(w->port(), 5);
}

// ---- automatic reading

TEST_F(CardTest, AutomaticReadingSwitchesOnAndOff) {
    open();
    autoOn();
    EXPECT_EQ(button(9)->text(), texts::kStopAutoReadButton);
    EXPECT_FALSE(button(8)->isEnabled());
    EXPECT_TRUE(button(9)->isEnabled());
    EXPECT_EQ(status()->text(), QStringLiteral("自动读卡中，等待刷卡......"));
    w->Button9Click();
    EXPECT_FALSE(w->autoReading());
    EXPECT_EQ(button(9)->text(), texts::kAutoReadButton);
    EXPECT_TRUE(button(8)->isEnabled());
    EXPECT_EQ(status()->text(), QString());
    EXPECT_TRUE(msgs.all.isEmpty());
}

// Reopened during automatic reading, the window said "停止自动读二代身份证" and "自动读卡中" while
// reading was off.
TEST_F(CardTest, ReopeningOnTheEntryPageResumesReadingAsTheCaptionSays) {
    pool(3, 1, 40);
    open();
    fillCodes();
    // The class and number filled in above are not entered again after the reopening; the tick
    // below saves with them.
    autoOn();
    w->close();
    open();
    EXPECT_TRUE(w->autoReading());
    EXPECT_EQ(button(9)->text(), texts::kStopAutoReadButton);
    EXPECT_FALSE(button(8)->isEnabled());
    EXPECT_EQ(status()->text(), texts::kAutoWaitingSwipe);
    cardThere(3);
    w->Timer1Timer();
    EXPECT_EQ(rows(), 1);
    // Reading goes on with the class it was started for: the number in the box is one of class 3.
    EXPECT_EQ(combo(4)->currentText(), QStringLiteral("3"));
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select 班级 from 学生表")).toInt(), 3);
    EXPECT_EQ(e(4)->text(), QStringLiteral("0002"));
    EXPECT_TRUE(msgs.all.isEmpty()) << msgs.all.join(QLatin1Char('|')).toStdString();
    // One click switches it off.
    w->Button9Click();
    EXPECT_FALSE(w->autoReading());
    EXPECT_EQ(button(9)->text(), texts::kAutoReadButton);
}

// The page shown at reopening decides. The same steps that resume reading on the entry page end it
// here, and button, caption and status line must follow together.
TEST_F(CardTest, ReopeningOnThePoolPageSwitchesReadingAndItsCaptionsOff) {
    open();
    autoOn();
    w->close();
    open(1);
    EXPECT_FALSE(w->autoReading());
    EXPECT_EQ(button(9)->text(), texts::kAutoReadButton);
    EXPECT_TRUE(button(8)->isEnabled());
    EXPECT_EQ(status()->text(), QString());
    // Nothing was on that a click should first switch off.
    w->Button9Click();
    EXPECT_TRUE(w->autoReading());
}

TEST_F(CardTest, TickWithACardReadsAndSaves) {
    pool(3, 1, 40);
    open();
    fillCodes();
    autoOn();
    cardThere(3); // the tick's find, the attempt's find, the read's find
    w->Timer1Timer();
    EXPECT_EQ(reader.calls, (QStringList{QStringLiteral("find"), QStringLiteral("find"), QStringLiteral("find"),
                                         QStringLiteral("select"), QStringLiteral("read")}));
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(e(4)->text(), QStringLiteral("0002"));
    // The text has moved from 等待刷卡 to 等待读卡: the first is shown until a tick has started an
    // attempt, the second after it.
    EXPECT_EQ(status()->text(), QStringLiteral("自动读卡中，等待读卡......"));
    EXPECT_TRUE(msgs.all.isEmpty());
    // The same card reported again on a later tick is saved again, with the number now offered.
    cardThere(3);
    w->Timer1Timer();
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select max(学业水平测试号) from 学生表")).toString(),
              QStringLiteral("091203004510002"));
}

// A card's address field has 35 characters, the column 30: every such card failed to save.
TEST_F(CardTest, ALongAddressKeepsThirtyCharactersAndTheStatusLineSaysSo) {
    const QString address = QStringLiteral("青岚省城关区解放路一二三四五六七八九十号院甲乙丙丁戊己庚辛壬癸子丑寅卯");
    ASSERT_EQ(address.size(), 35);
    // The U+0000 inside the name must be dropped, not end the text: 张三丰 is expected in the table,
    // not 张.
    reader.record = FakeReader::cardRecord(QStringLiteral("张") + QChar(0) + QStringLiteral("三丰"),
                                           QStringLiteral("1"), address, kId);
    pool(3, 1, 40);
    open();
    fillCodes();
    autoOn();
    cardThere(3);
    w->Timer1Timer();
    EXPECT_TRUE(msgs.all.isEmpty()) << msgs.all.join(QLatin1Char('|')).toStdString();
    QSqlQuery q = db::run(mainDb(), QStringLiteral("select 姓名,家庭住址 from 学生表"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("张三丰"));
    EXPECT_EQ(q.value(1).toString(), address.left(30));
    EXPECT_EQ(status()->text(), texts::kAddressCut + texts::kAutoWaitingRead);

    // The next card with a short address: the note goes.
    reader.record = FakeReader::cardRecord(QStringLiteral("李四"), QStringLiteral("2"), QStringLiteral("城关区"), kId);
    cardThere(3);
    w->Timer1Timer();
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(status()->text(), texts::kAutoWaitingRead);

    // A read on a click says so as well.
    w->Button9Click();
    reader.record = FakeReader::cardRecord(QStringLiteral("王五"), QStringLiteral("1"), address, kId);
    cardThere();
    w->Button8Click();
    EXPECT_EQ(rows(), 3);
    // With automatic reading off the note stands alone; above, the waiting text follows it.
    EXPECT_EQ(status()->text(), texts::kAddressCut);
}

// With nothing queued the tick ends at its find. The pause belongs to an attempt, so none is
// recorded and the status line keeps its first text.
TEST_F(CardTest, TickWithoutACardOnlyAsks) {
    open();
    fillCodes();
    autoOn();
    w->Timer1Timer();
    EXPECT_EQ(reader.calls, kFind);
    EXPECT_TRUE(waits.isEmpty());
    EXPECT_EQ(status()->text(), QStringLiteral("自动读卡中，等待刷卡......"));
}

// A timeout at the tick's own find still starts an attempt. The attempt then pauses 300 for the
// missing card, as a click does, but shows no message.
TEST_F(CardTest, AttemptThatFindsNoCardWaitsAndSaysSo) {
    open();
    fillCodes();
    autoOn();
    reader.findCodes.enqueue(CardReader::kTimeout); // the tick: not "no card"
    reader.findCodes.enqueue(CardReader::kNoCard);  // the attempt
    w->Timer1Timer();
    EXPECT_EQ(reader.calls, (QStringList{QStringLiteral("find"), QStringLiteral("find")}));
    EXPECT_EQ(waits, QList<int>{300});
    EXPECT_EQ(status()->text(), QStringLiteral("自动读卡中，等待读卡......"));
    EXPECT_TRUE(msgs.all.isEmpty());
}

// The timer asks the reader even while reading is off. The first of the three queued answers is
// used up, and the card goes no further.
TEST_F(CardTest, TickWithReadingOffReadsNothing) {
    open();
    fillCodes();
    cardThere(3);
    w->Timer1Timer();
    EXPECT_EQ(reader.calls, kFind);
    EXPECT_EQ(rows(), 0);
}

// Without a number to give, the tick stops before any attempt and says nothing; a message here
// would return at each tick while the card lies on the reader.
TEST_F(CardTest, EmptySequenceNumberMakesACardDoNothing) {
    open();
    fillCodes(QString());
    autoOn();
    cardThere(3);
    w->Timer1Timer();
    EXPECT_EQ(reader.calls, kFind);
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(msgs.all.isEmpty());
    EXPECT_EQ(e(5)->text(), QString());
}

// Three ticks, one queued answer for each: before the first showing, on the pool page, and after
// closing.
TEST_F(CardTest, TickOnlyAsksWhileTheWindowIsClosedOrThePoolPageShows) {
    fillCodes();
    autoOn();
    cardThere(3);
    w->Timer1Timer(); // never shown: the port is still 0
    open(1);
    w->Timer1Timer();
    w->close();
    // Back on the entry page while closed, so the page can't be what holds this last tick back.
    pages()->setCurrentIndex(0);
    w->Timer1Timer();
    // The reader is polled at every tick, but a card there is neither read nor saved.
    EXPECT_EQ(reader.calls, (QStringList{QStringLiteral("find"), QStringLiteral("find"), QStringLiteral("find")}));
    EXPECT_EQ(reader.ports, (QVector<int>{0, 1001, 1001}));
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(e(5)->text(), QString());
    EXPECT_TRUE(msgs.all.isEmpty());
}

// A message box that stays open while the timer keeps ticking.
class TickingMessages : public RecordingMessages {
public:
    // Runs the callback before returning, as a modal box lets timers fire from its own event loop
    // while it is open.
    void info(const QString& text) override {
        RecordingMessages::info(text);
        if (during)
            during();
    }
    // Called inside each info(); empty, or set to nullptr, it is skipped.
    std::function<void()> during;
};

// The tick made inside the message has to return at once, without even a find. If it were taken,
// its own read would fail, open another message and tick again.
TEST_F(CardTest, TickIsNotTakenWhileAMessageOfAnEarlierReadIsOpen) {
    // From here on the window's messages arrive in this object and not in msgs, which is why the
    // checks read boxes.infos.
    TickingMessages boxes;
    open();
    fillCodes();
    autoOn();
    int ticks = 0;
    boxes.during = [&] {
        ++ticks;
        w->Timer1Timer();
    };
    // Each read fails with a message; ticks taken during the message would read again.
    reader.selectCode = 0;
    // More answers than one tick's three, so that a nested tick can't come to nothing merely for
    // want of a card.
    for (int i = 0; i < 10; ++i)
        reader.findCodes.enqueue(CardReader::kCardFound);
    w->Timer1Timer();
    EXPECT_EQ(boxes.infos, QStringList{texts::kReadFailed});
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(reader.calls, (QStringList{QStringLiteral("find"), QStringLiteral("find"), QStringLiteral("find"),
                                         QStringLiteral("select")}));
    // Once the box is closed the next tick is taken.
    boxes.during = nullptr;
    w->Timer1Timer();
    EXPECT_EQ(boxes.infos.size(), 2);
}

// The window is never shown here. Its timer runs all the same, so a tick can come before the first
// showing, while the port is still 0.
TEST_F(CardTest, TimerTicksEverySecondFromCreation) {
    TFormSJLR fresh;
    auto* t = fresh.findChild<QTimer*>(QStringLiteral("Timer1"));
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isActive());
    EXPECT_EQ(t->interval(), 1000);
}

// The county server ends the desk's connection while a save is in its transaction (it waits there
// for the school's lock, which another desk holds): the card just read is not saved, and that is
// told, not lost.
class ServerCutDuringASave : public CardTest {
protected:
    // The skip returns before the fixture is set up. gtest still calls TearDown() after it, which
    // therefore has to cope with a thread that was never started.
    void SetUp() override {
        if (!testengine::postgres())
            GTEST_SKIP() << "the county server's case";
        CardTest::SetUp();
        pool(3, 1, 40);
    }
    // From another desk: holds the school's lock until the program's connection is ended.
    void cutTheNextSave() {
        held = false;
        // The other desk needs a thread of its own because the save blocks this one, and it opens
        // its connection there because Qt allows a connection to be used only in the thread that
        // made it.
        desk = std::thread([this] {
            {
                // The connection and its query live in this inner block so that both are gone
                // before removeDatabase(), which must not be called while they are in use.
                QSqlDatabase other = testengine::otherConnection(QStringLiteral("another desk"));
                QSqlQuery q(other);
                q.exec(QStringLiteral("begin"));
                // Held until the transaction ends, hence the begin before it. The two keys must be
                // those the save asks for, or the save would go through without waiting.
                q.exec(QStringLiteral("select pg_advisory_xact_lock(1129, hashtext('12030045'))"));
                // Set after the lock is taken: the loop below lets the test go on to its save only
                // then, so the save can't get the lock first.
                held = true;
                // The save waits for the lock by now.
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                // Ends the program's connections to this database, picked by application name, and
                // spares its own. The server rolls back the transaction that was waiting, so no
                // part of the save remains.
                q.exec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where "
                                      "application_name='xcbm' and datname=current_database() and "
                                      "pid<>pg_backend_pid()"));
                // Gives the lock back, so that the second save in the test doesn't wait for it.
                q.exec(QStringLiteral("rollback"));
            }
            QSqlDatabase::removeDatabase(QStringLiteral("another desk"));
        });
        while (!held)
            std::this_thread::yield();
    }
    // Destroying a std::thread that is still joinable ends the whole program, so a test that left
    // before its own join is caught up with here. After a join, or without a start, joinable() is
    // false.
    void TearDown() override {
        if (desk.joinable())
            desk.join();
        CardTest::TearDown();
    }
    // Looks at the name, the first and last character of the ID number, the address and the
    // sequence number. The last is still 0001: a save that failed must not use up its number.
    void expectTheCardsFieldsKept() {
        EXPECT_EQ(e(5)->text(), QStringLiteral("张三丰"));
        EXPECT_EQ(e(6)->text(), QStringLiteral("3"));
        EXPECT_EQ(e(23)->text(), QStringLiteral("4"));
        EXPECT_EQ(e(25)->text(), QStringLiteral("山东省济南市历下区文化东路1号"));
        EXPECT_EQ(e(4)->text(), QStringLiteral("0001"));
    }
    // Written by the other desk's thread and polled by the test's, so it has to be atomic.
    std::atomic<bool> held = false;
    std::thread desk;
};

// The box is checked piece by piece in its order: the candidate, what to do, the server's error,
// and last that automatic reading has stopped. The cut is prepared right before the tick, since
// the other desk waits just 400 ms for the save to reach the lock.
TEST_F(ServerCutDuringASave, AutomaticReadingStopsAtTheCardAndTheBoxNamesIt) {
    open();
    fillCodes();
    autoOn();
    cardThere(3);
    cutTheNextSave();
    w->Timer1Timer();
    // Joined before the table is counted, so that the other desk is done ending connections and
    // has released its lock when the program connects again.
    desk.join();
    EXPECT_EQ(rows(), 0);
    ASSERT_EQ(msgs.errors.size(), 1) << msgs.all.join(QLatin1Char('|')).toStdString();
    const QString box = msgs.errors[0];
    EXPECT_TRUE(box.startsWith(QStringLiteral("考生“张三丰”（身份证号") + kId + QStringLiteral("）没有保存")))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("服务器恢复后请再按“保存”。\n无法连接数据库服务器"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("与服务器的连接中断"))) << box.toStdString();
    EXPECT_TRUE(box.endsWith(texts::kAutoStoppedBox)) << box.toStdString();
    expectTheCardsFieldsKept();
    // Reading is off, and its captions say so: the next card cannot replace the unsaved one.
    EXPECT_FALSE(w->autoReading());
    EXPECT_EQ(button(9)->text(), texts::kAutoReadButton);
    EXPECT_TRUE(button(8)->isEnabled());
    EXPECT_EQ(status()->text(), texts::autoStopped(QStringLiteral("张三丰")));
    reader.calls.clear();
    cardThere(3);
    w->Timer1Timer();
    EXPECT_EQ(reader.calls, kFind);
    expectTheCardsFieldsKept();

    // The server answers again: 保存 saves the kept candidate.
    msgs.clear();
    // Nothing is typed or read again: the boxes alone supply the candidate, who gets
    // 091203004510001, the number the failed save had meant to use.
    w->Button1Click();
    EXPECT_TRUE(msgs.all.isEmpty()) << msgs.all.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(
        db::scalar(mainDb(), QStringLiteral("select 姓名||' '||身份证号||' '||学业水平测试号 from 学生表")).toString(),
        QStringLiteral("张三丰 ") + kId + QStringLiteral(" 091203004510001"));
    EXPECT_EQ(e(4)->text(), QStringLiteral("0002"));
    EXPECT_EQ(status()->text(), QString());
}

// The same cut on a click of 保存, with typed fields that no card supplies. They must survive too,
// so that a second click saves the candidate without any retyping.
TEST_F(ServerCutDuringASave, SaveKeepsItsFieldsAndTheBoxNamesTheCandidate) {
    open();
    fillCodes();
    fillPerson();
    cutTheNextSave();
    w->Button1Click();
    desk.join();
    EXPECT_EQ(rows(), 0);
    ASSERT_EQ(msgs.errors.size(), 1) << msgs.all.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(msgs.errors[0].startsWith(QStringLiteral("考生“李娜”（身份证号37010220080101123X）没有保存")))
        << msgs.errors[0].toStdString();
    EXPECT_EQ(e(5)->text(), QStringLiteral("李娜"));
    EXPECT_EQ(e(27)->text(), QStringLiteral("612"));
    EXPECT_EQ(e(42)->text(), QStringLiteral("省外转入"));
    msgs.clear();
    w->Button1Click();
    EXPECT_TRUE(msgs.all.isEmpty()) << msgs.all.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rows(), 1);
}

// A card whose save is refused while reading automatically (a code left empty) stops the reading too.
TEST_F(CardTest, AutomaticReadingStopsAtACardWhoseSaveIsRefused) {
    open();
    fillCodes();
    e(2)->clear();
    autoOn();
    cardThere(3);
    w->Timer1Timer();
    // A refusal comes as an info and a lost connection as an error, yet both end automatic
    // reading, so a next tick can't fill another card over the unsaved candidate.
    EXPECT_EQ(msgs.infos, QStringList{texts::kNoCounty});
    EXPECT_EQ(e(5)->text(), QStringLiteral("张三丰"));
    EXPECT_FALSE(w->autoReading());
    EXPECT_EQ(status()->text(), texts::autoStopped(QStringLiteral("张三丰")));
}

} // namespace
