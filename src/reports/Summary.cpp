#include "reports/Summary.h"

#include "base/DbError.h"
#include "base/Text.h"
#include "reports/Texts.h"
#include "store/Db.h"
#include "store/Engine.h"
#include "store/IndexPages.h"
#include "store/Schema.h"

#include <QSqlQuery>

#include <map>
#include <optional>
#include <sqlite3.h>
#include <vector>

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

class Stmt {
public:
    Stmt(sqlite3* h, const char* sql) : m_h(h) {
        if (sqlite3_prepare_v2(h, sql, -1, &m_s, nullptr) != SQLITE_OK)
            fail();
    }
    ~Stmt() { sqlite3_finalize(m_s); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    Stmt& bind(int i, const QByteArray& text) {
        if (sqlite3_bind_text(m_s, i, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            fail();
        return *this;
    }
    // Steps once; false when there is no row. The statement is reset for its next use either way
    // once the caller has read the row.
    bool row() {
        sqlite3_reset(m_s);
        const int rc = sqlite3_step(m_s);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail();
        return false;
    }
    long long integer(int c = 0) { return sqlite3_column_int64(m_s, c); }
    bool null(int c = 0) { return sqlite3_column_type(m_s, c) == SQLITE_NULL; }
    QByteArray bytes(int c = 0) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_s, c));
        return QByteArray(t ? t : "", sqlite3_column_bytes(m_s, c));
    }
    void done() { sqlite3_reset(m_s); }
    sqlite3_stmt* handle() { return m_s; }

private:
    [[noreturn]] void fail() { throw DbError(QString::fromUtf8(sqlite3_errmsg(m_h)), sqlite3_errcode(m_h)); }
    sqlite3* m_h;
    sqlite3_stmt* m_s = nullptr;
};

// One read of the file for the whole table: the counts, the keys and the schools' ends agree
// even while another desk saves. Left alone when the connection is already in a transaction.
class ReadTogether {
public:
    explicit ReadTogether(sqlite3* h) : m_h(h), m_own(sqlite3_get_autocommit(h) != 0) {
        if (m_own && sqlite3_exec(h, "begin", nullptr, nullptr, nullptr) != SQLITE_OK)
            m_own = false;
    }
    ~ReadTogether() {
        if (m_own)
            sqlite3_exec(m_h, "commit", nullptr, nullptr, nullptr);
    }
    ReadTogether(const ReadTogether&) = delete;
    ReadTogether& operator=(const ReadTogether&) = delete;

private:
    sqlite3* m_h;
    bool m_own;
};

} // namespace

Table build(const QString& dbPath) {
    Table table;
    QList<School> schools;
    sqlite3* file = nullptr;
    std::optional<ReadTogether> together;
    try {
        // Schools in the order of their code as the engine compares texts (by their bytes).
        std::map<QByteArray, School> byCode;
        const auto add = [&](const QString& key, long long n, const QByteArray& bytes = {}) {
            const QString dm = unitOf(key);
            School& s = byCode[dm.toUtf8()];
            if (s.renshu == 0) {
                s.dm = dm;
                s.firstKey = key;
                s.firstBytes = bytes;
            }
            s.lastKey = key;
            s.lastBytes = bytes;
            s.renshu += n;
        };
        if (!db::onServer(dbPath)) {
            file = db::fileHandle(dbPath);
            together.emplace(file);
            // The keys and their counts from the pages of the plain TestNumber index: numbers with
            // one first ten characters lie side by side in it, so a page whose first and last
            // numbers share them is counted from its header, where kKeys works out the expression
            // for every candidate.
            std::optional<db::pages::KeyCounts> counts =
                db::pages::countKeys(file, "学生表_测试号", schema::testNumberIndexSql().toUtf8().constData(),
                                     db::pages::firstTenCharacters);
            if (!counts) {
                counts.emplace();
                Stmt all(file, kKeys.toUtf8().constData());
                for (bool more = all.row(); more; more = sqlite3_step(all.handle()) == SQLITE_ROW) {
                    if (all.null())
                        counts->nulls += all.integer(1);
                    else
                        counts->keys.emplace_back(all.bytes(), all.integer(1));
                }
            }
            table.withoutNumber = static_cast<int>(counts->nulls);
            for (const auto& [key, n] : counts->keys)
                add(QString::fromUtf8(key), n, key);
        } else {
            QSqlQuery q = db::run(dbPath, kKeys);
            while (q.next()) {
                if (q.value(0).isNull())
                    table.withoutNumber += q.value(1).toInt();
                else
                    add(q.value(0).toString(), q.value(1).toLongLong());
            }
        }
        for (auto& [code, s] : byCode)
            schools.append(std::move(s));
    } catch (const DbError& e) {
        table.error = e.message();
        return table;
    }
    table.schools = static_cast<int>(schools.size());

    QStringList cells;
    try {
        // A school's first and last numbers, through the engine's C interface on the file (a
        // hundred schools cost a hundred binds and runs).
        std::optional<Stmt> fileEnds;
        QSqlQuery ends;
        if (file) {
            fileEnds.emplace(file, kEnds.toUtf8().replace(":f", "?1").replace(":l", "?2").constData());
        } else {
            ends = QSqlQuery(db::connection(dbPath));
            ends.setForwardOnly(true);
            if (!ends.prepare(db::dialect::forPath(dbPath, kEnds)))
                throw DbError(db::errorText(ends));
        }
        for (const School& s : schools) {
            cells.clear();
            const QString unit = text::trim(s.dm);
            cells << unit.left(4) << unit.right(4);
            QString firstNumber, lastNumber;
            if (fileEnds) {
                if (fileEnds->bind(1, s.firstBytes).bind(2, s.lastBytes).row()) {
                    firstNumber = text::trim(QString::fromUtf8(fileEnds->bytes(0)));
                    lastNumber = text::trim(QString::fromUtf8(fileEnds->bytes(1)));
                }
                fileEnds->done();
            } else {
                ends.bindValue(QStringLiteral(":f"), s.firstKey);
                ends.bindValue(QStringLiteral(":l"), s.lastKey);
                if (!ends.exec() || !ends.next())
                    throw DbError(db::errorText(ends));
                firstNumber = text::trim(ends.value(0).toString());
                lastNumber = text::trim(ends.value(1).toString());
                ends.finish();
            }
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
        table.error = e.message();
        table.partial = cells;
    }
    return table;
}

} // namespace summary
