#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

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

// What text was drawn, for the characters the maps cannot name: Qt looks for the character of a
// glyph among the first 65,536 code points only, so a glyph of a character beyond them (李𠀀's
// second) is named none, and the text layer lost it. Each drawn character that becomes a glyph
// counts, in drawing order; those beyond the BMP are kept with their place.
class Drawn {
public:
    void add(const QString& text);
    qint64 count() const { return m_count; }
    const QList<QPair<qint64, char32_t>>& beyondBmp() const { return m_beyond; }

private:
    qint64 m_count = 0;
    QList<QPair<qint64, char32_t>> m_beyond;
};

// Names the characters beyond the BMP of drawn in the ToUnicode maps of a PDF file as Qt's engine
// wrote it (open for reading and writing): the page contents' glyphs are paired with the characters
// drawn, and the maps of the fonts that drew such a character get it, as an update appended to the
// file (the file before it stays as it is). Nothing is changed when there is none, or when the
// pages hold another number of glyphs than drawn has characters. False when the file cannot be
// read as such a PDF or cannot be written.
bool nameBeyondBmp(QFile& pdf, const Drawn& drawn);

} // namespace pdftext
