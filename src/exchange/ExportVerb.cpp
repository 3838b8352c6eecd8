#include "exchange/ExportVerb.h"

#include "base/AppDir.h"
#include "base/Verb.h"
#include "exchange/RegistrationExport.h"

#include <QCommandLineParser>

namespace exchange {

int readCodes(const QCommandLineParser& p, std::FILE* err, const QString& verb, QString& county, QString& school) {
    for (const char* name : {"county", "school"}) {
        const QString option = QStringLiteral("--") + QLatin1String(name);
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
        "Writes the registration data of a county or a school into a new database file (as 报名数据导出 → "
        "数据导出). The file must not exist yet."));
    p.addOption({QStringLiteral("type"), QStringLiteral("应届 (学生表) or 补考 (补考表)."), QStringLiteral("TYPE")});
    p.addOption({QStringLiteral("county"), QStringLiteral("The county code (县区代码)."), QStringLiteral("C")});
    p.addOption({QStringLiteral("school"), QStringLiteral("The school code (学校代码); without it the whole county."),
                 QStringLiteral("S")});
    p.addOption({QStringLiteral("out"), QStringLiteral("The new file."), QStringLiteral("FILE")});
    if (const int s = cli::parseVerb(p, args, out, err, 0); s >= 0)
        return s;
    const QString type = p.value(QStringLiteral("type"));
    if (type != QStringLiteral("应届") && type != QStringLiteral("补考"))
        return cli::usageError(err, args.value(0), QStringLiteral("--type 须为 应届 或 补考"));
    if (const int s = cli::requireOptions(p, err, args.value(0), {QStringLiteral("county"), QStringLiteral("out")});
        s >= 0)
        return s;
    QString county, school;
    if (const int s = readCodes(p, err, args.value(0), county, school); s >= 0)
        return s;
    if (!cli::prepare(err))
        return cli::kFailed;
    return cli::runReporting(err, [&] {
        const ExportOutcome o = exportRegistration(
            appdir::mainDatabase(), type == QStringLiteral("应届") ? ExamType::Regular : ExamType::Makeup, county,
            school, cli::absolutePath(p.value(QStringLiteral("out"))));
        cli::writeLine(out, o.finalMessage);
        return cli::kOk;
    });
}

void registerExportVerb() {
    cli::add({QStringLiteral("export"),
              QStringLiteral("export a county or school (--type 应届|补考 --county C [--school S] --out FILE)"),
              [](const QStringList& a) { return exportCommand(a, stdout, stderr); }});
}

} // namespace exchange
