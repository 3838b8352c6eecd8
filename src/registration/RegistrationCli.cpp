#include "registration/RegistrationCli.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/Guard.h"
#include "base/Text.h"
#include "base/Verb.h"
#include "registration/Registration.h"
#include "registration/Texts.h"

#include <QCommandLineParser>
#include <cstdio>
#include <limits>

namespace registration {

namespace {

constexpr long long kLastSequence = 9999;

int poolAddVerb(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Sets aside the sequence numbers FROM to TO for a class of a school."));
    const QCommandLineOption county(QStringLiteral("county"), QStringLiteral("County code."), QStringLiteral("CODE"));
    const QCommandLineOption school(QStringLiteral("school"), QStringLiteral("School code."), QStringLiteral("CODE"));
    const QCommandLineOption cls(QStringLiteral("class"), QStringLiteral("Class number."), QStringLiteral("N"));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("First number."), QStringLiteral("N"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("Last number."), QStringLiteral("N"));
    p.addOptions({county, school, cls, from, to});
    const QString verb = args.value(0);
    if (const int st = cli::parseVerb(p, args, stdout, stderr, 0); st >= 0)
        return st;
    const auto dashed = [](const QCommandLineOption& o) { return QStringLiteral("--") + o.names().first(); };
    for (const QCommandLineOption& o : {cls, from, to})
        if (!p.isSet(o))
            return cli::usageError(stderr, verb, cli::missingOption(dashed(o)));
    // Codes have four characters and sequence numbers four digits: anything else is a mistake in
    // the command, and a range at the 64-bit limit would fill the disk.
    for (const QCommandLineOption& o : {county, school})
        if (p.isSet(o) && !cli::code(p.value(o)))
            return cli::usageError(stderr, verb, cli::notCode(dashed(o), p.value(o)));
    for (const QCommandLineOption& o : {from, to})
        if (!cli::wholeNumber(p.value(o), 0, kLastSequence))
            return cli::usageError(stderr, verb, cli::notWholeNumber(dashed(o), p.value(o), 0, kLastSequence));
    if (!cli::wholeNumber(p.value(cls), 0, cli::kMaxClass))
        return cli::usageError(stderr, verb, cli::notWholeNumber(dashed(cls), p.value(cls), 0, cli::kMaxClass));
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
    messages().info(texts::rangeSetAside(r.inserted, text::trim(p.value(cls)), text::trim(p.value(county)),
                                         text::trim(p.value(school))));
    return cli::kOk;
}

} // namespace

void registerRegistrationVerbs() {
    cli::add({QStringLiteral("pool-add"), QStringLiteral("set aside sequence numbers for a class (as 设置顺序号)"),
              poolAddVerb, false, QStringLiteral("[--county CODE] [--school CODE] --class N --from N --to N")});
}

} // namespace registration
