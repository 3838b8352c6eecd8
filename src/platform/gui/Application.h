#pragma once

#include <QApplication>

// The application object: an error that escapes a handler is shown in the standard error box and
// the program goes on.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    // Qt's own button texts in Chinese.
    static void loadTranslations();
};
