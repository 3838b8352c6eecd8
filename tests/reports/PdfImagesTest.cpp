/*
 * Checks which JPEGs pdfimages::jpegShape accepts and the size and component count it reads from
 * them. The inputs are real files made by Qt's JPEG writer and hand-built headers for frame types,
 * and both describe a picture 30 wide and 20 high, so that swapped sides would show. An expected
 * component count of 0 means that no shape may come back.
 */
#include "platform/media/PdfImages.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <gtest/gtest.h>

namespace {

QByteArray encoded(QImage::Format format, bool progressive = false) {
    QImage image(30, 20, format);
    image.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter w(&buffer, "jpeg");
    w.setProgressiveScanWrite(progressive);
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(w.write(image));
    return bytes;
}

// A JPEG of the frame type given, as far as its frame header.
QByteArray frame(uchar sof, uchar precision = 8, uchar components = 3) {
    // The length is passed because the bytes hold zeros, at the first of which a plain C string
    // would end.
    QByteArray b("\xFF\xD8\xFF\xE0\x00\x04\x00\x00", 8); // SOI, a four-byte APP0
    b += char(0xFF);
    b += char(sof);
    // The segment's length counts its own two bytes, precision, height, width, the component count
    // and three bytes per component: 17 for three components, 20 for four.
    const int length = 8 + 3 * components;
    b += char(length >> 8);
    b += char(length & 0xFF);
    b += char(precision);
    b += QByteArray("\x00\x14\x00\x1E", 4); // 20 high, 30 wide
    b += char(components);
    for (int i = 0; i < components; ++i)
        b += QByteArray("\x01\x11\x00", 3);
    return b;
}

struct ShapeCase {
    const char* name;
    QByteArray bytes;
    int components; // 0: taken by the decoding path
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class JpegShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(JpegShape, ReadsTheFramesPdfReadersDecode) {
    const std::optional<pdfimages::Shape> s = pdfimages::jpegShape(GetParam().bytes);
    if (GetParam().components == 0) {
        EXPECT_FALSE(s.has_value());
        return;
    }
    // ASSERT stops here when there is no shape, as the lines below dereference it.
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->width, 30);
    EXPECT_EQ(s->height, 20);
    EXPECT_EQ(s->components, GetParam().components);
}

// Frame types 0xC0, 0xC1 and progressive are taken with one or three components of 8 bits. The
// last case drops two bytes of the third component, so the segment is shorter than its stated
// length of 17.
INSTANTIATE_TEST_SUITE_P(Frames, JpegShape,
                         ::testing::Values(ShapeCase{"colour", encoded(QImage::Format_RGB888), 3},
                                           ShapeCase{"grey", encoded(QImage::Format_Grayscale8), 1},
                                           ShapeCase{"progressive", encoded(QImage::Format_RGB888, true), 3},
                                           ShapeCase{"extended", frame(0xC1), 3}, ShapeCase{"lossless", frame(0xC3), 0},
                                           ShapeCase{"arithmetic", frame(0xC9), 0},
                                           ShapeCase{"twelveBit", frame(0xC0, 12), 0},
                                           ShapeCase{"cmyk", frame(0xC0, 8, 4), 0},
                                           ShapeCase{"text", QByteArray("NOT A JPEG"), 0},
                                           ShapeCase{"empty", QByteArray(), 0},
                                           ShapeCase{"cutBeforeTheFrame", encoded(QImage::Format_RGB888).left(30), 0},
                                           ShapeCase{"frameCut", frame(0xC0).chopped(2), 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
