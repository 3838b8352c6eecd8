#include "registration/RegistrationCli.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/Guard.h"
#include "base/Text.h"
#include "base/Verb.h"
#include "registration/CardRecord.h"
#include "registration/Registration.h"
#include "registration/Texts.h"

#include <QCommandLineParser>
#include <QFile>
#include <QRegularExpression>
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

int registerVerb(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Registers one candidate as the registration window's save does, taking the class's next free pool number "
        "unless --number is given, and prints the TestNumber and SubNumber."));
    p.addHelpOption();
    const auto opt = [](const char* name, const char* help, const char* value) {
        return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(help), QString::fromLatin1(value));
    };
    const QCommandLineOption year = opt("year", "Year of entry (two digits).", "YY"),
                             county = opt("county", "County code.", "CODE"), school = opt("school", "School code.", "CODE"),
                             cls = opt("class", "Class number.", "N"), name = opt("name", "Name.", "NAME"),
                             gender = opt("gender", "男 or 女 (default: from --card, else 男).", "G"),
                             id = opt("id", "Identity-card number.", "IDNUMBER"),
                             nation = opt("nation", "Nation (shown by the card; the table keeps no column for it).", "N"),
                             birth = opt("birth", "Date of birth (as --nation, not kept).", "YYYYMMDD"),
                             native = opt("native", "Native place (default: from the identity number's region).", "TEXT"),
                             address = opt("address", "Home address.", "TEXT"), phone = opt("phone", "Telephone.", "TEXT"),
                             score = opt("score", "Entrance score.", "TEXT"), remark = opt("remark", "Remark.", "TEXT"),
                             number = opt("number", "Sequence number to take (four digits).", "NNNN"),
                             card = opt("card", "A card's 256-byte text record, as the reader gives it.", "FILE");
    const QList<QCommandLineOption> all = {year,   county,  school, cls,   name,   gender, id,    nation,
                                           birth,  native,  address, phone, score, remark, number, card};
    p.addOptions(all);
    if (!p.parse(args))
        return cli::usageError(p.errorText());
    if (p.isSet(QStringLiteral("help"))) {
        std::fputs(p.helpText().toUtf8().constData(), stdout);
        return cli::kOk;
    }
    if (!p.positionalArguments().isEmpty())
        return cli::usageError(QStringLiteral("unexpected argument: ") + p.positionalArguments().first());
    for (const QCommandLineOption& o : all)
        if (p.values(o).size() > 1)
            return cli::usageError(QStringLiteral("--%1 is given more than once").arg(o.names().first()));
    for (const QCommandLineOption& o : {year, county, school, cls})
        if (!p.isSet(o))
            return cli::usageError(QStringLiteral("register needs --%1").arg(o.names().first()));
    if (!p.isSet(name) && !p.isSet(card))
        return cli::usageError(QStringLiteral("register needs --name or --card"));
    const QRegularExpression digits2(QStringLiteral("^\\d{2}$")), code4(QStringLiteral("^\\S{4}$")),
        digits4(QStringLiteral("^\\d{4}$")), date8(QStringLiteral("^\\d{8}$"));
    if (!digits2.match(p.value(year)).hasMatch())
        return cli::usageError(QStringLiteral("--year must be two digits: ") + p.value(year));
    for (const QCommandLineOption& o : {county, school})
        if (!code4.match(p.value(o)).hasMatch())
            return cli::usageError(
                QStringLiteral("--%1 must be a code of four characters: %2").arg(o.names().first(), p.value(o)));
    if (p.isSet(number) && !digits4.match(p.value(number)).hasMatch())
        return cli::usageError(QStringLiteral("--number must be four digits: ") + p.value(number));
    if (p.isSet(birth) && !date8.match(p.value(birth)).hasMatch())
        return cli::usageError(QStringLiteral("--birth must be YYYYMMDD: ") + p.value(birth));
    if (p.isSet(gender) && p.value(gender) != texts::kMale && p.value(gender) != texts::kFemale)
        return cli::usageError(QStringLiteral("--gender must be 男 or 女: ") + p.value(gender));
    try {
        if (text::toInt(p.value(cls)) < 0)
            return cli::usageError(QStringLiteral("--class must be a whole number of 0 or more: ") + p.value(cls));
    } catch (const DbError&) {
        return cli::usageError(QStringLiteral("--class must be a whole number of 0 or more: ") + p.value(cls));
    }
    Entry e;
    e.year = p.value(year);
    e.county = p.value(county);
    e.school = p.value(school);
    e.classText = p.value(cls);
    e.gender = texts::kMale;
    if (p.isSet(card)) {
        QFile f(p.value(card));
        if (!f.open(QIODevice::ReadOnly)) {
            messages().error(QStringLiteral("无法读取身份证记录文件“%1”。").arg(p.value(card)));
            return cli::kFailed;
        }
        const QByteArray record = f.read(256);
        const CardRecord c = parseCardRecord(reinterpret_cast<const unsigned char*>(record.constData()),
                                             static_cast<unsigned int>(record.size()));
        e.name = c.name;
        e.gender = genderText(c.genderCode);
        e.address = c.address;
        e.idNumber = c.idNumber;
        if (c.addressCut)
            messages().info(texts::kAddressCut);
    }
    const auto take = [&p](const QCommandLineOption& o, QString& field) {
        if (p.isSet(o))
            field = p.value(o);
    };
    take(name, e.name);
    take(gender, e.gender);
    take(id, e.idNumber);
    take(address, e.address);
    take(phone, e.phone);
    take(score, e.score);
    take(remark, e.remark);
    if (p.isSet(number)) {
        e.sequence = p.value(number);
        e.source = NumberSource::Typed;
    } else {
        e.source = NumberSource::Pool;
    }
    SaveResult r;
    if (!guarded([&] {
            // The card's region gives the native place, as the window fills it.
            e.nativePlace = p.isSet(native) ? p.value(native) : nativePlace(appdir::regionDatabase(), e.idNumber);
            r = saveCandidate(appdir::mainDatabase(), e);
        }))
        return cli::kFailed;
    if (!r.saved()) {
        messages().error(r.missing);
        return cli::kFailed;
    }
    std::printf("学业水平测试号：%s\n学业水平测试副号：%s\n", r.testNumber.toUtf8().constData(),
                r.subNumber.toUtf8().constData());
    if (r.classEnded)
        messages().info(r.message);
    std::fflush(stdout);
    return cli::kOk;
}

} // namespace

void registerRegistrationVerbs() {
    cli::add({QStringLiteral("pool-add"), QStringLiteral("set aside sequence numbers for a class (as 设置顺序号)"),
              poolAddVerb});
    cli::add({QStringLiteral("register"), QStringLiteral("register one candidate (as the registration window's 保存)"),
              registerVerb});
}

} // namespace registration
