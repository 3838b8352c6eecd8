#include "app/CliMain.h"

#include "base/AppDir.h"
#include "app/Cli.h"
#include "store/Db.h"
#include "base/DbError.h"
#include "store/Schema.h"

#include <QCoreApplication>
#include <cstdio>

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

int runBatch(int argc, char** argv, const Invocation& inv) {
    QCoreApplication app(argc, argv);
    registerAll();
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
