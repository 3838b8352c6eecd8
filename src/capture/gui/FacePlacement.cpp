#include "capture/gui/FacePlacement.h"

#include "capture/media/Photo.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

#ifdef XCBM_FACE_DETECTION
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#endif

namespace face {

namespace {
// Detection runs on a picture this wide: fast enough for every picture of the preview.
constexpr int kWorkWidth = 320;
} // namespace

QString cascadeFile() {
    return QStringLiteral("/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml");
}

struct Detector::Impl {
#ifdef XCBM_FACE_DETECTION
    cv::CascadeClassifier cascade;
#endif
    bool loaded = false;
};

Detector::Detector() : d(std::make_unique<Impl>()) {}
Detector::~Detector() = default;

bool Detector::load(QString* why) {
    if (d->loaded)
        return true;
#ifdef XCBM_FACE_DETECTION
    const QString file = cascadeFile();
    if (!QFileInfo(file).isFile()) {
        if (why)
            *why = QStringLiteral("找不到人脸检测文件“%1”（Debian 软件包 opencv-data）。").arg(file);
        return false;
    }
    try {
        d->loaded = d->cascade.load(file.toStdString());
    } catch (const cv::Exception&) {
        d->loaded = false;
    }
    if (!d->loaded && why)
        *why = QStringLiteral("人脸检测文件“%1”无法读取。").arg(file);
    return d->loaded;
#else
    if (why)
        *why = QStringLiteral("本程序编译时没有人脸检测（OpenCV）。");
    return false;
#endif
}

bool Detector::isLoaded() const {
    return d->loaded;
}

std::optional<QRectF> Detector::find(const QImage& picture) const {
#ifdef XCBM_FACE_DETECTION
    if (!d->loaded || picture.isNull() || picture.width() < 2 || picture.height() < 2)
        return std::nullopt;
    const QImage grey =
        picture.scaledToWidth(kWorkWidth, Qt::FastTransformation).convertToFormat(QImage::Format_Grayscale8);
    const double back = static_cast<double>(picture.width()) / grey.width();
    cv::Mat view(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                 static_cast<size_t>(grey.bytesPerLine()));
    cv::Mat work;
    cv::equalizeHist(view, work);
    std::vector<cv::Rect> faces;
    try {
        d->cascade.detectMultiScale(work, faces, 1.1, 3, 0, cv::Size(kWorkWidth / 8, kWorkWidth / 8));
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    if (faces.empty())
        return std::nullopt;
    const cv::Rect* best = &faces.front();
    for (const cv::Rect& f : faces)
        if (f.area() > best->area())
            best = &f;
    return QRectF(best->x * back, best->y * back, best->width * back, best->height * back);
#else
    Q_UNUSED(picture);
    return std::nullopt;
#endif
}

QPoint keepInside(const QPoint& centre, const QSize& photoSize) {
    // The frame runs from centre − size to centre + size (exclusive) on each axis.
    const int w = photoSize.width(), h = photoSize.height();
    const int x = std::clamp(centre.x(), w, std::max(w, photo::kPictureWidth - w));
    const int y = std::clamp(centre.y(), h, std::max(h, photo::kPictureHeight - h));
    return {x, y};
}

QPoint frameCentreFor(const QRectF& box, const QSize& photoSize) {
    // The frame is 2·width × 2·height around its centre: its top lies photoSize.height() above it.
    const double eyeX = box.center().x();
    const double eyeY = box.top() + kEyesInBox * box.height();
    const double top = eyeY - kEyeLevel * 2 * photoSize.height();
    return keepInside({static_cast<int>(std::lround(eyeX)), static_cast<int>(std::lround(top + photoSize.height()))},
                      photoSize);
}

QPoint Smoother::step(const QPoint& current, const QPoint& target) {
    if (!m_has) {
        m_state = current;
        m_has = true;
    }
    const QPointF gap = QPointF(target) - m_state;
    if (std::abs(gap.x()) < kDeadBand && std::abs(gap.y()) < kDeadBand)
        return current;
    m_state += gap * kShare;
    return {static_cast<int>(std::lround(m_state.x())), static_cast<int>(std::lround(m_state.y()))};
}

void Smoother::shift(const QPoint& d) {
    m_state += d;
}

} // namespace face
