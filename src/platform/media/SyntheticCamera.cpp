/*
 * Draws numbered test pictures and delivers them as a camera would. start() arms the timer when
 * running is set, a tick runs deliver(), which stores a picture and then signals it, and stop() or
 * unplug() ends the stream. The drawing is static and depends on its arguments alone; the face is
 * laid out in 640 × 480 units and scaled to pixels while painting.
 */
#include "platform/media/SyntheticCamera.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>

SyntheticCamera::SyntheticCamera(QObject* parent) : Camera(parent) {
    connect(&m_timer, &QTimer::timeout, this, &SyntheticCamera::deliver);
}

bool SyntheticCamera::start(int index, const QSize& wanted, QString* why) {
    // A refused start also ends the running stream, and is counted and recorded.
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
    // Stored before the signal, so a slot calling latestPicture() gets this frame. The count runs
    // on across restarts.
    m_latest = picture(m_frame++, pictureSize);
    emit pictureArrived();
}

void SyntheticCamera::unplug(const QString& why) {
    // stop() clears m_active, so it is read first; a second unplug() then emits nothing.
    const bool was = m_active;
    stop();
    m_latest = QImage();
    if (was)
        emit lost(why);
}

QPointF SyntheticCamera::faceCentre(int n, const QSize& size) {
    // The sitter sways slowly left and right, as a candidate does on the stool.
    const double sx = size.width() / 640.0, sy = size.height() / 480.0;
    return {(320 + 40 * std::sin(n / 20.0)) * sx, 220 * sy};
}

QImage SyntheticCamera::picture(int n, const QSize& size) {
    // The centre is asked for in 640 × 480 units because still() scales it; passing size here
    // would scale it twice.
    return still(faceCentre(n, QSize(640, 480)), 1.0, size, n);
}

QImage SyntheticCamera::still(const QPointF& c, double scale, const QSize& size, int n) {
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
        // Seven bars 92 apart fill the 644-unit cycle, so they stay evenly spaced as they wrap:
        // the last starts at 552 and is back at 0 in picture 23.
        const int x = static_cast<int>((i * 92 + n * 4) % 644 * sx);
        p.fillRect(QRect(x, 0, barW, static_cast<int>(18 * sy)), bars[i]);
    }
    // A point passes through these in reverse: scaled about the face's centre, moved to c, then
    // stretched to pixels.
    p.scale(sx, sy);
    p.translate(c);
    p.scale(scale, scale);
    // Shoulders, neck, hair, a shaded face with eye sockets, brows, a lit nose ridge and a mouth:
    // enough of a face for a face detector.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 40));
    p.drawEllipse(QPointF(0, 250), 190, 120);
    p.setBrush(QColor(200, 150, 120));
    p.drawRect(QRectF(-30, 60, 60, 90));
    p.setBrush(QColor(25, 20, 20));
    p.drawEllipse(QPointF(0, -20), 84, 108);
    QRadialGradient skin(QPointF(0, 0), 90);
    skin.setColorAt(0, QColor(235, 195, 165));
    skin.setColorAt(0.7, QColor(215, 170, 140));
    skin.setColorAt(1, QColor(160, 115, 90));
    p.setBrush(skin);
    p.drawEllipse(QPointF(0, 5), 72, 95);
    p.setBrush(QColor(25, 20, 20));
    p.drawChord(QRectF(-78, -100, 156, 90), 0, 180 * 16);
    for (int side : {-1, 1}) {
        // Y grows downwards: with c at (320, 220) and scale 1 the eyes sit at y 208.
        const QPointF eye(side * 28, kEyeRow);
        p.setBrush(QColor(150, 105, 85));
        p.drawEllipse(eye, 20, 12);
        p.setBrush(QColor(50, 35, 30));
        p.drawRoundedRect(QRectF(eye.x() - 20, eye.y() - 22, 40, 7), 3, 3);
        p.setBrush(QColor(235, 230, 225));
        p.drawEllipse(eye, 11, 6);
        p.setBrush(QColor(40, 25, 20));
        p.drawEllipse(eye, 5.5, 5.5);
    }
    p.setBrush(QColor(240, 205, 178));
    p.drawRoundedRect(QRectF(-7, -10, 14, 38), 6, 6);
    p.setBrush(QColor(140, 95, 75));
    p.drawEllipse(QPointF(-8, 28), 5, 3);
    p.drawEllipse(QPointF(8, 28), 5, 3);
    p.setBrush(QColor(150, 60, 60));
    p.drawEllipse(QPointF(0, 52), 22, 6);
    p.end();
    return img;
}
