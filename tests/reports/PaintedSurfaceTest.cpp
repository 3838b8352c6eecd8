#include "platform/media/PaintedSurface.h"
#include "QtPrinters.h"
#include "reports/media/UnitMPrint.h"

#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A PDF printer reports a physical resolution it does not paint in; the surface takes the logical
// one and the printable area's top as the offset.
TEST(PaintedSurface, PrinterResolutionAndTopOffset) {
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("p.pdf"));
    printer.setResolution(600);
    printer.setPageMargins(QMarginsF(5, 10, 5, 10), QPageLayout::Millimeter);
    QPainter painter(&printer);
    PaintedSurface s(printer, painter);
    EXPECT_EQ(UnitMPrint::PrinterDpiX(s), 600);
    EXPECT_EQ(UnitMPrint::PrinterDpiY(s), 600);
    // Qt keeps a printer's margins in whole points: 10 mm come back within a point of it.
    EXPECT_NEAR(UnitMPrint::PrinterTopOffset(s), UnitMPrint::pixels(10, 600), 600 / 72);
    s.setFontName("黑体");
    s.setFontSize(12);
    EXPECT_EQ(painter.font().pointSize(), 12);
    s.setFontSize(10);
    EXPECT_EQ(s.fontName(), "黑体");
    painter.end();
}

TEST(PaintedSurface, PdfWriterWithoutMarginsHasNoOffset) {
    QTemporaryDir dir;
    QPdfWriter writer(dir.filePath("w.pdf"));
    writer.setResolution(300);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    PaintedSurface s(writer, painter);
    EXPECT_EQ(s.dpiX(), 300);
    EXPECT_EQ(s.topOffset(), 0);
    painter.end();
}
