#include "store/StoreVerbs.h"

#include "base/AppDir.h"
#include "base/Guard.h"
#include "base/MessageService.h"
#include "base/Text.h"
#include "base/Verb.h"
#include "store/Backup.h"
#include "store/History.h"
#include "store/Rights.h"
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
        rights::require(rights::Right::Compact);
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
    // A login that may not empty the tables is told so before anything is asked.
    if (!guarded([] { rights::require(rights::Right::EmptyTables); }))
        return cli::kFailed;
    if (!p.isSet(QStringLiteral("yes"))) {
        err(kClearQuestion + backup::beforeQuestion());
        err(kNotCleared);
        return cli::kFailed;
    }
    if (!cli::prepare(stderr))
        return cli::kFailed;
    backup::Made before;
    if (!guarded([&] { before = clearDatabase(appdir::mainDatabase()); }))
        return cli::kFailed;
    if (!before.file.isEmpty())
        messages().info(backup::backedUp(before));
    messages().info(kCleared);
    return cli::kOk;
}

int backupVerb(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Backs up the main tables (as 系统设置 → 数据备份) into DIR, or into the folder setup.ini's [BACKUP] "
        "folder names (data/backup by default, where the newest 20 and one a day for 30 days are kept), as "
        "CSBMK-<date>-<time>.mdb, a database file of the main database's layout; checked before it takes its name."));
    p.addOption({QStringLiteral("to"), QStringLiteral("The folder to write the backup into."), QStringLiteral("DIR")});
    p.addOption({QStringLiteral("photos"), QStringLiteral("Copy the photo folder beside it (CSBMK-<date>-<time>.photo).")});
    if (const int r = cli::parseVerb(p, args, stdout, stderr, 0); r >= 0)
        return r;
    const QString to = p.isSet(QStringLiteral("to")) ? cli::absolutePath(p.value(QStringLiteral("to"))) : QString();
    if (!cli::prepare(stderr))
        return cli::kFailed;
    return cli::runReporting(stderr, [&] {
        for (const QString& line : backup::describe(backup::make(to, p.isSet(QStringLiteral("photos")))))
            cli::writeLine(stdout, line);
        return cli::kOk;
    });
}

int restoreVerb(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Shows what a backup file holds and, with --yes, replaces the main tables with it in one step (as "
        "系统设置 → 数据恢复), after backing up what it replaces. On the county server it is refused while "
        "other desks are connected, unless --force."));
    p.addOption({QStringLiteral("yes"), QStringLiteral("Answer the confirmation with Yes.")});
    p.addOption({QStringLiteral("force"), QStringLiteral("Restore on the server even while other desks are connected.")});
    p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The backup file."));
    if (const int r = cli::parseVerb(p, args, stdout, stderr, 1); r >= 0)
        return r;
    const QString file = cli::absolutePath(p.positionalArguments().first());
    if (!cli::prepare(stderr))
        return cli::kFailed;
    return cli::runReporting(stderr, [&] {
        rights::require(rights::Right::Restore);
        backup::Restore r(file);
        for (const QString& line : backup::describe(r.contents()))
            cli::writeLine(stdout, line);
        if (!p.isSet(QStringLiteral("yes"))) {
            err(backup::kRestoreQuestion + backup::beforeQuestion());
            err(backup::kNotRestored);
            return cli::kFailed;
        }
        const backup::Made before = r.run(p.isSet(QStringLiteral("force")));
        for (const QString& line : backup::restored(r.contents(), before))
            cli::writeLine(stdout, line);
        return cli::kOk;
    });
}

int historyVerb(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Prints the record of changes of one candidate on the county server (as 数据修改 → 历史): every insert, "
        "change and delete of the row in 学生表 with the time, the database user and the desk's host name."));
    p.addOption({QStringLiteral("id"), QStringLiteral("The candidate's TestNumber."), QStringLiteral("TESTNUMBER")});
    if (const int r = cli::parseVerb(p, args, stdout, stderr, 0); r >= 0)
        return r;
    if (const int r = cli::requireOptions(p, stderr, args.value(0), {QStringLiteral("id")}); r >= 0)
        return r;
    const QString id = text::trim(p.value(QStringLiteral("id")));
    if (!cli::prepare(stderr))
        return cli::kFailed;
    return cli::runReporting(stderr, [&] {
        const QList<history::Entry> entries = history::forCandidate(id);
        if (entries.isEmpty())
            cli::writeLine(stdout, history::nothingFor(id));
        for (const QString& line : history::lines(entries))
            cli::writeLine(stdout, line);
        return cli::kOk;
    });
}

} // namespace

void registerStoreVerbs() {
    cli::add({QStringLiteral("compact"), QStringLiteral("compact every database of the data folder"), compactVerb});
    cli::add({QStringLiteral("clear"), QStringLiteral("empty the candidate table and the pool (needs --yes)"),
              clearVerb, false, QStringLiteral("--yes")});
    cli::add({QStringLiteral("backup"), QStringLiteral("back up the main tables ([--to DIR] [--photos])"), backupVerb});
    cli::add({QStringLiteral("history"), QStringLiteral("a candidate's record of changes on the server (--id TESTNUMBER)"),
              historyVerb});
    cli::add({QStringLiteral("restore"), QStringLiteral("restore the main tables from a backup (FILE [--yes] [--force])"),
              restoreVerb});
}

} // namespace maintenance
