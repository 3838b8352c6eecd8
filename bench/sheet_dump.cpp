// Prints the displayed texts of a workbook's first sheet (or the records of a dBase table), one
// row a line, cells joined by '|'. A tool for looking at a file as the import sees it.
#include "base/DbError.h"
#include "formats/DbfReader.h"
#include "formats/Workbook.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

// Chooses a reader by the file's name, prints a header line or two about the table, then pulls
// rows into one reused list until the reader reports the end. Status is 2 without an argument and
// 1 when a DbError is caught; rows printed before it remain in the output.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: sheet_dump FILE\n");
        return 2;
    }
    try {
        // Only the ending counts, in either case: A.DBF is read as a dBase table, any other name
        // goes to openWorkbook.
        if (QString::fromLocal8Bit(argv[1]).endsWith(QLatin1String(".dbf"), Qt::CaseInsensitive)) {
            auto t = formats::DbfReader::open(QString::fromLocal8Bit(argv[1]));
            std::printf("code page %s (%s), %lld records\n", t.codePage().constData(), qPrintable(t.cpgPath()), t.recordCount());
            for (const auto& f : t.fields())
                std::printf("field %s %c(%d,%d)\n", f.name.toUtf8().constData(), f.type, f.length, f.decimals);
            QStringList v;
            while (t.next(v)) {
                // Null and empty would both print as nothing, so null is spelled out: A, null,
                // empty gives A|<null>|.
                for (QString& s : v)
                    if (s.isNull())
                        s = QStringLiteral("<null>");
                std::printf("%lld: %s\n", t.position(), v.join(QLatin1Char('|')).toUtf8().constData());
            }
            return 0;
        }
        auto sheet = formats::openWorkbook(QString::fromLocal8Bit(argv[1]));
        std::printf("last row %d\n", sheet->lastRow());
        int row;
        QStringList cells;
        while (sheet->nextRow(row, cells)) {
            QString stale;
            // Columns 2 and 5 make " 2 5", whose leading space separates them from the word
            // before.
            for (int c : sheet->staleColumns())
                stale += QStringLiteral(" %1").arg(c);
            std::printf("%d: %s%s\n", row, cells.join(QLatin1Char('|')).toUtf8().constData(),
                        stale.isEmpty() ? "" : qPrintable(QStringLiteral("  (uncalculated formulas in columns") + stale +
                                                          QLatin1Char(')')));
        }
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 1;
    }
    return 0;
}
