#include "platform/gui/Application.h"

#include "base/Guard.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

// The icons are in the window library's resources.
static void initIcons() {
    Q_INIT_RESOURCE(icons);
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    bool result = false;
    guarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}

QTranslator* Application::loadTranslations() {
    auto* t = new QTranslator(qApp);
    if (t->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(t);
        return t;
    }
    delete t;
    return nullptr;
}

void Application::setIdentity() {
    initIcons();
    QIcon own;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        own.addFile(QStringLiteral(":/icons/%1x%1/xcbm.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("xcbm"), own));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.xcbm"));
}
