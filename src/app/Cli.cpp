#include "app/Cli.h"

#include "base/AppDir.h"
#include "capture/CaptureVerbs.h"
#include "checking/CheckingVerbs.h"
#include "exchange/ExchangeVerbs.h"
#include "makeup/MakeupVerbs.h"
#include "registration/RegistrationCli.h"
#include "reports/ReportVerbs.h"
#include "store/StoreVerbs.h"

#include <QDir>

namespace cli {

void registerAll() {
    static bool done = false;
    if (done)
        return;
    done = true;
    maintenance::registerStoreVerbs();
    checking::registerCheckingVerbs();
    reports::registerReportVerbs();
    registration::registerRegistrationVerbs();
    exchange::registerExchangeVerbs();
    capture::registerCaptureVerbs();
    makeup::registerMakeupVerbs();
}

QString usage() {
    QString u = QStringLiteral("Usage: xcbm [--home DIR] [--demo | VERB [options]]\n\n"
                               "Without a verb the registration program opens its main window.\n"
                               "--home DIR (or XCBM_HOME) names the folder of data/, photo/ and setup.ini. Without\n"
                               "it a program run from its build folder keeps them beside the executable, an\n"
                               "installed one in $XDG_DATA_HOME/xcbm (~/.local/share/xcbm).\n"
                               "--demo opens the window program with a demonstration card reader that holds\n"
                               "twenty sample identity cards and a demonstration camera with a moving test picture,\n"
                               "for trying the program without a reader or a webcam.\n\n"
                               "Verbs:\n");
    for (const Verb& v : verbs())
        u += QStringLiteral("  %1%2\n").arg(v.name.leftJustified(16), v.summary);
    u += QStringLiteral("\nxcbm VERB --help tells a verb's options.\n"
                        "Exit status: 0 done, 1 a failed check or an error, 2 a usage error.\n");
    u += QStringLiteral("\n数据文件夹 (data folder): ") + QDir::toNativeSeparators(appdir::root()) + QLatin1Char('\n');
    return u;
}

int run(const QStringList& args) {
    registerAll();
    if (args.size() < 2)
        return usageError(QStringLiteral("没有给出命令"));
    const QString name = args[1];
    for (const Verb& v : verbs())
        if (v.name == name)
            return v.run(args.mid(1));
    return usageError(QStringLiteral("未知的命令：") + name);
}

} // namespace cli
