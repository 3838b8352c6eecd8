/*
 * Passes event delivery through guarded and loads Qt's Chinese texts on request.
 */
#include "platform/gui/Application.h"

#include "base/Guard.h"

#include <QLibraryInfo>
#include <QTranslator>

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    // Stays false if delivery is cut short by an error.
    bool result = false;
    guarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}

QTranslator* Application::loadTranslations() {
    // qApp owns the translator, so the application object must exist before this is called.
    auto* t = new QTranslator(qApp);
    if (t->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(t);
        return t;
    }
    delete t;
    return nullptr;
}
