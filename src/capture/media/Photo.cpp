#include "capture/media/Photo.h"

#include "base/DbError.h"
#include "base/Files.h"
#include "base/Text.h"
#include "capture/Texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <jpeglib.h>
#include <unistd.h>
#include <vector>

namespace photo {

namespace {

// libjpeg's own handler ends the process; this one turns the library's message into an error.
[[noreturn]] void throwingErrorExit(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, text);
    throw DbError(QStringLiteral("JPEG 图像压缩出错，照片未能生成。（") + QString::fromLocal8Bit(text) +
                  QStringLiteral("）"));
}

// Warnings of the compressor are not errors; libjpeg would print them to stderr.
void silentMessage(j_common_ptr) {}

struct Compressor {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    Compressor() {
        info.err = jpeg_std_error(&err);
        err.error_exit = throwingErrorExit;
        err.output_message = silentMessage;
        jpeg_create_compress(&info);
    }
    ~Compressor() {
        jpeg_destroy_compress(&info);
        std::free(buffer);
    }
};

// A 24-bit BMP of the picture (bottom-up rows of B, G, R, each padded to four bytes), written under
// a unique temporary name and renamed into place: two captures at once on one folder (two
// programs, two verbs) each leave a whole picture of their own, never a mixture. Not synced: the
// files show the last capture, nothing depends on them surviving a power cut, and the two syncs
// were most of a capture's time. The buffer is kept for the next capture.
void saveWorkingFile(const QImage& image, const QString& path) {
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width(), h = rgb.height();
    const qint64 stride = (static_cast<qint64>(w) * 3 + 3) & ~qint64(3);
    const qint64 size = 54 + stride * h;
    thread_local QByteArray bytes;
    bytes.resize(size);
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    std::memset(out, 0, 54);
    if (stride != w * 3)
        for (int y = 0; y < h; ++y) // the row padding
            std::memset(out + 54 + stride * y + w * 3, 0, static_cast<size_t>(stride - w * 3));
    const auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, out + at); };
    const auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, out + at); };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<quint32>(size));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<quint32>(w));
    put32(22, static_cast<quint32>(h));
    put16(26, 1);
    put16(28, 24);
    put32(34, static_cast<quint32>(stride * h));
    put32(38, 2835); // 72 dpi
    put32(42, 2835);
    for (int y = 0; y < h; ++y) {
        const uchar* src = rgb.constScanLine(y);
        uchar* dst = out + 54 + stride * (h - 1 - y);
        for (int x = 0; x < w; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    files::SafeFile f(path);
    f.setSynced(false);
    if (!f.open() || !f.write(bytes) || !f.commit())
        throw DbError(capture::texts::notWritten(QDir::toNativeSeparators(path), f.errorText()));
}

} // namespace

QRect cropFrame(const QPoint& c, const QSize& s) {
    return QRect(QPoint(c.x() - s.width(), c.y() - s.height()), QSize(2 * s.width(), 2 * s.height()));
}

QPoint centredFrame(int viewWidth, int viewHeight) {
    return pointerToPicture(viewWidth / 2, viewHeight / 2, viewWidth, viewHeight);
}

QPoint pointerToPicture(int x, int y, int viewWidth, int viewHeight) {
    // Floating point, truncated toward zero.
    return {static_cast<int>(static_cast<double>(kPictureWidth) / viewWidth * x),
            static_cast<int>(static_cast<double>(kPictureHeight) / viewHeight * y)};
}

bool sizeAllowed(const QSize& s) {
    return s.width() >= 2 && s.height() >= 2 && 2 * s.width() <= kPictureWidth && 2 * s.height() <= kPictureHeight;
}

QImage capturePicture(const QImage& grabbed) {
    QImage rgb = grabbed.convertToFormat(QImage::Format_RGB888);
    if (rgb.size() != QSize(kPictureWidth, kPictureHeight))
        rgb = rgb.scaled(kPictureWidth, kPictureHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return rgb;
}

QImage crop(const QImage& picture, const QRect& frame) {
    QImage out(frame.size(), QImage::Format_RGB888);
    out.fill(Qt::black);
    const QImage src =
        picture.format() == QImage::Format_RGB888 ? picture : picture.convertToFormat(QImage::Format_RGB888);
    const QRect inside = frame.intersected(src.rect());
    if (inside.isEmpty())
        return out;
    const int bytes = inside.width() * 3;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        std::memcpy(out.scanLine(y - frame.top()) + (inside.left() - frame.left()) * 3,
                    src.constScanLine(y) + inside.left() * 3, static_cast<size_t>(bytes));
    return out;
}

void resample(QImage& target, const QImage& source) {
    if (target.format() != source.format())
        target = QImage(target.size(), source.format());
    const int bpp = source.depth() / 8;
    if (bpp < 1 || source.depth() % 8 != 0)
        throw DbError(QStringLiteral("不能缩放这种格式的图像。"));
    if (source.width() < 2 || source.height() < 2 || target.width() < 2 || target.height() < 2)
        throw DbError(capture::texts::kSizeRefused);
    const qint64 SW = source.width() - 1, SH = source.height() - 1;
    const qint64 TW = target.width() - 1, TH = target.height() - 1;
    const qint64 N = TW * TH;
    // Column sources and weights are the same for every row.
    std::vector<int> sx(static_cast<size_t>(TW + 1)), fx(static_cast<size_t>(TW + 1));
    for (qint64 x = 0; x <= TW; ++x) {
        sx[x] = static_cast<int>(x * SW / TW);
        fx[x] = static_cast<int>(x * SW % TW);
    }
    for (qint64 y = 0; y <= TH; ++y) {
        const qint64 sy = y * SH / TH, fy = y * SH % TH;
        const uchar* r0 = source.constScanLine(static_cast<int>(sy));
        const uchar* r1 = fy == 0 ? r0 : source.constScanLine(static_cast<int>(sy + 1));
        uchar* out = target.scanLine(static_cast<int>(y));
        const qint64 wy0 = TH - fy, wy1 = fy;
        for (qint64 x = 0; x <= TW; ++x) {
            const qint64 f = fx[x];
            const uchar* a = r0 + sx[x] * bpp;
            const uchar* c = r1 + sx[x] * bpp;
            const uchar* b = f == 0 ? a : a + bpp;
            const uchar* d = f == 0 ? c : c + bpp;
            const qint64 wa = (TW - f) * wy0, wb = f * wy0, wc = (TW - f) * wy1, wd = f * wy1;
            for (int k = 0; k < bpp; ++k)
                out[x * bpp + k] = static_cast<uchar>((wa * a[k] + wb * b[k] + wc * c[k] + wd * d[k] + N / 2) / N);
        }
    }
}

QImage resampled(const QImage& source, const QSize& size) {
    QImage target(size, source.format());
    resample(target, source);
    return target;
}

QByteArray encodeJpeg(const QImage& image, int quality) {
    QImage src = image;
    J_COLOR_SPACE space = JCS_RGB;
    int components = 3;
    if (src.format() == QImage::Format_RGB32 || src.format() == QImage::Format_ARGB32) {
        // 0xAARRGGBB words: B, G, R, A in memory on this (little-endian) machine.
        space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
        components = 4;
    } else if (src.format() != QImage::Format_RGB888) {
        src = src.convertToFormat(QImage::Format_RGB888);
    }
    Compressor c;
    jpeg_mem_dest(&c.info, &c.buffer, &c.size);
    c.info.image_width = static_cast<JDIMENSION>(src.width());
    c.info.image_height = static_cast<JDIMENSION>(src.height());
    c.info.input_components = components;
    c.info.in_color_space = space;
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, quality, TRUE);
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(src.constScanLine(static_cast<int>(c.info.next_scanline)));
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
    return QByteArray(reinterpret_cast<const char*>(c.buffer), static_cast<qsizetype>(c.size));
}

QString subNumberProblem(const QString& untrimmed) {
    namespace t = capture::texts;
    if (untrimmed.isEmpty())
        return t::kSubNumberEmpty;
    const QString sub = text::trim(untrimmed);
    if (sub.size() != kSubNumberLength)
        return t::kSubNumberLength;
    // The name must stay one file in the photo folder.
    if (sub.contains(QLatin1Char('/')) || sub.contains(QChar(0)))
        return t::kSubNumberCharacters;
    return {};
}

QString photoPath(const QString& photoDir, const QString& subNumber) {
    return QDir(photoDir).filePath(text::trim(subNumber) + QStringLiteral(".jpg"));
}

void writeAtomically(const QString& path, const QByteArray& data) {
    // Never written through the old file: the data reaches the disk under a temporary name before
    // it takes the photo's, and the folder is synced; after a power cut the name holds the old photo
    // or the new one.
    if (const QString why = files::writeWhole(path, data); !why.isEmpty())
        throw DbError(capture::texts::notWritten(QDir::toNativeSeparators(path), why));
}

Capture capture(const QImage& grabbed, const QRect& frame, const QSize& photoSize, const QString& subNumberText,
                const QString& appDir, const QString& photoDir) {
    // The size window refuses such a size: it comes from setup.ini.
    if (!sizeAllowed(photoSize))
        throw DbError(capture::texts::sizeInSettingsRefused(photoSize.width(), photoSize.height()));
    const QDir home(appDir);
    const QImage picture = capturePicture(grabbed);
    const QImage region = crop(picture, frame);
    // The working files are still written, for whoever looks at the last capture; the photo is
    // made from the region held here, since another capture may rewrite the files meanwhile.
    saveWorkingFile(picture, home.filePath(QStringLiteral("temp.bmp")));
    saveWorkingFile(region, home.filePath(QStringLiteral("tmp.bmp")));
    const QByteArray jpeg = encodeJpeg(resampled(region, photoSize));
    Capture result;
    result.refusal = subNumberProblem(subNumberText);
    if (!result.refusal.isEmpty())
        return result;
    result.path = photoPath(photoDir, subNumberText);
    writeAtomically(result.path, jpeg);
    return result;
}

} // namespace photo
