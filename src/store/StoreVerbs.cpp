/*
 * Command-line handlers for the store's maintenance jobs. A handler parses its arguments, calls
 * cli::prepare before the job itself and ends with an exit code. compact and clear run their job
 * inside guarded() and turn a false into kFailed, while backup, restore and history run inside
 * cli::runReporting and return the code from the lambda. Results go to stdout or messages(),
 * questions and refused files to stderr. clear and restore stop short of clearDatabase() and run()
 * unless --yes is given. registerStoreVerbs() ties the handlers to their verb names.
 */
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
    p.setApplicationDescription(QStringLiteral("压缩数据文件夹中的每个数据库文件（系统设置 → 数据库压缩）。"));
    // A negative result means the arguments were taken and the verb goes on; zero or more is
    // already the exit code and is returned as it is. The other handlers use the same test.
    if (const int r = cli::parseVerb(p, args, stdout, stderr, 0); r >= 0)
        return r;
    if (!cli::prepare(stderr))
        return cli::kFailed;
    // Refused files are counted, not thrown, because the callback may be called more than once:
    // two calls give two lines on stderr and one failed exit code.
    int refused = 0;
    const bool ok = guarded([&] {
        rights::require(rights::Right::Compact);
        compactAll(appdir::dataDir(), {}, [&](const QString& name) {
            ++refused;
            err(notRewritable(name));
        });
    });
    // ok alone is not enough: the callback does not throw, so guarded() can succeed although a
    // file was refused.
    if (!ok || refused > 0)
        return cli::kFailed;
    messages().info(compacted());
    return cli::kOk;
}

int clearVerb(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("清空考生表和顺序号表（清空数据库）。"));
    p.addOption({QStringLiteral("yes"), QStringLiteral("对确认问题回答“是”；不加时什么也不清空。")});
    if (const int r = cli::parseVerb(p, args, stdout, stderr, 0); r >= 0)
        return r;
    // A login that may not empty the tables is told so before anything is asked.
    if (!guarded([] { rights::require(rights::Right::EmptyTables); }))
        return cli::kFailed;
    // Without --yes the question is printed but no answer is read, and the verb fails, so a script
    // cannot take the unanswered question for a cleared database. This comes before cli::prepare.
    if (!p.isSet(QStringLiteral("yes"))) {
        err(kClearQuestion + backup::beforeQuestion());
        err(kNotCleared);
        return cli::kFailed;
    }
    if (!cli::prepare(stderr))
        return cli::kFailed;
    // Declared outside the lambda so that the backup's details outlive guarded(). An empty file
    // name means there is no backup to report, and only the second message is shown.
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
        "备份主数据库的各表（系统设置 → 数据备份），写成与主数据库同样格式的数据库文件 CSBMK-<日期>-<时间>.mdb，"
        "检查无误后才取这个名字。不加 --to 时写入 setup.ini 的 [BACKUP] 一节所设的文件夹（默认 data/backup），"
        "那里保留最新的 20 个，另外保留最近 30 天每天最新的一个。"));
    p.addOption({QStringLiteral("to"), QStringLiteral("写入这个文件夹（那里的旧备份不删除）。"), QStringLiteral("DIR")});
    p.addOption({QStringLiteral("photos"), QStringLiteral("同时把照片文件夹复制到备份旁边（CSBMK-<日期>-<时间>.photo）。")});
    if (const int r = cli::parseVerb(p, args, stdout, stderr, 0); r >= 0)
        return r;
    // A null QString tells make() that no folder was given; a relative DIR is made absolute first.
    const QString to = p.isSet(QStringLiteral("to")) ? cli::absolutePath(p.value(QStringLiteral("to"))) : QString();
    if (!cli::prepare(stderr))
        return cli::kFailed;
    return cli::runReporting(stderr, [&] {
        // make() finishes before the first line is written, so a backup that throws leaves no half
        // description on stdout.
        for (const QString& line : backup::describe(backup::make(to, p.isSet(QStringLiteral("photos")))))
            cli::writeLine(stdout, line);
        return cli::kOk;
    });
}

int restoreVerb(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "显示备份文件中的数据；加 --yes 时先备份现有数据，再用它一次替换主数据库的各表（系统设置 → 数据恢复）。"
        "在数据库服务器上，还有其他工作站连接时不恢复，除非加 --force。"));
    p.addOption({QStringLiteral("yes"), QStringLiteral("对确认问题回答“是”；不加时什么也不恢复。")});
    p.addOption({QStringLiteral("force"), QStringLiteral("在数据库服务器上，即使还有其他工作站连接也恢复。")});
    p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("备份文件。"));
    if (const int r = cli::parseVerb(p, args, stdout, stderr, 1); r >= 0)
        return r;
    // first() needs a non-empty list, so this relies on the 1 passed to parseVerb above, where the
    // other verbs pass 0.
    const QString file = cli::absolutePath(p.positionalArguments().first());
    if (!cli::prepare(stderr))
        return cli::kFailed;
    return cli::runReporting(stderr, [&] {
        rights::require(rights::Right::Restore);
        // One Restore object serves both the preview and the run, so the contents shown are those
        // of the file that is then restored. The right is required before the file is opened.
        backup::Restore r(file);
        for (const QString& line : backup::describe(r.contents()))
            cli::writeLine(stdout, line);
        // The contents are already on stdout here: "restore FILE" works as a preview that ends
        // with kFailed, and "restore FILE --yes" prints the same lines and then goes on to run().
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
        "显示数据库服务器上一个考生的修改记录（数据修改 → 历史）：学生表中该考生的每次新增、修改和删除，"
        "以及时间、数据库用户和工作站的主机名。"));
    p.addOption({QStringLiteral("id"), QStringLiteral("考生的学业水平测试号。"), QStringLiteral("TESTNUMBER")});
    if (const int r = cli::parseVerb(p, args, stdout, stderr, 0); r >= 0)
        return r;
    // value(0) gives an empty string where at(0) would be out of range if args were empty. A
    // missing --id ends the verb before cli::prepare.
    if (const int r = cli::requireOptions(p, stderr, args.value(0), {QStringLiteral("id")}); r >= 0)
        return r;
    const QString id = text::trim(p.value(QStringLiteral("id")));
    if (!cli::prepare(stderr))
        return cli::kFailed;
    return cli::runReporting(stderr, [&] {
        const QList<history::Entry> entries = history::forCandidate(id);
        // No entries is an answer, not a failure: the notice is written, lines() gets an empty
        // list and the exit code stays kOk.
        if (entries.isEmpty())
            cli::writeLine(stdout, history::nothingFor(id));
        for (const QString& line : history::lines(entries))
            cli::writeLine(stdout, line);
        return cli::kOk;
    });
}

} // namespace

void registerStoreVerbs() {
    // The usage strings below repeat by hand the options that the handlers add to their parsers,
    // so a new option has to be entered in both places.
    cli::add({QStringLiteral("compact"), QStringLiteral("压缩数据文件夹中的每个数据库"), compactVerb});
    cli::add({QStringLiteral("clear"), QStringLiteral("清空考生表和顺序号表"), clearVerb, false,
              QStringLiteral("--yes")});
    cli::add({QStringLiteral("backup"), QStringLiteral("备份主数据库的各表"), backupVerb, false,
              QStringLiteral("[--to DIR] [--photos]")});
    cli::add({QStringLiteral("history"), QStringLiteral("数据库服务器上一个考生的修改记录"), historyVerb, false,
              QStringLiteral("--id TESTNUMBER")});
    cli::add({QStringLiteral("restore"), QStringLiteral("用备份恢复主数据库的各表"), restoreVerb, false,
              QStringLiteral("FILE [--yes] [--force]")});
}

} // namespace maintenance
