/*
 * Plays a camera without hardware: once started, a timer calls deliver, which draws the next
 * numbered frame, keeps it as the latest picture and announces it. Frames depend only on their
 * number and size, so the same pair gives the same scene. m_active gates delivery and tells unplug
 * whether there is a loss to report.
 */
#include "platform/SyntheticCamera.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

SyntheticCamera::SyntheticCamera(QObject* parent) : Camera(parent) {
    connect(&m_timer, &QTimer::timeout, this, &SyntheticCamera::deliver);
}

bool SyntheticCamera::start(int index, const QSize& wanted, QString* why) {
    // Stopping first means a refused start also ends the earlier run.
    stop();
    ++starts;
    startedIndex = index;
    askedSize = wanted;
    if (index < 0 || index >= names.size() || !refusal.isEmpty()) {
        if (why)
            *why = refusal.isEmpty() ? QStringLiteral("没有这个视频设备。") : refusal;
        return false;
    }
    m_active = true;
    m_latest = QImage();
    // With running false the camera is active, but the timer brings no pictures.
    if (running)
        m_timer.start(intervalMs);
    return true;
}

void SyntheticCamera::stop() {
    m_timer.stop();
    m_active = false;
}

void SyntheticCamera::deliver() {
    if (!m_active)
        return;
    // start does not reset m_frame, so the scene moves on across restarts.
    m_latest = picture(m_frame++, pictureSize);
    emit pictureArrived();
}

void SyntheticCamera::unplug(const QString& why) {
    // Noted before stop clears it, so lost is emitted only for a camera that was active.
    const bool was = m_active;
    stop();
    m_latest = QImage();
    if (was)
        emit lost(why);
}

QPointF SyntheticCamera::faceCentre(int n, const QSize& size) {
    // The sitter sways slowly left and right, as a candidate does on the stool.
    const double sx = size.width() / 640.0, sy = size.height() / 480.0;
    // Frame 0 gives (320, 220) at 640x480 and (640, 440) at 1280x960; the sway is 40 units either
    // way.
    return {(320 + 40 * std::sin(n / 20.0)) * sx, 220 * sy};
}

QImage SyntheticCamera::picture(int n, const QSize& size) {
    QImage img(size, QImage::Format_RGB888);
    const double sx = size.width() / 640.0, sy = size.height() / 480.0;
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wall(0, 0, 0, size.height());
    wall.setColorAt(0, QColor(70, 110, 170));
    wall.setColorAt(1, QColor(20, 40, 90));
    p.fillRect(img.rect(), wall);
    // Test bars that scroll, so that a frozen picture shows at once.
    const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    const int barW = std::max(1, static_cast<int>(40 * sx));
    for (int i = 0; i < 7; ++i) {
        // The wrap at 644 is 7 bars times 92, which keeps the spacing even: at frame 23 the last
        // bar, 552 + 92, is back at 0.
        const int x = static_cast<int>((i * 92 + n * 4) % 644 * sx);
        p.fillRect(QRect(x, 0, barW, static_cast<int>(18 * sy)), bars[i]);
    }
    p.scale(sx, sy);
    // The painter is already scaled, so the centre is asked for in 640x480 units; passing size
    // would scale it twice.
    const QPointF c = faceCentre(n, QSize(640, 480));
    // Shoulders and neck, head, hair, eyes, nose, mouth.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 40));
    p.drawEllipse(QPointF(c.x(), c.y() + 250), 190, 120);
    p.setBrush(QColor(224, 180, 150));
    p.drawRect(QRectF(c.x() - 28, c.y() + 70, 56, 70));
    p.drawEllipse(c, 75, 98);
    p.setBrush(QColor(25, 20, 20));
    p.drawChord(QRectF(c.x() - 80, c.y() - 105, 160, 120), 0, 180 * 16);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(c.x() - 28, c.y() - 10), 13, 7);
    p.drawEllipse(QPointF(c.x() + 28, c.y() - 10), 13, 7);
    p.setBrush(QColor(40, 30, 20));
    p.drawEllipse(QPointF(c.x() - 28, c.y() - 10), 6, 6);
    p.drawEllipse(QPointF(c.x() + 28, c.y() - 10), 6, 6);
    p.setPen(QPen(QColor(170, 120, 100), 3));
    p.drawLine(QPointF(c.x(), c.y() - 2), QPointF(c.x() - 6, c.y() + 24));
    p.setPen(QPen(QColor(160, 60, 60), 4));
    // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock: 200 to 340
    // degrees is the lower curve, a smile.
    p.drawArc(QRectF(c.x() - 24, c.y() + 24, 48, 24), 200 * 16, 140 * 16);
    p.end();
    return img;
}
