/*
 * Converts positions in millimetres to printer pixels and writes text there, asking the surface
 * for its resolution and top offset on each call.
 */
#include "reports/media/UnitMPrint.h"

#include "platform/media/PrinterSurface.h"

#include <cfenv>
#include <cmath>

namespace UnitMPrint {

namespace {

// Nearest integer, halfway to even (the default rounding mode; set here in case a library changed it).
long double nearest(long double v) {
    const int mode = std::fegetround();
    if (mode != FE_TONEAREST)
        std::fesetround(FE_TONEAREST);
    const long double r = std::nearbyintl(v);
    if (mode != FE_TONEAREST)
        std::fesetround(mode);
    return r;
}

} // namespace

int PrinterDpiX(const PrinterSurface& printer) {
    return printer.dpiX();
}

int PrinterDpiY(const PrinterSurface& printer) {
    return printer.dpiY();
}

int PrinterTopOffset(const PrinterSurface& printer) {
    return printer.topOffset();
}

int pixels(long double mm, int dpi) {
    // 10 mm at 600 dpi gives 2362204.72, rounded to 2362205; divided back that is 236.2205, so
    // pixel 236.
    return static_cast<int>(nearest(nearest(mm * dpi * 10000.0L / 25.4L) / 10000.0L));
}

void PrintTextMM(PrinterSurface& printer, const QString& text, int size, long double x, long double y) {
    const int dpiX = PrinterDpiX(printer);
    const int dpiY = PrinterDpiY(printer);
    const int top = PrinterTopOffset(printer);
    printer.setFontSize(size);
    // y counts from the paper's top but the surface from its printable area, so the offset comes
    // off in whole pixels after rounding.
    printer.textOut(QPoint(pixels(x, dpiX), pixels(y, dpiY) - top), text);
}

} // namespace UnitMPrint
