/*
 * Checks the arguments of one command-line verb, loads the roster of a school or class and prints
 * which candidates have no photo file. Control runs through early returns: a bad argument ends the
 * command before cli::prepare runs or the database is opened. Then roster::load fills a DataSet
 * local to the call, roster::missingPhotos walks it, and the finished lines go to out. The
 * registration function ties the command to the standard streams of the process.
 */
#include "capture/MissingPhotosVerb.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/EngineMessages.h"
#include "base/Verb.h"
#include "capture/Roster.h"
#include "capture/Texts.h"
#include "store/DataSet.h"

#include <QCommandLineParser>

#include <optional>

namespace capture {

int missingPhotosCommand(const QStringList& args, std::FILE* out, std::FILE* err) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("像照片采集窗口的“检查拍照情况”一样，列出一个学校（或一个班级）中还没有"
                                               "照片的考生；有照片缺少时退出状态为 1。"));
    p.addOption(
        {QStringLiteral("type"), QStringLiteral("考试类型：应届（学生表）或补考（补考表）。"), QStringLiteral("TYPE")});
    p.addOption({QStringLiteral("county"), QStringLiteral("县区代码，四个字符。"), QStringLiteral("C")});
    p.addOption({QStringLiteral("school"), QStringLiteral("学校代码，四个字符。"), QStringLiteral("S")});
    p.addOption({QStringLiteral("class"), QStringLiteral("只列这个班级。"), QStringLiteral("N")});
    const QString verb = QStringLiteral("missing-photos");
    // A status of 0 or more means the command is already finished and becomes its exit status; a
    // negative one lets it go on. The requireOptions call below follows the same rule.
    if (const int status = cli::parseVerb(p, args, out, err, 0); status >= 0)
        return status;
    if (const int s = cli::requireOptions(p, err, verb,
                                          {QStringLiteral("type"), QStringLiteral("county"), QStringLiteral("school")});
        s >= 0)
        return s;
    const QString type = p.value(QStringLiteral("type"));
    if (type != texts::kCurrentExam && type != texts::kMakeupExam)
        return cli::usageError(err, verb, QStringLiteral("--type 须为 应届 或 补考"));
    QString codes[2];
    for (int i = 0; i < 2; ++i) {
        // The name keeps its dashes for the messages, and mid(2) takes them off for the parser:
        // "--county" is looked up as "county".
        const QString option = QStringLiteral("--") + QLatin1String(i == 0 ? "county" : "school");
        if (!p.isSet(option.mid(2)))
            return cli::usageError(err, verb, cli::missingOption(option));
        const std::optional<QString> c = cli::code(p.value(option.mid(2)));
        if (!c)
            return cli::usageError(err, verb, cli::notCode(option, p.value(option.mid(2))));
        codes[i] = *c;
    }
    const roster::Exam exam = type == texts::kCurrentExam ? roster::Exam::Current : roster::Exam::Makeup;
    // Left empty, it makes roster::load take all classes of the school.
    std::optional<QString> cls;
    if (p.isSet(QStringLiteral("class"))) {
        const QString text = p.value(QStringLiteral("class"));
        const std::optional<long long> n = cli::wholeNumber(text, 0, cli::kMaxClass);
        if (!n)
            return cli::usageError(err, verb, cli::notWholeNumber(QStringLiteral("--class"), text, 0, cli::kMaxClass));
        // Passed on as the digits of the parsed number, so the conversion in roster::load gets
        // text already checked against 0 and kMaxClass.
        cls = QString::number(*n);
    }
    if (!cli::prepare(err))
        return cli::kFailed;
    try {
        DataSet set;
        roster::load(set, appdir::mainDatabase(), exam, codes[0], codes[1], cls);
        const roster::MissingCheck check = roster::missingPhotos(set, appdir::photoDir());
        // Nothing is written to out until the whole check has succeeded, so a DbError leaves no
        // partial list there.
        for (const QString& line : check.lines)
            cli::writeLine(out, line);
        return check.missing > 0 ? cli::kFailed : cli::kOk;
    } catch (const DbError& e) {
        cli::writeLine(err, engine::forOperator(e.message()));
        return cli::kFailed;
    }
}

void registerMissingPhotosVerb() {
    cli::add({QStringLiteral("missing-photos"), QStringLiteral("列出没有照片的考生"),
              [](const QStringList& args) { return missingPhotosCommand(args, stdout, stderr); }, false,
              QStringLiteral("--type 应届|补考 --county C --school S [--class N]")});
}

} // namespace capture
