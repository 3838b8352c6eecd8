// Times a capture from the key press to the photo file on disk, side by side with the anchor:
// `cjpeg -quality 80` of the same 168 × 240 picture writing its file, interleaved, medians of
// several runs. The photo is synced to disk before it takes its name, and its folder after (so
// that a power cut leaves the old photo or the new one, never none); the anchor is therefore also
// run with its file and folder synced afterwards, the like-for-like figure. Also the live preview: pictures drawn per
// second with the crop frame, at the camera's rate, and the cost of one drawing.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_capture [--home DIR] [--runs N] [--cjpeg PATH]
//
// The photo window runs as the program builds it, on a synthetic camera; each run presses Tab in
// the SubNumber box of a school of fifty candidates.
#include "base/AppDir.h"
#include "base/MessageService.h"
#include "capture/gui/FacePlacement.h"
#include "capture/media/Photo.h"
#include "capture/gui/TFormZPCJ.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/gui/VideoView.h"
#include "store/DataSet.h"
#include "store/Db.h"
#include "store/Schema.h"
#include "store/TData.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

class Quiet : public MessageService {
public:
    void info(const QString& t) override { last = t, ++count; }
    void box(const QString& t, const QString&) override { last = t, ++count; }
    void error(const QString& t) override { last = t, ++count; }
    Answer question(const QString&, const QString&, Buttons) override { return Answer::No; }
    QString last;
    int count = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double p90(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 9 / 10)];
}

// One run of the anchor: a new process compresses the picture and writes its file; with sync set,
// the file is then synced to disk as the photo is.
double runCjpeg(const QByteArray& cjpeg, const QByteArray& in, const QByteArray& out, bool sync) {
    QElapsedTimer t;
    t.start();
    const char* argv[] = {cjpeg.constData(), "-quality", "80", "-outfile", out.constData(), in.constData(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, cjpeg.constData(), nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (sync) {
        const int fd = ::open(out.constData(), O_RDONLY);
        if (fd < 0 || ::fdatasync(fd) != 0)
            status = -1;
        if (fd >= 0)
            ::close(fd);
        const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(out)).absolutePath());
        if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY); dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    const double ms = t.nsecsElapsed() / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({"home", "AppDir to run in (default: a temporary folder).", "DIR"});
    p.addOption({"runs", "Captures and anchor runs, interleaved (default 200).", "N", "200"});
    p.addOption({"cjpeg", "The anchor program (default: cjpeg on the PATH).", "PATH"});
    p.process(app);

    QTemporaryDir tmp;
    appdir::setRoot(p.isSet("home") ? p.value("home") : tmp.path());
    schema::ensureAppDir();
    const QString cjpeg = p.isSet("cjpeg") ? p.value("cjpeg") : QStandardPaths::findExecutable(QStringLiteral("cjpeg"));
    if (cjpeg.isEmpty()) {
        std::fprintf(stderr, "cjpeg not found (Debian: libjpeg-turbo-progs)\n");
        return 1;
    }
    const int runs = std::max(1, p.value("runs").toInt());

    // A school of fifty in a county of its own.
    const QString db = appdir::mainDatabase();
    db::execute(db, "delete from 学生表 where substr(学业水平测试副号,3,4)='1298'");
    for (int i = 1; i <= 50; ++i)
        db::execute(db, "insert into 学生表 (学业水平测试号, 学业水平测试副号, 姓名, 班级) values (:t, :s, '测试', 1)",
                    {{":t", QStringLiteral("24129800011%1").arg(i, 4, 10, QLatin1Char('0'))},
                     {":s", QStringLiteral("2412980001%1").arg(i, 4, 10, QLatin1Char('0'))}});

    Quiet quiet;
    setMessages(&quiet);
    SyntheticCamera cam;
    cam.running = false;
    setCamera(&cam);
    TData data;
    TFormZPCJ w;
    w.bindData(&data);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        std::fprintf(stderr, "the window was not shown\n");
    w.activateWindow();
    QApplication::processEvents();
    w.cbsb->setCurrentIndex(0);
    emit w.cbsb->activated(0);
    w.RadioButton1->setChecked(true);
    w.Edit1->setText("1298");
    w.Edit2->setText("0001");
    emit w.Edit2->returnPressed();
    w.Edit3->setFocus();

    // The anchor's input: the 168 × 240 picture that the capture compresses.
    cam.deliver();
    const QImage photo = photo::resampled(photo::crop(photo::capturePicture(cam.latestPicture()), w.CropFrame()),
                                          QSize(w.PhotoWidth, w.PhotoHeight))
                             .convertToFormat(QImage::Format_RGB888);
    const QString ppm = QDir(tmp.path()).filePath("photo.ppm");
    photo.save(ppm, "PPM");
    const QByteArray anchorIn = QFile::encodeName(ppm);
    const QByteArray anchorOut = QFile::encodeName(QDir(tmp.path()).filePath("anchor.jpg"));
    const QByteArray anchorExe = QFile::encodeName(cjpeg);

    std::vector<double> capture, anchor, synced;
    int failed = 0;
    for (int i = 0; i < runs + 5; ++i) {
        if (i % 50 == 0)
            data.QR1->first();
        w.Edit3->setText(data.QR1->field("学业水平测试副号"));
        cam.deliver();
        const QString file = appdir::photoDir() + "/" + w.Edit3->text() + ".jpg";
        QFile::remove(file);
        QElapsedTimer t;
        t.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(w.Edit3, &press);
        const double ms = t.nsecsElapsed() / 1e6;
        if (!QFileInfo::exists(file))
            ++failed;
        const double a = runCjpeg(anchorExe, anchorIn, anchorOut, false);
        const double as = runCjpeg(anchorExe, anchorIn, anchorOut, true);
        if (i < 5)
            continue; // warm-up
        capture.push_back(ms);
        if (a >= 0)
            anchor.push_back(a);
        if (as >= 0)
            synced.push_back(as);
    }
    if (failed || quiet.count)
        std::fprintf(stderr, "%d captures wrote no file; %d messages, last: %s\n", failed, quiet.count,
                     quiet.last.toUtf8().constData());

    // Parts of the capture, for the record.
    std::vector<double> encode, write;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const QByteArray jpeg = photo::encodeJpeg(photo);
        encode.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        photo::writeAtomically(QDir(tmp.path()).filePath("w.jpg"), jpeg);
        write.push_back(t.nsecsElapsed() / 1e6);
    }

    const double c = median(capture), an = median(anchor), as = median(synced);
    std::printf("key press to photo file (Tab, window)        n=%zu median %7.3f ms  p90 %7.3f ms\n", capture.size(), c,
                p90(capture));
    std::printf("anchor: cjpeg -quality 80 writing its file   n=%zu median %7.3f ms  p90 %7.3f ms\n", anchor.size(), an,
                p90(anchor));
    std::printf("anchor: the same, file and folder synced     n=%zu median %7.3f ms  p90 %7.3f ms\n", synced.size(), as,
                p90(synced));
    std::printf("ratio capture / cjpeg                        %.2f\n", an > 0 ? c / an : 0.0);
    std::printf("ratio capture / cjpeg synced (like for like) %.2f (target at most 2)\n", as > 0 ? c / as : 0.0);
    std::printf("  of it: JPEG in memory %.3f ms, atomic write with its sync %.3f ms\n", median(encode), median(write));

    // The live preview at 30 pictures a second for three seconds, the frame drawn over it; then
    // the same with the frame following the face.
    cam.running = true;
    cam.intervalMs = 33;
    int delivered = 0;
    QObject::connect(&cam, &Camera::pictureArrived, [&] { ++delivered; });
    for (const bool faces : {false, true}) {
        w.CheckBox1->setChecked(faces);
        if (faces && !w.CheckBox1->isChecked()) {
            std::printf("preview with face placement: not available (%s)\n", quiet.last.toUtf8().constData());
            break;
        }
        emit w.cbsb->activated(0);
        delivered = 0;
        const qint64 before = w.VideoWindow->paintedPictures();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const double secs = t.elapsed() / 1000.0;
        const qint64 drawn = w.VideoWindow->paintedPictures() - before;
        std::printf("preview%s: %d pictures delivered, %lld drawn in %.1f s: %.1f delivered/s, %.1f drawn/s\n",
                    faces ? " with face placement" : "", delivered, static_cast<long long>(drawn), secs,
                    delivered / secs, drawn / secs);
    }
    w.CheckBox1->setChecked(false);
    face::Detector detector;
    if (detector.load()) {
        std::vector<double> find;
        for (int i = 0; i < 50; ++i) {
            const QImage pic = SyntheticCamera::picture(i, {640, 480});
            QElapsedTimer ft;
            ft.start();
            (void)detector.find(pic);
            find.push_back(ft.nsecsElapsed() / 1e6);
        }
        std::printf("  one face detection on a 640 x 480 picture: median %.3f ms\n", median(find));
    }
    std::vector<double> paint;
    for (int i = 0; i < 100; ++i) {
        cam.deliver();
        QElapsedTimer pt;
        pt.start();
        w.VideoWindow->repaint();
        paint.push_back(pt.nsecsElapsed() / 1e6);
    }
    std::printf("  one drawing of picture and frame: median %.3f ms (at most %.0f pictures/s)\n", median(paint),
                1000.0 / std::max(0.001, median(paint)));
    setCamera(nullptr);
    setMessages(nullptr);
    return 0;
}
