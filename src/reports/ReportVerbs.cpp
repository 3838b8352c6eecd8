#include "reports/ReportVerbs.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/EngineMessages.h"
#include "base/Files.h"
#include "base/Verb.h"
#include "reports/StubTable.h"
#include "reports/Summary.h"
#include "reports/Texts.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <cstdio>

namespace reports {

namespace {

void print(FILE* f, const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, static_cast<size_t>(b.size()), f);
    std::fflush(f);
}

int summaryVerb(const QStringList& args) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Prints the registration summary (one line per school) tab-separated on standard output, or writes it "
        "as a CSV file."));
    p.addHelpOption();
    p.addOption(
        {QStringLiteral("csv"), QStringLiteral("Write the table to FILE as CSV (UTF-8)."), QStringLiteral("FILE")});
    if (!p.parse(args))
        return cli::usageError(p.errorText());
    if (p.isSet(QStringLiteral("help"))) {
        print(stdout, p.helpText());
        return cli::kOk;
    }
    if (!p.positionalArguments().isEmpty())
        return cli::usageError(QStringLiteral("unexpected argument: ") + p.positionalArguments().first());
    const QString csv = p.value(QStringLiteral("csv"));
    if (p.isSet(QStringLiteral("csv")) && csv.isEmpty())
        return cli::usageError(QStringLiteral("--csv needs a file name"));

    const summary::Table table = summary::build(appdir::mainDatabase());
    QList<QStringList> lines{kSummaryHeadings};
    lines += table.rows;

    int status = cli::kOk;
    if (csv.isEmpty()) {
        // The rows built before an error are still worth seeing.
        print(stdout, toTsv(lines));
    } else if (table.complete()) {
        // Written whole or not at all: an existing file is replaced only by a complete table.
        if (const QString why = files::writeWhole(csv, toCsv(lines).toUtf8()); !why.isEmpty()) {
            print(stderr, csvNotWritten(csv, why) + QLatin1Char('\n'));
            status = cli::kFailed;
        }
    }
    if (!table.complete()) {
        print(stderr, table.error + QLatin1Char('\n'));
        if (!csv.isEmpty())
            print(stderr, csvLeftAlone(csv) + QLatin1Char('\n'));
        status = cli::kFailed;
    }
    if (table.withoutNumber > 0)
        print(stderr, withoutNumber(table.withoutNumber) + QLatin1Char('\n'));
    return status;
}

// xcbm print-stubs [--class N | --range FROM TO] [--offset X,Y] --pdf FILE
int stubsVerb(QStringList args) {
    // --range takes two values, which the parser's options cannot: they are taken out first.
    QStringList range;
    const qsizetype r = args.indexOf(QStringLiteral("--range"));
    if (r >= 0) {
        if (r + 2 >= args.size())
            return cli::usageError(QStringLiteral("--range needs FROM and TO"));
        range = args.mid(r + 1, 2);
        args.remove(r, 3);
    }
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Writes the exam-room stub table (打印校对信息表) as a PDF at 600 dpi: all candidates, one "
                       "class (--class N) or a SubNumber range (--range FROM TO), 30 to an exam room and a page."));
    p.addOption(
        {QStringLiteral("class"), QStringLiteral("Print the candidates of class N (班级打印)."), QStringLiteral("N")});
    p.addOption({QStringLiteral("range"),
                 QStringLiteral("Print the SubNumbers FROM to TO, compared as text (范围打印)."),
                 QStringLiteral("FROM TO")});
    p.addOption({QStringLiteral("offset"),
                 QStringLiteral("Whole millimetres added across and down (横向偏移,纵向偏移), default 0,0."),
                 QStringLiteral("X,Y"), QStringLiteral("0,0")});
    p.addOption({QStringLiteral("pdf"), QStringLiteral("The PDF file to write."), QStringLiteral("FILE")});
    if (const int st = cli::parseOptions(p, args); st != cli::kOk)
        return st < 0 ? cli::kOk : st;
    if (!range.isEmpty() && p.isSet(QStringLiteral("class")))
        return cli::usageError(QStringLiteral("--class and --range exclude each other"));
    if (p.value(QStringLiteral("pdf")).isEmpty())
        return cli::usageError(QStringLiteral("--pdf FILE is needed"));
    const QStringList offset = p.value(QStringLiteral("offset")).split(QLatin1Char(','));
    if (offset.size() != 2)
        return cli::usageError(QStringLiteral("--offset takes X,Y"));

    stubs::Selection sel;
    if (p.isSet(QStringLiteral("class"))) {
        sel.scope = stubs::Scope::Class;
        sel.classText = p.value(QStringLiteral("class"));
    } else if (!range.isEmpty()) {
        sel.scope = stubs::Scope::Range;
        sel.from = range[0];
        sel.to = range[1];
    }
    try {
        const stubs::Offsets o = stubs::parseOffsets(offset[0], offset[1]);
        const stubs::Printed done = stubs::writePdf(p.value(QStringLiteral("pdf")), appdir::mainDatabase(), sel, o);
        print(stdout, stubTotal(done.stubs) + QLatin1Char('\n'));
        print(stdout, pdfWritten(p.value(QStringLiteral("pdf")), done.pages) + QLatin1Char('\n'));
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
        {QStringLiteral("summary"), QStringLiteral("the registration summary per school (--csv FILE)"), summaryVerb});
    cli::add(
        {QStringLiteral("print-stubs"),
         QStringLiteral("the exam-room stub table as a PDF ([--class N | --range FROM TO] [--offset X,Y] --pdf FILE)"),
         stubsVerb, true});
}

QString toTsv(const QList<QStringList>& lines) {
    static const QRegularExpression breaks(QStringLiteral("[\\t\\r\\n]"));
    QString out;
    for (const QStringList& line : lines) {
        QStringList cells;
        for (const QString& c : line)
            cells << QString(c).replace(breaks, QStringLiteral(" "));
        out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return out;
}

QString toCsv(const QList<QStringList>& lines) {
    QString out;
    for (const QStringList& line : lines) {
        QStringList cells;
        for (const QString& c : line) {
            if (c.contains(QLatin1Char(',')) || c.contains(QLatin1Char('"')) || c.contains(QLatin1Char('\n')) ||
                c.contains(QLatin1Char('\r')))
                cells << QLatin1Char('"') + QString(c).replace(QStringLiteral("\""), QStringLiteral("\"\"")) +
                             QLatin1Char('"');
            else
                cells << c;
        }
        out += cells.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out;
}

} // namespace reports
