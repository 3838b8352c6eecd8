/*
 * Adds the print-stubs command to the verb table and carries it out: the arguments become a
 * selection of candidates and a pair of offsets, from which stubs::writePdf makes a PDF out of the
 * main database. The arguments are checked in full before writePdf is called, and a bad one
 * returns through cli::usageError. A DbError from the writing ends the command with cli::kFailed.
 * Results go to stdout, errors and the list of unreadable photos to stderr.
 */
#include "reports/ReportVerbs.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/EngineMessages.h"
#include "base/Files.h"
#include "base/Verb.h"
#include "reports/StubTable.h"
#include "reports/Texts.h"

#include <QCommandLineParser>
#include <cstdio>

namespace reports {

namespace {

constexpr long long kOffsetAcross = 210;
constexpr long long kOffsetDown = 297;

// Flushed on each call, so that texts sent to stdout and stderr keep the order of the calls even
// when stdout is buffered into a pipe.
void print(FILE* f, const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, static_cast<size_t>(b.size()), f);
    std::fflush(f);
}

// xcbm print-stubs [--class N | --range FROM TO] [--offset X,Y] --pdf FILE
int stubsVerb(QStringList args) {
    // args is this function's own copy: the range is cut out of it below, while the verb's name
    // stays at index 0.
    const QString verb = args.value(0);
    // --range takes two values, which the parser's options cannot: they are taken out first.
    QStringList range;
    const qsizetype r = args.indexOf(QStringLiteral("--range"));
    if (r >= 0) {
        // Both values must follow the option: "print-stubs --range A B" has r = 1 and 4 entries,
        // so 3 >= 4 lets it pass; without B there are 3 entries and it is refused.
        if (r + 2 >= args.size())
            return cli::usageError(stderr, verb, QStringLiteral("--range 须给出 FROM 和 TO"));
        range = args.mid(r + 1, 2);
        args.remove(r, 3);
        // The first --range is already gone, so one still found here is a second.
        if (args.contains(QStringLiteral("--range")))
            return cli::usageError(stderr, verb, QStringLiteral("选项 --range 给出了不止一次"));
        for (const QString& end : range)
            if (end.trimmed().isEmpty())
                return cli::usageError(stderr, verb, QStringLiteral("选项 --range 的取值为空"));
    }
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Writes the exam-room stub table (打印校对信息表) as a PDF at 600 dpi: all candidates, one "
                       "class (--class N) or a SubNumber range (--range FROM TO), 30 to an exam room and a page."));
    p.addOption(
        {QStringLiteral("class"), QStringLiteral("Print the candidates of class N (班级打印)."), QStringLiteral("N")});
    // Declared for the help text; the selection below uses the list taken out above.
    p.addOption({QStringLiteral("range"),
                 QStringLiteral("Print the SubNumbers FROM to TO, compared as text (范围打印)."),
                 QStringLiteral("FROM TO")});
    p.addOption({QStringLiteral("offset"),
                 QStringLiteral("Whole millimetres added across and down (横向偏移,纵向偏移), default 0,0."),
                 QStringLiteral("X,Y"), QStringLiteral("0,0")});
    p.addOption({QStringLiteral("pdf"), QStringLiteral("The PDF file to write."), QStringLiteral("FILE")});
    // A status of 0 or more ends the verb here; a negative one means carry on.
    if (const int st = cli::parseVerb(p, args, stdout, stderr, 0); st >= 0)
        return st;
    if (!range.isEmpty() && p.isSet(QStringLiteral("class")))
        return cli::usageError(stderr, verb, QStringLiteral("--class 与 --range 只能选一个"));
    if (!p.isSet(QStringLiteral("pdf")))
        return cli::usageError(stderr, verb, cli::missingOption(QStringLiteral("--pdf FILE")));
    // Millimetres on an A4 sheet: more than its width or height puts every stub off the paper.
    const QString offsetText = p.value(QStringLiteral("offset"));
    const auto offset = cli::numberPair(offsetText, -kOffsetAcross, kOffsetAcross, -kOffsetDown, kOffsetDown);
    if (!offset)
        return cli::usageError(stderr, verb,
                               cli::notNumberPair(QStringLiteral("--offset"), offsetText, -kOffsetAcross, kOffsetAcross,
                                                  -kOffsetDown, kOffsetDown));

    stubs::Selection sel;
    if (p.isSet(QStringLiteral("class"))) {
        const QString text = p.value(QStringLiteral("class"));
        const std::optional<long long> n = cli::wholeNumber(text, 0, cli::kMaxClass);
        if (!n)
            return cli::usageError(stderr, verb,
                                   cli::notWholeNumber(QStringLiteral("--class"), text, 0, cli::kMaxClass));
        sel.scope = stubs::Scope::Class;
        sel.classText = QString::number(*n);
    } else if (!range.isEmpty()) {
        sel.scope = stubs::Scope::Range;
        sel.from = range[0];
        sel.to = range[1];
    }
    const QString pdf = cli::absolutePath(p.value(QStringLiteral("pdf")));
    try {
        // The narrowing to int loses nothing, since numberPair was given limits of 210 and 297
        // either way.
        const stubs::Offsets o{static_cast<int>(offset->x), static_cast<int>(offset->y)};
        const stubs::Printed done = stubs::writePdf(pdf, appdir::mainDatabase(), sel, o);
        print(stdout, stubTotal(done.stubs) + QLatin1Char('\n'));
        print(stdout, pdfWritten(pdf, done.pages) + QLatin1Char('\n'));
        // Unreadable photos are only a warning: the PDF is written and the status stays cli::kOk.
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
    cli::add(
        {QStringLiteral("print-stubs"),
         QStringLiteral("the exam-room stub table as a PDF ([--class N | --range FROM TO] [--offset X,Y] --pdf FILE)"),
         stubsVerb, true});
}

} // namespace reports
