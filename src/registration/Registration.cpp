#include "registration/Registration.h"

#include "base/DbError.h"
#include "base/Numbers.h"
#include "base/Text.h"
#include "registration/Texts.h"
#include "store/Db.h"

#include <QSqlError>
#include <QSqlQuery>

namespace registration {

namespace {

const QString kInsert = QStringLiteral(
    "insert into 学生表 (学业水平测试号,学业水平测试副号,姓名,身份证号,性别,籍贯,家庭住址,联系电话,中考成绩,班级,备注) "
    "values (:csh,:fh,:xm,:sfz,:xb,:jg,:zz,:dh,:cj,:bj,:bz)");

const QString kClassPool =
    QStringLiteral("select 顺序号 from 顺序号 where 县区代码=:xq and 学校代码=:xx and 班级=:bj order by 顺序号 asc");

// The expressions match the index on the unit and sequence of 学生表.
const QString kNumberUsed = QStringLiteral(
    "select 1 from 学生表 where substr(学业水平测试号,3,8)=:sxbm and substr(学业水平测试号,-4)=:sxh limit 1");

// The expressions of the index find the row; the whole number then decides.
const QString kTestNumberUsed =
    QStringLiteral("select 1 from 学生表 where substr(学业水平测试号,3,8)=:sxbm and substr(学业水平测试号,-4)=:sxh "
                   "and 学业水平测试号=:t limit 1");

const QString kLargest = QStringLiteral(
    "select max(substr(学业水平测试号,-4)) as maxsxh from 学生表 where substr(学业水平测试号,3,8)=:sxbm");

const QString kPoolInsert =
    QStringLiteral("insert into 顺序号 (县区代码,学校代码,顺序号,班级) values (:xq,:xx,:sxh,:bj)");

QStringList classPool(const QString& dbPath, const QString& county, const QString& school, long long classNo) {
    QSqlQuery q =
        db::run(dbPath, kClassPool,
                {{QStringLiteral(":xq"), county}, {QStringLiteral(":xx"), school}, {QStringLiteral(":bj"), classNo}});
    QStringList numbers;
    while (q.next())
        numbers << q.value(0).toString();
    return numbers;
}

// Whether a candidate of the school holds a sequence number, on one prepared statement for the
// numbers of a class (some fifty).
class UsedNumbers {
public:
    UsedNumbers(const QString& dbPath, const QString& unitCode) : m_q(db::connection(dbPath)), m_unit(unitCode) {
        m_q.setForwardOnly(true);
        if (!m_q.prepare(kNumberUsed))
            throw DbError(db::errorText(m_q));
    }
    bool operator()(const QString& sequence) {
        m_q.bindValue(QStringLiteral(":sxbm"), m_unit);
        m_q.bindValue(QStringLiteral(":sxh"), sequence);
        if (!m_q.exec())
            throw DbError(db::errorText(m_q));
        const bool taken = m_q.next();
        m_q.finish();
        return taken;
    }

private:
    QSqlQuery m_q;
    QString m_unit;
};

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
    r.missing = missingField(e);
    if (!r.saved())
        return r;
    const long long classNo = classNumber(e.classText);
    const QString testNumber = buildTestNumber(e.year, e.county, e.school, e.gender, e.sequence);
    // A second candidate under one TestNumber would share the first one's photo and number.
    if (db::scalar(dbPath, kTestNumberUsed,
                   {{QStringLiteral(":sxbm"), testNumber.mid(2, 8)},
                    {QStringLiteral(":sxh"), testNumber.right(4)},
                    {QStringLiteral(":t"), testNumber}})
            .isValid()) {
        r.missing = texts::testNumberTaken(testNumber);
        return r;
    }
    db::execute(dbPath, kInsert,
                {{QStringLiteral(":csh"), testNumber},
                 {QStringLiteral(":fh"), numbers::subNumber(testNumber)},
                 {QStringLiteral(":xm"), text::trim(e.name)},
                 {QStringLiteral(":sfz"), text::trim(e.idNumber)},
                 {QStringLiteral(":xb"), numbers::genderDigit(text::trim(e.gender))},
                 {QStringLiteral(":jg"), text::trim(e.nativePlace)},
                 {QStringLiteral(":zz"), text::trim(e.address)},
                 {QStringLiteral(":dh"), text::trim(e.phone)},
                 {QStringLiteral(":cj"), text::trim(e.score)},
                 {QStringLiteral(":bj"), classNo},
                 {QStringLiteral(":bz"), text::trim(e.remark)}});
    const auto next = nextInPool(dbPath, text::trim(e.county), text::trim(e.school), classNo, text::trim(e.sequence));
    if (next) {
        r.next = *next;
    } else {
        r.classEnded = true;
        r.message = e.classText + texts::kClassEnded;
    }
    return r;
}

std::optional<QString> nextInPool(const QString& dbPath, const QString& county, const QString& school,
                                  long long classNo, const QString& justUsed) {
    const QStringList pool = classPool(dbPath, county, school, classNo);
    int at = 0; // no number begins with it: the cursor stays on the first row
    for (int i = 0; i < pool.size(); ++i) {
        if (pool[i].startsWith(justUsed)) {
            at = i;
            break;
        }
    }
    // Numbers that a candidate of the school already holds are passed over.
    UsedNumbers used(dbPath, text::trim(county) + text::trim(school));
    for (int i = at + 1; i < pool.size(); ++i) {
        const QString number = text::trim(pool[i]);
        if (!used(number))
            return number;
    }
    return std::nullopt;
}

std::optional<QString> firstFreeNumber(const QString& dbPath, const QString& county, const QString& school,
                                       long long classNo) {
    const QString c = text::trim(county), s = text::trim(school);
    const QStringList pool = classPool(dbPath, c, s, classNo);
    if (pool.isEmpty())
        return std::nullopt;
    UsedNumbers used(dbPath, c + s);
    for (const QString& number : pool) {
        const QString sxh = text::trim(number);
        if (!used(sxh))
            return sxh;
    }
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
