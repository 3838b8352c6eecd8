#include "app/gui/Startup.h"

#include "app/gui/AppWindows.h"
#include "app/gui/TFormMain.h"
#include "platform/gui/Application.h"
#include "platform/gui/QtFileDialogService.h"
#include "platform/gui/QtMessageService.h"
#include "store/Db.h"
#include "store/DbError.h"
#include "store/Schema.h"

#include <cstdio>

int startWindows(int& argc, char** argv) {
    Application app(argc, argv);
    QApplication::setApplicationDisplayName(TFormMain::kCaption);
    Application::loadTranslations();
    QtMessageService messageBoxes;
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
    createWindows();
    windows().FormMain->showMaximized();
    const int status = QApplication::exec();
    destroyWindows();
    db::closeAll();
    setMessages(nullptr);
    setFileDialogs(nullptr);
    return status;
}
