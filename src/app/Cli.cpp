#include "app/Cli.h"

#include "app/AppDir.h"
#include "checking/CheckingVerbs.h"
#include "platform/Guard.h"
#include "platform/MessageService.h"
#include "registration/RegistrationCli.h"
#include "reports/ReportVerbs.h"
#include "store/Maintenance.h"

#include <QCommandLineParser>
#include <cstdio>

namespace cli {

namespace {

std::vector<Verb>& table() {
    static std::vector<Verb> v;
    return v;
}

void err(const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, static_cast<size_t>(b.size()), stderr);
    std::fputc('\n', stderr);
}

// Parses a verb's options; returns kOk to go on, or the exit status to leave with.
int parse(QCommandLineParser& p, const QStringList& args) {
    p.addHelpOption();
    if (!p.parse(args))
        return usageError(p.errorText());
    if (p.isSet(QStringLiteral("help"))) {
        std::fputs(p.helpText().toUtf8().constData(), stdout);
        return -1;
    }
    if (!p.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument: ") + p.positionalArguments().first());
    return kOk;
}

int compactVerb(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Compacts every database file of the data folder."));
    if (const int r = parse(p, args); r != kOk)
        return r < 0 ? kOk : r;
    int refused = 0;
    const bool ok = guarded([&] {
        maintenance::compactAll(appdir::dataDir(), {}, [&](const QString& name) {
            ++refused;
            err(maintenance::notRewritable(name));
        });
    });
    if (!ok || refused > 0)
        return kFailed;
    messages().info(maintenance::kCompacted);
    return kOk;
}

int clearVerb(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Empties the candidate table and the sequence-number pool."));
    p.addOption({QStringLiteral("yes"), QStringLiteral("Answer the confirmation with Yes.")});
    if (const int r = parse(p, args); r != kOk)
        return r < 0 ? kOk : r;
    if (!p.isSet(QStringLiteral("yes"))) {
        err(maintenance::kClearQuestion);
        err(QStringLiteral("Nothing was deleted: pass --yes to confirm."));
        return kFailed;
    }
    if (!guarded([] { maintenance::clearDatabase(appdir::mainDatabase()); }))
        return kFailed;
    messages().info(maintenance::kCleared);
    return kOk;
}

} // namespace

void add(Verb verb) {
    table().push_back(std::move(verb));
}
const std::vector<Verb>& verbs() {
    return table();
}

void registerAll() {
    static bool done = false;
    if (done)
        return;
    done = true;
    add({QStringLiteral("compact"), QStringLiteral("compact every database of the data folder"), compactVerb});
    add({QStringLiteral("clear"), QStringLiteral("empty the candidate table and the pool (needs --yes)"), clearVerb});
    checking::registerCheckingVerbs();
    reports::registerReportVerbs();
    registration::registerRegistrationVerbs();
}

QString usage() {
    QString u = QStringLiteral("Usage: xcbm [--home DIR] [--demo | VERB [options]]\n\n"
                               "Without a verb the registration program opens its main window.\n"
                               "--home DIR (or XCBM_HOME) names the folder of data/, photo/ and setup.ini.\n"
                               "--demo opens the window program with a demonstration card reader that holds\n"
                               "twenty sample identity cards, for trying the program without a reader.\n\n"
                               "Verbs:\n");
    for (const Verb& v : table())
        u += QStringLiteral("  %1%2\n").arg(v.name.leftJustified(12), v.summary);
    u += QStringLiteral("\nxcbm VERB --help tells a verb's options.\n");
    return u;
}

int usageError(const QString& message) {
    err(message);
    err(QStringLiteral("Try 'xcbm --help'."));
    return kUsage;
}

int run(const QStringList& args) {
    registerAll();
    if (args.size() < 2)
        return usageError(QStringLiteral("no verb given"));
    const QString name = args[1];
    for (const Verb& v : table())
        if (v.name == name)
            return v.run(args.mid(1));
    return usageError(QStringLiteral("unknown verb: ") + name);
}

} // namespace cli
