#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

class Camera;

// The live picture of a camera, kept in its aspect ratio and centred (letterboxed) on black, with
// an outline drawn over it in the coordinates of a fixed picture grid (640 × 480), stretched with
// the video. Draws at most once per picture that arrives.
class VideoView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGridWidth = 640;
    static constexpr int kGridHeight = 480;

    explicit VideoView(QWidget* parent = nullptr);
    void setCamera(Camera* camera);
    // The outline in grid coordinates (right and bottom exclusive); shown while the camera runs.
    void setOutline(const QRect& rect);
    QRect outline() const { return m_outline; }
    // Where the video lies in the widget, for the current picture's aspect ratio.
    QRect videoRect() const;
    // Pictures drawn since the camera was set (for the preview's frame rate).
    qint64 paintedPictures() const { return m_painted; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<Camera> m_camera;
    QRect m_outline;
    QSize m_pictureSize{kGridWidth, kGridHeight};
    qint64 m_painted = 0;
    bool m_pending = false;
    bool m_hasOutline = false;
};
