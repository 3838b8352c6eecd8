#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// A page being printed, as the reports see it: the device's resolution across and down, the
// distance of the printable area from the paper's top edge, and a canvas with a current font on
// which text, lines and pictures are placed in printer pixels of the printable area.
class PrinterSurface {
public:
    virtual ~PrinterSurface() = default;

    // Pixels per inch across (LOGPIXELSX) and down (LOGPIXELSY).
    virtual int dpiX() const = 0;
    virtual int dpiY() const = 0;
    // Printer pixels from the paper's top edge to the printable area (PHYSICALOFFSETY).
    virtual int topOffset() const = 0;

    // The canvas's font: name and size in points; setting one keeps the other.
    virtual void setFontName(const QString& name) = 0;
    virtual QString fontName() const = 0;
    virtual void setFontSize(int points) = 0;
    virtual int fontSize() const = 0;

    // Text with its top-left corner at a pixel of the printable area.
    virtual void textOut(QPoint at, const QString& text) = 0;
    // A line in the canvas's pen, from one pixel to another.
    virtual void line(QPoint from, QPoint to) = 0;
    // A picture stretched into a box.
    virtual void picture(const QRect& box, const QImage& image) = 0;
    // A JPEG file's picture stretched into a box; false when the bytes are no picture. This one
    // decodes them (and hands the picture out when asked); a PDF may embed the bytes as they are.
    virtual bool jpeg(const QRect& box, const QByteArray& bytes, QImage* decoded = nullptr) {
        const QImage image = QImage::fromData(bytes, "JPEG");
        if (image.isNull())
            return false;
        picture(box, image);
        if (decoded)
            *decoded = image;
        return true;
    }
    // Ends the current page and starts the next one.
    virtual void newPage() = 0;

    // The width of a text in the canvas's font, in pixels across. By default a half-width
    // character takes half the point size and any other the whole, as 宋体 sets them.
    virtual int textWidth(const QString& text) const {
        long double points = 0;
        for (const QChar c : text)
            points += c.unicode() < 0x80 ? fontSize() / 2.0L : fontSize();
        return static_cast<int>(points * dpiX() / 72.0L + 0.5L);
    }
    // The printable area's size in pixels (by default an A4 sheet without margins).
    virtual QSize printableSize() const {
        return {static_cast<int>(210 * dpiX() / 25.4 + 0.5), static_cast<int>(297 * dpiY() / 25.4 + 0.5) - topOffset()};
    }
};
