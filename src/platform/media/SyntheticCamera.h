#pragma once

#include "platform/media/Camera.h"

#include <QTimer>

// A camera made of a moving test picture with a face-like shape in it, for tests and the
// demonstration mode. With running set (the default) it delivers a picture at every tick of its
// timer; tests clear it and call deliver() themselves.
class SyntheticCamera : public Camera {
    Q_OBJECT
public:
    explicit SyntheticCamera(QObject* parent = nullptr);

    QStringList deviceNames() override { return names; }
    bool start(int index, const QSize& wanted, QString* why = nullptr) override;
    void stop() override;
    bool isActive() const override { return m_active; }
    QImage latestPicture() override { return m_latest; }

    // Makes the next picture and announces it (also while stopped, for nothing then).
    void deliver();
    // The device is pulled out: stops and reports it.
    void unplug(const QString& why = QStringLiteral("设备已拔出。"));
    // Picture number n of a stream of the given size: a background that moves with n, a face whose
    // centre is faceCentre(n, size).
    static QImage picture(int n, const QSize& size);
    // A picture with the face centred at c (in 640 × 480 units) at the given scale; n moves the bars.
    static QImage still(const QPointF& c, double scale = 1.0, const QSize& size = {640, 480}, int n = 0);
    static QPointF faceCentre(int n, const QSize& size);
    // The eyes lie this far below the face's centre (in 640 × 480 units).
    static constexpr int kEyeRow = -12;

    QStringList names = {QStringLiteral("演示摄像头（合成画面）")};
    // The size the device delivers, whatever it is asked for (640 × 480 by default).
    QSize pictureSize{640, 480};
    // Start refuses when set, with refusal as the reason.
    QString refusal;
    bool running = true;
    int intervalMs = 40;
    // What the last start asked for.
    int startedIndex = -1;
    QSize askedSize;
    int starts = 0;

private:
    QTimer m_timer;
    QImage m_latest;
    int m_frame = 0;
    bool m_active = false;
};
