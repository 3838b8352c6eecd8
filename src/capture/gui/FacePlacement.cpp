#include "capture/gui/FacePlacement.h"

#include "base/Libraries.h"
#include "capture/camera/FaceFinder.h"
#include "capture/media/Photo.h"

#include <algorithm>
#include <cmath>

namespace face {

QString cascadeFile() {
    return QStringLiteral("/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml");
}

// The detector itself is the camera library's, loaded with OpenCV when placement is first switched on.
struct Detector::Impl {
    std::unique_ptr<Finder> finder;
};

Detector::Detector() : d(std::make_unique<Impl>()) {}
Detector::~Detector() = default;

bool Detector::load(QString* why) {
    if (d->finder)
        return true;
    const auto make = reinterpret_cast<NewFinder>(libraries::symbol(libraries::Library::Camera, kNewFinder, why));
    if (make)
        d->finder.reset(make(cascadeFile(), why));
    return d->finder != nullptr;
}

bool Detector::isLoaded() const {
    return d->finder != nullptr;
}

std::optional<QRectF> Detector::find(const QImage& picture) const {
    return d->finder ? d->finder->find(picture) : std::nullopt;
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
