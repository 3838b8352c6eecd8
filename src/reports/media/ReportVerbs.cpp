/*
 * Provides the print-stubs command: it turns the arguments into a selection and a pair of offsets,
 * then either sends the table to a CUPS queue or writes it as a PDF. Options that the Qt parser
 * cannot express are cut out of the argument list by hand first, and the parser sees only the
 * rest. Usage errors are all settled before cli::prepare() and before any output is made. Results
 * go to stdout, warnings and errors to stderr, and the return value is the exit code.
 */
#include "reports/media/ReportVerbs.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/EngineMessages.h"
#include "base/Files.h"
#include "base/Libraries.h"
#include "base/Verb.h"
#include "reports/Texts.h"
#include "reports/media/StubTable.h"

#include <QCommandLineParser>
#include <cstdio>

namespace reports {

namespace {

// The outer limits in either direction, across and down. A pair such as 210,-297 passes here but
// still has to meet checkOffsets(), which measures the real text against the printable area.
constexpr long long kOffsetAcross = 210;
constexpr long long kOffsetDown = 297;

// Writes UTF-8 whatever the locale, and flushes each time so that lines sent to stdout and stderr
// appear in the order they were written.
void print(FILE* f, const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, static_cast<size_t>(b.size()), f);
    std::fflush(f);
}

// The print code is in the window library (Qt Print Support), loaded only for this.
int printOnQueue(const QString& printer, const stubs::Selection& sel, const stubs::Offsets& offsets) {
    QString why;
    // The pointer comes back untyped, so stubs::PrintOnQueue must match the signature of the
    // library's function; the compiler cannot check it.
    const auto printOn = reinterpret_cast<stubs::PrintOnQueue>(
        libraries::symbol(libraries::Library::Windows, stubs::kPrintOnQueue, &why));
    if (!printOn) {
        print(stderr, why + QLatin1Char('\n'));
        return cli::kFailed;
    }
    stubs::QueueOutcome outcome;
    // An empty printer name selects the default queue. The function on the other side catches
    // DbError and std::exception itself and reports them in outcome.error, so there is no try
    // block here.
    printOn({printer, appdir::mainDatabase(), sel, offsets}, outcome);
    if (!outcome.error.isEmpty()) {
        print(stderr, engine::forOperator(outcome.error) + QLatin1Char('\n'));
        return cli::kFailed;
    }
    print(stdout, stubTotal(outcome.printed.stubs) + QLatin1Char('\n'));
    if (!outcome.printed.warning.isEmpty())
        print(stderr, outcome.printed.warning + QLatin1Char('\n'));
    if (!outcome.printed.unreadablePhotos.isEmpty())
        print(stderr, unreadablePhotos(outcome.printed.unreadablePhotos) + QLatin1Char('\n'));
    // Handed over, but nothing is printed until someone enables the queue.
    if (!outcome.waiting.isEmpty()) {
        print(stderr, outcome.waiting + QLatin1Char('\n'));
        return cli::kFailed;
    }
    print(stdout, sentToPrinter(outcome.printer, outcome.printed.pages) + QLatin1Char('\n'));
    return cli::kOk;
}

// xcbm print-stubs [--class N | --range FROM TO] [--offset X,Y] (--pdf FILE | --printer [NAME])
int stubsVerb(QStringList args) {
    const QString verb = args.value(0);
    // --range takes two values, which the parser's options cannot: they are taken out first.
    QStringList range;
    const qsizetype r = args.indexOf(QStringLiteral("--range"));
    if (r >= 0) {
        // Both values must follow the option: with the verb at 0 and --range at 1, the list needs
        // four entries, and three give 1 + 2 >= 3 and are refused.
        if (r + 2 >= args.size())
            return cli::usageError(stderr, verb, QStringLiteral("--range 须给出 FROM 和 TO"));
        range = args.mid(r + 1, 2);
        // The option goes together with its two values, so a --range still found afterwards is a
        // second one. In "--range A --range B" the second is taken as a value instead, and the
        // check for a leading "--" below refuses it.
        args.remove(r, 3);
        if (args.contains(QStringLiteral("--range")))
            return cli::usageError(stderr, verb, QStringLiteral("选项 --range 给出了不止一次"));
        for (const QString& end : range) {
            if (end.trimmed().isEmpty())
                return cli::usageError(stderr, verb, QStringLiteral("选项 --range 的取值为空"));
            // "--range A --pdf x.pdf": the option after a lone number is no end of the range.
            if (end.startsWith(QLatin1String("--")))
                return cli::usageError(stderr, verb, QStringLiteral("--range 须给出 FROM 和 TO，而不是“%1”").arg(end));
            if (cli::undecodable(end))
                return cli::usageError(stderr, verb, cli::notUtf8(QStringLiteral("选项 --range 的取值")));
        }
    }
    // --printer names a queue or, left without a name, the default queue: it is taken out too.
    std::optional<QString> printer;
    // The loop leaves printer in one of three states: unset without the option, an empty string
    // for the default queue, or a queue's name. An empty name given explicitly is refused, so it
    // never passes for the default queue.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a != QLatin1String("--printer") && !a.startsWith(QLatin1String("--printer=")))
            continue;
        if (printer)
            return cli::usageError(stderr, verb, QStringLiteral("选项 --printer 给出了不止一次"));
        if (a.startsWith(QLatin1String("--printer="))) {
            // "--printer=" is ten characters long, so the name starts at index 10.
            if (cli::undecodable(a.mid(10)))
                return cli::usageError(stderr, verb, cli::notUtf8(QStringLiteral("选项 --printer 的取值")));
            printer = a.mid(10).trimmed();
            if (printer->isEmpty())
                return cli::usageError(stderr, verb, QStringLiteral("选项 --printer 的取值为空"));
            // The next argument moves into this place, so the index steps back to keep the loop
            // from skipping it. The reference a points into args and must not be read after the
            // removal.
            args.remove(i--);
        } else if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1Char('-'))) {
            // The next argument counts as the name unless it starts with a dash: "--printer
            // --offset 1,0" means the default queue, and a queue whose name starts with a dash
            // needs the "=" form.
            if (cli::undecodable(args[i + 1]))
                return cli::usageError(stderr, verb, cli::notUtf8(QStringLiteral("选项 --printer 的取值")));
            printer = args[i + 1].trimmed();
            if (printer->isEmpty())
                return cli::usageError(stderr, verb, QStringLiteral("选项 --printer 的取值为空"));
            args.remove(i, 2);
            --i;
        } else {
            printer = QString();
            args.remove(i--);
        }
    }
    // range and printer are declared for the parser as well, which describes them in the help, but
    // their values are taken from the variables filled above.
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "在 CUPS 打印机上打印考场存根表（打印校对信息表），或把它写成 600 dpi 的 PDF 文件：全部考生、一个班级（--class "
        "N）或一段副号（--range FROM TO），每个考场和每页 30 名考生。"));
    p.addOption({QStringLiteral("class"), QStringLiteral("只打印班级 N 的考生（班级打印）。"), QStringLiteral("N")});
    p.addOption({QStringLiteral("range"), QStringLiteral("打印副号从 FROM 到 TO 的考生，按文字比较（范围打印）。"),
                 QStringLiteral("FROM TO")});
    p.addOption({QStringLiteral("offset"), QStringLiteral("横向偏移和纵向偏移，整毫米数，默认 0,0。"),
                 QStringLiteral("X,Y"), QStringLiteral("0,0")});
    p.addOption({QStringLiteral("pdf"), QStringLiteral("要写入的 PDF 文件。"), QStringLiteral("FILE")});
    p.addOption(
        {QStringLiteral("printer"),
         QStringLiteral("在 CUPS 打印机 NAME 上打印，A4 纸，按打印机的分辨率；不给出名称时在默认打印机上打印。"),
         QStringLiteral("[NAME]")});
    // A result of zero or more is an exit code and ends the verb; a negative one means carry on.
    if (const int st = cli::parseVerb(p, args, stdout, stderr, 0); st >= 0)
        return st;
    if (!range.isEmpty() && p.isSet(QStringLiteral("class")))
        return cli::usageError(stderr, verb, QStringLiteral("--class 与 --range 只能选一个"));
    if (printer && p.isSet(QStringLiteral("pdf")))
        return cli::usageError(stderr, verb, QStringLiteral("--pdf 与 --printer 只能选一个"));
    // Past this check exactly one destination is given, so testing printer alone is enough to
    // choose between queue and PDF further down.
    if (!printer && !p.isSet(QStringLiteral("pdf")))
        return cli::usageError(stderr, verb, cli::missingOption(QStringLiteral("--pdf FILE 或 --printer [NAME]")));
    // Millimetres on an A4 sheet: more than its width or height puts every stub off the paper.
    const QString offsetText = p.value(QStringLiteral("offset"));
    const auto offset = cli::numberPair(offsetText, -kOffsetAcross, kOffsetAcross, -kOffsetDown, kOffsetDown);
    if (!offset)
        return cli::usageError(stderr, verb,
                               cli::notNumberPair(QStringLiteral("--offset"), offsetText, -kOffsetAcross, kOffsetAcross,
                                                  -kOffsetDown, kOffsetDown));

    // With neither --class nor --range, sel keeps its default scope.
    stubs::Selection sel;
    if (p.isSet(QStringLiteral("class"))) {
        const QString text = p.value(QStringLiteral("class"));
        const std::optional<long long> n = cli::wholeNumber(text, 0, cli::kMaxClass);
        if (!n)
            return cli::usageError(stderr, verb,
                                   cli::notWholeNumber(QStringLiteral("--class"), text, 0, cli::kMaxClass));
        sel.scope = stubs::Scope::Class;
        // Written back from the parsed number, so the statement builder converts plain digits and
        // not the text as typed.
        sel.classText = QString::number(*n);
    } else if (!range.isEmpty()) {
        sel.scope = stubs::Scope::Range;
        // The order of the ends is not checked: a FROM that sorts after TO matches no row and
        // gives a total of 0 stubs.
        sel.from = range[0];
        sel.to = range[1];
    }
    // The casts lose nothing, since the pair was already held to 210 across and 297 down.
    const stubs::Offsets offsets{static_cast<int>(offset->x), static_cast<int>(offset->y)};
    // Called only once the arguments are known to be good. It is handed stderr for its messages,
    // so none is added here.
    if (!cli::prepare(stderr))
        return cli::kFailed;
    if (printer)
        return printOnQueue(*printer, sel, offsets);
    const QString pdf = cli::absolutePath(p.value(QStringLiteral("pdf")));
    try {
        // Returns only after the finished file has been renamed over the target, so the lines
        // below are printed for a file that is in place. On a DbError an existing target is kept.
        const stubs::Printed done = stubs::writePdf(pdf, appdir::mainDatabase(), sel, offsets);
        print(stdout, stubTotal(done.stubs) + QLatin1Char('\n'));
        print(stdout, pdfWritten(pdf, done.pages) + QLatin1Char('\n'));
        // A warning or an unreadable photo is reported but does not change the exit code: the file
        // was written.
        if (!done.warning.isEmpty())
            print(stderr, done.warning + QLatin1Char('\n'));
        if (!done.unreadablePhotos.isEmpty())
            print(stderr, unreadablePhotos(done.unreadablePhotos) + QLatin1Char('\n'));
    } catch (const DbError& e) {
        print(stderr, engine::forOperator(e.message()) + QLatin1Char('\n'));
        return cli::kFailed;
    }
    return cli::kOk;
}

} // namespace

void registerReportVerbs() {
    // The usage text repeats by hand the options that stubsVerb accepts, so the two have to be
    // changed together.
    cli::add({QStringLiteral("print-stubs"), QStringLiteral("打印考场存根表或写成 PDF"), stubsVerb, true,
              QStringLiteral("[--class N | --range FROM TO] [--offset X,Y] (--pdf FILE | --printer [NAME])")});
}

} // namespace reports
