#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Registration workbooks of any size for the benchmarks and the fuzz seeds: a header row and N
// candidate rows in the import's eight columns, written as a BIFF8 .xls (shared strings with
// CONTINUE records, NUMBER and RK cells), as an .xlsx (deflated, shared strings, styles) and as
// the CSV of the same displayed texts.
namespace gen {

struct Cell {
    QString text;      // a text cell when number is not used
    double number = 0; // a number cell, shown in General
    bool isNumber = false;
};
using Row = std::vector<Cell>;

// Header and n rows, the same for a seed; every 100th row repeats the TestNumber of the row before.
std::vector<Row> registrationRows(int n, unsigned seed = 1);
// The displayed text of each cell, as the CSV holds it.
QStringList shown(const Row& r);

bool writeXls(const QString& path, const std::vector<Row>& rows);
bool writeXlsx(const QString& path, const std::vector<Row>& rows);
bool writeCsv(const QString& path, const std::vector<Row>& rows);

} // namespace gen
