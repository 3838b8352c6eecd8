#pragma once

#include "store/Db.h"

#include <QString>

// The candidate lookup of the checking window: by SubNumber, by county, or by county and school.
namespace lookup {

// The three selection texts, trimmed.
struct Selection {
    QString subNumber, county, school;
};

enum class By { SubNumber, County, CountyAndSchool };

// The message that refuses the selection, or an empty text when it may be looked up.
QString refusal(const Selection& s);
// The statement for a selection that refusal() accepted: the SubNumber wins over the other two,
// then the county alone when no school is given.
By choose(const Selection& s);

// The where and order clause on 学生表 with its bound parameter.
struct Clause {
    QString sql;
    db::Params params;
};
Clause clause(const Selection& s);

// The photograph file of a row's SubNumber (trimmed); empty when the row has none.
QString photoPath(const QString& subNumber);

} // namespace lookup
