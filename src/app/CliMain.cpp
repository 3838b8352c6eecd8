#include "app/CliMain.h"

#include "app/Cli.h"
#include "base/AppDir.h"
#include "base/DbError.h"
#include "store/Db.h"
#include "store/Schema.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <memory>

namespace cli {

Invocation split(int argc, char** argv) {
    Invocation inv;
    inv.args << QString::fromLocal8Bit(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (inv.args.size() == 1) { // options before the verb
            if (a == QLatin1String("--home")) {
                if (i + 1 >= argc) {
                    inv.error = QStringLiteral("--home needs a folder");
                    return inv;
                }
                inv.home = QString::fromLocal8Bit(argv[++i]);
                continue;
            }
            if (a.startsWith(QLatin1String("--home="))) {
                inv.home = a.mid(7);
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
                inv.error = QStringLiteral("unknown option: ") + a;
                return inv;
            }
        }
        inv.args << a;
    }
    return inv;
}

namespace {

bool needsFonts(const Invocation& inv) {
    for (const Verb& v : verbs())
        if (inv.hasVerb() && v.name == inv.args[1])
            return v.needsFonts;
    return false;
}

} // namespace

int runBatch(int argc, char** argv, const Invocation& inv) {
    registerAll();
    std::unique_ptr<QCoreApplication> app;
    if (needsFonts(inv)) {
        // Fonts come with a GUI application; the offscreen platform needs no display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    if (!inv.error.isEmpty())
        return usageError(inv.error);
    if (inv.help && !inv.hasVerb()) {
        std::fputs(usage().toUtf8().constData(), stdout);
        return kOk;
    }
    // "xcbm --help VERB" asks for the verb's help: it must never run the verb.
    if (inv.help) {
        QStringList args = inv.args;
        args.insert(2, QStringLiteral("--help"));
        return run(args);
    }
    if (!inv.home.isEmpty())
        appdir::setRoot(inv.home);
    try {
        schema::ensureAppDir();
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return kFailed;
    }
    const int status = run(inv.args);
    db::closeAll();
    return status;
}

} // namespace cli
