/*
 * Takes the export verb from command line to finished file. The arguments pass through a chain of
 * checks, where a status of 0 or more ends the run at once and a negative one lets it go on. Only
 * then are the codes and the type handed to exportRegistration, which does the copying.
 */
#include "exchange/ExportVerb.h"

#include "base/AppDir.h"
#include "base/Verb.h"
#include "exchange/RegistrationExport.h"

#include <QCommandLineParser>

namespace exchange {

int readCodes(const QCommandLineParser& p, std::FILE* err, const QString& verb, QString& county, QString& school) {
    // The name's first letter picks the target below: 'c' fills county, anything else school, so a
    // further option needs a test of its own.
    for (const char* name : {"county", "school"}) {
        const QString option = QStringLiteral("--") + QLatin1String(name);
        // The parser knows "county", messages show "--county". An absent option leaves the
        // caller's string untouched: an empty school means the whole county.
        if (!p.isSet(option.mid(2)))
            continue;
        const std::optional<QString> c = cli::code(p.value(option.mid(2)));
        if (!c)
            return cli::usageError(err, verb, cli::notCode(option, p.value(option.mid(2))));
        (name[0] == 'c' ? county : school) = *c;
    }
    return -1;
}

int exportCommand(const QStringList& args, std::FILE* out, std::FILE* err) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "把一个县区或一个学校的报名数据写入一个新的数据库文件（报名数据导出 → 数据导出）。该文件不能已经存在。"));
    p.addOption({QStringLiteral("type"), QStringLiteral("应届（学生表）或补考（补考表）。"), QStringLiteral("TYPE")});
    p.addOption({QStringLiteral("county"), QStringLiteral("县区代码，四个字符。"), QStringLiteral("C")});
    p.addOption(
        {QStringLiteral("school"), QStringLiteral("学校代码，四个字符；不给出时导出整个县区。"), QStringLiteral("S")});
    p.addOption({QStringLiteral("out"), QStringLiteral("新文件。"), QStringLiteral("FILE")});
    if (const int s = cli::parseVerb(p, args, out, err, 0); s >= 0)
        return s;
    if (const int s = cli::requireOptions(p, err, args.value(0),
                                          {QStringLiteral("type"), QStringLiteral("county"), QStringLiteral("out")});
        s >= 0)
        return s;
    const QString type = p.value(QStringLiteral("type"));
    // Exactly these two pass, so the choice below can take whatever is not 应届 as 补考.
    if (type != QStringLiteral("应届") && type != QStringLiteral("补考"))
        return cli::usageError(err, args.value(0), QStringLiteral("--type 须为 应届 或 补考"));
    QString county, school;
    if (const int s = readCodes(p, err, args.value(0), county, school); s >= 0)
        return s;
    if (!cli::prepare(err))
        return cli::kFailed;
    return cli::runReporting(err, [&] {
        // A failed export throws, so the message and kOk are reached only once the file has its
        // final name.
        const ExportOutcome o = exportRegistration(
            appdir::mainDatabase(), type == QStringLiteral("应届") ? ExamType::Regular : ExamType::Makeup, county,
            school, cli::absolutePath(p.value(QStringLiteral("out"))));
        cli::writeLine(out, o.finalMessage);
        return cli::kOk;
    });
}

void registerExportVerb() {
    cli::add({QStringLiteral("export"), QStringLiteral("导出一个县区或学校的报名数据"),
              [](const QStringList& a) { return exportCommand(a, stdout, stderr); }, false,
              QStringLiteral("--type 应届|补考 --county C [--school S] --out FILE")});
}

} // namespace exchange
