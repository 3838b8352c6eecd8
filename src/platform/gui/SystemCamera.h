#pragma once

#include "platform/media/Camera.h"

#include <memory>

// The system's cameras as the window program installs them: the camera library (Qt Multimedia and
// GStreamer, which scan the devices and load their plugins) is loaded the first time a camera is
// asked for, when the photo window opens, not at the program's start.
class SystemCamera : public Camera {
    Q_OBJECT
public:
    explicit SystemCamera(QObject* parent = nullptr);
    ~SystemCamera() override;

    QStringList deviceNames() override;
    bool start(int index, const QSize& wanted, QString* why = nullptr) override;
    void stop() override;
    bool isActive() const override;
    QImage latestPicture() override;
    QImage previewPicture() override;

private:
    // The library's camera, loaded on the first call; null, with why, when the library is missing.
    Camera* real(QString* why = nullptr);

    std::unique_ptr<Camera> m_real;
    bool m_tried = false;
    QString m_why;
};
