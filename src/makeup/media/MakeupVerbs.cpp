#include "makeup/media/MakeupVerbs.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/EngineMessages.h"
#include "base/Text.h"
#include "base/Verb.h"
#include "makeup/Makeup.h"
#include "makeup/media/ScoreImport.h"
#include "makeup/Texts.h"
#include "store/Rights.h"

#include <QCommandLineParser>

namespace makeup {

namespace {} // namespace

int importScoresCommand(const QStringList& args, std::FILE* out, std::FILE* err) {
    const QString verb = QStringLiteral("import-scores");
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Appends the rows of the score file's 学生表 (an Access file or a database file of this "
        "system) to 成绩表 (开始导入). While 成绩表 holds rows nothing is imported: --clear empties it, as "
        "answering Yes to the window's question does."));
    p.addOption({QStringLiteral("clear"), QStringLiteral("Empty 成绩表 instead of importing.")});
    p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The score file."));
    if (const int status = cli::parseVerb(p, args, out, err); status >= 0)
        return status;
    const QStringList pos = p.positionalArguments();
    const bool clear = p.isSet(QStringLiteral("clear"));
    if (clear && !pos.isEmpty())
        return cli::usageError(err, verb, QStringLiteral("--clear 不带文件"));
    if (!clear && pos.size() != 1)
        return cli::usageError(err, verb,
                               pos.isEmpty() ? QStringLiteral("缺少成绩文件") : cli::unexpectedArgument(pos[1]));
    if (!cli::prepare(err))
        return cli::kFailed;
    const QString mainDb = appdir::mainDatabase();
    return cli::runReporting(err, [&] {
        rights::require(clear ? rights::Right::ClearScores : rights::Right::ImportScores);
        if (clear) {
            if (const backup::Made before = scores::clear(mainDb); !before.file.isEmpty())
                cli::writeLine(out, backup::backedUp(before));
            cli::writeLine(out, kCleared);
            return cli::kOk;
        }
        if (scores::hasRows(mainDb)) {
            cli::writeLine(err, QStringLiteral("成绩数据已存在：先用 xcbm import-scores --clear 清空成绩表，再导入。"));
            return cli::kFailed;
        }
        scores::import(mainDb, cli::absolutePath(text::trim(pos[0])));
        cli::writeLine(out, kImported);
        return cli::kOk;
    });
}

int makeupCommand(const QStringList& args, std::FILE* out, std::FILE* err) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Builds 补考表 from the grades of 成绩表: appended when 补考表 is empty; when it is filled its rows "
        "are replaced only with --yes, as the make-up window asks first. Prints how many rows it wrote."));
    p.addOption({QStringLiteral("yes"),
                 QStringLiteral("Answer Yes to replacing a filled 补考表 (its hand-filled columns are lost).")});
    if (const int status = cli::parseVerb(p, args, out, err, 0); status >= 0)
        return status;
    if (!cli::prepare(err))
        return cli::kFailed;
    const QString mainDb = appdir::mainDatabase();
    return cli::runReporting(err, [&] {
        const bool isFilled = filled(mainDb);
        rights::require(isFilled ? rights::Right::ReplaceMakeup : rights::Right::BuildMakeup);
        // The window asks before it replaces rows filled by hand (原测试副号, 班级), No by default.
        if (isFilled && !p.isSet(QStringLiteral("yes"))) {
            cli::writeLine(err, kAskReplace + backup::beforeQuestion());
            cli::writeLine(err, kNotReplaced);
            return cli::kFailed;
        }
        cli::writeLine(out, isFilled ? kFilledPath : kEmptyPath);
        backup::Made before;
        const int rows = generate(mainDb, pathFor(isFilled), &before);
        if (!before.file.isEmpty())
            cli::writeLine(out, backup::backedUp(before));
        cli::writeLine(out, generated(rows));
        return cli::kOk;
    });
}

void registerMakeupVerbs() {
    cli::add({QStringLiteral("import-scores"),
              QStringLiteral("append a score file's 学生表 to 成绩表 (FILE | --clear)"),
              [](const QStringList& args) { return importScoresCommand(args, stdout, stderr); }});
    cli::add({QStringLiteral("makeup"),
              QStringLiteral("build the make-up table 补考表 from 成绩表 (a filled one only with --yes)"),
              [](const QStringList& args) { return makeupCommand(args, stdout, stderr); }, false,
              QStringLiteral("[--yes]")});
}

} // namespace makeup
