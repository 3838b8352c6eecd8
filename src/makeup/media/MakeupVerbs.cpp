/*
 * Runs the score import and the make-up table from the command line. Each command parses its
 * arguments, prepares the program, then does its rights check and database work inside the
 * callable given to runReporting, with results going to out and refusals to err. The main database
 * links the two: import-scores fills or empties 成绩表, and makeup builds its table from the grades
 * there.
 */
#include "makeup/media/MakeupVerbs.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/EngineMessages.h"
#include "base/Text.h"
#include "base/Verb.h"
#include "makeup/Makeup.h"
#include "makeup/Texts.h"
#include "makeup/media/ScoreImport.h"
#include "store/Rights.h"

#include <QCommandLineParser>

namespace makeup {

namespace {} // namespace

int importScoresCommand(const QStringList& args, std::FILE* out, std::FILE* err) {
    const QString verb = QStringLiteral("import-scores");
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("把成绩文件（Access "
                       "文件或本系统的数据库文件）中学生表的各行追加到成绩表（开始导入）。成绩表中已有数据时不导入：--"
                       "clear 清空成绩表，与在窗口的问题中回答“是”一样。"));
    p.addOption({QStringLiteral("clear"), QStringLiteral("清空成绩表，不导入。")});
    p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("成绩文件。"));
    // A negative status means carry on; zero or more ends the command and is its exit status.
    if (const int status = cli::parseVerb(p, args, out, err); status >= 0)
        return status;
    const QStringList pos = p.positionalArguments();
    const bool clear = p.isSet(QStringLiteral("clear"));
    // Both argument checks come before prepare, so a wrong command line ends without touching the
    // database.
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
            // The backup names no file when 成绩表 was already empty; then only the cleared message
            // is written.
            if (const backup::Made before = scores::clear(mainDb); !before.file.isEmpty())
                cli::writeLine(out, backup::backedUp(before));
            cli::writeLine(out, kCleared);
            return cli::kOk;
        }
        // The import only appends, so without this check a second run would add its rows to those
        // of the first.
        if (scores::hasRows(mainDb)) {
            cli::writeLine(err, QStringLiteral("成绩数据已存在：先用 xcbm import-scores --clear 清空成绩表，再导入。"));
            return cli::kFailed;
        }
        // pos[0] exists here: without --clear exactly one argument was required above.
        scores::import(mainDb, cli::absolutePath(text::trim(pos[0])));
        cli::writeLine(out, kImported);
        return cli::kOk;
    });
}

int makeupCommand(const QStringList& args, std::FILE* out, std::FILE* err) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("按成绩表中的等第生成补考表：补考表为空时追加；补考表中已有数据时，只有"
                                               "加上 --yes 才替换（与补考报名窗口先询问一样）。输出写入的行数。"));
    p.addOption({QStringLiteral("yes"), QStringLiteral("对替换已有补考表的问题回答“是”（手工填写的列会丢失）。")});
    if (const int status = cli::parseVerb(p, args, out, err, 0); status >= 0)
        return status;
    if (!cli::prepare(err))
        return cli::kFailed;
    const QString mainDb = appdir::mainDatabase();
    return cli::runReporting(err, [&] {
        // Read once, before anything is written: this one answer picks the right to require,
        // whether --yes is needed, the message and the path given to generate.
        const bool isFilled = filled(mainDb);
        rights::require(isFilled ? rights::Right::ReplaceMakeup : rights::Right::BuildMakeup);
        // The window asks before it replaces rows filled by hand (原测试副号, 班级), No by default.
        if (isFilled && !p.isSet(QStringLiteral("yes"))) {
            // Without --yes the question is only printed, not waited on; the command fails and the
            // filled table stays as it is.
            cli::writeLine(err, kAskReplace + backup::beforeQuestion());
            cli::writeLine(err, kNotReplaced);
            return cli::kFailed;
        }
        cli::writeLine(out, isFilled ? kFilledPath : kEmptyPath);
        backup::Made before;
        // generate reports its backup through before; the file name stays empty when none was
        // made, and no backup line follows.
        const int rows = generate(mainDb, pathFor(isFilled), &before);
        if (!before.file.isEmpty())
            cli::writeLine(out, backup::backedUp(before));
        cli::writeLine(out, generated(rows));
        return cli::kOk;
    });
}

void registerMakeupVerbs() {
    // The process's own streams are bound here; a direct caller of the command functions can pass
    // others.
    cli::add({QStringLiteral("import-scores"), QStringLiteral("把成绩文件的学生表追加到成绩表"),
              [](const QStringList& args) { return importScoresCommand(args, stdout, stderr); }, false,
              QStringLiteral("(FILE | --clear)")});
    cli::add({QStringLiteral("makeup"), QStringLiteral("按成绩表生成补考表（已有数据时须加 --yes）"),
              [](const QStringList& args) { return makeupCommand(args, stdout, stderr); }, false,
              QStringLiteral("[--yes]")});
}

} // namespace makeup
