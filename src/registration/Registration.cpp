#include "registration/Registration.h"

#include "base/DbError.h"
#include "base/Numbers.h"
#include "base/Text.h"
#include "registration/Texts.h"
#include "store/Db.h"
#include "store/Engine.h"
#include "store/Statement.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace registration {

namespace {

const QString kInsert = QStringLiteral(
    "insert into 学生表 (学业水平测试号,学业水平测试副号,姓名,身份证号,性别,籍贯,家庭住址,联系电话,中考成绩,班级,备注) "
    "values (:csh,:fh,:xm,:sfz,:xb,:jg,:zz,:dh,:cj,:bj,:bz)");

// Who holds a unit's sequence number, on the index's expressions: the gender digit plays no part,
// since the SubNumber (photo, stub, export identity) leaves it out.
const QString kHolder = QStringLiteral("select 学业水平测试号 from 学生表 where substr(学业水平测试号,3,8)=:sxbm and "
                                       "substr(学业水平测试号,-4)=:sxh order by 序号 limit 1");

const QString kLargest = QStringLiteral(
    "select max(substr(学业水平测试号,-4)) as maxsxh from 学生表 where substr(学业水平测试号,3,8)=:sxbm");

// A number the class pool already holds is not added again (a second press of 设置顺序号 would
// otherwise offer every number twice).
const QString kPoolInsert =
    QStringLiteral("insert into 顺序号 (县区代码,学校代码,顺序号,班级) select :xq,:xx,:sxh,:bj where not exists "
                   "(select 1 from 顺序号 where 县区代码=:xq2 and 学校代码=:xx2 and 班级=:bj2 and trim(顺序号)=:sxh2)");

struct PoolNumber {
    QString raw, number; // as stored, trimmed
    bool used = false;
};

// A pool number as the holder look-up compares it: blanks (codes 1 to 32) off both ends.
QString poolKey(const QString& raw) {
    qsizetype from = 0, to = raw.size();
    const auto blank = [](QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; };
    while (from < to && blank(raw[from]))
        ++from;
    while (to > from && blank(raw[to - 1]))
        --to;
    return raw.mid(from, to - from);
}

// The first column of a statement's rows, for the statements under the school's lock: prepared and
// run by the store in one trip on the server (the other desks of the school wait meanwhile).
QStringList column(const QString& dbPath, const QString& sql, const db::Params& params) {
    store::Statement st(dbPath, sql);
    for (const auto& [name, value] : params)
        st.bind(name.toUtf8().constData(), value);
    QStringList values;
    while (st.next())
        values << st.text(0);
    return values;
}

// The class pool in ascending order, each number with whether a candidate of the unit holds it. Two
// plain reads (the pool's rows, the numbers the unit's candidates hold), matched here: a statement
// that asked for a holder row by row cost a save on the county server 5 to 7 ms for a pool of two
// thousand, and one that gathered the holders in a subquery as much, all of it under the school's lock.
QList<PoolNumber> classPool(const QString& dbPath, const QString& county, const QString& school, long long classNo) {
    static const QString poolSql = QStringLiteral(
        "select 顺序号 from 顺序号 where 县区代码=:xq and 学校代码=:xx and 班级=:bj order by 顺序号 asc");
    static const QString heldSql =
        QStringLiteral("select substr(学业水平测试号,-4) from 学生表 where substr(学业水平测试号,3,8)=:sxbm");
    QList<PoolNumber> numbers;
    {
        QSqlQuery q = db::run(
            dbPath, poolSql,
            {{QStringLiteral(":xq"), county}, {QStringLiteral(":xx"), school}, {QStringLiteral(":bj"), classNo}});
        while (q.next()) {
            const QString raw = q.value(0).toString();
            numbers.append({raw, text::trim(raw), false});
        }
    }
    if (numbers.isEmpty())
        return numbers;
    QSet<QString> held;
    {
        QSqlQuery q = db::run(dbPath, heldSql, {{QStringLiteral(":sxbm"), text::trim(county) + text::trim(school)}});
        while (q.next())
            held.insert(q.value(0).toString());
    }
    for (PoolNumber& n : numbers)
        n.used = held.contains(poolKey(n.raw));
    return numbers;
}

// The number after justUsed in the pool (see nextInPool), from a pool as read.
std::optional<QString> nextIn(const QList<PoolNumber>& pool, const QString& justUsed) {
    int at = 0; // no number begins with it: the cursor stays on the first row
    for (int i = 0; i < pool.size(); ++i) {
        if (pool[i].raw.startsWith(justUsed)) {
            at = i;
            break;
        }
    }
    // Numbers that a candidate of the school already holds are passed over.
    for (int i = at + 1; i < pool.size(); ++i)
        if (!pool[i].used)
            return pool[i].number;
    return std::nullopt;
}

std::optional<QString> firstFree(const QList<PoolNumber>& pool) {
    for (const PoolNumber& n : pool)
        if (!n.used)
            return n.number;
    return std::nullopt;
}

// The class pool read before the school's lock is taken, brought up to date under it only where a
// save looks: a number the read found free is asked about again, a few at a time, before it is
// given; one found held stays held. A save thus reads the pool while other desks of the school
// save, and under the lock asks about a handful of numbers, not the thousands of the pool.
class LivePool {
public:
    LivePool(const QString& dbPath, const QString& county, const QString& school, long long classNo)
        : m_path(dbPath), m_unit(county + school), m_rows(classPool(dbPath, county, school, classNo)),
          m_checked(m_rows.size(), false) {}

    // Under the lock: the first number of the class no candidate holds.
    std::optional<QString> firstFree() { return freeFrom(0); }

    // Under the lock: the number nextInPool gives after justUsed.
    std::optional<QString> next(const QString& justUsed) {
        int at = 0; // no number begins with it: the cursor stays on the first row
        for (int i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].raw.startsWith(justUsed)) {
                at = i;
                break;
            }
        }
        return freeFrom(at + 1);
    }

    // The candidate just written holds its number now.
    void taken(const QString& testNumber) {
        if (testNumber.mid(2, 8) != m_unit)
            return;
        for (int i = 0; i < m_rows.size(); ++i) {
            if (poolKey(m_rows[i].raw) == testNumber.right(4)) {
                m_rows[i].used = true;
                m_checked[i] = true;
            }
        }
    }

private:
    static constexpr int kBatch = 32;

    std::optional<QString> freeFrom(int from) {
        for (;;) {
            int i = from;
            while (i < m_rows.size() && m_rows[i].used)
                ++i;
            if (i >= m_rows.size())
                return std::nullopt;
            if (m_checked[i])
                return m_rows[i].number;
            check(i);
        }
    }

    // Asks whether the numbers of the next rows found free, from row i on, are held now.
    void check(int i) {
        static const QString sql = [] {
            QStringList names;
            for (int k = 0; k < kBatch; ++k)
                names << QStringLiteral(":n%1").arg(k);
            return QStringLiteral("select substr(学业水平测试号,-4) from 学生表 where substr(学业水平测试号,3,8)=:sxbm "
                                  "and substr(学业水平测试号,-4) in (%1)")
                .arg(names.join(QLatin1Char(',')));
        }();
        QList<int> rows;
        for (int k = i; k < m_rows.size() && rows.size() < kBatch; ++k)
            if (!m_rows[k].used && !m_checked[k])
                rows << k;
        db::Params params{{QStringLiteral(":sxbm"), m_unit}};
        for (int k = 0; k < kBatch; ++k)
            params.append(
                {QStringLiteral(":n%1").arg(k), poolKey(m_rows[rows[std::min<int>(k, rows.size() - 1)]].raw)});
        const QStringList heldList = column(m_path, sql, params);
        const QSet<QString> held(heldList.begin(), heldList.end());
        for (const int k : rows) {
            m_rows[k].used = held.contains(poolKey(m_rows[k].raw));
            m_checked[k] = true;
        }
    }

    QString m_path, m_unit;
    QList<PoolNumber> m_rows;
    QList<bool> m_checked;
};

// A save whose COMMIT was sent and whose answer was lost: whether the row landed, asked again (the
// store opens a new connection) until the server answers, within reason. Returns when the row is
// there; throws saying that nothing was saved, or that it cannot be told yet.
void settle(const QString& dbPath, const QString& testNumber, const Entry& in) {
    static const QString landed = QStringLiteral(
        "select count(*) from 学生表 where 学业水平测试号=:csh and 姓名=:xm and coalesce(身份证号,'')=:sfz");
    const QString name = text::trim(in.name);
    QDeadlineTimer deadline(15000);
    for (;;) {
        try {
            const long long n = db::scalar(dbPath, landed,
                                           {{QStringLiteral(":csh"), testNumber},
                                            {QStringLiteral(":xm"), name},
                                            {QStringLiteral(":sfz"), text::trim(in.idNumber)}})
                                    .toLongLong();
            if (n > 0)
                return;
            throw DbError(texts::notSavedLost(name, testNumber));
        } catch (const DbError& e) {
            if (e.kind() != DbError::Kind::ConnectionLost)
                throw;
            if (deadline.hasExpired())
                throw DbError(texts::outcomeUnknown(name, testNumber, e.message()), DbError::Kind::OutcomeUnknown);
            QThread::msleep(500);
        }
    }
}

// The pool's functions need both codes: the message of the first that is empty.
QString missingCode(const QString& county, const QString& school) {
    if (county.isEmpty())
        return texts::kNoCounty;
    if (school.isEmpty())
        return texts::kNoSchool;
    return {};
}

} // namespace

QString buildTestNumber(const QString& year, const QString& county, const QString& school, const QString& gender,
                        const QString& sequence) {
    return text::trim(year) + text::trim(county) + text::trim(school) + numbers::genderDigit(text::trim(gender)) +
           text::trim(sequence);
}

QString missingField(const Entry& e) {
    // Only a box with no characters at all is empty; one holding blanks counts as filled.
    if (e.year.isEmpty())
        return texts::kNoYear;
    if (e.county.isEmpty())
        return texts::kNoCounty;
    if (e.school.isEmpty())
        return texts::kNoSchool;
    if (e.sequence.isEmpty())
        return texts::kNoSequence;
    if (e.name.isEmpty())
        return texts::kNoName;
    return {};
}

namespace {

// U+0000 cannot be typed (a card or a paste may bring one), the county server cannot hold it and
// the file engine ends a text at it: refused on either engine, naming the field.
void refuseZeroCharacter(const Entry& e) {
    const std::pair<const QString*, const char*> fields[] = {{&e.year, "学业水平测试号"},
                                                             {&e.county, "学业水平测试号"},
                                                             {&e.school, "学业水平测试号"},
                                                             {&e.sequence, "学业水平测试号"},
                                                             {&e.name, "姓名"},
                                                             {&e.idNumber, "身份证号"},
                                                             {&e.nativePlace, "籍贯"},
                                                             {&e.address, "家庭住址"},
                                                             {&e.phone, "联系电话"},
                                                             {&e.score, "中考成绩"},
                                                             {&e.classText, "班级"},
                                                             {&e.remark, "备注"}};
    for (const auto& [value, column] : fields)
        if (value->contains(QChar(0)))
            throw DbError(texts::zeroCharacter(QString::fromUtf8(column)));
}

} // namespace

long long classNumber(const QString& classText) {
    try {
        return text::toInt(text::trim(classText));
    } catch (const DbError&) {
        throw DbError(texts::classNotInteger(text::trim(classText)));
    }
}

SaveResult saveCandidate(const QString& dbPath, const Entry& e) {
    SaveResult r;
    Entry in = e;
    if (in.source == NumberSource::Pool && in.sequence.isEmpty())
        in.sequence = QStringLiteral("0000"); // stands in until the pool gives one; checked below
    r.missing = missingField(in);
    if (!r.saved())
        return r;
    refuseZeroCharacter(in);
    const long long classNo = classNumber(in.classText);
    const QString county = text::trim(in.county), school = text::trim(in.school);
    QString sequence = text::trim(in.sequence);
    const QString unit = buildTestNumber(in.year, in.county, in.school, in.gender, sequence).mid(2, 8);
    LivePool pool(dbPath, county, school, classNo);
    db::PoolLock lock(dbPath, unit);
    const auto holder = [&](const QString& seq) {
        return column(dbPath, kHolder, {{QStringLiteral(":sxbm"), unit}, {QStringLiteral(":sxh"), seq}}).value(0);
    };
    const auto ended = [&] {
        r.missing = in.classText + texts::kClassEnded;
        return r;
    };
    if (in.source == NumberSource::Pool) {
        const auto n = pool.firstFree();
        if (!n)
            return ended();
        sequence = *n;
    } else if (const QString held = holder(sequence); !held.isEmpty()) {
        // A second candidate under one unit and sequence number would share the first one's
        // SubNumber, photo and stub.
        if (in.source == NumberSource::Typed) {
            r.missing = texts::testNumberTaken(held);
            return r;
        }
        auto n = pool.next(sequence);
        if (!n)
            n = pool.firstFree();
        if (!n)
            return ended();
        sequence = *n;
        r.moved = texts::numberMoved(sequence, buildTestNumber(in.year, in.county, in.school, in.gender, sequence));
    }
    const QString testNumber = buildTestNumber(in.year, in.county, in.school, in.gender, sequence);
    // A field is a box's trimmed text, the empty text for a box left empty, never NULL: a field
    // the command line leaves out is stored as the window stores its empty box.
    const auto box = [](const QString& s) {
        const QString t = text::trim(s);
        return t.isNull() ? QStringLiteral("") : t;
    };
    column(dbPath, kInsert,
           {{QStringLiteral(":csh"), testNumber},
            {QStringLiteral(":fh"), numbers::subNumber(testNumber)},
            {QStringLiteral(":xm"), box(in.name)},
            {QStringLiteral(":sfz"), box(in.idNumber)},
            {QStringLiteral(":xb"), numbers::genderDigit(text::trim(in.gender))},
            {QStringLiteral(":jg"), box(in.nativePlace)},
            {QStringLiteral(":zz"), box(in.address)},
            {QStringLiteral(":dh"), box(in.phone)},
            {QStringLiteral(":cj"), box(in.score)},
            {QStringLiteral(":bj"), classNo},
            {QStringLiteral(":bz"), box(in.remark)}});
    r.testNumber = testNumber;
    r.subNumber = numbers::subNumber(testNumber);
    // The next offer is read under the same lock, from what the table holds now.
    pool.taken(testNumber);
    auto next = pool.next(sequence);
    try {
        lock.commit();
    } catch (const DbError& e) {
        if (e.kind() != DbError::Kind::OutcomeUnknown)
            throw;
        settle(dbPath, testNumber, in);
        r.settled = texts::savedThoughLost(text::trim(in.name), testNumber);
        next = nextInPool(dbPath, county, school, classNo, sequence);
    }
    if (next) {
        r.next = *next;
    } else {
        r.classEnded = true;
        r.message = in.classText + texts::kClassEnded;
    }
    return r;
}

std::optional<QString> nextInPool(const QString& dbPath, const QString& county, const QString& school,
                                  long long classNo, const QString& justUsed) {
    return nextIn(classPool(dbPath, county, school, classNo), justUsed);
}

std::optional<QString> firstFreeNumber(const QString& dbPath, const QString& county, const QString& school,
                                       long long classNo) {
    return firstFree(classPool(dbPath, text::trim(county), text::trim(school), classNo));
}

std::optional<QString> refreshedOffer(const QString& dbPath, const QString& county, const QString& school,
                                      long long classNo, const QString& offered) {
    const QList<PoolNumber> pool = classPool(dbPath, text::trim(county), text::trim(school), classNo);
    const QString key = text::trim(offered);
    bool inPool = false;
    for (const PoolNumber& n : pool) {
        if (n.number != key)
            continue;
        inPool = true;
        if (!n.used)
            return key;
    }
    // Not the pool's (the pool changed meanwhile): whether it is held is the save's to tell.
    if (!inPool)
        return key;
    if (const auto next = nextIn(pool, key))
        return next;
    return firstFree(pool);
}

LargestResult largestNumberPlusOne(const QString& dbPath, const QString& county, const QString& school) {
    LargestResult r;
    r.missing = missingCode(county, school);
    if (!r.missing.isEmpty())
        return r;
    const QString largest =
        db::scalar(dbPath, kLargest, {{QStringLiteral(":sxbm"), text::trim(county) + text::trim(school)}}).toString();
    r.next = largest.isEmpty() ? QStringLiteral("0001") : text::pad4(text::toInt(largest) + 1);
    return r;
}

RangeResult addRange(const QString& dbPath, const QString& county, const QString& school, const QString& startText,
                     const QString& endText, const QString& classText) {
    RangeResult r;
    r.missing = missingCode(county, school);
    if (!r.missing.isEmpty())
        return r;
    const long long start = text::toInt(text::trim(startText));
    const long long end = text::toInt(text::trim(endText));
    if (end < start)
        return r;
    const long long classNo = classNumber(classText);
    // One statement per number, in one transaction so that a class of fifty is written at once;
    // when a statement fails the rows before it are committed all the same.
    QSqlDatabase d = db::connection(dbPath);
    const bool inTransaction = d.transaction();
    try {
        // Stops at end itself: a counter that went past it could overflow at the 64-bit limit.
        for (long long n = start;; ++n) {
            const int added = db::execute(dbPath, kPoolInsert,
                                          {{QStringLiteral(":xq"), text::trim(county)},
                                           {QStringLiteral(":xx"), text::trim(school)},
                                           {QStringLiteral(":sxh"), text::pad4(n)},
                                           {QStringLiteral(":bj"), classNo},
                                           {QStringLiteral(":xq2"), text::trim(county)},
                                           {QStringLiteral(":xx2"), text::trim(school)},
                                           {QStringLiteral(":bj2"), classNo},
                                           {QStringLiteral(":sxh2"), text::pad4(n)}});
            if (added > 0)
                ++r.inserted;
            else
                ++r.already;
            if (n == end)
                break;
        }
    } catch (...) {
        if (inTransaction)
            d.commit();
        throw;
    }
    if (inTransaction && !d.commit()) {
        const QString why = d.lastError().text();
        d.rollback();
        throw DbError(why);
    }
    return r;
}

} // namespace registration
