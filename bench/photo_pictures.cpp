// The input of bench/photo_dir.sh: N camera pictures (640 × 480 JPEG, the synthetic camera's
// sitter, a different frame each) named by SubNumber in DIR/pictures, and in DIR/crops the crop
// each one becomes before compression (the frame around the default centre reduced to the photo
// size, as PPM for cjpeg): the same pictures for photo-take --dir and for the cjpeg loop.
//
//   bench_photo_pictures DIR [N]
#include "capture/media/Photo.h"
#include "platform/media/SyntheticCamera.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_photo_pictures DIR [N]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int n = argc > 2 ? std::atoi(argv[2]) : 1000;
    QDir().mkpath(dir + "/pictures");
    QDir().mkpath(dir + "/crops");
    const QSize size(168, 240);
    const QRect frame = photo::cropFrame(photo::centredFrame(401, 345), size);
    for (int i = 0; i < n; ++i) {
        const QString sub = QStringLiteral("2412030045%1").arg(i, 4, 10, QLatin1Char('0'));
        const QImage picture = SyntheticCamera::picture(i, {640, 480}).convertToFormat(QImage::Format_RGB888);
        if (!picture.save(dir + "/pictures/" + sub + ".jpg", "JPEG", 90))
            return 1;
        const QImage crop = photo::resampled(photo::crop(photo::capturePicture(picture), frame), size);
        if (!crop.save(dir + "/crops/" + sub + ".ppm", "PPM"))
            return 1;
    }
    return 0;
}
