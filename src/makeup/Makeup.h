#pragma once

#include "store/Backup.h"
#include "store/Db.h"

#include <QString>
#include <QVariant>

#include <array>

// The make-up table: every candidate of 成绩表 with the grade "D" in at least one of six subjects
// gets one row of 补考表, marked "补" in the make-up column of each such subject.
namespace makeup {

struct Subject {
    const char* grade; // column of 成绩表
    const char* mark;  // column of 补考表
};
inline constexpr std::array<Subject, 6> kSubjects = {{{"语文等第", "语文补考"},
                                                      {"数学等第", "数学补考"},
                                                      {"外语等第", "外语补考"},
                                                      {"科学等第", "科学补考"},
                                                      {"人文等第", "人文补考"},
                                                      {"技术等第", "技术补考"}}};

// "补" for exactly the grade "D" (untrimmed, upper case), else the empty text; NULL gives none.
QString markFor(const QVariant& grade);

// 补考表 holds at least one row. Throws DbError.
bool filled(const QString& mainDb);

// What a press of the generation button does, by the caption the table's state gives it.
enum class Path { Append, Replace };
inline Path pathFor(bool isFilled) {
    return isFilled ? Path::Replace : Path::Append;
}
QString captionFor(bool isFilled);

// Builds the make-up rows from 成绩表: appended to 补考表, or replacing its rows (after backing up
// the main tables when 补考表 holds rows: before, when given, gets that backup). Returns the number
// of rows written. All or nothing: an error of the engine, or a failed backup, leaves 补考表 as it
// was. Throws DbError.
int generate(const QString& mainDb, Path path, backup::Made* before = nullptr);

// The where clause on 补考表 of one school's rows (characters 3 to 10 of the SubNumber).
struct Clause {
    QString sql;
    db::Params params;
};
Clause schoolClause(const QString& unitCode);

} // namespace makeup
