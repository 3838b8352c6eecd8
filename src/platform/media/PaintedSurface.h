#pragma once

#include "platform/media/PdfText.h"
#include "platform/media/PrinterSurface.h"

#include <QFont>
#include <QPainter>

class QPagedPaintDevice;

// The printer surface of a real paged device: a printer (CUPS or PDF) or a PDF writer. The painter
// must be active on the device; the surface uses it and never ends it. The resolution is the
// device's logical one (a PDF printer's physical one is not what it paints in), and the top offset
// that of the device's printable area.
class PaintedSurface : public PrinterSurface {
public:
    PaintedSurface(QPagedPaintDevice& device, QPainter& painter);

    int dpiX() const override { return m_dpiX; }
    int dpiY() const override { return m_dpiY; }
    int topOffset() const override { return m_top; }
    void setFontName(const QString& name) override;
    QString fontName() const override { return m_name; }
    void setFontSize(int points) override;
    int fontSize() const override { return m_size; }
    void textOut(QPoint at, const QString& text) override;
    void line(QPoint from, QPoint to) override;
    void picture(const QRect& box, const QImage& image) override;
    void newPage() override;
    int textWidth(const QString& text) const override;
    QSize printableSize() const override { return m_printable; }

    // Lets the Windows names of the printed fonts (宋体, 黑体, 隶书) find the CJK fonts of this
    // system. Called by the constructor; harmless to call again.
    static void mapPrinterFonts();

    // The text drawn so far, for the PDF's text layer (pdftext::nameBeyondBmp).
    const pdftext::Drawn& drawn() const { return m_drawn; }

private:
    void applyFont();
    // The painter's font for text.
    QFont fontFor(const QString& text) const;

    QPagedPaintDevice& m_device;
    QPainter& m_painter;
    int m_dpiX, m_dpiY, m_top;
    QSize m_printable;
    QString m_name = QStringLiteral("宋体");
    int m_size = 10;
    pdftext::Drawn m_drawn;
};
