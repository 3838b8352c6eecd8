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
    QByteArray unit; // characters 3 to 10 of the keys, as the file holds them
    long long renshu = 0;
    // The keys' bytes as the file holds them, for the ends' statement.
    QByteArray firstBytes, lastBytes;
};

// Where the characters of a text begin, counted as the engine counts them: a byte below 0x80 or
// from 0xC0 on starts one, the bytes 0x80 to 0xBF after it belong to it. For UTF-8 these are its
// code points (a character beyond the BMP is one, not two UTF-16 halves); bytes that are not
// UTF-8 are cut where the engine cuts them, and kept.
QList<qsizetype> characterStarts(const QByteArray& b) {
    QList<qsizetype> starts;
    for (qsizetype i = 0; i < b.size();) {
        starts << i;
        if (static_cast<unsigned char>(b[i++]) >= 0xc0)
            while (i < b.size() && (static_cast<unsigned char>(b[i]) & 0xc0) == 0x80)
                ++i;
    }
    return starts;
}

// count characters of b from the 0-based character from (the engine's substr).
QByteArray characters(const QByteArray& b, qsizetype from, qsizetype count) {
    const QList<qsizetype> starts = characterStarts(b);
    if (from >= starts.size())
        return {};
    const qsizetype end = from + count >= starts.size() ? b.size() : starts[from + count];
    return b.mid(starts[from], end - starts[from]);
}

qsizetype characterCount(const QByteArray& b) {
    return characterStarts(b).size();
}

// Trimmed of the codes 0 to 32 at both ends (single bytes in UTF-8).
QByteArray trimmed(const QByteArray& b) {
    qsizetype from = 0, to = b.size();
    while (from < to && static_cast<unsigned char>(b[from]) <= 32)
        ++from;
    while (to > from && static_cast<unsigned char>(b[to - 1]) <= 32)
        --to;
    return b.mid(from, to - from);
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
            // Keyed by the bytes: two schools whose codes differ only in bytes that are not UTF-8
            // stay two schools.
            const QByteArray unit = characters(bytes, 2, 8);
            School& s = byCode[unit];
            if (s.renshu == 0) {
                s.unit = unit;
                s.dm = QString::fromUtf8(unit);
                s.firstBytes = bytes;
            }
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
            // The codes are cut by characters, as the engine cuts them.
            const QByteArray unitBytes = trimmed(s.unit);
            const QString unit = QString::fromUtf8(unitBytes);
            cells << QString::fromUtf8(characters(unitBytes, 0, 4))
                  << QString::fromUtf8(characters(unitBytes, qMax<qsizetype>(0, characterCount(unitBytes) - 4), 4));
            // A code with blanks at an end (a TestNumber with trailing blanks) is not the code of any
            // row once trimmed: the school's rows cannot be found by it, and the build stops here
            // as it does at a number that is no integer, rather than make up the school's line.
            if (unitBytes != s.unit)
                throw DbError(reports::schoolNotFound(s.dm));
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
