/*
 * Gives batch jobs two command-line verbs, one that sets a range of sequence numbers aside for a
 * class and one that saves a candidate. Each verb checks its option texts first and leaves with a
 * usage error before cli::prepare or any database call. The database work then runs inside guarded
 * and fills a result object declared outside the lambda. That result is turned into messages and
 * an exit status, where a filled missing text counts as failure just as a false return from
 * guarded does.
 */
#include "registration/RegistrationCli.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/Files.h"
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

// Upper limit for both ends of a pool-add range, so one call covers at most 10000 numbers, 0 to
// 9999. The register verb checks --number against a four-digit pattern instead.
constexpr long long kLastSequence = 9999;
// The reader's text record.
constexpr qint64 kCardRecordBytes = 256;

int poolAddVerb(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("为一个学校的一个班级设置顺序号 A 到 B（设置顺序号）。"));
    const QCommandLineOption county(QStringLiteral("county"), QStringLiteral("县区代码，四个字符。"), QStringLiteral("C"));
    const QCommandLineOption school(QStringLiteral("school"), QStringLiteral("学校代码，四个字符。"), QStringLiteral("S"));
    const QCommandLineOption cls(QStringLiteral("class"), QStringLiteral("班级。"), QStringLiteral("N"));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("起始顺序号，0 到 9999。"), QStringLiteral("A"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("结束顺序号，0 到 9999。"), QStringLiteral("B"));
    p.addOptions({county, school, cls, from, to});
    const QString verb = args.value(0);
    // A status of zero or more ends the verb with that status; a negative one means the options
    // are ready to read.
    if (const int st = cli::parseVerb(p, args, stdout, stderr, 0); st >= 0)
        return st;
    const auto dashed = [](const QCommandLineOption& o) { return QStringLiteral("--") + o.names().first(); };
    // The window's page asks for every one of them; a verb says so as a usage error, as for any option left out.
    if (const int st = cli::requireOptions(p, stderr, verb,
                                           {county.names().first(), school.names().first(), cls.names().first(),
                                            from.names().first(), to.names().first()});
        st >= 0)
        return st;
    // Codes have four characters and sequence numbers four digits: anything else is a mistake in
    // the command, and a range at the 64-bit limit would fill the disk.
    for (const QCommandLineOption& o : {county, school})
        if (p.isSet(o) && !cli::code(p.value(o)))
            return cli::usageError(stderr, verb, cli::notCode(dashed(o), p.value(o)));
    // The comparison of the two bounds further down dereferences the parsed numbers without
    // testing them, which holds only because this loop has already returned for a bound that does
    // not parse.
    for (const QCommandLineOption& o : {from, to})
        if (!cli::wholeNumber(p.value(o), 0, kLastSequence))
            return cli::usageError(stderr, verb, cli::notWholeNumber(dashed(o), p.value(o), 0, kLastSequence));
    if (!cli::wholeNumber(p.value(cls), 0, cli::kMaxClass))
        return cli::usageError(stderr, verb, cli::notWholeNumber(dashed(cls), p.value(cls), 0, cli::kMaxClass));
    // The window sets nothing aside for a range that runs backwards, and says nothing; a batch job
    // that did so would pass for done.
    if (*cli::wholeNumber(p.value(to), 0, kLastSequence) < *cli::wholeNumber(p.value(from), 0, kLastSequence))
        return cli::usageError(stderr, verb,
                               QStringLiteral("--to %1 小于 --from %2，没有可设置的顺序号")
                                   .arg(text::trim(p.value(to)), text::trim(p.value(from))));
    // A range of one number, such as --from 7 --to 7, gets this far; --from 7 --to 6 has been
    // refused above.
    if (!cli::prepare(stderr))
        return cli::kFailed;
    RangeResult r;
    // A failure partway can leave the first part of the range in the pool. Running the same
    // command again is fine: the rows already there are counted in already and the rest are added.
    if (!guarded([&] {
            r = addRange(appdir::mainDatabase(), p.value(county), p.value(school), p.value(from), p.value(to),
                         p.value(cls));
        }))
        return cli::kFailed;
    // An empty code comes back as a text in the result, not as an exception, so guarded reports
    // success and this needs its own test.
    if (!r.missing.isEmpty()) {
        messages().error(r.missing);
        return cli::kFailed;
    }
    // If the class already held 1 to 4 and the range is 1 to 10, this reports 6 inserted and 4
    // already there.
    messages().info(texts::rangeSetAside(r.inserted, r.already, text::trim(p.value(cls)), text::trim(p.value(county)),
                                         text::trim(p.value(school))));
    return cli::kOk;
}

int registerVerb(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "像报名窗口的“保存”一样登记一名考生：不给出 --number "
        "时取该班级的下一个空闲顺序号，输出学业水平测试号和副号。没有给出的项目按窗口保存空白输入框的方式保存。"));
    const auto opt = [](const char* name, const char* help, const char* value) {
        return QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(help), QString::fromLatin1(value));
    };
    const QCommandLineOption year = opt("year", "入学年份，两位数字。", "YY"),
                             county = opt("county", "县区代码，四个字符。", "C"),
                             school = opt("school", "学校代码，四个字符。", "S"), cls = opt("class", "班级。", "N"),
                             name = opt("name", "姓名。", "NAME"),
                             gender = opt("gender", "男或女（默认按 --card，否则为男）。", "G"),
                             id = opt("id", "身份证号。", "IDNUMBER"),
                             nation = opt("nation", "民族（身份证上显示；考生表中没有这一列，不保存）。", "N"),
                             birth = opt("birth", "出生日期（与 --nation 一样不保存）。", "YYYYMMDD"),
                             native = opt("native", "籍贯（默认按身份证号的地区）。", "TEXT"),
                             address = opt("address", "家庭住址。", "TEXT"), phone = opt("phone", "联系电话。", "TEXT"),
                             score = opt("score", "中考成绩。", "TEXT"), remark = opt("remark", "备注。", "TEXT"),
                             number = opt("number", "要取的顺序号（四位数字）。", "NNNN"),
                             card = opt("card", "读卡器给出的 256 字节身份证文字信息（普通文件，至多 256 字节）。", "FILE");
    // This list feeds both the parser and the control character check, so a new option has to be
    // added here to be accepted and checked.
    const QList<QCommandLineOption> all = {year,  county, school,  cls,   name,  gender, id,     nation,
                                           birth, native, address, phone, score, remark, number, card};
    p.addOptions(all);
    const QString verb = args.value(0);
    const auto dashed = [](const QCommandLineOption& o) { return QStringLiteral("--") + o.names().first(); };
    const auto wrong = [&](const QCommandLineOption& o, const char* what) {
        return cli::usageError(stderr, verb,
                               QStringLiteral("%1 %2：%3").arg(dashed(o), QString::fromUtf8(what), p.value(o)));
    };
    if (const int st = cli::parseVerb(p, args, stdout, stderr, 0); st >= 0)
        return st;
    if (const int st = cli::requireOptions(
            p, stderr, verb,
            {year.names().first(), county.names().first(), school.names().first(), cls.names().first()});
        st >= 0)
        return st;
    // Only the presence of an option is tested here. Required fields that turn out empty, for
    // instance after reading a card, are left to saveCandidate, which reports them through
    // missing.
    if (!p.isSet(name) && !p.isSet(card))
        return cli::usageError(stderr, verb, cli::missingOption(QStringLiteral("--name")));
    // The patterns are anchored and see the untrimmed value, so " 24" is refused as a year.
    // Without the Unicode option \d matches ASCII digits only, which keeps full-width digits out
    // of the test number.
    static const QRegularExpression digits2(QStringLiteral("^\\d{2}$")), digits4(QStringLiteral("^\\d{4}$")),
        date8(QStringLiteral("^\\d{8}$"));
    if (!digits2.match(p.value(year)).hasMatch())
        return wrong(year, "应为两位数字");
    for (const QCommandLineOption& o : {county, school})
        if (!cli::code(p.value(o)))
            return cli::usageError(stderr, verb, cli::notCode(dashed(o), p.value(o)));
    if (!cli::wholeNumber(p.value(cls), 0, cli::kMaxClass))
        return cli::usageError(stderr, verb, cli::notWholeNumber(dashed(cls), p.value(cls), 0, cli::kMaxClass));
    // Leading zeros are required, as the pool rows are written with them: 0007 passes, 7 does not.
    if (p.isSet(number) && !digits4.match(p.value(number)).hasMatch())
        return wrong(number, "应为四位数字");
    if (p.isSet(birth) && !date8.match(p.value(birth)).hasMatch())
        return wrong(birth, "应为 YYYYMMDD");
    // Any other text would cost the test number its gender digit, leaving 14 characters instead of
    // 2+4+4+1+4 = 15.
    if (p.isSet(gender) && p.value(gender) != texts::kMale && p.value(gender) != texts::kFemale)
        return wrong(gender, "只能是男或女");
    // A line break or another control character inside a value is kept by the trim and would be
    // stored: the window's boxes take one line of text.
    for (const QCommandLineOption& o : all)
        if (p.isSet(o) && cli::hasControlCharacter(text::trim(p.value(o))))
            return cli::usageError(stderr, verb, cli::controlCharacter(dashed(o)));
    // The entry is filled in layers, later ones winning: the default gender, then the card, then
    // the options given explicitly.
    Entry e;
    e.year = p.value(year);
    e.county = p.value(county);
    e.school = p.value(school);
    e.classText = p.value(cls);
    e.gender = texts::kMale;
    if (p.isSet(card)) {
        // Read as every other input is: a regular file (a pipe would hold the verb for ever, a
        // device pass for a card), no longer than the record.
        const QString cardFile = cli::absolutePath(p.value(card));
        QFile f(cardFile);
        if (const QString why = files::openForReading(f); !why.isEmpty()) {
            messages().error(texts::cardFileUnreadable(cardFile, why));
            return cli::kFailed;
        }
        // Tested before reading, so a file of 257 bytes is refused instead of being cut to 256. A
        // shorter one is accepted and parsed with its real length.
        if (f.size() > kCardRecordBytes) {
            messages().error(texts::cardFileTooLong(cardFile, kCardRecordBytes));
            return cli::kFailed;
        }
        const QByteArray record = f.read(kCardRecordBytes);
        const CardRecord c = parseCardRecord(reinterpret_cast<const unsigned char*>(record.constData()),
                                             static_cast<unsigned int>(record.size()));
        e.name = c.name;
        // Replaces the male default whatever the card's code gives; only --gender can change it
        // afterwards.
        e.gender = genderText(c.genderCode);
        e.address = c.address;
        e.idNumber = c.idNumber;
        if (c.addressCut)
            messages().info(texts::kAddressCut);
    }
    // Tests whether the option was given, not whether it has text, so --phone "" sets an empty
    // field and --address "" clears the card's address.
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
        // The sequence stays empty and saveCandidate picks the number under the pool's lock, so
        // parallel jobs do not get the same one. Offered is never used here, which is why moved is
        // not reported below.
        e.source = NumberSource::Pool;
    }
    if (!cli::prepare(stderr))
        return cli::kFailed;
    SaveResult r;
    // The ID number is final by now, --id having replaced the card's, so the region looked up
    // belongs to the number being saved. An exception from the lookup skips the save. An explicit
    // --native, even an empty one, suppresses the lookup.
    if (!guarded([&] {
            // The card's region gives the native place, as the window fills it.
            e.nativePlace = p.isSet(native) ? p.value(native) : nativePlace(appdir::regionDatabase(), e.idNumber);
            r = saveCandidate(appdir::mainDatabase(), e);
        }))
        return cli::kFailed;
    // Covers a test number already in the table as well as an empty required field; nothing was
    // written in either case.
    if (!r.saved()) {
        messages().error(r.missing);
        return cli::kFailed;
    }
    std::printf("学业水平测试号：%s\n学业水平测试副号：%s\n", r.testNumber.toUtf8().constData(),
                r.subNumber.toUtf8().constData());
    // The candidate is stored despite the lost connection, so the status stays kOk; a job that
    // repeated the command would be entering the same person again.
    if (!r.settled.isEmpty())
        messages().info(r.settled);
    // The save itself succeeded; the number just used has no successor in the class pool.
    if (r.classEnded)
        messages().info(r.message);
    std::fflush(stdout);
    return cli::kOk;
}

} // namespace

// Has to run before the command line is dispatched, since the verbs become known only through
// these calls. The usage texts are written by hand and must follow the options and required checks
// in the two functions above.
void registerRegistrationVerbs() {
    cli::add({QStringLiteral("pool-add"), QStringLiteral("为一个班级设置顺序号（设置顺序号）"), poolAddVerb, false,
              QStringLiteral("--county C --school S --class N --from A --to B")});
    cli::add({QStringLiteral("register"), QStringLiteral("登记一名考生（报名窗口的“保存”）"), registerVerb, false,
              QStringLiteral("--year YY --county C --school S --class N (--name NAME | --card FILE) [选项]")});
}

} // namespace registration
