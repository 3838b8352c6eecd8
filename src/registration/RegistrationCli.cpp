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
    for (const QCommandLineOption& o : {county, school, cls, from, to})
        if (p.values(o).size() > 1)
            return cli::usageError(QStringLiteral("--%1 is given more than once").arg(o.names().first()));
    for (const QCommandLineOption& o : {cls, from, to})
        if (!p.isSet(o))
            return cli::usageError(QStringLiteral("pool-add needs --%1").arg(o.names().first()));
    // Codes have four characters and sequence numbers four digits: anything else is a mistake in
    // the command, and a range at the 64-bit limit would fill the disk.
    for (const QCommandLineOption& o : {county, school})
        if (p.isSet(o) && text::trim(p.value(o)).size() != 4)
            return cli::usageError(
                QStringLiteral("--%1 must be a code of four characters: %2").arg(o.names().first(), p.value(o)));
    const auto inRange = [&p](const QCommandLineOption& o, long long low, long long high) {
        try {
            const long long v = text::toInt(p.value(o));
            return v >= low && v <= high;
        } catch (const DbError&) {
            return false;
        }
    };
    for (const QCommandLineOption& o : {from, to})
        if (!inRange(o, 0, kLastSequence))
            return cli::usageError(
                QStringLiteral("--%1 must be a number from 0 to 9999: %2").arg(o.names().first(), p.value(o)));
    if (!inRange(cls, 0, std::numeric_limits<long long>::max()))
        return cli::usageError(QStringLiteral("--class must be a whole number of 0 or more: %1").arg(p.value(cls)));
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
              poolAddVerb});
}

} // namespace registration
