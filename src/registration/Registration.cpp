#include "registration/Registration.h"

#include "base/DbError.h"
#include "base/Numbers.h"
#include "base/Text.h"
#include "registration/Texts.h"
#include "store/Db.h"
#include "store/Engine.h"

#include <QSqlError>
#include <QSqlQuery>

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

const QString kPoolInsert =
    QStringLiteral("insert into 顺序号 (县区代码,学校代码,顺序号,班级) values (:xq,:xx,:sxh,:bj)");

// Blanks as text::trim removes them, in the statement's own words.
QString trimmedSql(const QString& column) {
    QStringList codes;
    for (int c = 1; c <= 32; ++c)
        codes << QString::number(c);
    return QStringLiteral("trim(%1,char(%2))").arg(column, codes.join(QLatin1Char(',')));
}

struct PoolNumber {
    QString raw, number; // as stored, trimmed
    bool used = false;
};

// The class pool in ascending order, each number with whether a candidate of the unit holds it: one
// statement, so that a pool of thousands costs one trip to a server, not one per number.
QList<PoolNumber> classPool(const QString& dbPath, const QString& county, const QString& school, long long classNo) {
    static const QString sql =
        QStringLiteral("select 顺序号, exists(select 1 from 学生表 where substr(学业水平测试号,3,8)=:sxbm and "
                       "substr(学业水平测试号,-4)=%1) from 顺序号 where 县区代码=:xq and 学校代码=:xx and 班级=:bj "
                       "order by 顺序号 asc")
            .arg(trimmedSql(QStringLiteral("顺序号.顺序号")));
    QSqlQuery q = db::run(dbPath, sql,
                          {{QStringLiteral(":sxbm"), text::trim(county) + text::trim(school)},
                           {QStringLiteral(":xq"), county},
                           {QStringLiteral(":xx"), school},
                           {QStringLiteral(":bj"), classNo}});
    QList<PoolNumber> numbers;
    while (q.next())
        numbers.append({q.value(0).toString(), text::trim(q.value(0).toString()), q.value(1).toBool()});
    return numbers;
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
    const long long classNo = classNumber(in.classText);
    const QString county = text::trim(in.county), school = text::trim(in.school);
    QString sequence = text::trim(in.sequence);
    const QString unit = buildTestNumber(in.year, in.county, in.school, in.gender, sequence).mid(2, 8);
    db::PoolLock lock(dbPath, unit);
    const auto holder = [&](const QString& seq) {
        return db::scalar(dbPath, kHolder, {{QStringLiteral(":sxbm"), unit}, {QStringLiteral(":sxh"), seq}}).toString();
    };
    const auto ended = [&] {
        r.missing = in.classText + texts::kClassEnded;
        return r;
    };
    if (in.source == NumberSource::Pool) {
        const auto n = firstFreeNumber(dbPath, county, school, classNo);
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
        auto n = nextInPool(dbPath, county, school, classNo, sequence);
        if (!n)
            n = firstFreeNumber(dbPath, county, school, classNo);
        if (!n)
            return ended();
        sequence = *n;
        r.moved = texts::numberMoved(sequence, buildTestNumber(in.year, in.county, in.school, in.gender, sequence));
    }
    const QString testNumber = buildTestNumber(in.year, in.county, in.school, in.gender, sequence);
    db::execute(dbPath, kInsert,
                {{QStringLiteral(":csh"), testNumber},
                 {QStringLiteral(":fh"), numbers::subNumber(testNumber)},
                 {QStringLiteral(":xm"), text::trim(in.name)},
                 {QStringLiteral(":sfz"), text::trim(in.idNumber)},
                 {QStringLiteral(":xb"), numbers::genderDigit(text::trim(in.gender))},
                 {QStringLiteral(":jg"), text::trim(in.nativePlace)},
                 {QStringLiteral(":zz"), text::trim(in.address)},
                 {QStringLiteral(":dh"), text::trim(in.phone)},
                 {QStringLiteral(":cj"), text::trim(in.score)},
                 {QStringLiteral(":bj"), classNo},
                 {QStringLiteral(":bz"), text::trim(in.remark)}});
    r.testNumber = testNumber;
    r.subNumber = numbers::subNumber(testNumber);
    // The next offer is read under the same lock, from what the table holds now.
    const auto next = nextInPool(dbPath, county, school, classNo, sequence);
    lock.commit();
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
    const QList<PoolNumber> pool = classPool(dbPath, county, school, classNo);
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

std::optional<QString> firstFreeNumber(const QString& dbPath, const QString& county, const QString& school,
                                       long long classNo) {
    const QString c = text::trim(county), s = text::trim(school);
    for (const PoolNumber& n : classPool(dbPath, c, s, classNo))
        if (!n.used)
            return n.number;
    return std::nullopt;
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
            db::execute(dbPath, kPoolInsert,
                        {{QStringLiteral(":xq"), text::trim(county)},
                         {QStringLiteral(":xx"), text::trim(school)},
                         {QStringLiteral(":sxh"), text::pad4(n)},
                         {QStringLiteral(":bj"), classNo}});
            ++r.inserted;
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
