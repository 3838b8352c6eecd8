#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// The photo pipeline: from a grabbed camera picture to the photo file of a candidate. All frame
// coordinates live in the 640 × 480 grid of the capture picture.
namespace photo {

inline constexpr int kPictureWidth = 640;
inline constexpr int kPictureHeight = 480;
inline constexpr int kQuality = 80;
inline constexpr int kSubNumberLength = 14;

// The crop frame: twice the photo size, centred on the centre; right and bottom exclusive. Never
// confined to the picture.
QRect cropFrame(const QPoint& centre, const QSize& photoSize);
// The centre after a device pick, for a video window of the given size: (319, 239) for 401 × 345.
QPoint centredFrame(int viewWidth, int viewHeight);
// A pointer position in the video window, in picture coordinates (the same conversion).
QPoint pointerToPicture(int x, int y, int viewWidth, int viewHeight);

// Whether the size can be captured: at least 2 × 2 (the resampling divides by size − 1), and a
// frame (twice the size) within the 640 × 480 picture.
bool sizeAllowed(const QSize& photoSize);

// The grabbed picture as a 640 × 480 24-bit RGB picture: a device that delivers another size has
// its picture scaled, so that the frame's coordinates keep their meaning.
QImage capturePicture(const QImage& grabbed);
// The frame's region of the picture, one to one, 24-bit; what lies outside the picture is black.
QImage crop(const QImage& picture, const QRect& frame);
// Integer bilinear reduction with corners aligned: every byte of a pixel is a channel of its own.
// target must have the source's format and be at least 2 × 2, as must the source.
void resample(QImage& target, const QImage& source);
QImage resampled(const QImage& source, const QSize& size);
// Baseline JFIF at the quality, 24-bit colour, libjpeg's defaults otherwise. Throws DbError on a
// failure of the library.
QByteArray encodeJpeg(const QImage& image, int quality = kQuality);

// What is wrong with the SubNumber box's text as the name of a photo: a message, or empty.
QString subNumberProblem(const QString& untrimmed);
// PhotoDir + trimmed SubNumber + ".jpg".
QString photoPath(const QString& photoDir, const QString& subNumber);
// Writes the file so that it is either whole or not there: a temporary file in the same folder,
// flushed to disk, renamed over the old one. Throws DbError with the file error.
void writeAtomically(const QString& path, const QByteArray& data);

struct Capture {
    // The SubNumber refused (a message for the operator); nothing but the working files written.
    QString refusal;
    // The photo file written.
    QString path;
};

// A capture of a grabbed picture: the whole picture to temp.bmp and the frame's region to tmp.bmp
// in the AppDir (each written whole under a temporary name and renamed), the region held in memory
// reduced to the photo size, compressed, and,
// when the SubNumber passes, written to the photo folder. Throws DbError when a file cannot be
// written; a photo file is never left half-written.
Capture capture(const QImage& grabbed, const QRect& frame, const QSize& photoSize, const QString& subNumberText,
                const QString& appDir, const QString& photoDir);

} // namespace photo
