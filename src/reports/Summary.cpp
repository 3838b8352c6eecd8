#include "reports/Summary.h"

#include "base/EngineMessages.h"

#include "base/DbError.h"
#include "base/Text.h"
#include "reports/Texts.h"
#include "store/Statement.h"

#include <map>
#include <optional>

namespace summary {

namespace {

// One pass over the SubNumber-order index (it holds the TestNumber, so the engine reads no row of
// the table): the candidates per year and school, that is per first ten characters. A school is
// characters 3 to 10 of them; its rows in SubNumber order start in its first such key and end in
// its last. The statement the summary was first written with (group by the school code) reads
// every row of the table to find its code, which took most of the summary's time.
const QString kKeys = QStringLiteral(
    "select substr(学业水平测试号,1,10) as k, count(*) as n from 学生表 group by substr(学业水平测试号,1,10) "
    "order by substr(学业水平测试号,1,10) asc");
// A school's first row in SubNumber order (in its first key) and its last (in its last key), in
// one statement; equal keys keep insertion order.
const QString kEnds = QStringLiteral("select (select 学业水平测试号 from 学生表 where substr(学业水平测试号,1,10)=:f "
                                     "order by substr(学业水平测试号,-4) asc,rowid asc limit 1), "
                                     "(select 学业水平测试号 from 学生表 where substr(学业水平测试号,1,10)=:l "
                                     "order by substr(学业水平测试号,-4) desc,rowid desc limit 1)");

struct School {
    QString dm;
    long long renshu = 0;
    QString firstKey, lastKey;
    // The keys' bytes as the file holds them, for the file's statement.
    QByteArray firstBytes, lastBytes;
};

// Characters 3 to 10 of a key, counted as the engine counts them (by code point).
QString unitOf(const QString& key) {
    QString out;
    int position = 0;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const bool pair = key[i].isHighSurrogate() && i + 1 < key.size() && key[i + 1].isLowSurrogate();
        ++position;
        if (position >= 3 && position <= 10) {
            out += key[i];
            if (pair)
                out += key[i + 1];
        }
        if (pair)
            ++i;
    }
    return out;
}

} // namespace

Table build(const QString& dbPath) {
    Table table;
    QList<School> schools;
    std::optional<store::ReadTogether> together;
    try {
        // The counts, the keys and the schools' ends in one read: they agree even while another
        // desk saves.
        together.emplace(dbPath);
        // Schools in the order of their code as the engine compares texts (by their bytes).
        std::map<QByteArray, School> byCode;
        store::Statement keys(dbPath, kKeys);
        while (keys.next()) {
            if (keys.isNull(0)) {
                table.withoutNumber += static_cast<int>(keys.integer(1));
                continue;
            }
            const QByteArray bytes = keys.bytes(0);
            const QString key = QString::fromUtf8(bytes);
            const QString dm = unitOf(key);
            School& s = byCode[dm.toUtf8()];
            if (s.renshu == 0) {
                s.dm = dm;
                s.firstKey = key;
                s.firstBytes = bytes;
            }
            s.lastKey = key;
            s.lastBytes = bytes;
            s.renshu += keys.integer(1);
        }
        for (auto& [code, s] : byCode)
            schools.append(std::move(s));
    } catch (const DbError& e) {
        table.error = engine::forOperator(e.message());
        return table;
    }
    table.schools = static_cast<int>(schools.size());

    QStringList cells;
    try {
        // A school's first and last numbers: one prepared statement, bound and run per school.
        store::Statement ends(dbPath, kEnds);
        for (const School& s : schools) {
            cells.clear();
            const QString unit = text::trim(s.dm);
            cells << unit.left(4) << unit.right(4);
            QString firstNumber, lastNumber;
            ends.bindUtf8(":f", s.firstBytes).bindUtf8(":l", s.lastBytes);
            if (ends.next()) {
                firstNumber = text::trim(ends.text(0));
                lastNumber = text::trim(ends.text(1));
            }
            ends.reset();
            cells << firstNumber.right(4);
            const QString lastSequence = lastNumber.right(4);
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
        table.error = engine::forOperator(e.message());
        table.partial = cells;
    }
    return table;
}

} // namespace summary
