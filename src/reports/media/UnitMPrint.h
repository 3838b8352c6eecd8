#pragma once

#include <QString>

class PrinterSurface;

// Text placed on the printed page in millimetres, whatever the printer's resolution. The caller has
// the print job open and the font name set; only the size changes here.
namespace UnitMPrint {

int PrinterDpiX(const PrinterSurface& printer);
int PrinterDpiY(const PrinterSurface& printer);
int PrinterTopOffset(const PrinterSurface& printer);

// Millimetres to printer pixels at a resolution: the pixel value is first rounded to four decimal
// places, then to the whole pixel, each time halfway to the even neighbour.
int pixels(long double mm, int dpi);

// Writes text at x millimetres from the printable area's left edge and y from the paper's top edge.
void PrintTextMM(PrinterSurface& printer, const QString& text, int size, long double x, long double y);

} // namespace UnitMPrint
