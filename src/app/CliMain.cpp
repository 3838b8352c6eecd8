#include "app/CliMain.h"

#include "app/Cli.h"
#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/EngineMessages.h"
#include "base/Libraries.h"
#include "base/Text.h"
#include "store/Db.h"
#include "store/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace cli {

namespace {
const QString kNoHome = QStringLiteral("数据文件夹“%1”不存在，请检查 --home 给出的文件夹。");
} // namespace

Invocation split(int argc, char** argv) {
    Invocation inv;
    inv.args << QString::fromLocal8Bit(argv[0]);
    const auto setHome = [&inv](const QByteArray& dir) {
        // A second --home would silently take the place of the first.
        if (!inv.homeBytes.isEmpty()) {
            inv.error = QStringLiteral("--home 给出了不止一次");
            return false;
        }
        // An empty folder name (an unset variable) must not fall back to the program's own data.
        if (dir.isEmpty()) {
            inv.error = QStringLiteral("--home 须给出一个文件夹");
            return false;
        }
        inv.homeBytes = dir;
        inv.home = QFile::decodeName(dir);
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        const QString a = QString::fromLocal8Bit(raw);
        if (!text::isUtf8(raw))
            inv.undecodable << a;
        if (inv.args.size() == 1) { // options before the verb
            if (a == QLatin1String("--home")) {
                if (i + 1 >= argc) {
                    inv.error = QStringLiteral("--home 须给出一个文件夹");
                    return inv;
                }
                // The folder's name is taken as the system names it: one that is not UTF-8 stays usable.
                if (!setHome(QByteArray(argv[++i])))
                    return inv;
                continue;
            }
            if (raw.startsWith("--home=")) {
                if (!setHome(raw.mid(7)))
                    return inv;
                continue;
            }
            if (a == QLatin1String("--demo")) {
                inv.demo = true;
                continue;
            }
            if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
                inv.help = true;
                continue;
            }
            if (a.startsWith(QLatin1Char('-'))) {
                inv.error = QStringLiteral("未知的选项：") + a;
                return inv;
            }
        }
        inv.args << a;
    }
    // The demonstration devices are the window program's; a verb would run without them unawares.
    if (inv.demo && inv.hasVerb())
        inv.error = QStringLiteral("--demo 只用于窗口程序，不能与命令 %1 同用").arg(inv.args[1]);
    return inv;
}

namespace {

// Without a desktop session XDG_RUNTIME_DIR is unset, and Qt says so on every start: a batch job's
// standard error is for the job's own findings. Qt's fallback folder serves the fonts as well.
QtMessageHandler previousHandler = nullptr;
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: ")) &&
        message.contains(QLatin1String("XDG_RUNTIME_DIR")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
    else
        writeLine(stderr, qFormatLogMessage(type, context, message));
}

// Qt's GUI application (a verb that lays out pages) looks into the user's runtime folder, and
// without a desktop session (no XDG_RUNTIME_DIR: cron, ssh, a script) makes /tmp/runtime-USER and
// leaves it behind. Such a verb gets a private runtime folder for its run, removed at its end.
class PrivateRuntime {
public:
    explicit PrivateRuntime(bool wanted) {
        if (!wanted || !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
            return;
        QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/xcbm-runtime-XXXXXX";
        if (!::mkdtemp(folder.data()))
            return;
        m_folder = QFile::decodeName(folder);
        qputenv("XDG_RUNTIME_DIR", folder);
    }
    ~PrivateRuntime() { remove(); }
    PrivateRuntime(const PrivateRuntime&) = delete;
    PrivateRuntime& operator=(const PrivateRuntime&) = delete;
    void remove() {
        if (m_folder.isEmpty())
            return;
        QDir(m_folder).removeRecursively();
        qunsetenv("XDG_RUNTIME_DIR");
        m_folder.clear();
    }

private:
    QString m_folder;
};

} // namespace

int runBatch(int argc, char** argv, const Invocation& inv) {
    registerAll();
    // A verb's --help starts "Usage: " and the program's first argument: make that the command
    // the operator types ("xcbm import"), not the path the program was started by.
    QByteArray command = QByteArrayLiteral("xcbm");
    if (inv.hasVerb())
        command += ' ' + inv.args[1].toLocal8Bit();
    std::vector<char*> named(argv, argv + argc);
    named[0] = command.data();
    named.push_back(nullptr);
    argv = named.data();
    previousHandler = qInstallMessageHandler(quietHandler);
    // A verb of the media library loads it before the application object: a verb that lays out
    // pages runs under the GUI application the library makes.
    const QString verb = inv.hasVerb() ? inv.args[1] : QString();
    const Verb* entry = inv.hasVerb() ? find(verb) : nullptr;
    if (entry && entry->media) {
        QString why;
        if (!loadMedia(&why)) {
            writeLine(stderr, why);
            return kFailed;
        }
    }
    PrivateRuntime runtime(entry && entry->needsFonts);
    const std::unique_ptr<QCoreApplication> app = makeApplication(verb, argc, argv);
    if (!inv.error.isEmpty())
        return usageError(inv.error);
    setUndecodable(inv.undecodable);
    if (inv.help && !inv.hasVerb()) {
        if (!inv.homeBytes.isEmpty())
            appdir::setRootNative(inv.homeBytes);
        std::fputs(usage().toUtf8().constData(), stdout);
        return kOk;
    }
    // "xcbm --help VERB" asks for the verb's help: it must never run the verb.
    if (inv.help) {
        QStringList args = inv.args;
        args.insert(2, QStringLiteral("--help"));
        return run(args);
    }
    if (!inv.homeBytes.isEmpty()) {
        // A mistyped folder is refused rather than filled with new, empty databases.
        struct stat st {};
        if (::stat(inv.homeBytes.constData(), &st) != 0 || !appdir::setRootNative(inv.homeBytes)) {
            std::fprintf(stderr, "%s\n", kNoHome.arg(inv.home).toUtf8().constData());
            return kFailed;
        }
    }
    // The databases are supplied once the verb's options are sound: a help request or a usage
    // error leaves the folder as it was.
    setPrepare([](std::FILE* err) {
        try {
            schema::ensureAppDir();
            return true;
        } catch (const DbError& e) {
            writeLine(err, engine::forOperator(e.message()));
            return false;
        }
    });
    const int status = run(inv.args);
    db::closeAll();
    runtime.remove();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return status; // the sanitizers' leak and race reports run at the ordinary end
#else
    // The job's files are written, synced and named, and its connections closed: the process ends
    // without taking its objects and libraries down one by one, and the system takes back the
    // memory in one go (freeing a large table's page cache took longer than the summary of it).
    std::fflush(nullptr);
    std::_Exit(status);
#endif
}

namespace {

QtMessageHandler windowsPrevious = nullptr;

// Without a display Qt's platform plugin ends the program in an abort, in English: it is said in
// Chinese, with exit status 1, and the plugin's own warnings about it go.
void windowsHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg && (message.contains(QLatin1String("could not connect to display")) ||
                               message.contains(QLatin1String("Could not load the Qt platform plugin"))))
        return;
    if (type == QtFatalMsg && message.contains(QLatin1String("no Qt platform plugin could be initialized"))) {
        const QString display = qEnvironmentVariable("DISPLAY");
        writeLine(stderr, display.isEmpty()
                              ? QStringLiteral("无法打开窗口：没有图形显示（未设置 DISPLAY）。请在桌面中启动 xcbm；"
                                               "没有显示时可在命令行中使用它（xcbm --help 列出命令）。")
                              : QStringLiteral("无法打开窗口：连接不上图形显示“%1”。请检查桌面是否在运行、DISPLAY "
                                               "是否正确；没有显示时可在命令行中使用它（xcbm --help 列出命令）。")
                                    .arg(display));
        std::fflush(nullptr);
        std::_Exit(kFailed);
    }
    if (windowsPrevious)
        windowsPrevious(type, context, message);
    else
        writeLine(stderr, qFormatLogMessage(type, context, message));
}

} // namespace

int startWindows(int& argc, char** argv, bool demo) {
    windowsPrevious = qInstallMessageHandler(windowsHandler);
    QString why;
    auto start = reinterpret_cast<int (*)(int*, char**, bool)>(
        libraries::symbol(libraries::Library::Windows, "xcbm_start_windows", &why));
    if (!start) {
        writeLine(stderr, why);
        return kFailed;
    }
    return start(&argc, argv, demo);
}

} // namespace cli
