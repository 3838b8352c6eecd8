/*
 * Paints a camera's preview picture scaled into the widget, with an outline on top. An arriving
 * picture only sets m_pending and requests a repaint; paintEvent() then fetches the picture from
 * the camera itself.
 */
#include "platform/gui/VideoView.h"

#include "platform/media/Camera.h"

#include <QPainter>

VideoView::VideoView(QWidget* parent) : QWidget(parent) {
    // Qt does not erase the background for this widget, so paintEvent() has to fill all of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

void VideoView::setCamera(Camera* camera) {
    if (m_camera)
        disconnect(m_camera, nullptr, this, nullptr);
    m_camera = camera;
    if (camera) {
        connect(camera, &Camera::pictureArrived, this, [this] {
            // Pictures that come faster than the screen draws are merged into one repaint.
            m_pending = true;
            update();
        });
        connect(camera, &Camera::lost, this, [this] { update(); });
    }
    update();
}

void VideoView::setOutline(const QRect& rect) {
    m_outline = rect;
    m_hasOutline = true;
    update();
}

QRect VideoView::videoRect() const {
    // A 640 × 480 picture in an 800 × 480 widget keeps its size and starts at x = (800 - 640) / 2
    // = 80.
    const QSize fitted = m_pictureSize.scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void VideoView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!m_camera || !m_camera->isActive())
        return;
    const QImage picture = m_camera->previewPicture();
    // Without a picture the last size stays, so the outline still has an area to be placed in.
    if (!picture.isNull())
        m_pictureSize = picture.size();
    const QRect video = videoRect();
    if (!picture.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(video, picture);
        // A repaint for a resize or a new outline draws the same picture again and is not counted.
        if (m_pending) {
            ++m_painted;
            m_pending = false;
        }
    }
    if (!m_hasOutline)
        return;
    // The grid is stretched over the video area, whatever size the device delivers.
    const double sx = static_cast<double>(video.width()) / kGridWidth;
    const double sy = static_cast<double>(video.height()) / kGridHeight;
    const QRectF r(video.x() + m_outline.x() * sx, video.y() + m_outline.y() * sy, m_outline.width() * sx,
                   m_outline.height() * sy);
    p.setClipRect(video);
    p.setPen(QPen(QColor(0xFF, 0, 0), 2));
    p.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on the edge; moving in by 1 keeps the stroke inside the
    // outline.
    p.drawRect(r.adjusted(1, 1, -1, -1));
}
