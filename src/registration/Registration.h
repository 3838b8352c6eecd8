#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Registration of candidates one by one and the pool of sequence numbers set aside per school and
// class. The functions take the texts as the window holds them (untrimmed); they trim what they
// write and compare, and throw DbError with the engine's message or the conversion error.
namespace registration {

// Where the sequence number of a save comes from.
enum class NumberSource {
    Typed,   // the operator's own (or --number): refused when a candidate holds it
    Offered, // the window's offer from the class pool: another desk may have taken it meanwhile,
             // then the next free number of the class is taken and the operator told
    Pool,    // none given: the first free number of the class, taken under the pool's lock
};

// One candidate as the entry fields hold it. idNumber and phone are the boxes joined in order.
struct Entry {
    QString year, county, school, gender, sequence, name;
    QString idNumber, nativePlace, address, phone, score, classText, remark;
    NumberSource source = NumberSource::Typed;
};

struct SaveResult {
    // The message of the first required field left empty, or of a TestNumber already in the table;
    // nothing was written.
    QString missing;
    // The class pool has no number after the one just used; message says so.
    bool classEnded = false;
    QString message;
    // The number to offer for the next candidate (when the class has not ended).
    QString next;
    // What was saved, and, when the offered number had been taken by another desk, what to tell.
    QString testNumber, subNumber, moved;
    // The connection was lost as the save was committed, and the candidate was then found saved:
    // what to tell (the save is done, nothing to enter again).
    QString settled;
    bool saved() const { return missing.isEmpty(); }
};

// Year + county + school + gender digit + sequence, each trimmed; 14 characters when the gender
// text is neither 男 nor 女.
QString buildTestNumber(const QString& year, const QString& county, const QString& school, const QString& gender,
                        const QString& sequence);

// The first required field with no characters at all, as its message; empty when all are there.
QString missingField(const Entry& e);

// The class as the statements bind it: the trimmed text as a whole number, or the conversion error.
long long classNumber(const QString& classText);

// Checks, inserts the row into 学生表 and advances within the class pool, in one transaction that
// holds the school's pool, so two desks never save one number. A number is in use when a candidate
// of the unit holds that sequence number, whatever the gender digit; see NumberSource for what
// happens then. An engine or conversion error throws before anything is written (the class is
// converted first).
SaveResult saveCandidate(const QString& dbPath, const Entry& e);

// The first pool number that follows, in ascending order within the class, the first one that
// begins with justUsed (from the second number when none does) and that no candidate of the school
// holds; nullopt when there is none.
std::optional<QString> nextInPool(const QString& dbPath, const QString& county, const QString& school,
                                  long long classNo, const QString& justUsed);

// The first number of the class pool that no candidate of the school holds; nullopt when every
// number is used or the class has no pool rows.
std::optional<QString> firstFreeNumber(const QString& dbPath, const QString& county, const QString& school,
                                       long long classNo);

// An offer made earlier, as it stands now: the number itself while no candidate of the school holds
// it (or it is no longer in the class pool), else the first free number after it in the class pool,
// else the first free one; nullopt when the class has none left.
std::optional<QString> refreshedOffer(const QString& dbPath, const QString& county, const QString& school,
                                      long long classNo, const QString& offered);

struct LargestResult {
    QString missing; // the message of an empty county or school code
    QString next;    // the number after the largest in use at the school, or 0001
};
LargestResult largestNumberPlusOne(const QString& dbPath, const QString& county, const QString& school);

struct RangeResult {
    QString missing; // the message of an empty county or school code; nothing was written
    int inserted = 0;
    int already = 0; // numbers of the range the class pool held before
};
// Sets aside start..end for the class: one row per number, written with leading zeros; a number
// the class pool already holds is not added again. Bounds that are not whole numbers throw the conversion error
// before anything is written; rows written before a failing statement stay.
RangeResult addRange(const QString& dbPath, const QString& county, const QString& school, const QString& startText,
                     const QString& endText, const QString& classText);

// The statements of the two lists: every candidate newest first, and one class of the pool.
inline const QString kListTable = QStringLiteral("学生表");
inline const QString kListClause = QStringLiteral("order by 序号 desc");
inline const QString kPoolTable = QStringLiteral("顺序号");
inline const QString kPoolClause = QStringLiteral("where 班级=:bj order by 顺序号 asc");

} // namespace registration
