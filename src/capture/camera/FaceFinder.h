#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

// The face detector of the camera library (OpenCV's cascade classifier), which face::Detector
// loads by name when face placement is first switched on.
namespace face {

class Finder {
public:
    virtual ~Finder() = default;
    // The largest face in the picture, in the picture's own coordinates.
    virtual std::optional<QRectF> find(const QImage& picture) const = 0;
};

// face::Finder* xcbm_face_finder(const QString& cascadeFile, QString* why): a finder with the cascade
// loaded (owned by the caller), or null with why (no OpenCV in this build, the file missing or
// unreadable).
inline constexpr const char* kNewFinder = "xcbm_face_finder";
using NewFinder = Finder* (*)(const QString& cascadeFile, QString* why);

} // namespace face
