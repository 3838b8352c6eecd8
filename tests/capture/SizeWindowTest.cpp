/*
 * Drives the photo-size window as an operator would, by typing in its two fields and pressing its
 * button, then checks the photo window, its preview box and label, and the setup.ini on disk. The
 * base fixture has already joined the two windows, so an accepted size reaches the photo window at
 * once. Refused entries share one parameterised test, which expects every one of these to stay as
 * it was.
 */
#include "WindowFixture.h"
#include "TestEngine.h"
#include "base/Profile.h"

#include <gtest/gtest.h>

namespace {

// The photo-size window opened from the photo window.
class SizeWindow : public ZPCJTest {
protected:
    void enter(const QString& width, const QString& height) {
        size->Edit1->setText(width);
        size->Edit2->setText(height);
        size->Button1->click();
    }
    // Reads the raw file rather than going through settings, so a test sees the spelling of the
    // keys on disk. A file that cannot be opened yields an empty string.
    QString ini() const {
        QFile f(home.file("setup.ini"));
        f.open(QIODevice::ReadOnly);
        return QString::fromLatin1(f.readAll());
    }
};

// The blanks in " 200 " are dropped before conversion. In the preview a width of 191 gives 240 ×
// 191 / 200 = 229.2, hence the height 229.
TEST_F(SizeWindow, ANewSizeTakesEffectAndIsKept) {
    EXPECT_EQ(size->windowTitle(), t::kSizeCaption);
    EXPECT_EQ(size->size(), QSize(287, 199));
    open();
    size->show();
    enter(" 200 ", "240");
    EXPECT_TRUE(msgs.all.isEmpty()) << msgs.all.join('|').toStdString();
    EXPECT_FALSE(size->isVisible());
    EXPECT_EQ(w->PhotoWidth, 200);
    EXPECT_EQ(w->PhotoHeight, 240);
    // Wider than the space beside the video: the box shows the photo reduced, in its proportions.
    EXPECT_EQ(w->Panel8->size(), QSize(191, 229));
    EXPECT_EQ(w->size(), QSize(882, 648));
    EXPECT_EQ(w->Label7->text(), "200 ×240");
    EXPECT_EQ(settings::readInt("picSize", "width", 0), 200);
    // Section and key are found whatever their case: the file holds height=240, asked for here as
    // PICSIZE and Height.
    EXPECT_EQ(settings::readInt("PICSIZE", "Height", 0), 240);
    EXPECT_TRUE(ini().contains("height=240"));
    // The next photo has the new size, and so has the next start.
    pick();
    w->Edit3->setText(sub(1));
    w->ShootPhoto();
    EXPECT_EQ(readJpegFile(photo(sub(1))).width, 200);
    // Never shown or bound to data, so the constructor itself must read the saved size.
    TFormZPCJ restarted;
    EXPECT_EQ(restarted.PhotoWidth, 200);
    EXPECT_EQ(restarted.Label7->text(), "200 × 240");
    // The fields keep what was typed.
    EXPECT_EQ(size->Edit1->text(), " 200 ");
}

// 168 × 240 is already the size in force, so this shows that saving does not depend on a change.
TEST_F(SizeWindow, TheSizeInForceIsWrittenAgain) {
    open();
    enter("168", "240");
    EXPECT_EQ(w->Label7->text(), "168 ×240");
    EXPECT_EQ(w->Panel8->size(), QSize(168, 240));
    EXPECT_TRUE(ini().contains("width=168"));
}

struct Entry {
    const char* name;
    const char *width, *height;
    bool conversion; // the standard conversion error, else the size message
};

void PrintTo(const Entry& c, std::ostream* os) {
    *os << c.name;
}

class SizeRefusal : public SizeWindow, public ::testing::WithParamInterface<Entry> {};

TEST_P(SizeRefusal, NothingChangesAndTheWindowStays) {
    XCBM_SQLITE_ONLY("the test finds no setup.ini, where the server run keeps its [DATABASE] lines");
    open();
    size->show();
    enter(QString::fromUtf8(GetParam().width), QString::fromUtf8(GetParam().height));
    if (GetParam().conversion) {
        EXPECT_EQ(msgs.errors.size(), 1);
        EXPECT_TRUE(msgs.infos.isEmpty());
    } else {
        EXPECT_EQ(msgs.infos, QStringList{t::kSizeRefused});
    }
    EXPECT_TRUE(size->isVisible());
    EXPECT_EQ(w->PhotoWidth, 168);
    EXPECT_EQ(w->PhotoHeight, 240);
    EXPECT_EQ(w->Panel8->size(), QSize(168, 240));
    EXPECT_EQ(w->Label7->text(), "168 × 240");
    // No setup.ini exists beforehand, so its absence proves that the refusal wrote nothing.
    EXPECT_FALSE(QFile::exists(home.file("setup.ini")));
}

// An entry too large for an integer gets the size message, while a fraction such as 16.8 counts as
// a conversion error.
INSTANTIATE_TEST_SUITE_P(
    Entries, SizeRefusal,
    ::testing::Values(Entry{"EmptyWidth", "", "240", true}, Entry{"LettersForHeight", "168", "abc", true},
                      Entry{"Fraction", "16.8", "240", true}, Entry{"WidthOne", "1", "240", false},
                      Entry{"HeightZero", "168", "0", false}, Entry{"NegativeWidth", "-168", "240", false},
                      Entry{"WidthTooLarge", "321", "240", false}, Entry{"OtherShape", "200", "280", false},
                      Entry{"PastAnInteger", "99999999999", "240", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SizeWindow, SetupOpensTheSizeWindow) {
    open();
    bool seen = false;
    // The click on Setup returns only when the modal window closes, so the timer must be set
    // first. It fires inside the modal loop, and without it the test would hang.
    QTimer::singleShot(0, size.get(), [&] {
        seen = size->isVisible() && size->isModal();
        size->Button2->click();
    });
    w->Setup->click();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(size->isVisible());
}

} // namespace
