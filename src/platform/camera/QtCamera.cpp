#include "platform/camera/QtCamera.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>

#include <algorithm>

namespace {

// The system lists devices in the order it found them, which may change between two calls; the
// device id (its node) does not.
QList<QCameraDevice> sortedDevices() {
    QList<QCameraDevice> list = QMediaDevices::videoInputs();
    std::stable_sort(list.begin(), list.end(),
                     [](const QCameraDevice& a, const QCameraDevice& b) { return a.id() < b.id(); });
    return list;
}

// Of the device's formats of exactly the wanted size, the fastest; none when it has no such size.
QCameraFormat formatFor(const QCameraDevice& device, const QSize& wanted) {
    QCameraFormat best;
    for (const QCameraFormat& f : device.videoFormats()) {
        if (f.resolution() != wanted)
            continue;
        if (best.isNull() || f.maxFrameRate() > best.maxFrameRate())
            best = f;
    }
    return best;
}

QImage asImage(const QVideoFrame& frame) {
    if (!frame.isValid())
        return {};
    return frame.toImage();
}

} // namespace

QtCamera::QtCamera(QObject* parent) : Camera(parent) {}

QtCamera::~QtCamera() {
    stop();
}

QStringList QtCamera::deviceNames() {
    m_list = sortedDevices();
    QStringList names;
    for (const QCameraDevice& d : m_list)
        names << d.description();
    return names;
}

bool QtCamera::start(int index, const QSize& wanted, QString* why) {
    stop();
    ++m_starts;
    m_list = sortedDevices();
    if (index < 0 || index >= m_list.size()) {
        if (why)
            *why = QStringLiteral("没有这个视频设备。");
        return false;
    }
    const QCameraDevice device = m_list[index];
    if (!m_devices) {
        m_devices = std::make_unique<QMediaDevices>();
        connect(m_devices.get(), &QMediaDevices::videoInputsChanged, this, &QtCamera::devicesChanged);
    }
    m_session = std::make_unique<QMediaCaptureSession>();
    m_sink = std::make_unique<QVideoSink>();
    m_camera = std::make_unique<QCamera>(device);
    if (const QCameraFormat f = formatFor(device, wanted); !f.isNull())
        m_camera->setCameraFormat(f);
    // The sink may be fed on a pipeline thread; the frame is kept on this one (a queued call).
    connect(m_sink.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        if (!m_camera)
            return;
        m_frame = frame;
        emit pictureArrived();
    });
    connect(m_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString& text) {
        if (error != QCamera::NoError)
            failed(text);
    });
    m_session->setCamera(m_camera.get());
    m_session->setVideoSink(m_sink.get());
    m_camera->start();
    if (m_camera->error() != QCamera::NoError) {
        const QString text = m_camera->errorString();
        stop();
        if (why)
            *why = text;
        return false;
    }
    m_running = device.id();
    return true;
}

void QtCamera::stop() {
    if (m_camera)
        m_camera->stop();
    m_running.clear();
    m_frame = QVideoFrame();
    if (m_session) {
        m_session->setVideoSink(nullptr);
        m_session->setCamera(nullptr);
    }
    m_camera.reset();
    m_sink.reset();
    m_session.reset();
}

bool QtCamera::isActive() const {
    return m_camera && !m_running.isEmpty();
}

QImage QtCamera::latestPicture() {
    const QImage img = asImage(m_frame);
    return img.isNull() ? img : img.convertToFormat(QImage::Format_RGB888);
}

QImage QtCamera::previewPicture() {
    return asImage(m_frame);
}

void QtCamera::devicesChanged() {
    if (m_running.isEmpty())
        return;
    for (const QCameraDevice& d : QMediaDevices::videoInputs())
        if (d.id() == m_running)
            return;
    failed(QStringLiteral("设备已拔出。"));
}

void QtCamera::failed(const QString& why) {
    if (m_running.isEmpty())
        return;
    // Stopping here would delete the camera inside its own signal: leave that to the event loop.
    m_running.clear();
    QMetaObject::invokeMethod(
        this,
        [this, started = m_starts] {
            if (started == m_starts)
                stop();
        },
        Qt::QueuedConnection);
    emit lost(why);
}

extern "C" Camera* xcbm_camera_new() {
    return new QtCamera;
}
