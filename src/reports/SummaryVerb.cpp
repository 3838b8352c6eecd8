/*
 * Adds the summary command to the verb table and carries it out: summary::build makes the rows,
 * which go either to stdout as tab-separated text or to a CSV file. toTsv and toCsv turn the same
 * list of lines, headings first, into text and write nothing themselves. The status starts as
 * success and can only change to failure, so the later messages still come out after an error.
 */
#include "reports/SummaryVerb.h"

#include "base/AppDir.h"
#include "base/Files.h"
#include "base/Verb.h"
#include "reports/Summary.h"
#include "reports/Texts.h"

#include <QCommandLineParser>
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
    p.setApplicationDescription(
        QStringLiteral("输出报名简况表（应届简况表生成），每个学校一行，以制表符分隔；或把它写成 CSV 文件。"));
    p.addOption({QStringLiteral("csv"), QStringLiteral("把表写入 CSV 文件 FILE（UTF-8）。"), QStringLiteral("FILE")});
    if (const int st = cli::parseVerb(p, args, stdout, stderr, 0); st >= 0)
        return st;
    // Without --csv this path has to be empty, as that is what selects stdout below.
    const QString csv = cli::absolutePath(p.value(QStringLiteral("csv")));
    if (!cli::prepare(stderr))
        return cli::kFailed;

    // No try block is needed: build reports its errors in table.error instead of throwing. The
    // cells of an unfinished school stay in table.partial and are not printed.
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
    // Candidates without a number are a warning and leave the status as it is.
    if (table.withoutNumber > 0)
        print(stderr, withoutNumber(table.withoutNumber) + QLatin1Char('\n'));
    return status;
}

} // namespace

void registerSummaryVerb() {
    cli::add({QStringLiteral("summary"), QStringLiteral("每个学校的报名简况表"), summaryVerb, false,
              QStringLiteral("[--csv FILE]")});
}

QString toTsv(const QList<QStringList>& lines) {
    QString out;
    for (const QStringList& line : lines) {
        QStringList cells;
        // A copy, since its characters are overwritten one for one: a CR LF pair becomes two
        // blanks.
        for (QString c : line) {
            for (QChar& ch : c)
                if (ch == u'\t' || ch == u'\r' || ch == u'\n')
                    ch = u' ';
            cells << c;
        }
        out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return out;
}

// A cell with a comma, quote or line break is put in quotes and its own quotes are doubled: a"b
// becomes "a""b".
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
