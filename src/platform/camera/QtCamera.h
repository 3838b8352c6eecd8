/*
 * Declares a Camera backed by Qt Multimedia, holding the device list, the capture objects and a
 * video frame as members.
 */
#pragma once

#include "platform/media/Camera.h"

#include <QByteArray>
#include <QCameraDevice>
#include <QList>
#include <QVideoFrame>

#include <memory>

class QCamera;
class QMediaCaptureSession;
class QMediaDevices;
class QVideoSink;

// The system's video input devices through Qt Multimedia (GStreamer on Debian): V4L2 webcams.
class QtCamera : public Camera {
    Q_OBJECT
public:
    explicit QtCamera(QObject* parent = nullptr);
    // Only declared here, since the unique_ptr members point to forward-declared classes and
    // deleting them needs the complete types.
    ~QtCamera() override;

    QStringList deviceNames() override;
    bool start(int index, const QSize& wanted, QString* why = nullptr) override;
    void stop() override;
    bool isActive() const override;
    QImage latestPicture() override;
    QImage previewPicture() override;

private:
    void devicesChanged();
    void failed(const QString& why);

    QList<QCameraDevice> m_list;
    QByteArray m_running; // id of the running device
    // Members are destroyed in reverse order of declaration: of these four, m_camera goes first
    // and m_devices last.
    std::unique_ptr<QMediaDevices> m_devices;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QVideoSink> m_sink;
    std::unique_ptr<QCamera> m_camera;
    QVideoFrame m_frame;
    int m_starts = 0;
};
