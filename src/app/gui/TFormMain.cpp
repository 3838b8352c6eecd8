#include "app/gui/TFormMain.h"

#include "app/gui/AppWindows.h"
#include "app/gui/WindowOpener.h"
#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/Guard.h"
#include "store/Engine.h"
#include "store/Maintenance.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

namespace {

struct Opening {
    const char* entry;
    QWidget* AppWindows::*window;
    int top, left;
};

// Menu entry, window, top and left.
const Opening kOpenings[] = {
    {"N14", &AppWindows::FormPZ_DKQ, 80, 100}, {"N24", &AppWindows::FormCJ_SJDR, 80, 100},
    {"N25", &AppWindows::FormSJDR, 80, 100},   {"N2", &AppWindows::FormSJLR, 80, 100},
    {"N3", &AppWindows::FormJY_CSBMB, 80, 50}, {"N9", &AppWindows::FormSJXG, 80, 100},
    {"N18", &AppWindows::FormBKBM, 80, 100},   {"N10", &AppWindows::FormSC_JKB, 80, 100},
    {"N5", &AppWindows::FormZPCJ, 80, 50},     {"N19", &AppWindows::FormDY_ZKZCGB, 50, 100},
    {"N12", &AppWindows::FormSJDC, 80, 100},
};

} // namespace

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(kCaption);
    resize(870, 640);
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    setCentralWidget(Panel1);
    menuBar()->setObjectName(QStringLiteral("MainMenu1"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("StatusLabel"));
    statusBar()->addWidget(m_status, 1);
    setDemo(false);

    QMenu* n13 = addMenu("N13", QStringLiteral("系统设置"));
    connect(addEntry(n13, "N15", QStringLiteral("数据库压缩")), &QAction::triggered, this, [this] { N15Click(); });
    addEntry(n13, "N14", QStringLiteral("读卡器配置"));
    QAction* n6 = addEntry(n13, "N6", QStringLiteral("清空数据库"));
    n6->setCheckable(true); // the check mark toggles at each click
    connect(n6, &QAction::triggered, this, [this] { N6Click(); });

    QMenu* n23 = addMenu("N23", QStringLiteral("数据导入"));
    addEntry(n23, "N24", QStringLiteral("应届成绩数据导入"))->setVisible(false);
    addEntry(n23, "N25", QStringLiteral("应届报名数据导入"));

    QMenu* n1 = addMenu("N1", QStringLiteral("报名管理"));
    addEntry(n1, "N2", QStringLiteral("应届报名数据采集"));
    addEntry(n1, "N3", QStringLiteral("应届报名数据校验"));
    addEntry(n1, "N9", QStringLiteral("应届报名数据修改"));
    addSeparator(n1, "N11");
    addEntry(n1, "N18", QStringLiteral("学业补测数据采集"))->setVisible(false);
    addSeparator(n1, "N17");
    entry(QStringLiteral("N17"))->setVisible(false);
    addEntry(n1, "N10", QStringLiteral("应届简况表生成"));

    QMenu* n4 = addMenu("N4", QStringLiteral("电子摄像"));
    addEntry(n4, "N5", QStringLiteral("照片采集"));

    QMenu* n16 = addMenu("N16", QStringLiteral("报表打印"));
    n16->menuAction()->setVisible(false);
    addEntry(n16, "N19", QStringLiteral("打印校对信息表"));

    QMenu* n8 = addMenu("N8", QStringLiteral("数据报送"));
    addEntry(n8, "N12", QStringLiteral("报名数据导出"));

    for (const Opening& o : kOpenings)
        connect(entry(QString::fromLatin1(o.entry)), &QAction::triggered, this,
                [o] { openWindow(windows().*(o.window), o.top, o.left); });
    updateMenu();
}

QMenu* TFormMain::addMenu(const char* name, const QString& caption) {
    QMenu* m = menuBar()->addMenu(caption);
    m->setObjectName(QString::fromLatin1(name));
    m->menuAction()->setObjectName(QString::fromLatin1(name));
    return m;
}

QAction* TFormMain::addEntry(QMenu* menu, const char* name, const QString& caption) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

void TFormMain::addSeparator(QMenu* menu, const char* name) {
    menu->addSeparator()->setObjectName(QString::fromLatin1(name));
}

QAction* TFormMain::entry(const QString& name) const {
    for (QAction* a : findChildren<QAction*>())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

void TFormMain::updateMenu() {
    for (const Opening& o : kOpenings)
        entry(QString::fromLatin1(o.entry))->setEnabled(windows().*(o.window) != nullptr);
}

void TFormMain::N15Click() {
    guarded([] {
        int refused = 0;
        const int done = maintenance::compactAll(
            appdir::dataDir(), [] { QApplication::processEvents(); },
            [&](const QString& name) {
                ++refused;
                messages().box(maintenance::notRewritable(name), maintenance::kNotRewritableCaption);
            });
        // A data folder without a database file ends silently; a file left as it was is no success.
        if (done > 0 && refused == 0)
            messages().info(maintenance::compacted());
    });
}

void TFormMain::setDemo(bool demo, bool noDevices) {
    QString text = QStringLiteral("数据文件夹：") + QDir::toNativeSeparators(appdir::root());
    // On the county server the tables are not in the data folder: the operator sees which server.
    try {
        if (db::engine() == db::Engine::Postgres)
            text += QStringLiteral("　　数据库服务器：") + db::serverSettings().describe();
    } catch (const DbError&) {
        // An engine setting no one knows is reported by the first statement.
    }
    if (demo)
        text += QStringLiteral("　　演示模式");
    else if (noDevices)
        text += kDemoHint;
    m_status->setText(text);
}

void TFormMain::N6Click() {
    // No is the default: Enter alone must not empty the database.
    const auto answer = messages().question(maintenance::kClearQuestion + backup::beforeQuestion(),
                                            maintenance::kClearCaption,
                                            MessageService::Buttons::YesNoCancel, MessageService::Answer::No);
    if (answer != MessageService::Answer::Yes)
        return;
    guarded([] {
        maintenance::clearDatabase(appdir::mainDatabase());
        messages().info(maintenance::kCleared);
    });
}
