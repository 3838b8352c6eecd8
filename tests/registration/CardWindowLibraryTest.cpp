// The registration window reading cards through the program's own library loading, with the
// stand-in reader library serving cards from a folder: the whole path a real reader takes.
#include "WindowFixture.h"
#include "base/Profile.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

const QString kFakeLibrary = QStringLiteral(XCBM_FAKE_SDT);

// A text record as the stand-in library takes it: the fields at their character positions.
QByteArray cardText(const QString& name, const QString& gender, const QString& address, const QString& id) {
    const QString chars = name.leftJustified(15, QLatin1Char(' ')) + gender + QStringLiteral("0120080917") +
                          address.leftJustified(35, QLatin1Char(' ')) + id.leftJustified(18, QLatin1Char(' ')) +
                          QString(15 + 16 + 18, QLatin1Char(' '));
    return chars.toUtf8() + "\r\n";
}

class CardThroughLibrary : public SJLRTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(kFakeLibrary)) << kFakeLibrary.toStdString();
        qputenv("XCBM_FAKE_CARDS", cards.path().toLocal8Bit());
        settings::write(QStringLiteral("READER"), QStringLiteral("library"), kFakeLibrary);
        settings::write(QStringLiteral("READER"), QStringLiteral("PORT"), QStringLiteral("USB"));
        SJLRTest::SetUp();
    }
    void TearDown() override {
        SJLRTest::TearDown();
        qunsetenv("XCBM_FAKE_CARDS");
    }
    void layCard(const QString& file, const QString& name, const QString& gender, const QString& id) {
        QFile f(cards.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(cardText(name, gender, QStringLiteral("青岚省城关区解放路12号"), id));
    }
    QStringList saved() {
        QStringList r;
        QSqlQuery q =
            db::run(mainDb(), QStringLiteral("select 学业水平测试号||' '||姓名||' '||身份证号||' '||籍贯 from "
                                             "学生表 order by 序号"));
        while (q.next())
            r << q.value(0).toString();
        return r;
    }
    QTemporaryDir cards;
};

TEST_F(CardThroughLibrary, AMissingReaderLibraryIsAnErrorBoxNotANotice) {
    settings::write(QStringLiteral("READER"), QStringLiteral("library"), QStringLiteral("libno-such-reader.so"));
    w.reset(); // the reader library is looked up afresh
    SJLRTest::SetUp();
    open();
    fillCodes();
    w->Button8Click();
    ASSERT_EQ(msgs.errors.size(), 1) << msgs.all.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(msgs.infos.isEmpty());
    EXPECT_EQ(rows(), 0);
}

TEST_F(CardThroughLibrary, AClickReadsTheCardOnTheReaderAndSavesIt) {
    pool(3, 1, 40);
    layCard(QStringLiteral("a.txt"), QStringLiteral("欧阳娜娜"), QStringLiteral("2"),
            QStringLiteral("37010220080917002X"));
    open();
    fillCodes(QStringLiteral("0005"));
    w->Button8Click();
    EXPECT_TRUE(msgs.all.isEmpty()) << msgs.all.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(saved(), QStringList{QStringLiteral("091203004520005 欧阳娜娜 37010220080917002X 山东省济南市历下区")});
    EXPECT_EQ(e(4)->text(), QStringLiteral("0006"));

    // The card has been lifted: the next click finds none and says so.
    w->Button8Click();
    EXPECT_EQ(msgs.all, QStringList{QStringLiteral("找卡失败！")});
    EXPECT_EQ(saved().size(), 1);
}

TEST_F(CardThroughLibrary, AutomaticReadingSavesEachCardLaidOnTheReader) {
    pool(3, 1, 40);
    layCard(QStringLiteral("1.txt"), QStringLiteral("甲"), QStringLiteral("1"), QStringLiteral("370102200801010011"));
    layCard(QStringLiteral("2.txt"), QStringLiteral("乙"), QStringLiteral("2"), QStringLiteral("370102200801010022"));
    open();
    fillCodes(QStringLiteral("0001"));
    w->Button9Click();
    for (int tick = 0; tick < 3; ++tick)
        w->Timer1Timer();
    EXPECT_TRUE(msgs.all.isEmpty()) << msgs.all.join(QLatin1Char('|')).toStdString();
    // The gender box holds what each card said; the TestNumber takes its digit.
    EXPECT_EQ(saved(), (QStringList{QStringLiteral("091203004510001 甲 370102200801010011 山东省济南市历下区"),
                                    QStringLiteral("091203004520002 乙 370102200801010022 山东省济南市历下区")}));
    EXPECT_EQ(e(4)->text(), QStringLiteral("0003"));
}

} // namespace
