#include "reports/Summary.h"

#include "base/DbError.h"
#include "base/Text.h"
#include "reports/Texts.h"
#include "store/Db.h"
#include "store/Engine.h"

#include <QSqlQuery>

namespace summary {

namespace {

const QString kSchools = QStringLiteral(
    "select substr(学业水平测试号,3,8) as dm,count(*) as renshu from 学生表 group by substr(学业水平测试号,3,8) "
    "order by substr(学业水平测试号,3,8) asc");
// The first and the last row of a school in SubNumber order; equal keys keep insertion order.
const QString kFirst =
    QStringLiteral("select 学业水平测试号 from 学生表 where substr(学业水平测试号,3,8)=:a "
                   "order by substr(学业水平测试号,1,10) asc,substr(学业水平测试号,-4) asc,rowid asc limit 1");
const QString kLast =
    QStringLiteral("select 学业水平测试号 from 学生表 where substr(学业水平测试号,3,8)=:a "
                   "order by substr(学业水平测试号,1,10) desc,substr(学业水平测试号,-4) desc,rowid desc limit 1");

struct School {
    QString dm;
    long long renshu;
};

// The TestNumber of the one row the statement finds for the school; empty when there is none.
QString numberAt(QSqlQuery& q, const QString& unit) {
    q.bindValue(QStringLiteral(":a"), unit);
    if (!q.exec())
        throw DbError(db::errorText(q));
    const QString t = q.next() ? text::trim(q.value(0).toString()) : QString();
    q.finish();
    return t;
}

} // namespace

Table build(const QString& dbPath) {
    Table table;
    QList<School> schools;
    try {
        QSqlQuery q = db::run(dbPath, kSchools);
        while (q.next()) {
            if (q.value(0).isNull()) {
                table.withoutNumber = q.value(1).toInt();
                continue;
            }
            schools.append({q.value(0).toString(), q.value(1).toLongLong()});
        }
    } catch (const DbError& e) {
        table.error = e.message();
        return table;
    }
    table.schools = static_cast<int>(schools.size());

    QStringList cells;
    try {
        QSqlQuery first(db::connection(dbPath)), last(db::connection(dbPath));
        first.setForwardOnly(true);
        last.setForwardOnly(true);
        if (!first.prepare(db::dialect::forPath(dbPath, kFirst)))
            throw DbError(db::errorText(first));
        if (!last.prepare(db::dialect::forPath(dbPath, kLast)))
            throw DbError(db::errorText(last));
        for (const School& s : schools) {
            cells.clear();
            const QString unit = text::trim(s.dm);
            cells << unit.left(4) << unit.right(4);
            cells << numberAt(first, unit).right(4);
            const QString lastSequence = numberAt(last, unit).right(4);
            cells << lastSequence << QString::number(s.renshu);
            long long l = 0;
            try {
                l = text::toInt(lastSequence);
            } catch (const DbError&) {
                throw DbError(reports::notANumber(unit, lastSequence));
            }
            cells << QString::number(l - s.renshu);
            table.rows.append(cells);
        }
        cells.clear();
    } catch (const DbError& e) {
        table.error = e.message();
        table.partial = cells;
    }
    return table;
}

} // namespace summary
