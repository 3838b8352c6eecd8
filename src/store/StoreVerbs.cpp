#include "store/StoreVerbs.h"

#include "base/AppDir.h"
#include "base/Guard.h"
#include "base/MessageService.h"
#include "base/Verb.h"
#include "store/Maintenance.h"

#include <QCommandLineParser>
#include <cstdio>

namespace maintenance {

namespace {

void err(const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, static_cast<size_t>(b.size()), stderr);
    std::fputc('\n', stderr);
}

int compactVerb(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Compacts every database file of the data folder."));
    if (const int r = cli::parseVerb(p, args, stdout, stderr, 0); r >= 0)
        return r;
    if (!cli::prepare(stderr))
        return cli::kFailed;
    int refused = 0;
    const bool ok = guarded([&] {
        compactAll(appdir::dataDir(), {}, [&](const QString& name) {
            ++refused;
            err(notRewritable(name));
        });
    });
    if (!ok || refused > 0)
        return cli::kFailed;
    messages().info(compacted());
    return cli::kOk;
}

int clearVerb(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Empties the candidate table and the sequence-number pool."));
    p.addOption({QStringLiteral("yes"), QStringLiteral("Answer the confirmation with Yes.")});
    if (const int r = cli::parseVerb(p, args, stdout, stderr, 0); r >= 0)
        return r;
    if (!p.isSet(QStringLiteral("yes"))) {
        err(kClearQuestion);
        err(kNotCleared);
        return cli::kFailed;
    }
    if (!cli::prepare(stderr))
        return cli::kFailed;
    if (!guarded([] { clearDatabase(appdir::mainDatabase()); }))
        return cli::kFailed;
    messages().info(kCleared);
    return cli::kOk;
}

} // namespace

void registerStoreVerbs() {
    cli::add({QStringLiteral("compact"), QStringLiteral("compact every database of the data folder"), compactVerb});
    cli::add({QStringLiteral("clear"), QStringLiteral("empty the candidate table and the pool (needs --yes)"),
              clearVerb, false, QStringLiteral("--yes")});
}

} // namespace maintenance
