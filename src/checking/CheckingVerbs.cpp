#include "checking/CheckingVerbs.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/EngineMessages.h"
#include "base/Verb.h"
#include "checking/ValidationRuns.h"

#include <QCommandLineParser>

namespace checking {

namespace {

// Prints each line as the runs write it, and keeps them for the log file.
class PrintingSink : public LogSink {
public:
    explicit PrintingSink(std::FILE* out) : m_out(out) {}
    void append(const QString& line) override {
        lines << line;
        cli::writeLine(m_out, line);
    }
    QStringList lines;

private:
    std::FILE* m_out;
};

// "1,3,6" -> runs 1, 3 and 6. False on anything else, an empty list too: a script whose list
// came out empty would otherwise run nothing and look as if it passed.
// An empty part ("1,,2") is a slip in the command, as an empty list is.
bool parseRuns(const QString& text, RunSelection& runs) {
    runs.fill(false);
    for (const QString& part : text.split(QLatin1Char(','))) {
        const std::optional<long long> n = cli::wholeNumber(part, 1, kRunCount);
        if (!n)
            return false;
        runs[static_cast<size_t>(*n - 1)] = true;
    }
    return true;
}

} // namespace

int checkCommand(const QStringList& args, std::FILE* out, std::FILE* err) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("对考生表进行校验（开始校验），输出校验日志；第 2、4 "
                                               "项校验像窗口中一样改正身份证号中的小写 x 和姓名中的空格。"));
    p.addOption(
        {QStringLiteral("runs"),
         QStringLiteral("要进行的校验，以逗号分隔：1 性别位，2 身份证号，3 重号，4 姓名，5 测试号长度，6 连续性，"
                        "7 身份证校验位、出生日期和性别，8 身份证号重复报名（默认 1 到 6）。"),
         QStringLiteral("LIST"), QStringLiteral("1,2,3,4,5,6")});
    p.addOption({QStringLiteral("log"), QStringLiteral("同时把日志保存到 FILE，GBK 编码，CR LF 换行（保存校验日志）。"),
                 QStringLiteral("FILE")});
    if (const int status = cli::parseVerb(p, args, out, err, 0); status >= 0)
        return status;
    RunSelection runs;
    if (!parseRuns(p.value(QStringLiteral("runs")), runs))
        return cli::usageError(err, QStringLiteral("check"),
                               QStringLiteral("--runs 须为以逗号分隔的 1 到 %1 之间的数字，而不是“%2”")
                                   .arg(QString::number(kRunCount), p.value(QStringLiteral("runs"))));
    if (!cli::prepare(err))
        return cli::kFailed;

    PrintingSink sink(out);
    QString failure;
    try {
        runChecks(appdir::mainDatabase(), runs, sink);
    } catch (const DbError& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    std::fflush(out);
    int status = failure.isEmpty() ? cli::kOk : cli::kFailed;
    if (!failure.isEmpty())
        cli::writeLine(err, engine::forOperator(failure));
    // The log as far as it went, as the window would save it after a failed press.
    if (p.isSet(QStringLiteral("log"))) {
        try {
            saveLog(cli::absolutePath(p.value(QStringLiteral("log"))), sink.lines);
        } catch (const std::exception& e) {
            cli::writeLine(err, QString::fromUtf8(e.what()));
            status = cli::kFailed;
        }
    }
    std::fflush(err);
    return status;
}

void registerCheckingVerbs() {
    cli::add({QStringLiteral("check"), QStringLiteral("校验考生表并输出校验日志"),
              [](const QStringList& args) { return checkCommand(args, stdout, stderr); }, false,
              QStringLiteral("[--runs LIST] [--log FILE]")});
}

} // namespace checking
