#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QStringList>

// A video input device as the photo window needs it: the names of the devices in a stable order,
// the start of one of them, and on demand a copy of its most recent picture. Pictures stream on
// the platform's threads; the signals arrive on the user-interface thread.
class Camera : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The devices' names, in the same order at every call while the same devices are attached.
    virtual QStringList deviceNames() = 0;
    // Stops any running device and starts the one at index of deviceNames(), asking it for pictures
    // of the wanted size (a device that cannot give it keeps its own). False, with why, when it
    // cannot be started.
    virtual bool start(int index, const QSize& wanted, QString* why = nullptr) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // A copy of the most recent picture as 24-bit RGB (QImage::Format_RGB888), in the device's own
    // size; a null image before the first picture has arrived.
    virtual QImage latestPicture() = 0;
    // The most recent picture in whatever format draws fastest, for the live preview.
    virtual QImage previewPicture() { return latestPicture(); }

signals:
    // A new picture is there (at most one notice per picture; several may be merged).
    void pictureArrived();
    // The running device went away or failed; the camera is stopped.
    void lost(const QString& why);
};

// A camera with no device at all: what the program has until a real or demonstration camera is
// installed.
class NoCamera : public Camera {
public:
    QStringList deviceNames() override { return {}; }
    bool start(int, const QSize&, QString* why) override;
    void stop() override {}
    bool isActive() const override { return false; }
    QImage latestPicture() override { return {}; }
};

// The camera the program uses; NoCamera until one is installed.
Camera& camera();
// Installs a camera (not owned); nullptr puts NoCamera back.
void setCamera(Camera* camera);
