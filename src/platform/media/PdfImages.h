#pragma once

#include <QByteArray>
#include <QList>
#include <QTemporaryFile>

#include <functional>
#include <optional>

class QIODevice;

// JPEG photos in a PDF as they are. Qt's PDF engine takes only decoded pictures and compresses
// each one again (a 19.8 KB photo became 29.8 KB, and decoding and encoding were most of a stub
// table's time). The pages are painted with a one-pixel stand-in for each photo; the photos' own
// bytes wait in a spool file, and embed() writes the PDF with each stand-in's image object
// replaced by its photo (DCTDecode), the cross-reference table renumbered.
namespace pdfimages {

// What a PDF image object needs to know of a JPEG file, read from its frame header.
struct Shape {
    int width = 0;
    int height = 0;
    int components = 0; // 1 (grey) or 3 (colour)
};
// The shape of a baseline, extended or progressive 8-bit JPEG of one or three components (what
// every reader of DCTDecode shows), or nothing: then the photo takes the decoding path.
std::optional<Shape> jpegShape(const QByteArray& bytes);

class Spool {
public:
    // False when the spool file cannot be written.
    bool add(const QByteArray& jpeg, const Shape& shape);
    qsizetype size() const { return m_entries.size(); }

private:
    friend bool embed(QIODevice&, Spool&, QIODevice&, QString*, const std::function<void(QByteArray&)>&);
    struct Entry {
        qint64 offset, length;
        Shape shape;
    };
    QTemporaryFile m_file;
    QList<Entry> m_entries;
};

// The stand-in each spooled photo is painted as: one white pixel, a new picture each time, so
// that the engine writes one image object for each, in the order they are painted.
inline constexpr int kStandInSize = 1;

// Writes pdf (a file open for reading), as Qt's engine wrote it, to out with the image objects of the stand-ins (in
// file order) replaced by the spooled photos (in spooling order). False, with why, when the PDF is not one this reads
// (no classic cross-reference table) or the stand-ins and photos do not pair up. Each other object
// passes through mend, when given, on its way (a change that keeps its length, as pdftext's).
bool embed(QIODevice& pdf, Spool& spool, QIODevice& out, QString* why,
           const std::function<void(QByteArray&)>& mend = {});

} // namespace pdfimages
