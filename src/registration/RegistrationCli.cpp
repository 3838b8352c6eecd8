#include "registration/RegistrationCli.h"

#include "base/AppDir.h"
#include "base/Verb.h"
#include "base/Guard.h"
#include "registration/Registration.h"

#include <QCommandLineParser>
#include <cstdio>

namespace registration {

namespace {

int poolAddVerb(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Sets aside the sequence numbers FROM to TO for a class of a school."));
    p.addHelpOption();
    const QCommandLineOption county(QStringLiteral("county"), QStringLiteral("County code."), QStringLiteral("CODE"));
    const QCommandLineOption school(QStringLiteral("school"), QStringLiteral("School code."), QStringLiteral("CODE"));
    const QCommandLineOption cls(QStringLiteral("class"), QStringLiteral("Class number."), QStringLiteral("N"));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("First number."), QStringLiteral("N"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("Last number."), QStringLiteral("N"));
    p.addOptions({county, school, cls, from, to});
    if (!p.parse(args))
        return cli::usageError(p.errorText());
    if (p.isSet(QStringLiteral("help"))) {
        std::fputs(p.helpText().toUtf8().constData(), stdout);
        return cli::kOk;
    }
    if (!p.positionalArguments().isEmpty())
        return cli::usageError(QStringLiteral("unexpected argument: ") + p.positionalArguments().first());
    for (const QCommandLineOption& o : {cls, from, to})
        if (!p.isSet(o))
            return cli::usageError(QStringLiteral("pool-add needs --%1").arg(o.names().first()));
    RangeResult r;
    if (!guarded([&] {
            r = addRange(appdir::mainDatabase(), p.value(county), p.value(school), p.value(from), p.value(to),
                         p.value(cls));
        }))
        return cli::kFailed;
    if (!r.missing.isEmpty()) {
        messages().error(r.missing);
        return cli::kFailed;
    }
    messages().info(QStringLiteral("%1 sequence numbers set aside for class %2 of %3/%4.")
                        .arg(r.inserted)
                        .arg(p.value(cls), p.value(county), p.value(school)));
    return cli::kOk;
}

} // namespace

void registerRegistrationVerbs() {
    cli::add({QStringLiteral("pool-add"), QStringLiteral("set aside sequence numbers for a class (as 设置顺序号)"),
              poolAddVerb});
}

} // namespace registration
