#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

// Placing the crop frame on the face (opt-in in the photo window): OpenCV's cascade classifier
// finds the face, the frame follows it so that the eyes sit where an ID photo wants them, smoothed
// so that it does not jitter.
namespace face {

// Eyes at 40 % of the frame's height from its top, centred across.
inline constexpr double kEyeLevel = 0.40;
// Where the eyes lie in a face box of the frontal-face cascade: this share of its height from its
// top.
inline constexpr double kEyesInBox = 0.38;

// The cascade file Debian ships (opencv-data).
QString cascadeFile();

class Detector {
public:
    Detector();
    ~Detector();
    // False, with why, when faces cannot be found here (built without OpenCV, or the cascade file
    // is missing or unreadable).
    bool load(QString* why = nullptr);
    bool isLoaded() const;
    // The largest face in the picture, in the picture's own coordinates.
    std::optional<QRectF> find(const QImage& picture) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The frame centre that puts the eyes of the face box at kEyeLevel of the frame (2 × photo size),
// as near as the picture allows: the placed frame always lies inside the 640 × 480 picture (at
// 168 × 240 the frame is the picture's full height), so the photo never gets a black band.
QPoint frameCentreFor(const QRectF& faceBox, const QSize& photoSize);
// The nearest centre whose frame lies inside the picture (a size the capture allows).
QPoint keepInside(const QPoint& centre, const QSize& photoSize);

// Follows a target a part of the way at each picture, and not at all while it is within a few
// pixels, so that small changes of the detection do not shake the frame.
class Smoother {
public:
    static constexpr double kShare = 0.35;
    static constexpr double kDeadBand = 4;
    // The next frame centre from the current one towards the target.
    QPoint step(const QPoint& current, const QPoint& target);
    // The operator moved the frame by d: the smoothing moves with it.
    void shift(const QPoint& d);
    void reset() { m_has = false; }

private:
    QPointF m_state;
    bool m_has = false;
};

} // namespace face
