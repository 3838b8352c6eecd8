#include "platform/media/PdfText.h"
#include "QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QByteArray kMap = "1 beginbfchar\n<0004> <2F63>\nendbfchar\n"
                        "2 beginbfrange\n<0000> <0000> <0000>\n<0001> <0003> [<2ED8> <2F9D> <0031>]\nendbfrange\n";
// 生 from the Kangxi radical, 青 from the supplement's (through the font's shared glyph), 身 again
// from a Kangxi radical; glyph codes and other characters stay.
const QByteArray kMended = "1 beginbfchar\n<0004> <751F>\nendbfchar\n"
                           "2 beginbfrange\n<0000> <0000> <0000>\n<0001> <0003> [<9752> <8EAB> <0031>]\nendbfrange\n";

} // namespace

TEST(PdfText, RadicalNamesOfIdeographsBecomeTheIdeographs) {
    QByteArray pdf = "<2F63> outside a map stays\n" + kMap;
    pdftext::unifyRadicals(pdf);
    EXPECT_EQ(pdf, "<2F63> outside a map stays\n" + kMended);
}

TEST(PdfText, AFileIsMendedInPlace) {
    QTemporaryDir dir;
    QFile f(dir.filePath("t.pdf"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.write("%PDF-1.4\n" + kMap + "%%EOF\n");
    EXPECT_TRUE(pdftext::unifyRadicals(f));
    f.seek(0);
    EXPECT_EQ(f.readAll(), "%PDF-1.4\n" + kMended + "%%EOF\n");
}

// What the text layer counts: a character that becomes a glyph (a pair of surrogates is one), not
// a control or a line separator, which Qt draws no glyph for.
TEST(PdfText, TheDrawnCharactersAreCountedAsGlyphsWithThoseBeyondTheBmpPlaced) {
    pdftext::Drawn d;
    d.add(QString::fromUtf8("李\xF0\xA0\x80\x80"));
    d.add(QStringLiteral("甲\t乙\n丙\u2028"));
    d.add(QString::fromUtf8("A \xF0\xAA\x9A\xB2"));
    EXPECT_EQ(d.count(), 2 + 3 + 3);
    EXPECT_EQ(d.beyondBmp(), (QList<QPair<qint64, char32_t>>{{1, U'\U00020000'}, {7, U'\U0002A6B2'}}));
}
