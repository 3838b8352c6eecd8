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
    p.setApplicationDescription(QStringLiteral("压缩数据文件夹中的每个数据库文件（系统设置 → 数据库压缩）。"));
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
    p.setApplicationDescription(QStringLiteral("清空考生表和顺序号表（清空数据库）。"));
    p.addOption({QStringLiteral("yes"), QStringLiteral("对确认问题回答“是”；不加时什么也不清空。")});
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
    cli::add({QStringLiteral("compact"), QStringLiteral("压缩数据文件夹中的每个数据库"), compactVerb});
    cli::add({QStringLiteral("clear"), QStringLiteral("清空考生表和顺序号表（须加 --yes）"), clearVerb, false,
              QStringLiteral("--yes")});
}

} // namespace maintenance
