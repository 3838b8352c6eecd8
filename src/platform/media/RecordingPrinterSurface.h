#pragma once

#include "platform/media/PrinterSurface.h"

#include <QList>

// A printer that keeps what is placed on it, for tests: every text, line and picture with the page
// it went on and the font it was placed in.
class RecordingPrinterSurface : public PrinterSurface {
public:
    struct Item {
        enum Kind { Text, Line, Picture } kind;
        int page;
        QString text;  // Text
        QString font;  // Text: the font name
        int size = 0;  // Text: points
        QPoint at;     // Text: top-left; Line: start
        QPoint to;     // Line: end
        QRect box;     // Picture
        QSize picture; // Picture: the image's own size
    };

    RecordingPrinterSurface(int dpiX = 600, int dpiY = 600, int topOffset = 0)
        : m_dpiX(dpiX), m_dpiY(dpiY), m_top(topOffset) {}

    int dpiX() const override { return m_dpiX; }
    int dpiY() const override { return m_dpiY; }
    int topOffset() const override { return m_top; }
    void setFontName(const QString& name) override { m_font = name; }
    QString fontName() const override { return m_font; }
    void setFontSize(int points) override { m_size = points; }
    int fontSize() const override { return m_size; }

    void textOut(QPoint at, const QString& text) override {
        Item i{Item::Text, pages, text, m_font, m_size, at, {}, {}, {}};
        items << i;
    }
    void line(QPoint from, QPoint to) override { items << Item{Item::Line, pages, {}, {}, 0, from, to, {}, {}}; }
    void picture(const QRect& box, const QImage& image) override {
        items << Item{Item::Picture, pages, {}, {}, 0, {}, {}, box, image.size()};
    }
    void newPage() override { ++pages; }

    // The texts placed, in order; the first one equal to text (nullptr when none).
    QStringList texts() const {
        QStringList t;
        for (const Item& i : items)
            if (i.kind == Item::Text)
                t << i.text;
        return t;
    }
    const Item* findText(const QString& text) const {
        for (const Item& i : items)
            if (i.kind == Item::Text && i.text == text)
                return &i;
        return nullptr;
    }

    QList<Item> items;
    int pages = 1; // the page being printed, from 1

private:
    int m_dpiX, m_dpiY, m_top;
    QString m_font = QStringLiteral("宋体");
    int m_size = 10;
};
