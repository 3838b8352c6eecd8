#include "app/gui/Startup.h"

#include "app/gui/AppWindows.h"
#include "app/gui/TFormMain.h"
#include "base/DbError.h"
#include "platform/FakeCardReader.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/gui/Application.h"
#include "platform/gui/QtCamera.h"
#include "platform/gui/QtFileDialogService.h"
#include "platform/gui/QtMessageService.h"
#include "store/Db.h"
#include "store/Schema.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Twenty sample cards, read once each, for trying the program without a reader.
void layDemoCards(FakeCardReader& reader) {
    const QStringList names = {
        QStringLiteral("张伟"), QStringLiteral("王芳"),   QStringLiteral("李娜"),   QStringLiteral("刘洋"),
        QStringLiteral("陈静"), QStringLiteral("杨磊"),   QStringLiteral("赵敏"),   QStringLiteral("黄超"),
        QStringLiteral("周杰"), QStringLiteral("吴艳"),   QStringLiteral("徐强"),   QStringLiteral("孙丽"),
        QStringLiteral("马军"), QStringLiteral("朱娟"),   QStringLiteral("胡涛"),   QStringLiteral("郭霞"),
        QStringLiteral("何明"), QStringLiteral("高秀英"), QStringLiteral("林建国"), QStringLiteral("罗欣怡")};
    // Weights for the first 17 digits; the remainder of the weighted sum by 11 picks the 18th
    // character.
    static const int w[] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    for (int i = 0; i < names.size(); ++i) {
        const bool male = i % 2 == 0;
        // Builds 17 digits: a fixed start, the year's last digit (7 to 9), month, day and a
        // three-digit number, odd for male and even for female. Days stop at 20, so the date
        // exists in every month. For i = 0 the result is 37010220070101101.
        QString id = QStringLiteral("370102200%1%2%3%4")
                         .arg(7 + i % 3)
                         .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                         .arg(1 + i, 2, 10, QLatin1Char('0'))
                         .arg(100 + i * 2 + (male ? 1 : 0), 3, 10, QLatin1Char('0'));
        int sum = 0;
        for (int k = 0; k < 17; ++k)
            sum += (id[k].unicode() - '0') * w[k];
        // For i = 0 the sum is 146, the remainder 3, and the character at index 3 is 9.
        id += QStringLiteral("10X98765432").mid(sum % 11, 1);
        reader.layCard(names[i], male ? QStringLiteral("1") : QStringLiteral("2"),
                       QStringLiteral("山东省济南市历下区泉城路%1号").arg(10 + i), id);
    }
}

// Without XDG_RUNTIME_DIR (a session not started by a login manager: su, ssh, Xvfb) Qt warns at
// every start and then uses a folder of its own in /tmp: the same folder, set beforehand, without
// the warning. One owned by another user or open to others is left to Qt's own checks.
void provideRuntimeDir() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const uid_t uid = getuid();
    const QByteArray dir = QFile::encodeName(QDir::tempPath()) + "/runtime-" + QByteArray::number(uid);
    ::mkdir(dir.constData(), 0700);
    struct stat st {};
    if (::lstat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0)
        qputenv("XDG_RUNTIME_DIR", dir);
}

// Whether the system has a video device node, without starting the camera stack for it.
bool videoDeviceThere() {
    return !QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty();
}

} // namespace

int startWindows(int& argc, char** argv, bool demo) {
    provideRuntimeDir();
    Application app(argc, argv);
    Application::loadTranslations();
    Application::setIdentity();
    QtMessageService messageBoxes(TFormMain::kCaption);
    QtFileDialogService dialogs;
    setMessages(&messageBoxes);
    setFileDialogs(&dialogs);
    try {
        schema::ensureAppDir();
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        messages().error(e.message());
        return 1;
    }
    FakeCardReader demoReader;
    if (demo) {
        layDemoCards(demoReader);
        setCardReader(&demoReader);
    }
    // The webcams of the system, or in the demonstration a moving test picture.
    QtCamera systemCamera;
    SyntheticCamera demoCamera;
    setCamera(demo ? static_cast<Camera*>(&demoCamera) : &systemCamera);
    createWindows();
    windows().FormMain->setDemo(demo, !demo && !cardReader().available() && !videoDeviceThere());
    windows().FormMain->showMaximized();
    const int status = QApplication::exec();
    destroyWindows();
    db::closeAll();
    setCardReader(nullptr);
    setCamera(nullptr);
    setMessages(nullptr);
    setFileDialogs(nullptr);
    return status;
}

// The executable's way in (cli::startWindows loads this library for the window program only).
extern "C" int xcbm_start_windows(int* argc, char** argv, bool demo) {
    // Hands on the caller's own argc, not a copy, because QApplication keeps a reference to it for
    // its whole life.
    return startWindows(*argc, argv, demo);
}
