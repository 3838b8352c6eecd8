#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The registration summary: per school (UnitCode) its county and school codes, first and last
// sequence numbers, number of candidates and number of vacant sequence numbers.
namespace summary {

inline constexpr int kColumns = 6;

struct Table {
    // Schools found, the data rows a grid makes room for; -1 when the list of schools failed.
    int schools = -1;
    // The rows built, six texts each, in ascending order of UnitCode.
    QList<QStringList> rows;
    // The cells written for the school where the build ended (fewer than six).
    QStringList partial;
    // Why the build ended before the last school; empty when it is complete.
    QString error;
    // Candidates whose TestNumber is NULL: they have no school and are in no row.
    int withoutNumber = 0;
    bool complete() const { return error.isEmpty(); }
};

// Builds the table from 学生表 of the database. Never throws: an error of the engine, or a last
// sequence number that is not an integer, ends the build at that school with the error set (in the
// operator's words, as the error box says it).
Table build(const QString& dbPath);

} // namespace summary
