#pragma once

#include <QApplication>

class QTranslator;

// The application object: an error that escapes a handler is shown in the standard error box and
// the program goes on.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    // Qt's own texts in Chinese: buttons, the file and print dialogs (qtbase_zh_CN of
    // qt6-translations-l10n). Returns the installed translator, or null when none was found.
    static QTranslator* loadTranslations();
    // The program's own icon on every window (the menu entry's, also where no icon theme holds it)
    // and the name of its desktop file, by which a desktop matches the windows to the menu entry.
    static void setIdentity();
};
