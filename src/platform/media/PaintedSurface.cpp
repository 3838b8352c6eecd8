#include "platform/media/PaintedSurface.h"

#include "base/DbError.h"

#include <QFontMetrics>
#include <QPageLayout>
#include <QPagedPaintDevice>

PaintedSurface::PaintedSurface(QPagedPaintDevice& device, QPainter& painter)
    : m_device(device), m_painter(painter), m_dpiX(device.logicalDpiX()), m_dpiY(device.logicalDpiY()) {
    mapPrinterFonts();
    m_top = device.pageLayout().paintRectPixels(m_dpiY).top();
    m_printable = device.pageLayout().paintRectPixels(m_dpiX).size();
    applyFont();
}

void PaintedSurface::mapPrinterFonts() {
    // The substitutes are tried in order; fonts-noto-cjk provides the Sans faces at least.
    static const bool done = [] {
        QFont::insertSubstitutions(
            QStringLiteral("宋体"),
            {QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
        QFont::insertSubstitutions(QStringLiteral("黑体"),
                                   {QStringLiteral("SimHei"), QStringLiteral("Noto Sans CJK SC")});
        QFont::insertSubstitutions(QStringLiteral("隶书"),
                                   {QStringLiteral("LiSu"), QStringLiteral("STLiti"),
                                    QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
        return true;
    }();
    (void)done;
}

void PaintedSurface::setFontName(const QString& name) {
    m_name = name;
    applyFont();
}

void PaintedSurface::setFontSize(int points) {
    m_size = points;
    applyFont();
}

void PaintedSurface::applyFont() {
    QFont f(m_name);
    f.setPointSize(m_size > 0 ? m_size : 1);
    // 黑体 is a heavy face: where only a regular CJK sans stands in for it, ask for its bold weight.
    if (m_name == QStringLiteral("黑体"))
        f.setWeight(QFont::Bold);
    m_painter.setFont(f);
}

QFont PaintedSurface::fontFor(const QString& text) const {
    // Numbers and Latin letters are drawn with the font's own glyphs for their characters: shaped,
    // a run holding a letter (an identity number ending in X) took the CJK font's alternate digits,
    // which the PDF's text layer names no character for.
    bool plain = true;
    for (const QChar c : text)
        plain = plain && c.unicode() < 0x80;
    QFont f = m_painter.font();
    f.setStyleStrategy(plain ? QFont::PreferNoShaping : QFont::PreferDefault);
    return f;
}

void PaintedSurface::textOut(QPoint at, const QString& text) {
    m_painter.setFont(fontFor(text));
    // The point is the text's top-left corner, as the platform's text output places it.
    const QFontMetrics fm(m_painter.font(), &m_device);
    m_painter.drawText(QPoint(at.x(), at.y() + fm.ascent()), text);
    m_drawn.add(text);
}

int PaintedSurface::textWidth(const QString& text) const {
    return QFontMetrics(fontFor(text), &m_device).horizontalAdvance(text);
}

void PaintedSurface::line(QPoint from, QPoint to) {
    m_painter.drawLine(from, to);
}

void PaintedSurface::picture(const QRect& box, const QImage& image) {
    m_painter.drawImage(box, image);
}

void PaintedSurface::newPage() {
    if (!m_device.newPage())
        throw DbError(QStringLiteral("打印机无法开始新的一页。"));
}
