/*
 * Builds the main menu and carries out the maintenance commands behind it. Menu entries are
 * actions with object names: most are tied through the kOpenings table to a window in the shared
 * AppWindows record, while compacting, clearing, backup and restore have handlers here. Those
 * handlers run their work inside guarded(), and all but the backup check the login's right first.
 * The destructive ones ask before they change anything. The status bar text is put together by
 * setDemo, which can be called again when the mode is known.
 */
#include "app/gui/TFormMain.h"

#include "app/gui/AppWindows.h"
#include "app/gui/WindowOpener.h"
#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/Guard.h"
#include "store/Engine.h"
#include "store/Maintenance.h"
#include "platform/FileDialogService.h"
#include "store/Backup.h"
#include "store/Rights.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

namespace {

const QString kBackupPhotosQuestion = QStringLiteral("数据将备份到“%1”。同时备份照片吗？");
const QString kRestoreCaption = QStringLiteral("选择要恢复的备份文件");
const QString kRestoreFilter = QStringLiteral("备份文件(*.mdb)|*.mdb");
const QString kOtherDesksQuestion =
    QStringLiteral("还有 %1 个其他连接在使用数据库服务器上的数据。恢复会替换它们正在使用的数据，确实要现在恢复吗？");

// Ties a menu entry to a member of AppWindows, not to a window: the table exists before the
// windows do, so the pointer is looked up at each use.
struct Opening {
    const char* entry;
    QWidget* AppWindows::*window;
    // Top comes first, the reverse of QWidget::move(x, y): N3 with 80, 50 ends up at x 50, y 80.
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

// The order matters: the status label must exist before setDemo, and every entry named in
// kOpenings must be added before the loop at the end, which uses the result of entry() without a
// null check.
TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(kCaption);
    resize(870, 640);
    // Needs the size set just above. On a 1920x1080 area at the origin the centres are (959, 539)
    // and (434, 319), so the window goes to (525, 220). Without a screen the position is left
    // alone.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    setCentralWidget(Panel1);
    menuBar()->setObjectName(QStringLiteral("MainMenu1"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("StatusLabel"));
    statusBar()->addWidget(m_status, 1);
    // Gives the label a first text; startup calls setDemo again with the real mode once the
    // windows are built.
    setDemo(false);

    QMenu* n13 = addMenu("N13", QStringLiteral("系统设置"));
    connect(addEntry(n13, "N15", QStringLiteral("数据库压缩")), &QAction::triggered, this, [this] { N15Click(); });
    addEntry(n13, "N14", QStringLiteral("读卡器配置"));
    QAction* n6 = addEntry(n13, "N6", QStringLiteral("清空数据库"));
    n6->setCheckable(true); // the check mark toggles at each click
    connect(n6, &QAction::triggered, this, [this] { N6Click(); });
    connect(addEntry(n13, "N26", QStringLiteral("数据备份")), &QAction::triggered, this, [this] { N26Click(); });
    connect(addEntry(n13, "N27", QStringLiteral("数据恢复")), &QAction::triggered, this, [this] { N27Click(); });

    QMenu* n23 = addMenu("N23", QStringLiteral("数据导入"));
    // Hidden but still created, because kOpenings names it; the same holds for N18 and N19.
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
    // Hiding the menu's own action takes the whole menu off the bar, with N19 in it.
    n16->menuAction()->setVisible(false);
    addEntry(n16, "N19", QStringLiteral("打印校对信息表"));

    QMenu* n8 = addMenu("N8", QStringLiteral("数据报送"));
    addEntry(n8, "N12", QStringLiteral("报名数据导出"));

    // The lambda keeps a copy of the table row and reads the window pointer at the click, so it
    // finds windows created after this constructor.
    for (const Opening& o : kOpenings)
        connect(entry(QString::fromLatin1(o.entry)), &QAction::triggered, this,
                [o] { openWindow(windows().*(o.window), o.top, o.left); });
    updateMenu();
}

QMenu* TFormMain::addMenu(const char* name, const QString& caption) {
    QMenu* m = menuBar()->addMenu(caption);
    m->setObjectName(QString::fromLatin1(name));
    // The action gets the name too, because entry() searches actions only.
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

// Searches all descendants, so it also finds menu titles and separators by name. An unknown name
// gives null.
QAction* TFormMain::entry(const QString& name) const {
    for (QAction* a : findChildren<QAction*>())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

// Must be called again whenever window pointers in the record change, as nothing watches them.
void TFormMain::updateMenu() {
    for (const Opening& o : kOpenings)
        entry(QString::fromLatin1(o.entry))->setEnabled(windows().*(o.window) != nullptr);
}

void TFormMain::N15Click() {
    guarded([] {
        rights::require(rights::Right::Compact);
        // Counts the files that compactAll reports through the second callback; each one gets its
        // own box while the run goes on. The first callback lets the interface handle events
        // meanwhile.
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

// Rebuilds the whole text, so repeated calls do not pile up. Demo wins over noDevices: with both
// set only the demonstration note appears.
void TFormMain::setDemo(bool demo, bool noDevices) {
    QString text = QStringLiteral("数据文件夹：") + QDir::toNativeSeparators(appdir::root());
    // On the county server the tables are not in the data folder: the operator sees which server.
    try {
        if (db::engine() == db::Engine::Postgres) {
            // Appended before the rights are asked for: if that throws a DbError, the text keeps
            // the server's name and merely lacks the role.
            text += QStringLiteral("　　数据库服务器：") + db::serverSettings().describe();
            // Which role the login has: what it may do is the server's grants.
            text += QStringLiteral("　　") + rights::describe(rights::current());
        }
    } catch (const DbError&) {
        // An engine setting no one knows, or a server out of reach, is reported by the first statement.
    }
    if (demo)
        text += QStringLiteral("　　演示模式");
    else if (noDevices)
        text += kDemoHint;
    m_status->setText(text);
}

void TFormMain::N6Click() {
    // A login that may not empty the tables is told so before anything is asked.
    if (!guarded([] { rights::require(rights::Right::EmptyTables); }))
        return;
    // No is the default: Enter alone must not empty the database.
    const auto answer = messages().question(maintenance::kClearQuestion + backup::beforeQuestion(),
                                            maintenance::kClearCaption,
                                            MessageService::Buttons::YesNoCancel, MessageService::Answer::No);
    // Cancel and No both end here with the tables untouched.
    if (answer != MessageService::Answer::Yes)
        return;
    // A second guarded block, since the question lies between the two. The notice follows
    // clearDatabase directly, so an exception there skips it.
    guarded([] {
        maintenance::clearDatabase(appdir::mainDatabase());
        messages().info(maintenance::kCleared);
    });
}

// The question is about the photos, not about the backup: Yes includes them, No, the default,
// backs up without them, and only Cancel makes no backup.
void TFormMain::N26Click() {
    const auto photos = messages().question(kBackupPhotosQuestion.arg(QDir::toNativeSeparators(backup::folder())),
                                            maintenance::kClearCaption, MessageService::Buttons::YesNoCancel,
                                            MessageService::Answer::No);
    if (photos == MessageService::Answer::Cancel)
        return;
    guarded([&] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Qt stacks override cursors, so each set needs one restore; the destructor does it even
        // when the backup throws.
        struct Restore {
            ~Restore() { QApplication::restoreOverrideCursor(); }
        } cursor;
        const backup::Made m = backup::make({}, photos == MessageService::Answer::Yes);
        messages().info(backup::describe(m).join(QLatin1Char('\n')));
    });
}

// Each return leaves only the lambda, and nothing is replaced before run(), which comes after
// every question.
void TFormMain::N27Click() {
    guarded([] {
        // A login that may not restore is told so before anything is asked.
        rights::require(rights::Right::Restore);
        const QString file = fileDialogs().openFile(kRestoreCaption, kRestoreFilter,
                                                    backup::folder());
        if (file.isEmpty())
            return;
        // Opened before the confirmation because the box lists what the backup contains.
        backup::Restore r(file);
        QStringList shown = backup::describe(r.contents());
        // A county's schools are many: the box shows the first ones and says how many there are.
        constexpr int kShownSchools = 12;
        // The number of lines ahead of the schools; this relies on describe() ending with one line
        // per school. With 30 schools and 34 lines, head is 4, 16 lines are kept and a closing
        // line gives the total of 30. Exactly 12 schools are shown in full.
        const int head = int(shown.size() - r.contents().schools.size());
        if (r.contents().schools.size() > kShownSchools) {
            shown = shown.mid(0, head + kShownSchools);
            shown << QStringLiteral("  ……（共 %1 所学校）").arg(r.contents().schools.size());
        }
        if (messages().question(shown.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + backup::kRestoreQuestion +
                                    backup::beforeQuestion(),
                                backup::kRestoreCaption, MessageService::Buttons::YesNo,
                                MessageService::Answer::No) != MessageService::Answer::Yes)
            return;
        bool force = false;
        // Counted only after the first consent. force becomes true only when there are other
        // connections and the operator has agreed to replace their data.
        if (const int others = backup::otherSessions(); others > 0) {
            if (messages().question(kOtherDesksQuestion.arg(others), backup::kRestoreCaption,
                                    MessageService::Buttons::YesNo,
                                    MessageService::Answer::No) != MessageService::Answer::Yes)
                return;
            force = true;
        }
        // Set after the last question, so the operator answers with the normal pointer.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        struct Cursor {
            ~Cursor() { QApplication::restoreOverrideCursor(); }
        } cursor;
        // The result has the same type as a manual backup's and goes into the closing message with
        // the restored contents.
        const backup::Made before = r.run(force);
        messages().info(backup::restored(r.contents(), before).join(QLatin1Char('\n')));
    });
}
