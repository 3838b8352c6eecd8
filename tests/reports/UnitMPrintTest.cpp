/*
 * Checks how millimetres become printer pixels and where text lands on the page. A table of
 * conversions tries the arithmetic alone; the other tests print to a recording surface that keeps
 * the position, font and size of what was printed, and compare these with pixels worked out in
 * advance.
 */
#include "reports/media/UnitMPrint.h"
#include "QtPrinters.h"
#include "platform/media/RecordingPrinterSurface.h"

#include <gtest/gtest.h>

namespace {

struct Conversion {
    // long double, like the L literals below, so that a value such as 0.127 is not first rounded
    // to double.
    long double mm;
    int dpi;
    int pixels;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Conversion's namespace.
void PrintTo(const Conversion& c, std::ostream* os) {
    *os << static_cast<double>(c.mm) << " mm at " << c.dpi << " dpi";
}

class MillimetreConversion : public ::testing::TestWithParam<Conversion> {};

} // namespace

TEST_P(MillimetreConversion, RoundsTwiceToEven) {
    EXPECT_EQ(UnitMPrint::pixels(GetParam().mm, GetParam().dpi), GetParam().pixels);
}

INSTANTIATE_TEST_SUITE_P(UnitMPrint, MillimetreConversion,
                         ::testing::Values(Conversion{10, 600, 236}, Conversion{60, 600, 1417},
                                           Conversion{58, 600, 1370}, Conversion{10, 300, 118},
                                           Conversion{18, 600, 425}, Conversion{24, 600, 567}, Conversion{0, 600, 0},
                                           Conversion{-3, 600, -71},
                                           // 25.4 mm is one inch: whole pixels at any resolution.
                                           Conversion{25.4L, 600, 600}, Conversion{25.4L, 300, 300},
                                           // Halfway values: 0.127 mm at 100 dpi lies a hair from 0.5 pixel; the four
                                           // places make it 0.5, which goes to the even 0, and 0.381 mm (1.5) to 2.
                                           Conversion{0.127L, 100, 0}, Conversion{0.381L, 100, 2},
                                           Conversion{1.27L, 300, 15}));

TEST(UnitMPrint, PlacesTextInPixelsOfThePrintableAreaFromThePapersTopEdge) {
    // The third argument is the top offset in pixels, which is taken off y.
    RecordingPrinterSurface printer(600, 600, 100);
    EXPECT_EQ(UnitMPrint::PrinterDpiX(printer), 600);
    EXPECT_EQ(UnitMPrint::PrinterDpiY(printer), 600);
    EXPECT_EQ(UnitMPrint::PrinterTopOffset(printer), 100);
    UnitMPrint::PrintTextMM(printer, "甲", 10, 10, 0);
    UnitMPrint::PrintTextMM(printer, "乙", 10, 60, 58);
    ASSERT_EQ(printer.items.size(), 2);
    EXPECT_EQ(printer.items[0].at, QPoint(236, -100)); // above the printable area: clipped
    // 58 mm at 600 dpi is 1370.08, so 1370 pixels; less the offset of 100 that makes 1270.
    EXPECT_EQ(printer.items[1].at, QPoint(1417, 1370 - 100));
}

TEST(UnitMPrint, ResolutionsAcrossAndDownAreTheirOwn) {
    RecordingPrinterSurface printer(300, 600, 0);
    UnitMPrint::PrintTextMM(printer, "甲", 10, 10, 10);
    // 10 mm is 118 pixels at 300 dpi and 236 at 600, so swapped resolutions would show as (236,
    // 118).
    EXPECT_EQ(printer.items[0].at, QPoint(118, 236));
}

TEST(UnitMPrint, ChangesOnlyTheFontSize) {
    RecordingPrinterSurface printer;
    printer.setFontName("黑体");
    // Two sizes after one setFontName(): a font name set by printing itself would show in the
    // items or in the last check.
    UnitMPrint::PrintTextMM(printer, "一", 12, 1, 1);
    UnitMPrint::PrintTextMM(printer, "二", 9, 1, 1);
    EXPECT_EQ(printer.items[0].font, "黑体");
    EXPECT_EQ(printer.items[0].size, 12);
    EXPECT_EQ(printer.items[1].font, "黑体");
    EXPECT_EQ(printer.items[1].size, 9);
    EXPECT_EQ(printer.fontName(), "黑体");
}
