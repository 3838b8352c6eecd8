#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace reports {

// The summary verb, summary [--csv FILE], which needs no picture or page library.
void registerSummaryVerb();

// The lines of a table, tab-separated, each ended by a line feed; tabs and line breaks inside a
// cell become blanks so that every line keeps its six cells.
QString toTsv(const QList<QStringList>& lines);
// The same as comma-separated values (quoted where needed), lines ended by CR LF.
QString toCsv(const QList<QStringList>& lines);

} // namespace reports
