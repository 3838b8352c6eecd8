// The Excel import with its checks, side by side with the sqlite3 tool's .import of the same rows
// as CSV: each pass starts from the same empty main database, the three runs interleaved.
#include "WorkbookGen.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "exchange/RegistrationImport.h"
#include "exchange/Workbook.h"
#include "store/Db.h"
#include "store/Schema.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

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
    const int rows = std::max(1, p.value(QStringLiteral("rows")).toInt());
    const int passes = std::max(1, p.value(QStringLiteral("passes")).toInt());

    QTemporaryDir work;
    const QString dir = p.isSet(QStringLiteral("keep")) ? p.value(QStringLiteral("keep")) : work.path();
    QDir().mkpath(dir);
    appdir::setRoot(work.path());
    schema::ensureAppDir();
    const QString empty = work.filePath(QStringLiteral("empty.db"));
    QFile::copy(appdir::mainDatabase(), empty);
    db::closeAll();

    const auto data = gen::registrationRows(rows);
    const QString xls = QDir(dir).filePath(QStringLiteral("students.xls"));
    const QString xlsx = QDir(dir).filePath(QStringLiteral("students.xlsx"));
    const QString csv = QDir(dir).filePath(QStringLiteral("students.csv"));
    if (!gen::writeXls(xls, data) || !gen::writeXlsx(xlsx, data) || !gen::writeCsv(csv, data)) {
        std::fprintf(stderr, "bench_import: cannot write the workbooks into %s\n", qPrintable(dir));
        return 1;
    }
    std::printf("%d rows: .xls %lld bytes, .xlsx %lld bytes, .csv %lld bytes\n", rows, QFileInfo(xls).size(),
                QFileInfo(xlsx).size(), QFileInfo(csv).size());

    const QString target = work.filePath(QStringLiteral("target.db"));
    auto fresh = [&] {
        db::closeAll();
        QFile::remove(target);
        QFile::copy(empty, target);
    };
    std::vector<double> tXls, tXlsx, tCsv, tCsvTable, rXls, rXlsx;
    qint64 inserted = 0, lines = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (const QString& book : {xls, xlsx}) {
            fresh();
            exchange::ImportSink sink;
            qint64 memo = 0;
            sink.memoLine = [&](const QString&) { ++memo; };
            sink.progressText = [](const QString&) {};
            sink.progress = [](qint64, qint64) { return true; };
            QElapsedTimer t;
            t.start();
            try {
                const auto o = exchange::importExcel(target, book, sink);
                inserted = o.inserted;
            } catch (const DbError& e) {
                std::fprintf(stderr, "bench_import: %s\n", qPrintable(e.message()));
                return 1;
            }
            (book == xls ? tXls : tXlsx).push_back(t.nsecsElapsed() / 1e6);
            lines = memo;
        }
        // Reading alone, the eight columns of every row.
        for (const QString& book : {xls, xlsx}) {
            QElapsedTimer t;
            t.start();
            auto sheet = exchange::openWorkbook(book, 8);
            int row;
            QStringList cells;
            qint64 chars = 0;
            while (sheet->nextRow(row, cells))
                for (const QString& c : cells)
                    chars += c.size();
            (book == xls ? rXls : rXlsx).push_back(t.nsecsElapsed() / 1e6);
            if (chars == 0)
                return 1;
        }
        // The anchors: the sqlite3 tool reads the same rows as CSV into a new table, and into a
        // table of the eight columns with 学生表's length checks and its seven indexes (the import
        // writes the SubNumber as well, which the CSV lacks; csv_6 stands in for its index).
        for (int kind = 0; kind < 2; ++kind) {
            fresh();
            db::closeAll();
            QStringList args{target};
            if (kind == 1)
                args << QStringLiteral(
                    "CREATE TABLE csv (学业水平测试号 TEXT CHECK(length(学业水平测试号) <= 15), "
                    "姓名 TEXT CHECK(length(姓名) <= 10), 籍贯 TEXT CHECK(length(籍贯) <= 12), "
                    "身份证号 TEXT CHECK(length(身份证号) <= 18), 家庭住址 TEXT CHECK(length(家庭住址) <= 30), "
                    "联系电话 TEXT CHECK(length(联系电话) <= 20), 中考成绩 TEXT CHECK(length(中考成绩) <= 7), "
                    "班级 INTEGER) STRICT; "
                    "CREATE INDEX csv_1 ON csv(学业水平测试号); "
                    "CREATE INDEX csv_2 ON csv(substr(学业水平测试号,3,8), substr(学业水平测试号,-4)); "
                    "CREATE INDEX csv_3 ON csv(substr(学业水平测试号,3,8), substr(学业水平测试号,1,10), "
                    "substr(学业水平测试号,-4)); "
                    "CREATE INDEX csv_4 ON csv(substr(学业水平测试号,3,4)); "
                    "CREATE INDEX csv_5 ON csv(substr(学业水平测试号,1,10), substr(学业水平测试号,-4)); "
                    "CREATE INDEX csv_6 ON csv(substr(学业水平测试号,1,10)||substr(学业水平测试号,-4)); "
                    "CREATE INDEX csv_7 ON csv(substr(学业水平测试号,1,10)||substr(学业水平测试号,-4), "
                    "学业水平测试号);");
            args << (kind == 1 ? QStringLiteral(".import --csv --skip 1 %1 csv")
                               : QStringLiteral(".import --csv %1 csv"))
                        .arg(csv);
            QElapsedTimer t;
            t.start();
            QProcess proc;
            proc.start(QStringLiteral("sqlite3"), args);
            proc.waitForFinished(-1);
            if (proc.exitCode() != 0) {
                std::fprintf(stderr, "bench_import: sqlite3 failed: %s\n", proc.readAllStandardError().constData());
                return 1;
            }
            (kind == 0 ? tCsv : tCsvTable).push_back(t.nsecsElapsed() / 1e6);
        }
    }
    const double anchor = median(tCsv);
    std::printf("inserted %lld rows, %lld memo lines (every 100th row repeats a TestNumber)\n", inserted, lines);
    std::printf("%-44s %9.1f ms\n", "sqlite3 .import CSV into a new table", anchor);
    std::printf("%-44s %9.1f ms  (%.2fx)\n", "sqlite3 .import CSV, 学生表's checks and indexes", median(tCsvTable),
                median(tCsvTable) / anchor);
    std::printf("%-44s %9.1f ms  (%.2fx)\n", "Excel import with checks, .xls", median(tXls), median(tXls) / anchor);
    std::printf("%-44s %9.1f ms  (%.2fx)\n", "Excel import with checks, .xlsx", median(tXlsx), median(tXlsx) / anchor);
    std::printf("%-44s %9.1f ms\n", "  of which reading the .xls alone", median(rXls));
    std::printf("%-44s %9.1f ms\n", "  of which reading the .xlsx alone", median(rXlsx));
    std::printf("peak memory of this process: %ld kB\n", peakKb());
    return 0;
}
