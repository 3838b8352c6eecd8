// The Excel import with its checks, side by side with the sqlite3 tool's .import of the same rows
// as CSV: each pass starts from the same empty main database, the three runs interleaved.
#include "WorkbookGen.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "exchange/media/RegistrationImport.h"
#include "formats/Workbook.h"
#include "store/Db.h"
#include "store/Schema.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Takes the vector by value, so sorting leaves the caller's order alone. With an even count the
// upper of the two middle values is returned: for four passes, index 2, the third smallest. An
// empty vector gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// User and system time of this process or of its finished children, in milliseconds.
double cpuMs(int who) {
    // Seconds are scaled up and microseconds down to the same unit: 1 s and 250000 µs give 1250
    // ms. The value is a running total, so callers take the difference of two readings.
    rusage u{};
    getrusage(who, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The high-water mark of the whole run, in kilobytes on Linux. It never falls, so generating the
// rows and writing the workbooks count towards it as well as the imports; the sqlite3 children do
// not.
long peakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Excel import of N rows against sqlite3 .import of the same CSV."));
    p.addHelpOption();
    p.addOption({QStringLiteral("rows"), QStringLiteral("Candidate rows (50000)."), QStringLiteral("N"),
                 QStringLiteral("50000")});
    p.addOption({QStringLiteral("passes"), QStringLiteral("Passes of each run (5)."), QStringLiteral("N"),
                 QStringLiteral("5")});
    p.addOption({QStringLiteral("keep"), QStringLiteral("Write the generated files into DIR and keep them."),
                 QStringLiteral("DIR")});
    p.process(app);
    // toInt() gives 0 for text that is no number, and the lower bound of 1 turns that, zero and
    // negative values into a single row or pass.
    const int rows = std::max(1, p.value(QStringLiteral("rows")).toInt());
    const int passes = std::max(1, p.value(QStringLiteral("passes")).toInt());

    QTemporaryDir work;
    // Only the generated workbooks and the CSV go to the kept directory; the databases stay in the
    // temporary one and vanish with it.
    const QString dir = p.isSet(QStringLiteral("keep")) ? p.value(QStringLiteral("keep")) : work.path();
    QDir().mkpath(dir);
    appdir::setRoot(work.path());
    schema::ensureAppDir();
    // The template that each timed import into the database starts from; it is copied and never
    // written to.
    const QString empty = work.filePath(QStringLiteral("empty.db"));
    QFile::copy(appdir::mainDatabase(), empty);
    db::closeAll();

    const auto data = gen::registrationRows(rows);
    const QString xls = QDir(dir).filePath(QStringLiteral("students.xls"));
    const QString xlsx = QDir(dir).filePath(QStringLiteral("students.xlsx"));
    const QString csv = QDir(dir).filePath(QStringLiteral("students.csv"));
    // The CSV holds what the import writes: 序号 and the nine columns of the rows it inserts (the first of
    // two rows with one TestNumber).
    std::vector<gen::Row> written;
    {
        // Row 0 is the header and is always taken; after it a row whose first column was seen
        // before is dropped, so the first one wins.
        QSet<QString> seen;
        for (size_t i = 0; i < data.size(); ++i) {
            const QStringList c = gen::shown(data[i]);
            if (i > 0 && seen.contains(c[0]))
                continue;
            seen.insert(c[0]);
            // Drops the eleventh character of a 15-character number to fit the 14 allowed:
            // 091203004510001 becomes 0912030045 + 0001 = 09120300450001.
            const QString sub = i == 0 ? QStringLiteral("学业水平测试副号") : c[0].left(10) + c[0].right(4);
            gen::Row r;
            // 序号 as the table's own numbering gives it: the index of the SubNumber order holds it.
            r.push_back({i == 0 ? QStringLiteral("序号") : QString::number(written.size())});
            // The order must match the columns of the csv table below, since the import goes by
            // position; hence c[3] before c[2].
            for (const QString& v : {c[0], sub, c[1], c[3], c[2], c[4], c[5], c[6], c[7]})
                r.push_back({v});
            written.push_back(r);
        }
    }
    // The anchor's table: 序号 and the nine columns with 学生表's length checks, and 学生表's own indexes.
    QString anchorDdl = QStringLiteral(
        "CREATE TABLE csv (序号 INTEGER PRIMARY KEY AUTOINCREMENT, 学业水平测试号 TEXT CHECK(length(学业水平测试号) <= 15), 学业水平测试副号 TEXT "
        "CHECK(length(学业水平测试副号) <= 14), 姓名 TEXT CHECK(length(姓名) <= 10), 身份证号 TEXT "
        "CHECK(length(身份证号) <= 18), 籍贯 TEXT CHECK(length(籍贯) <= 12), 家庭住址 TEXT CHECK(length(家庭住址) <= "
        "30), 联系电话 TEXT CHECK(length(联系电话) <= 20), 中考成绩 TEXT CHECK(length(中考成绩) <= 7), 班级 INTEGER) "
        "STRICT;");
    int indexes = 0;
    {
        // SQLite keeps a null sql for the indexes it makes itself for constraints, so only those
        // with a CREATE INDEX statement to copy are read.
        QSqlQuery q = db::run(empty, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND "
                                                    "tbl_name = '学生表' AND sql IS NOT NULL"));
        while (q.next()) {
            QString sql = q.value(0).toString();
            // Both names have to change: the target already holds 学生表 with its indexes, and index
            // names are unique within a database.
            sql.replace(QStringLiteral(" ON 学生表("), QStringLiteral(" ON csv("));
            sql.replace(QStringLiteral("INDEX 学生表_"), QStringLiteral("INDEX csv_"));
            anchorDdl += QLatin1Char(' ') + sql + QLatin1Char(';');
            ++indexes;
        }
        // Releases the statement before its connection is closed.
        q = QSqlQuery();
        db::closeAll();
    }
    // A BIFF8 sheet holds at most 65,536 rows: a larger province is timed as .xlsx only.
    const bool withXls = data.size() <= 65536;
    // The header row is part of data, so .xls is still timed with 65,535 candidates and left out
    // from 65,536 on.
    const QStringList books = withXls ? QStringList{xls, xlsx} : QStringList{xlsx};
    if ((withXls && !gen::writeXls(xls, data)) || !gen::writeXlsx(xlsx, data) || !gen::writeCsv(csv, written)) {
        std::fprintf(stderr, "bench_import: cannot write the workbooks into %s\n", qPrintable(dir));
        return 1;
    }
    // When no .xls is written its size prints as 0, unless the kept directory holds one from an
    // earlier run.
    std::printf("%d rows: .xls %lld bytes, .xlsx %lld bytes, .csv %lld bytes\n", rows, QFileInfo(xls).size(),
                QFileInfo(xlsx).size(), QFileInfo(csv).size());

    const QString target = work.filePath(QStringLiteral("target.db"));
    // The connections are closed first so that none stays on the deleted file, and the old target
    // is removed because QFile::copy does not overwrite. Callers run this before starting their
    // timer.
    auto fresh = [&] {
        db::closeAll();
        QFile::remove(target);
        QFile::copy(empty, target);
    };
    // One value per pass in each vector: the t vectors hold whole imports, the r vectors reading a
    // workbook to its end, and the o vectors only opening it.
    std::vector<double> tXls, tXlsx, tCsv, tCsvTable, rXls, rXlsx, oXls, oXlsx;
    std::vector<double> cXls, cXlsx, cCsv, cCsvTable; // processor time, steadier on a busy machine
    qint64 inserted = 0, lines = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (const QString& book : books) {
            fresh();
            // The sink just counts memo lines and shows nothing, so no display cost enters the
            // time.
            exchange::ImportSink sink;
            qint64 memo = 0;
            sink.memoLine = [&](const QString&) { ++memo; };
            sink.progressText = [](const QString&) {};
            sink.progress = [](qint64, qint64) { return true; };
            QElapsedTimer t;
            t.start();
            const double cpu0 = cpuMs(RUSAGE_SELF);
            try {
                const auto o = exchange::importExcel(target, book, sink);
                // Overwritten by each import, as is the memo count; the report shows those of the
                // last one.
                inserted = o.inserted;
            } catch (const DbError& e) {
                std::fprintf(stderr, "bench_import: %s\n", qPrintable(e.message()));
                return 1;
            }
            (book == xls ? tXls : tXlsx).push_back(t.nsecsElapsed() / 1e6);
            (book == xls ? cXls : cXlsx).push_back(cpuMs(RUSAGE_SELF) - cpu0);
            lines = memo;
        }
        // Reading alone, the eight columns of every row.
        for (const QString& book : books) {
            // One timer is read twice, after opening and after the last row, so the full reading
            // time includes the opening time.
            QElapsedTimer t;
            t.start();
            auto sheet = formats::openWorkbook(book, 8);
            (book == xls ? oXls : oXlsx).push_back(t.nsecsElapsed() / 1e6);
            int row;
            QStringList cells;
            qint64 chars = 0;
            while (sheet->nextRow(row, cells))
                for (const QString& c : cells)
                    chars += c.size();
            (book == xls ? rXls : rXlsx).push_back(t.nsecsElapsed() / 1e6);
            // The sum makes use of every cell read; a workbook that yields no text at all ends the
            // run with code 1.
            if (chars == 0)
                return 1;
        }
        // The anchors: the sqlite3 tool reads the rows the import writes as CSV into a new table,
        // and into a table of the nine columns with 学生表's length checks and all its indexes.
        for (int kind = 0; kind < 2; ++kind) {
            fresh();
            db::closeAll();
            // The tool runs its arguments after the database name in order, so the table and its
            // indexes exist before the import starts.
            QStringList args{target};
            if (kind == 1)
                args << anchorDdl;
            // Without a csv table, .import creates one and names its columns from the CSV's first
            // line. With the table already there that line would be read as data, so it is
            // skipped.
            args << (kind == 1 ? QStringLiteral(".import --csv --skip 1 %1 csv")
                               : QStringLiteral(".import --csv %1 csv"))
                        .arg(csv);
            QElapsedTimer t;
            t.start();
            // A child's time is added to this total only once it has been waited for, so the
            // difference after waitForFinished is that of this one sqlite3 run.
            const double cpu0 = cpuMs(RUSAGE_CHILDREN);
            QProcess proc;
            proc.start(QStringLiteral("sqlite3"), args);
            // -1 waits without a time limit, where the default would give up after 30 seconds.
            proc.waitForFinished(-1);
            if (proc.exitCode() != 0) {
                std::fprintf(stderr, "bench_import: sqlite3 failed: %s\n", proc.readAllStandardError().constData());
                return 1;
            }
            (kind == 0 ? tCsv : tCsvTable).push_back(t.nsecsElapsed() / 1e6);
            (kind == 0 ? cCsv : cCsvTable).push_back(cpuMs(RUSAGE_CHILDREN) - cpu0);
        }
    }
    std::printf("inserted %lld rows, %lld memo lines (every 100th row repeats a TestNumber)\n", inserted, lines);
    std::printf("%-44s %9s %9s %9s %9s\n", "median of the passes", "wall ms", "ratio", "cpu ms", "ratio");
    // Both ratios are against the import with checks and indexes, whose own line therefore reads
    // 1.00x; 300 ms against an anchor of 200 ms prints 1.50x.
    const double anchor = median(tCsvTable), cpuAnchor = median(cCsvTable);
    auto line = [&](const char* what, const std::vector<double>& wall, const std::vector<double>& cpu) {
        std::printf("%-44s %9.1f %8.2fx %9.1f %8.2fx\n", what, median(wall), median(wall) / anchor, median(cpu),
                    median(cpu) / cpuAnchor);
    };
    line("sqlite3 .import CSV into a new table", tCsv, cCsv);
    // Kept in a named string because line() gets only a pointer into it.
    const std::string indexed = QStringLiteral("sqlite3 .import CSV, checks, %1 indexes").arg(indexes).toStdString();
    line(indexed.c_str(), tCsvTable, cCsvTable);
    if (withXls)
        line("Excel import with checks, .xls", tXls, cXls);
    line("Excel import with checks, .xlsx", tXlsx, cXlsx);
    // The opening time in brackets is a part of the reading time before it, not an addition to it.
    if (withXls)
        std::printf("%-44s %9.1f ms  (opening, styles, strings, last row: %.1f ms)\n",
                    "  of which reading the .xls alone", median(rXls), median(oXls));
    std::printf("%-44s %9.1f ms  (opening, styles, strings, last row: %.1f ms)\n", "  of which reading the .xlsx alone",
                median(rXlsx), median(oXlsx));
    std::printf("peak memory of this process: %ld kB\n", peakKb());
    return 0;
}
