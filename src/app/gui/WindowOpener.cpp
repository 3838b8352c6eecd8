#include "app/gui/WindowOpener.h"

#include "app/gui/AppWindows.h"
#include "app/gui/TFormMain.h"

#include <QDialog>
#include <QWindow>

void openWindow(QWidget* window, int top, int left) {
    if (!window)
        return;
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint);
    window->move(left, top);
    // Tied to the main window, so that a window manager cannot minimise it alone and leave the main
    // window blocked behind it.
    if (QWidget* main = windows().FormMain; main && main != window) {
        window->winId();
        main->winId();
        window->windowHandle()->setTransientParent(main->windowHandle());
    }
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
        dialog->exec();
    } else {
        window->setWindowModality(Qt::ApplicationModal);
        window->show();
    }
}
