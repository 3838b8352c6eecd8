/*
 * Finds the largest face in a picture with an OpenCV cascade, searching a small grey copy and
 * scaling the result back. The exported function at the end checks and loads the cascade file
 * before it hands out a finder, so find runs on a loaded cascade. Built without
 * XCBM_FACE_DETECTION, that function only reports why there is no finder.
 */
#include "capture/camera/FaceFinder.h"

#include <QFileInfo>

#ifdef XCBM_FACE_DETECTION
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#endif

namespace face {

namespace {

#ifdef XCBM_FACE_DETECTION
// Detection runs on a picture this wide: fast enough for every picture of the preview.
constexpr int kWorkWidth = 320;

class CascadeFinder : public Finder {
public:
    bool load(const QString& file) {
        try {
            return m_cascade.load(file.toStdString());
        } catch (const cv::Exception&) {
            return false;
        }
    }

    std::optional<QRectF> find(const QImage& picture) const override {
        if (picture.isNull() || picture.width() < 2 || picture.height() < 2)
            return std::nullopt;
        const QImage grey =
            picture.scaledToWidth(kWorkWidth, Qt::FastTransformation).convertToFormat(QImage::Format_Grayscale8);
        // Leads from the reduced picture back to the caller's: for a picture 1280 wide it is 4, so
        // a face 50 wide at x 100 is returned as 200 wide at x 400.
        const double back = static_cast<double>(picture.width()) / grey.width();
        // Wraps the pixels of grey without copying them, so grey must outlive view. The row step
        // is bytesPerLine because QImage may pad its rows.
        cv::Mat view(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                     static_cast<size_t>(grey.bytesPerLine()));
        cv::Mat work;
        cv::equalizeHist(view, work);
        std::vector<cv::Rect> faces;
        try {
            // The smallest face searched for is 40 × 40 in the reduced picture, which is 160 × 160
            // in one 1280 wide.
            m_cascade.detectMultiScale(work, faces, 1.1, 3, 0, cv::Size(kWorkWidth / 8, kWorkWidth / 8));
        } catch (const cv::Exception&) {
            return std::nullopt;
        }
        if (faces.empty())
            return std::nullopt;
        const cv::Rect* best = &faces.front();
        for (const cv::Rect& f : faces)
            if (f.area() > best->area())
                best = &f;
        return QRectF(best->x * back, best->y * back, best->width * back, best->height * back);
    }

private:
    // Mutable because detectMultiScale is not const while find is.
    mutable cv::CascadeClassifier m_cascade;
};
#endif

} // namespace

} // namespace face

// C linkage keeps the exported name equal to kNewFinder, by which face::Detector looks it up.
extern "C" face::Finder* xcbm_face_finder(const QString& file, QString* why) {
#ifdef XCBM_FACE_DETECTION
    if (!QFileInfo(file).isFile()) {
        if (why)
            *why = QStringLiteral("找不到人脸检测文件“%1”（Debian 软件包 opencv-data）。").arg(file);
        return nullptr;
    }
    auto finder = std::make_unique<face::CascadeFinder>();
    if (!finder->load(file)) {
        if (why)
            *why = QStringLiteral("人脸检测文件“%1”无法读取。").arg(file);
        return nullptr;
    }
    return finder.release();
#else
    Q_UNUSED(file);
    if (why)
        *why = QStringLiteral("本程序编译时没有人脸检测（OpenCV）。");
    return nullptr;
#endif
}
