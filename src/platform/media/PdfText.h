#pragma once

#include <QByteArray>

class QFile;

// Qt's PDF output names each glyph's character by the lowest code point the font maps to it. The
// CJK fonts draw a radical (U+2E80 to U+2FDF) and its ideograph with one glyph, so 青, 生, 高 … were
// extracted and searched as radicals. This rewrites those names in the ToUnicode maps of a PDF to
// the ideographs. The replacement has the same length, so the file's offsets stay valid.
namespace pdftext {

// Needs a GUI application (the fonts are asked which ideograph shares a radical's glyph).
void unifyRadicals(QByteArray& pdf);
// The same on a file open for reading and writing, a piece at a time, so that a PDF of a whole
// province needs no memory of its size. False when the file cannot be read or written.
bool unifyRadicals(QFile& pdf);

} // namespace pdftext
