/*
 * Forwards Camera calls to an object made by a factory function looked up in the camera library.
 * deviceNames() and start() trigger that lookup through real(); the other calls use m_real only if
 * it already exists, so stopping or asking for a picture never loads the library.
 */
#include "platform/gui/SystemCamera.h"

#include "base/Libraries.h"
#include "platform/camera/CameraLibrary.h"

SystemCamera::SystemCamera(QObject* parent) : Camera(parent) {}

SystemCamera::~SystemCamera() = default;

Camera* SystemCamera::real(QString* why) {
    if (!m_tried) {
        // Set before the attempt, so a failed lookup is not repeated: later calls report the
        // stored m_why.
        m_tried = true;
        const auto make = reinterpret_cast<cameralib::NewSystemCamera>(
            libraries::symbol(libraries::Library::Camera, cameralib::kNewSystemCamera, &m_why));
        if (make) {
            m_real.reset(make());
            connect(m_real.get(), &Camera::pictureArrived, this, &Camera::pictureArrived);
            connect(m_real.get(), &Camera::lost, this, &Camera::lost);
        }
    }
    if (!m_real && why)
        *why = m_why;
    return m_real.get();
}

QStringList SystemCamera::deviceNames() {
    Camera* c = real();
    return c ? c->deviceNames() : QStringList();
}

bool SystemCamera::start(int index, const QSize& wanted, QString* why) {
    Camera* c = real(why);
    // When c is null, real() has already filled why.
    return c && c->start(index, wanted, why);
}

void SystemCamera::stop() {
    if (m_real)
        m_real->stop();
}

bool SystemCamera::isActive() const {
    return m_real && m_real->isActive();
}

QImage SystemCamera::latestPicture() {
    return m_real ? m_real->latestPicture() : QImage();
}

QImage SystemCamera::previewPicture() {
    return m_real ? m_real->previewPicture() : QImage();
}
