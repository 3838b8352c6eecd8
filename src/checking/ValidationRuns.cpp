#include "checking/ValidationRuns.h"

#include "base/DbError.h"
#include "base/Numbers.h"
#include "base/Text.h"
#include "checking/Texts.h"
#include "store/Db.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVector>

#include <stdexcept>
#include <utility>

namespace checking {

namespace {

namespace t = texts;

// Runs 1 and 2 order by the first 10 and the last 4 characters, runs 4 to 6 by the two joined:
// the same for sound numbers, not for short ones. The TestNumber and the rowid only settle ties,
// so that the log comes out the same on every press (and the index on the joined form serves the
// whole order). Each run reads only the columns it looks at (a photo stored in the row would
// otherwise travel along), and the two runs that fix rows take the rowid, so that a fix reaches
// the row met and no other row that shares its TestNumber.
const QString kOrderByParts = QStringLiteral(" from 学生表 order by substr(学业水平测试号,1,10) asc,"
                                             "substr(学业水平测试号,-4) asc,rowid asc");
const QString kOrderByJoined =
    QStringLiteral(" from 学生表 order by substr(学业水平测试号,1,10)||substr(学业水平测试号,-4) "
                   "asc,学业水平测试号 asc,rowid asc");

const QString kGenderSql = QStringLiteral("select 学业水平测试号") + kOrderByParts;
const QString kIdNumberSql = QStringLiteral("select rowid,学业水平测试号,身份证号") + kOrderByParts;
const QString kDuplicatesSql =
    QStringLiteral("select substr(学业水平测试号,1,10)||substr(学业水平测试号,-4) as 测试副号,"
                   "count(substr(学业水平测试号,1,10)||substr(学业水平测试号,-4)) as 测试副号个数 from 学生表 "
                   "group by substr(学业水平测试号,1,10)||substr(学业水平测试号,-4) "
                   "order by substr(学业水平测试号,1,10)||substr(学业水平测试号,-4) asc");
const QString kNamesSql = QStringLiteral("select rowid,学业水平测试号,姓名") + kOrderByJoined;
const QString kNumbersSql = QStringLiteral("select 学业水平测试号") + kOrderByJoined;

// Run 8 groups by the trimmed number, a final lower-case x read as the upper-case X it stands
// for. The engine's trim takes the codes 1 to 32 (its set of characters ends at a NUL); a NUL at
// either end is trimmed when the row is read, and such a value sorts as stored.
const QString kTrimmed = QStringLiteral("trim(%1,char(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,"
                                        "25,26,27,28,29,30,31,32))");
const QString kTwiceSql =
    QStringLiteral("select case when substr(k,-1)='x' then substr(k,1,length(k)-1)||'X' else k end as 号,t from "
                   "(select %1 as k,%2 as t from 学生表) where k<>'' order by 号 asc,t asc")
        .arg(kTrimmed.arg(QStringLiteral("身份证号")), kTrimmed.arg(QStringLiteral("学业水平测试号")));

const QString kIdNumberFix = QStringLiteral("update 学生表 set 身份证号=? where rowid=?");
const QString kNameFix = QStringLiteral("update 学生表 set 姓名=? where rowid=?");

const QString kFullWidthSpace = QString(QChar(0x3000));

// The columns a run looks at, of one row, as text (NULL reads as empty).
struct Row {
    qlonglong id = 0;
    QString testNumber, other;
};
using Rows = QVector<Row>;

// The whole result, read before any row is looked at: the fixes a run makes can then never show
// up in its own walk, and no statement of the run is left pending. withId: the first column is
// the rowid; then the TestNumber and, when there is one, the column to check.
Rows readRows(const QString& path, const QString& sql, bool withId) {
    QSqlQuery q = db::run(path, sql);
    const int first = withId ? 1 : 0;
    const bool other = q.record().count() > first + 1;
    Rows rows;
    while (q.next()) {
        Row r;
        if (withId)
            r.id = q.value(0).toLongLong();
        r.testNumber = q.value(first).toString();
        if (other)
            r.other = q.value(first + 1).toString();
        rows.push_back(std::move(r));
    }
    if (q.lastError().isValid())
        throw DbError(db::errorText(q));
    return rows;
}

// The fixes of one run, on one prepared statement, and the run's lines. A commit of its own per
// fix would wait for the disk each time, so they are gathered in a transaction that is committed
// every quarter second, at the end of the run and on the way out of a failed one. A line waits
// while a fix is not yet committed (the lines after it too, to keep their order): when the
// commit fails the fixes are rolled back and the lines that would claim them are dropped.
class FixWriter {
public:
    FixWriter(const QString& path, const QString& sql, LogSink& sink) : m_path(path), m_sql(sql), m_sink(sink) {}

    void execute(const QString& value, qlonglong row) {
        if (!m_open && !m_joined) {
            // Inside a transaction of someone else the fixes simply join it; its commit is not ours
            // to wait for.
            m_open = db::connection(m_path).transaction();
            m_joined = !m_open;
            m_since.start();
        }
        if (!m_prepared) {
            m_query = QSqlQuery(db::connection(m_path));
            if (!m_query.prepare(m_sql))
                throw DbError(db::errorText(m_query));
            m_prepared = true;
        }
        m_query.bindValue(0, value);
        m_query.bindValue(1, row);
        if (!m_query.exec())
            throw DbError(db::errorText(m_query));
    }

    void append(const QString& line) {
        if (m_open)
            m_held << line;
        else
            m_sink.append(line);
    }

    // After each row: the quarter-second commit.
    void rowDone() {
        if (m_open && m_since.elapsed() >= 250)
            commit();
    }

    void commit() {
        if (!m_open)
            return;
        m_open = false;
        QSqlDatabase d = db::connection(m_path);
        if (!d.commit()) {
            const QSqlError e = d.lastError();
            d.rollback();
            m_held.clear();
            throw DbError(e.databaseText().isEmpty() ? e.text() : e.databaseText(), e.nativeErrorCode().toInt());
        }
        for (const QString& line : std::exchange(m_held, {}))
            m_sink.append(line);
    }

    // Keeps what was done when the run fails, without covering the run's own error.
    void commitAfterFailure() noexcept {
        try {
            commit();
        } catch (...) {
        }
    }

private:
    QString m_path, m_sql;
    LogSink& m_sink;
    QSqlQuery m_query;
    QStringList m_held;
    bool m_prepared = false, m_open = false, m_joined = false;
    QElapsedTimer m_since;
};

template <class Walk> void withFixes(const QString& path, const QString& sql, LogSink& sink, Walk walk) {
    FixWriter fixes(path, sql, sink);
    try {
        walk(fixes);
    } catch (...) {
        fixes.commitAfterFailure();
        throw;
    }
    fixes.commit();
}

QString num(long long n) {
    return QString::number(n);
}

// The character at a 1-based position; past the end there is none (0), which is no digit.
char16_t at(const QString& s, int position) {
    return position <= s.size() ? s[position - 1].unicode() : 0;
}
bool digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

void genderRun(const QString& path, LogSink& sink) {
    for (const Row& row : readRows(path, kGenderSql, false)) {
        const QString tn = text::trim(row.testNumber);
        const char16_t g = at(tn, 11);
        if (g != u'1' && g != u'2')
            sink.append(t::kGenderLine1 + tn + t::kGenderLine2 + text::charAt(tn, 11) + t::kGenderLine3);
    }
}

// The stored value with the lower-case x that stands 18th in its trimmed form made upper case:
// nothing else of the value changes, blanks around it included.
QString withUpperX(const QString& stored) {
    int lead = 0;
    while (lead < stored.size() && stored[lead].unicode() <= 32)
        ++lead;
    QString fixed = stored;
    fixed[lead + 17] = QLatin1Char('X');
    return fixed;
}

void idNumberRun(const QString& path, LogSink& sink) {
    const Rows rows = readRows(path, kIdNumberSql, true);
    withFixes(path, kIdNumberFix, sink, [&](FixWriter& fixes) {
        for (const Row& row : rows) {
            const QString id = text::trim(row.other);
            const int length = text::gbkLength(id);
            QString notes;
            const auto irregular = [&](int position) {
                notes += t::kNotePosition1 + num(position) + t::kNoteIrregular;
            };
            if (length == 18) {
                for (int p = 1; p <= 17; ++p)
                    if (!digit(at(id, p)))
                        irregular(p);
                const char16_t last = at(id, 18);
                if (last == u'x') {
                    fixes.execute(withUpperX(row.other), row.id);
                    notes += t::kNotePosition1 + num(18) + t::kNoteFixedX;
                }
                if (!digit(last) && last != u'X')
                    irregular(18);
            }
            if (length == 15)
                for (int p = 1; p <= 15; ++p)
                    if (!digit(at(id, p)))
                        irregular(p);
            if (length != 15 && length != 18)
                notes += t::kNoteLength;
            if (length == 18) {
                const char16_t c7 = at(id, 7), c8 = at(id, 8), c11 = at(id, 11), c13 = at(id, 13);
                if (!(c7 == u'1' && c8 == u'9') && !(c7 == u'2' && c8 == u'0'))
                    notes += t::kNoteCentury;
                if (c11 != u'0' && c11 != u'1')
                    notes += t::kNoteMonth;
                if (c13 < u'0' || c13 > u'3')
                    notes += t::kNoteDay;
            }
            if (!text::trim(notes).isEmpty())
                fixes.append(t::kIdLine1 + text::trim(row.testNumber) + t::kIdLine2 + id + notes + t::kIdLine3);
            fixes.rowDone();
        }
    });
}

void duplicatesRun(const QString& path, LogSink& sink) {
    QSqlQuery q = db::run(path, kDuplicatesSql);
    while (q.next()) {
        if (q.value(1).toLongLong() < 2)
            continue;
        const QString sub = q.value(0).toString();
        const QString s10 = sub.left(10), s4 = sub.right(4);
        sink.append(t::kDupLine1 + s10 + QLatin1Char('1') + s4 + t::kDupLine2 + s10 + QLatin1Char('2') + s4 +
                    t::kDupLine3);
    }
    if (q.lastError().isValid())
        throw DbError(db::errorText(q));
}

void namesRun(const QString& path, LogSink& sink) {
    const Rows rows = readRows(path, kNamesSql, true);
    withFixes(path, kNameFix, sink, [&](FixWriter& fixes) {
        for (const Row& row : rows) {
            if (row.other.contains(QLatin1Char(' ')) || row.other.contains(kFullWidthSpace)) {
                const QString name = text::trim(row.other);
                QString cleaned = name;
                cleaned.remove(QLatin1Char(' '));
                cleaned.remove(kFullWidthSpace);
                if (cleaned.size() != name.size()) {
                    fixes.execute(cleaned, row.id);
                    fixes.append(t::kNameLine.arg(text::trim(row.testNumber), cleaned));
                }
            }
            fixes.rowDone();
            sink.rowDone();
        }
    });
}

void lengthRun(const QString& path, LogSink& sink) {
    for (const Row& row : readRows(path, kNumbersSql, false)) {
        const QString tn = text::trim(row.testNumber);
        const int length = text::gbkLength(tn);
        if (length != 15)
            sink.append(t::kLengthLine1 + tn + t::kLengthLine2 + num(length) + t::kLengthLine3);
        for (int p = 1; p <= 15; ++p)
            if (!digit(at(tn, p)))
                sink.append(t::kLengthLine1 + tn + t::kCharLine2 + num(p) + t::kCharLine3);
        sink.rowDone();
    }
}

void continuityRun(const QString& path, LogSink& sink) {
    const Rows rows = readRows(path, kNumbersSql, false);
    const auto testNumber = [&](int i) { return i < rows.size() ? text::trim(rows[i].testNumber) : QString(); };
    const auto report = [&](const QString& tn, long long from, long long to) {
        if (from > to)
            return;
        const QString unit = numbers::unitCode(tn);
        for (long long n = from; n <= to; ++n)
            sink.append(t::kGapLine1 + unit + t::kGapLine2 + text::pad4(n) + t::kGapLine3);
    };
    const QString one = QStringLiteral("0001");

    // The first row; an empty table has no TestNumber there, and its empty number is no integer.
    const QString first = testNumber(0);
    const QString s = numbers::sequence(first);
    if (s != one)
        report(first, 1, text::toInt(s) - 1);

    int current = 0;
    bool eof = rows.isEmpty();
    QString n = first;
    while (!eof) {
        const QString c = n;
        const QString cu = numbers::unitCode(c), cs = numbers::sequence(c);
        // Past the last row the last row stays current.
        if (current + 1 < rows.size())
            n = testNumber(++current);
        else
            eof = true;
        const QString nu = numbers::unitCode(n), ns = numbers::sequence(n);
        if (cu == nu) {
            const long long from = text::toInt(cs) + 1;
            report(c, from, text::toInt(ns) - 1);
        }
        if (cu != nu && ns != one)
            report(n, 1, text::toInt(ns) - 1);
    }
}

// GB 11643-1999: the 18th character of an identity-card number from its first 17 digits.
QChar checkCharacter(const QString& id) {
    static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += (id[i].unicode() - u'0') * weights[i];
    return QLatin1Char("10X98765432"[sum % 11]);
}

// A birth date of characters 7 to 14 that the calendar has, from 1900 to today.
bool plausibleBirthDate(const QString& id, const QDate& today) {
    const QDate date(id.mid(6, 4).toInt(), id.mid(10, 2).toInt(), id.mid(12, 2).toInt());
    return date.isValid() && date >= QDate(1900, 1, 1) && date <= today;
}

void checkDigitRun(const QString& path, LogSink& sink) {
    const QDate today = QDate::currentDate();
    for (const Row& row : readRows(path, kIdNumberSql, true)) {
        const QString id = text::trim(row.other);
        if (id.size() != 18)
            continue;
        bool digits = true;
        for (int p = 1; p <= 17 && digits; ++p)
            digits = digit(at(id, p));
        // A lower-case x is the identity-card run's to fix; other forms are its to report.
        if (!digits || id[17] == QLatin1Char('x'))
            continue;
        const QString tn = text::trim(row.testNumber);
        const QString head = t::kIdLine1 + tn + t::kIdLine2 + id;
        const QChar expected = checkCharacter(id);
        if (id[17] != expected) {
            sink.append(head + t::kCheckDigitLine + expected + t::kIdLine3);
        } else if (!plausibleBirthDate(id, today)) {
            sink.append(head + t::kBirthDateLine1 + id.mid(6, 8) + t::kBirthDateLine2);
        } else {
            const char16_t g = at(tn, 11);
            const bool male = (id[16].unicode() - u'0') % 2 == 1;
            if ((g == u'1' && !male) || (g == u'2' && male))
                sink.append(head + t::kGenderMismatchLine);
        }
        sink.rowDone();
    }
}

void twiceRun(const QString& path, LogSink& sink) {
    QSqlQuery q = db::run(path, kTwiceSql);
    QString number;
    QStringList testNumbers;
    const auto flush = [&] {
        if (testNumbers.size() > 1)
            sink.append(t::kTwiceLine1 + number + t::kTwiceLine2 + testNumbers.join(t::kTwiceJoin) + t::kTwiceLine3);
        testNumbers.clear();
    };
    while (q.next()) {
        const QString n = text::trim(q.value(0).toString());
        if (n.isEmpty())
            continue;
        if (n != number) {
            flush();
            number = n;
        }
        testNumbers << text::trim(q.value(1).toString());
        sink.rowDone();
    }
    if (q.lastError().isValid())
        throw DbError(db::errorText(q));
    flush();
}

} // namespace

void runOne(const QString& mainDatabase, int run, LogSink& sink) {
    if (run < 1 || run > kRunCount)
        throw std::invalid_argument("no such validation run");
    sink.append(t::kOpening[run - 1]);
    switch (run) {
    case 1:
        genderRun(mainDatabase, sink);
        break;
    case 2:
        idNumberRun(mainDatabase, sink);
        break;
    case 3:
        duplicatesRun(mainDatabase, sink);
        break;
    case 4:
        namesRun(mainDatabase, sink);
        break;
    case 5:
        lengthRun(mainDatabase, sink);
        break;
    case 6:
        continuityRun(mainDatabase, sink);
        break;
    case 7:
        checkDigitRun(mainDatabase, sink);
        break;
    case 8:
        twiceRun(mainDatabase, sink);
        break;
    }
    sink.append(t::kClosing[run - 1]);
}

void runChecks(const QString& mainDatabase, const RunSelection& runs, LogSink& sink) {
    for (int run = 1; run <= kRunCount; ++run) {
        if (!runs[run - 1])
            continue;
        sink.append(t::kSeparator);
        runOne(mainDatabase, run, sink);
    }
    sink.append(t::kSeparator);
    sink.append(t::kEnd);
}

QByteArray logBytes(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines) {
        out += text::toGbk(line);
        out += "\r\n";
    }
    return out;
}

void saveLog(const QString& path, const QStringList& lines) {
    const QByteArray bytes = logBytes(lines);
    QSaveFile f(path);
    const auto fail = [&](const QString& reason) {
        f.cancelWriting();
        throw std::runtime_error(t::kCannotWriteLog.arg(QFileInfo(path).absoluteFilePath(), reason).toStdString());
    };
    if (QFileInfo(path).isDir())
        fail(QStringLiteral("这是一个文件夹"));
    if (!f.open(QIODevice::WriteOnly))
        fail(f.errorString());
    if (f.write(bytes) != bytes.size())
        fail(f.errorString());
    if (!f.commit())
        fail(f.errorString());
}

} // namespace checking
