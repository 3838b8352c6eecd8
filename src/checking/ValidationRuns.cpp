#include "checking/ValidationRuns.h"

#include "base/DbError.h"
#include "base/Files.h"
#include "base/Numbers.h"
#include "base/Text.h"
#include "checking/Texts.h"
#include "store/Db.h"
#include "store/Engine.h"
#include "store/RowReaders.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace checking {

namespace {

namespace t = texts;
using namespace store::rows;

// Runs 1 and 2 order by the first 10 and the last 4 characters, runs 4 to 6 by the two joined:
// the same for sound numbers, not for short ones. The TestNumber and the rowid only settle ties,
// so that the log comes out the same on every press (and the index on the joined form serves the
// whole order). Each run reads only the columns it looks at (a photo stored in the row would
// otherwise travel along), and the two runs that fix rows take the rowid, so that a fix reaches
// the row met and no other row that shares its TestNumber.
//

const QString kPartsOrder = QStringLiteral("substr(学业水平测试号,1,10) asc,substr(学业水平测试号,-4) asc,rowid asc");
const QString kJoinedOrder =
    QStringLiteral("substr(学业水平测试号,1,10)||substr(学业水平测试号,-4) asc,学业水平测试号 asc,rowid asc");

const Query kGenderSql = ordered(QStringLiteral("学业水平测试号"), kPartsOrder);
const Query kIdNumberSql = ordered(QStringLiteral("rowid,学业水平测试号,身份证号"), kPartsOrder);
const Query kCheckDigitSql = ordered(QStringLiteral("学业水平测试号,身份证号"), kPartsOrder);
const Query kDuplicatesSql =
    plain(QStringLiteral("select substr(学业水平测试号,1,10)||substr(学业水平测试号,-4) as 测试副号,"
                         "count(substr(学业水平测试号,1,10)||substr(学业水平测试号,-4)) as 测试副号个数 from 学生表 "
                         "group by substr(学业水平测试号,1,10)||substr(学业水平测试号,-4) "
                         "order by substr(学业水平测试号,1,10)||substr(学业水平测试号,-4) asc"));
const Query kNamesSql = ordered(QStringLiteral("rowid,学业水平测试号,姓名"), kJoinedOrder);
const Query kNumbersSql = ordered(QStringLiteral("学业水平测试号"), kJoinedOrder);
// In the order of the index on the same expression; a group's TestNumbers are sorted when read.
const Query kTwiceSql =
    plain(QStringLiteral("select %1 as 号,学业水平测试号 from 学生表 order by 号 asc").arg(numbers::idNumberKeySql()));

// A fix reaches the row met, and only while it still holds the value the run read: a row that
// changed meanwhile (an edit while the window let events through) keeps what it now holds.
const QString kIdNumberFix = QStringLiteral("update 学生表 set 身份证号=? where rowid=? and 身份证号=?");
const QString kNameFix = QStringLiteral("update 学生表 set 姓名=? where rowid=? and 姓名=?");

const QString kFullWidthSpace = QString(QChar(0x3000));


// Bytes without the codes 0 to 32 at both ends; in UTF-8 these are single bytes that no other
// character's bytes contain, so this is the program's trimming.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
        s.remove_suffix(1);
    return s;
}

bool digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
bool allDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The character at a 1-based position; past the end there is none (0), which is no digit.
char16_t at(const QString& s, int position) {
    return position <= s.size() ? s[position - 1].unicode() : 0;
}
char16_t at(std::string_view s, int position) {
    return position <= static_cast<int>(s.size()) ? static_cast<unsigned char>(s[position - 1]) : 0;
}

QString latin1(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

QString num(long long n) {
    return QString::number(n);
}


// The fixes of one run, on one prepared statement, and the run's lines. A commit of its own per
// fix would wait for the disk each time, so they are gathered in a transaction that is committed
// every quarter second, before the window lets events through, at the end of the run and on the
// way out of a failed one. A line waits while a fix is not yet committed (the lines after it too,
// to keep their order): when the commit fails the fixes are rolled back and the lines that would
// claim them are dropped.
class FixWriter {
public:
    FixWriter(std::unique_ptr<FixStatement> statement, LogSink& sink) : m_fix(std::move(statement)), m_sink(sink) {}

    // Returns whether the row still held the value read, and so was fixed.
    bool execute(const QString& value, qint64 row, const QString& read) {
        if (!m_open && !m_joined) {
            // Inside a transaction of someone else the fixes simply join it; its commit is not ours
            // to wait for.
            m_joined = m_fix->inOuterTransaction();
            if (!m_joined) {
                m_fix->begin();
                m_open = true;
                m_since.start();
            }
        }
        return m_fix->execute(value, row, read);
    }

    void append(const QString& line) {
        if (m_open)
            m_held.push_back(line);
        else
            m_sink.append(line);
    }

    // After each row: the quarter-second commit, and the window's pause with nothing pending.
    void rowDone() {
        if (m_open && --m_countdown <= 0) {
            m_countdown = 64;
            if (m_since.elapsed() >= 250)
                commit();
        }
        if (m_sink.breakDue()) {
            commit();
            m_sink.takeBreak();
        }
    }

    void commit() {
        if (!m_open)
            return;
        m_open = false;
        try {
            m_fix->commit();
        } catch (...) {
            m_held.clear();
            throw;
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
    std::unique_ptr<FixStatement> m_fix;
    LogSink& m_sink;
    std::vector<QString> m_held;
    bool m_open = false, m_joined = false;
    int m_countdown = 64;
    QElapsedTimer m_since;
};

template <class D, class Walk> void withFixes(const D& d, const QString& sql, LogSink& sink, Walk walk) {
    FixWriter fixes(fixStatement(d, sql), sink);
    try {
        walk(fixes);
    } catch (...) {
        fixes.commitAfterFailure();
        throw;
    }
    fixes.commit();
}

// After each row of a run that fixes nothing.
void rowDone(LogSink& sink) {
    if (sink.breakDue())
        sink.takeBreak();
}

template <class D> void genderRun(const D& h, LogSink& sink) {
    ReaderOf<D> r(h, kGenderSql);
    std::string_view b;
    while (r.next()) {
        // Nearly every row: an ASCII number that needs no trimming at its start, "1" or "2" 11th.
        if (r.ascii(0, b) && b.size() >= 11 && static_cast<unsigned char>(b[0]) > 32 &&
            (b[10] == '1' || b[10] == '2')) {
            rowDone(sink);
            continue;
        }
        const QString tn = text::trim(r.text(0));
        const char16_t g = at(tn, 11);
        if (g != u'1' && g != u'2')
            sink.append(t::kGenderLine1 + tn + t::kGenderLine2 + text::charAt(tn, 11) + t::kGenderLine3);
        rowDone(sink);
    }
}

// A number that the identity-card run passes without a note: 18 digits (the last may be "X")
// with the century "19" or "20" and the first digits of month and day in range, or 15 digits.
bool soundIdNumber(std::string_view s) {
    if (s.size() == 15)
        return allDigits(s);
    if (s.size() != 18 || !allDigits(s.substr(0, 17)) || !(allDigits(s.substr(17)) || s[17] == 'X'))
        return false;
    const std::string_view century = s.substr(6, 2);
    return (century == "19" || century == "20") && (s[10] == '0' || s[10] == '1') && s[12] >= '0' && s[12] <= '3';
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

// A row the fixing runs look at closely, read whole: rowid, TestNumber and the checked column.
struct Met {
    qint64 id;
    QString testNumber, value;
};

// The two runs that fix rows first read their statement through, keeping only the rows that may
// give a line (nearly none), and then finish it before they write: no read lock of theirs stands
// in the way of their own commits or of another program's, and they walk the rows as read.
template <class D, class Sound>
std::vector<Met> rowsToLookAt(const D& h, const Query& sql, LogSink& sink, Sound sound) {
    std::vector<Met> rows;
    ReaderOf<D> r(h, sql);
    while (r.next()) {
        if (!sound(r))
            rows.push_back({r.integer(0), r.text(1), r.text(2)});
        rowDone(sink);
    }
    return rows;
}

template <class D> void idNumberRun(const D& h, LogSink& sink) {
    const std::vector<Met> rows = rowsToLookAt(h, kIdNumberSql, sink, [](const ReaderOf<D>& r) {
        std::string_view b;
        return r.ascii(2, b) && soundIdNumber(b);
    });
    withFixes(h, kIdNumberFix, sink, [&](FixWriter& fixes) {
        for (const Met& row : rows) {
            const QString id = text::trim(row.value);
            const int length = text::gbkLength(id);
            QString notes;
            bool stale = false;
            const auto irregular = [&](int position) {
                notes += t::kNotePosition1 + num(position) + t::kNoteIrregular;
            };
            if (length == 18) {
                for (int p = 1; p <= 17; ++p)
                    if (!digit(at(id, p)))
                        irregular(p);
                const char16_t last = at(id, 18);
                if (last == u'x') {
                    stale = !fixes.execute(withUpperX(row.value), row.id, row.value);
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
            // A row that changed since it was read is the next press's to report.
            if (!stale && !text::trim(notes).isEmpty())
                fixes.append(t::kIdLine1 + text::trim(row.testNumber) + t::kIdLine2 + id + notes + t::kIdLine3);
            fixes.rowDone();
        }
    });
}

template <class D> void duplicatesRun(const D& h, LogSink& sink) {
    ReaderOf<D> r(h, kDuplicatesSql);
    while (r.next()) {
        if (r.integer(1) >= 2) {
            const QString sub = r.text(0);
            const QString s10 = sub.left(10), s4 = sub.right(4);
            sink.append(t::kDupLine1 + s10 + QLatin1Char('1') + s4 + t::kDupLine2 + s10 + QLatin1Char('2') + s4 +
                        t::kDupLine3);
        }
        rowDone(sink);
    }
}

// Whether UTF-8 bytes are well formed and shortest: then the characters they stand for are the
// ones their bytes show (a blank only where its byte is, U+3000 only as E3 80 80).
bool strictUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        char32_t cp = 0, least = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1, cp = c & 0x1F, least = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2, cp = c & 0x0F, least = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3, cp = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        for (size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size())
                return false;
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

template <class D> void namesRun(const D& h, LogSink& sink) {
    const std::vector<Met> rows = rowsToLookAt(h, kNamesSql, sink, [](const ReaderOf<D>& r) {
        // Nearly every row: a name holding neither blank.
        std::string_view b;
        return r.utf8(2, b) && b.find(' ') == std::string_view::npos &&
               b.find("\xE3\x80\x80") == std::string_view::npos && strictUtf8(b);
    });
    withFixes(h, kNameFix, sink, [&](FixWriter& fixes) {
        for (const Met& row : rows) {
            if (row.value.contains(QLatin1Char(' ')) || row.value.contains(kFullWidthSpace)) {
                const QString name = text::trim(row.value);
                QString cleaned = name;
                cleaned.remove(QLatin1Char(' '));
                cleaned.remove(kFullWidthSpace);
                if (cleaned.size() != name.size() && fixes.execute(cleaned, row.id, row.value))
                    fixes.append(t::kNameLine.arg(text::trim(row.testNumber), cleaned));
            }
            fixes.rowDone();
        }
    });
}

template <class D> void lengthRun(const D& h, LogSink& sink) {
    ReaderOf<D> r(h, kNumbersSql);
    std::string_view b;
    while (r.next()) {
        if (r.ascii(0, b) && b.size() == 15 && allDigits(b)) {
            rowDone(sink);
            continue;
        }
        const QString tn = text::trim(r.text(0));
        const int length = text::gbkLength(tn);
        if (length != 15)
            sink.append(t::kLengthLine1 + tn + t::kLengthLine2 + num(length) + t::kLengthLine3);
        for (int p = 1; p <= 15; ++p)
            if (!digit(at(tn, p)))
                sink.append(t::kLengthLine1 + tn + t::kCharLine2 + num(p) + t::kCharLine3);
        rowDone(sink);
    }
}

// The trimmed TestNumber of a row for the continuity run: as bytes when it is ASCII (nearly
// always, and then without a copy to the heap), as text otherwise.
struct Number {
    bool ascii = true;
    std::string bytes;
    QString text;

    template <class R> static Number read(const R& r) {
        Number n;
        std::string_view b;
        if (r.ascii(0, b))
            n.bytes.assign(trimmed(b));
        else {
            n.ascii = false;
            n.text = text::trim(r.text(0));
        }
        return n;
    }
    std::string_view unitBytes() const {
        const std::string_view s = bytes;
        return s.size() > 2 ? s.substr(2, 8) : std::string_view();
    }
    std::string_view sequenceBytes() const {
        const std::string_view s = bytes;
        return s.size() > 4 ? s.substr(s.size() - 4) : s;
    }
    QString unit() const { return ascii ? latin1(unitBytes()) : numbers::unitCode(text); }
    bool sameUnit(const Number& o) const {
        return ascii && o.ascii ? unitBytes() == o.unitBytes() : unit() == o.unit();
    }
    bool sequenceIsOne() const {
        return ascii ? sequenceBytes() == "0001" : numbers::sequence(text) == QStringLiteral("0001");
    }
    // The last four characters read as a decimal integer; the conversion error when they are not.
    long long sequence() const {
        if (!ascii)
            return checked(numbers::sequence(text));
        const std::string_view s = sequenceBytes();
        if (s.size() == 4 && allDigits(s))
            return (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
        return checked(latin1(s));
    }
    // The run stops on a number it cannot read; the operator is told whose it is.
    long long checked(const QString& sequenceText) const {
        try {
            return text::toInt(sequenceText);
        } catch (const DbError& e) {
            const QString number = ascii ? latin1(bytes) : text;
            if (number.isEmpty())
                throw;
            throw DbError(t::sequenceNotInteger(number, sequenceText));
        }
    }
};

template <class D> void continuityRun(const D& h, LogSink& sink) {
    ReaderOf<D> r(h, kNumbersSql);
    const auto report = [&](const Number& tn, long long from, long long to) {
        if (from > to)
            return;
        const QString unit = tn.unit();
        for (long long n = from; n <= to; ++n)
            sink.append(t::kGapLine1 + unit + t::kGapLine2 + text::pad4(n) + t::kGapLine3);
    };

    // The first row. An empty table has no number whose predecessors could be missing: the run
    // says so rather than stopping at the empty number the first row would hold.
    if (!r.next()) {
        sink.append(t::kNoCandidates);
        return;
    }
    bool eof = false;
    Number n = Number::read(r);
    if (!n.sequenceIsOne())
        report(n, 1, n.sequence() - 1);

    Number c;
    while (!eof) {
        std::swap(c, n);
        // Past the last row the last row stays current.
        if (r.next())
            n = Number::read(r);
        else {
            n = c;
            eof = true;
        }
        const bool sameUnit = c.sameUnit(n);
        if (sameUnit) {
            const long long from = c.sequence() + 1;
            report(c, from, n.sequence() - 1);
        }
        if (!sameUnit && !n.sequenceIsOne())
            report(n, 1, n.sequence() - 1);
        rowDone(sink);
    }
}

// Run 7's finding for one row, or None. Str is the row's trimmed identity-card number as text or
// as ASCII bytes; both give the same answer. today: the date as yyyymmdd.
enum class IdFinding { None, CheckDigit, BirthDate, Gender };

template <class Str> IdFinding checkDigitFinding(const Str& id, char16_t genderDigit, int today, char16_t& expected) {
    if (id.size() != 18)
        return IdFinding::None;
    static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int p = 1; p <= 17; ++p) {
        const char16_t c = at(id, p);
        if (!digit(c))
            return IdFinding::None;
        sum += (c - u'0') * weights[p - 1];
    }
    // A lower-case x is the identity-card run's to fix; other forms are its to report.
    const char16_t last = at(id, 18);
    if (last == u'x')
        return IdFinding::None;
    expected = static_cast<char16_t>("10X98765432"[sum % 11]);
    if (last != expected)
        return IdFinding::CheckDigit;
    const auto number = [&](int from, int count) {
        int v = 0;
        for (int p = from; p < from + count; ++p)
            v = v * 10 + (at(id, p) - u'0');
        return v;
    };
    // A birth date the (Gregorian) calendar has, from 1900 to today.
    const int year = number(7, 4), month = number(11, 2), day = number(13, 2);
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const bool real = month >= 1 && month <= 12 && day >= 1 && day <= days[month - 1] + (month == 2 && leap);
    const int born = year * 10000 + month * 100 + day;
    if (!real || born < 19000101 || born > today)
        return IdFinding::BirthDate;
    const bool male = (at(id, 17) - u'0') % 2 == 1;
    if ((genderDigit == u'1' && !male) || (genderDigit == u'2' && male))
        return IdFinding::Gender;
    return IdFinding::None;
}

template <class D> void checkDigitRun(const D& h, LogSink& sink) {
    const QDate date = QDate::currentDate();
    const int today = date.year() * 10000 + date.month() * 100 + date.day(); // as yyyymmdd
    ReaderOf<D> r(h, kCheckDigitSql);
    std::string_view tb, ib;
    while (r.next()) {
        char16_t expected = 0;
        IdFinding f;
        if (r.ascii(1, ib) && r.ascii(0, tb)) {
            const std::string_view tn = trimmed(tb);
            f = checkDigitFinding(trimmed(ib), at(tn, 11), today, expected);
        } else {
            f = checkDigitFinding(text::trim(r.text(1)), at(text::trim(r.text(0)), 11), today, expected);
        }
        if (f != IdFinding::None) {
            const QString id = text::trim(r.text(1));
            const QString head = t::kIdLine1 + text::trim(r.text(0)) + t::kIdLine2 + id;
            if (f == IdFinding::CheckDigit)
                sink.append(head + t::kCheckDigitLine + QChar(expected) + t::kIdLine3);
            else if (f == IdFinding::BirthDate)
                sink.append(head + t::kBirthDateLine1 + id.mid(6, 8) + t::kBirthDateLine2);
            else
                sink.append(head + t::kGenderMismatchLine);
        }
        rowDone(sink);
    }
}

// A TestNumber of run 8, kept until its group is known to hold more than one row.
struct Cell {
    std::string bytes; // an ASCII TestNumber, trimmed
    QString text;      // any other, trimmed
    bool ascii = true;
    QString toString() const { return ascii ? latin1(bytes) : text; }
};

template <class D> void twiceRun(const D& h, LogSink& sink) {
    ReaderOf<D> r(h, kTwiceSql);
    std::string number;
    std::vector<Cell> group;
    size_t size = 0;
    const auto flush = [&] {
        if (size > 1) {
            // The engine's order: by the UTF-8 bytes.
            std::vector<std::pair<QByteArray, QString>> sorted;
            for (size_t i = 0; i < size; ++i) {
                const QString s = group[i].toString();
                sorted.emplace_back(s.toUtf8(), s);
            }
            std::sort(sorted.begin(), sorted.end());
            QStringList testNumbers;
            for (const auto& [bytes, s] : sorted)
                testNumbers << s;
            sink.append(t::kTwiceLine1 + QString::fromUtf8(number.data(), static_cast<qsizetype>(number.size())) +
                        t::kTwiceLine2 + testNumbers.join(t::kTwiceJoin) + t::kTwiceLine3);
        }
        size = 0;
    };
    std::string_view b;
    while (r.next()) {
        std::string other;
        if (r.utf8(0, b)) {
            b = trimmed(b);
        } else {
            other = text::trim(r.text(0)).toUtf8().toStdString();
            b = other;
        }
        if (b.empty()) {
            rowDone(sink);
            continue;
        }
        if (b != number) {
            flush();
            number.assign(b);
        }
        if (group.size() <= size)
            group.resize(size + 1);
        Cell& cell = group[size++];
        std::string_view tn;
        if (r.ascii(1, tn)) {
            cell.ascii = true;
            cell.bytes.assign(trimmed(tn));
        } else {
            cell.ascii = false;
            cell.text = text::trim(r.text(1));
        }
        rowDone(sink);
    }
    flush();
}

template <class D> void runOn(const D& d, int run, LogSink& sink) {
    switch (run) {
    case 1:
        genderRun(d, sink);
        break;
    case 2:
        idNumberRun(d, sink);
        break;
    case 3:
        duplicatesRun(d, sink);
        break;
    case 4:
        namesRun(d, sink);
        break;
    case 5:
        lengthRun(d, sink);
        break;
    case 6:
        continuityRun(d, sink);
        break;
    case 7:
        checkDigitRun(d, sink);
        break;
    case 8:
        twiceRun(d, sink);
        break;
    }
}

} // namespace

void runOne(const QString& mainDatabase, int run, LogSink& sink) {
    if (run < 1 || run > kRunCount)
        throw std::invalid_argument("no such validation run");
    sink.append(t::kOpening[run - 1]);
    withEngine(mainDatabase, sink.pauses(), [&](const auto& d) { runOn(d, run, sink); });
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
    // Written whole or not at all: on a full disk the earlier log stays as it was.
    if (const QString why = files::writeWhole(path, logBytes(lines)); !why.isEmpty())
        throw std::runtime_error(t::kCannotWriteLog.arg(QFileInfo(path).absoluteFilePath(), why).toStdString());
}

} // namespace checking
