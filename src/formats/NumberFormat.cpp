#include "formats/NumberFormat.h"

#include <QDate>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace formats {

namespace {

// A number as the decimal digits Excel keeps: value = 0.d1d2d3... × 10^exp, no leading or trailing
// zero digits; zero has no digits. Rounding works on these digits, so 2.675 rounds to 2.68 as in
// Excel, not to the binary neighbour's 2.67.
constexpr double kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

struct Decimal {
    bool negative = false;
    std::string digits;
    int exp = 0;

    bool isZero() const { return digits.empty(); }

    static Decimal of(double v, int significant = 15) {
        Decimal d;
        if (!std::isfinite(v) || v == 0)
            return d;
        d.negative = v < 0;
        if (significant == 15) {
            // Most cells hold integers or a few decimals: their digits without printf. A value
            // that scales to a whole number below 10^15 has exactly those digits at 15 places.
            double m = std::fabs(v);
            for (int k = 0; k <= 6 && m < 1e15; ++k, m = std::fabs(v) * kPowers[k]) {
                if (m == std::floor(m) && m >= 1) {
                    char buf[24];
                    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(m));
                    d.digits.assign(buf, r.ptr);
                    d.exp = static_cast<int>(r.ptr - buf) - k;
                    d.normalise();
                    return d;
                }
            }
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*e", significant - 1, std::fabs(v));
        const char* p = buf;
        std::string ds;
        for (; *p && *p != 'e'; ++p)
            if (*p >= '0' && *p <= '9')
                ds.push_back(*p);
        int e = 0;
        if (*p == 'e')
            e = std::atoi(p + 1);
        d.digits = ds;
        d.exp = e + 1;
        d.normalise();
        return d;
    }

    void normalise() {
        size_t lead = 0;
        while (lead < digits.size() && digits[lead] == '0')
            ++lead;
        digits.erase(0, lead);
        exp -= static_cast<int>(lead);
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
        if (digits.empty())
            exp = 0;
    }

    // Keeps `keep` digits (half away from zero); keep <= 0 rounds to the next power of ten or zero.
    void roundDigits(int keep) {
        if (static_cast<int>(digits.size()) <= keep)
            return;
        if (keep < 0) {
            digits.clear();
            exp = 0;
            return;
        }
        const bool up = digits[static_cast<size_t>(keep)] >= '5';
        digits.resize(static_cast<size_t>(keep));
        if (up) {
            int i = keep - 1;
            while (i >= 0 && digits[static_cast<size_t>(i)] == '9') {
                digits[static_cast<size_t>(i)] = '0';
                --i;
            }
            if (i < 0) {
                digits.insert(digits.begin(), '1');
                ++exp;
            } else {
                ++digits[static_cast<size_t>(i)];
            }
        }
        normalise();
    }
    void roundSignificant(int n) { roundDigits(n); }
    void roundDecimals(int n) { roundDigits(exp + n); }

    // Digits before the point ("" for a value below one) and exactly n after it.
    std::string integerPart() const {
        if (exp <= 0)
            return {};
        std::string s = digits.substr(0, std::min<size_t>(digits.size(), static_cast<size_t>(exp)));
        s.append(static_cast<size_t>(exp) - s.size(), '0');
        return s;
    }
    std::string fractionPart(int n) const {
        std::string s;
        for (int i = 0; i < n; ++i) {
            const int idx = exp + i;
            s.push_back(idx >= 0 && idx < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(idx)] : '0');
        }
        return s;
    }
};

std::string trimmedFixed(const Decimal& d, int decimals) {
    std::string ip = d.integerPart();
    if (ip.empty())
        ip = "0";
    std::string fp = d.fractionPart(decimals);
    while (!fp.empty() && fp.back() == '0')
        fp.pop_back();
    return fp.empty() ? ip : ip + "." + fp;
}

std::string exponentForm(Decimal d, int significant) {
    d.roundSignificant(significant);
    const int e = d.exp - 1;
    std::string m(1, d.digits.empty() ? '0' : d.digits[0]);
    if (d.digits.size() > 1)
        m += "." + d.digits.substr(1);
    char buf[16];
    std::snprintf(buf, sizeof buf, "E%c%02d", e < 0 ? '-' : '+', std::abs(e));
    return m + buf;
}

std::string general(double v) {
    Decimal d = Decimal::of(v);
    if (d.isZero())
        return "0";
    std::string out;
    const int e = d.exp - 1;
    if (e >= 11 || e <= -5) {
        out = exponentForm(d, 6);
    } else if (e < 0) {
        // "0." and -e-1 zeros leave 10+e places of the eleven for significant digits.
        d.roundSignificant(10 + e);
        out = trimmedFixed(d, 10);
    } else {
        d.roundDecimals(std::max(0, 9 - e));
        if (d.exp - 1 >= 11)
            out = exponentForm(d, 6);
        else
            out = trimmedFixed(d, std::max(0, 9 - e));
    }
    return (d.negative ? "-" : "") + out;
}

// A number in a text format: the digits Excel keeps, without exponent in the usual range.
std::string plainText(double v) {
    Decimal d = Decimal::of(v);
    if (d.isZero())
        return "0";
    const int e = d.exp - 1;
    std::string out;
    if (e >= 15 || e < -9)
        out = exponentForm(d, 15);
    else
        out = trimmedFixed(d, 30);
    return (d.negative ? "-" : "") + out;
}

enum class Kind {
    Literal,
    Digit, // '0', '#' or '?'
    Point,
    Comma,
    Percent,
    Exponent, // text holds "+" or "-"
    Slash,
    At,
    General,
    Year,
    Month,
    Day,
    Hour,
    Minute,
    Second,
    SubSecond, // text holds the zeros after the point of seconds
    AmPm,      // text holds the marker as written
    Elapsed,   // text holds h, m or s, width in count
    Weekday,   // aaa / aaaa
};

struct Token {
    Token(Kind k = Kind::Literal, QString t = {}) : kind(k), text(std::move(t)) {}
    Kind kind;
    QString text;
    int count = 1;
    QChar ch;
};

enum class Cmp { None, Lt, Le, Gt, Ge, Eq, Ne };

} // namespace

struct NumberFormat::Section {
    std::vector<Token> tokens;
    Cmp cmp = Cmp::None;
    double cmpValue = 0;
    bool date = false;
    bool hasAt = false;
    bool hasGeneral = false;
    bool hasDigits = false;
    // A locale tag of a Chinese locale ([$-804]): month, day and AM/PM names in Chinese.
    bool chinese = false;
    // [DBNum1]/[NatNum1] and the like: digits in Chinese forms.
    enum class Numerals { Arabic, CountedLower, CountedUpper, DigitLower, DigitUpper } numerals = Numerals::Arabic;
};

namespace {

using Section = NumberFormat::Section;

bool isDateLetter(QChar c) {
    switch (c.toLower().unicode()) {
    case 'y':
    case 'm':
    case 'd':
    case 'h':
    case 's':
        return true;
    default:
        return false;
    }
}

void addLiteral(Section& s, const QString& t) {
    if (!s.tokens.empty() && s.tokens.back().kind == Kind::Literal)
        s.tokens.back().text += t;
    else
        s.tokens.push_back({Kind::Literal, t});
}

// Reads the bracket at i ("[Red]", "[>=100]", "[$¥-804]", "[h]"); returns the index after it.
int parseBracket(const QString& c, int i, Section& s) {
    const int close = c.indexOf(QLatin1Char(']'), i + 1);
    if (close < 0) {
        addLiteral(s, c.mid(i));
        return c.size();
    }
    const QString inner = c.mid(i + 1, close - i - 1);
    const QChar first = inner.isEmpty() ? QChar() : inner[0];
    if (first == QLatin1Char('$')) {
        // Currency and locale: the symbol before '-' is shown; the locale after it (a Windows
        // locale number in hex, its low 16 bits the language) names months and days.
        const int dash = inner.indexOf(QLatin1Char('-'));
        addLiteral(s, inner.mid(1, dash < 0 ? -1 : dash - 1));
        if (dash >= 0) {
            bool ok = false;
            const qulonglong lcid = inner.mid(dash + 1).toULongLong(&ok, 16);
            if (ok)
                s.chinese = (lcid & 0x3FF) == 0x04;
        }
    } else if (inner.compare(QLatin1String("DBNum1"), Qt::CaseInsensitive) == 0 ||
               inner.compare(QLatin1String("NatNum4"), Qt::CaseInsensitive) == 0) {
        s.numerals = Section::Numerals::CountedLower;
    } else if (inner.compare(QLatin1String("DBNum2"), Qt::CaseInsensitive) == 0 ||
               inner.compare(QLatin1String("NatNum5"), Qt::CaseInsensitive) == 0) {
        s.numerals = Section::Numerals::CountedUpper;
    } else if (inner.compare(QLatin1String("NatNum1"), Qt::CaseInsensitive) == 0) {
        s.numerals = Section::Numerals::DigitLower;
    } else if (inner.compare(QLatin1String("NatNum2"), Qt::CaseInsensitive) == 0) {
        s.numerals = Section::Numerals::DigitUpper;
    } else if (first == QLatin1Char('<') || first == QLatin1Char('>') || first == QLatin1Char('=')) {
        int k = 0;
        QString op;
        while (k < inner.size() && QStringLiteral("<>=").contains(inner[k]))
            op += inner[k++];
        bool ok = false;
        const double v = inner.mid(k).trimmed().toDouble(&ok);
        if (ok) {
            s.cmpValue = v;
            if (op == QLatin1String("<"))
                s.cmp = Cmp::Lt;
            else if (op == QLatin1String("<="))
                s.cmp = Cmp::Le;
            else if (op == QLatin1String(">"))
                s.cmp = Cmp::Gt;
            else if (op == QLatin1String(">="))
                s.cmp = Cmp::Ge;
            else if (op == QLatin1String("="))
                s.cmp = Cmp::Eq;
            else if (op == QLatin1String("<>"))
                s.cmp = Cmp::Ne;
        }
    } else if (!inner.isEmpty() && (first.toLower() == QLatin1Char('h') || first.toLower() == QLatin1Char('m') ||
                                    first.toLower() == QLatin1Char('s'))) {
        bool same = true;
        for (QChar ch : inner)
            same = same && ch.toLower() == first.toLower();
        if (same) {
            Token t{Kind::Elapsed, QString(first.toLower())};
            t.count = static_cast<int>(inner.size());
            s.tokens.push_back(t);
            s.date = true;
        }
    }
    // Colours and the like change nothing in the text.
    return close + 1;
}

Section parseSection(const QString& c) {
    Section s;
    int i = 0;
    const int n = static_cast<int>(c.size());
    while (i < n) {
        const QChar ch = c[i];
        const ushort u = ch.unicode();
        if (u == '"') {
            const int close = c.indexOf(QLatin1Char('"'), i + 1);
            addLiteral(s, c.mid(i + 1, close < 0 ? -1 : close - i - 1));
            i = close < 0 ? n : close + 1;
        } else if (u == '\\') {
            if (i + 1 < n)
                addLiteral(s, c.mid(i + 1, 1));
            i += 2;
        } else if (u == '_') {
            addLiteral(s, QStringLiteral(" "));
            i += 2;
        } else if (u == '*') {
            i += 2; // fill character: nothing at the default width
        } else if (u == '[') {
            i = parseBracket(c, i, s);
        } else if (c.mid(i, 7).compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) {
            s.tokens.push_back({Kind::General});
            s.hasGeneral = true;
            i += 7;
        } else if (c.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
            s.tokens.push_back({Kind::AmPm, c.mid(i, 5)});
            s.date = true;
            i += 5;
        } else if (c.mid(i, 3).compare(QLatin1String("A/P"), Qt::CaseInsensitive) == 0) {
            s.tokens.push_back({Kind::AmPm, c.mid(i, 3)});
            s.date = true;
            i += 3;
        } else if (c.mid(i, 5) == QStringLiteral("上午/下午")) {
            s.tokens.push_back({Kind::AmPm, c.mid(i, 5)});
            s.date = true;
            i += 5;
        } else if (u == '0' || u == '#' || u == '?') {
            Token t{Kind::Digit};
            t.ch = ch;
            s.tokens.push_back(t);
            s.hasDigits = true;
            ++i;
        } else if (u == '.') {
            s.tokens.push_back({Kind::Point});
            ++i;
        } else if (u == ',') {
            s.tokens.push_back({Kind::Comma});
            ++i;
        } else if (u == '%') {
            s.tokens.push_back({Kind::Percent});
            ++i;
        } else if ((u == 'E' || u == 'e') && i + 1 < n &&
                   (c[i + 1] == QLatin1Char('+') || c[i + 1] == QLatin1Char('-'))) {
            s.tokens.push_back({Kind::Exponent, c.mid(i + 1, 1)});
            i += 2;
        } else if (u == '/') {
            s.tokens.push_back({Kind::Slash});
            ++i;
        } else if (u == '@') {
            s.tokens.push_back({Kind::At});
            s.hasAt = true;
            ++i;
        } else if (isDateLetter(ch)) {
            int k = i;
            while (k < n && c[k].toLower() == ch.toLower())
                ++k;
            Token t{Kind::Literal};
            t.count = k - i;
            switch (ch.toLower().unicode()) {
            case 'y':
                t.kind = Kind::Year;
                break;
            case 'm':
                t.kind = Kind::Month;
                break;
            case 'd':
                t.kind = Kind::Day;
                break;
            case 'h':
                t.kind = Kind::Hour;
                break;
            default:
                t.kind = Kind::Second;
                break;
            }
            s.tokens.push_back(t);
            s.date = true;
            i = k;
        } else if ((u == 'a' || u == 'A') && c.mid(i, 3).compare(QLatin1String("aaa"), Qt::CaseInsensitive) == 0) {
            int k = i;
            while (k < n && c[k].toLower() == QLatin1Char('a'))
                ++k;
            Token t{Kind::Weekday};
            t.count = k - i;
            s.tokens.push_back(t);
            s.date = true;
            i = k;
        } else {
            addLiteral(s, QString(ch));
            ++i;
        }
    }
    if (s.date) {
        // m after an hour or before a second is a minute; zeros after the seconds' point are its
        // fraction. Other digit tokens in a date section are literals.
        for (size_t k = 0; k < s.tokens.size(); ++k) {
            Token& t = s.tokens[k];
            if (t.kind != Kind::Month || t.count > 2)
                continue;
            bool minute = false;
            for (size_t b = k; b-- > 0;) {
                const Kind pk = s.tokens[b].kind;
                if (pk == Kind::Hour || (pk == Kind::Elapsed && s.tokens[b].text == QLatin1String("h"))) {
                    minute = true;
                    break;
                }
                if (pk != Kind::Literal)
                    break;
            }
            for (size_t a = k + 1; !minute && a < s.tokens.size(); ++a) {
                const Kind nk = s.tokens[a].kind;
                if (nk == Kind::Second || (nk == Kind::Elapsed && s.tokens[a].text == QLatin1String("s"))) {
                    minute = true;
                    break;
                }
                if (nk != Kind::Literal)
                    break;
            }
            if (minute)
                t.kind = Kind::Minute;
        }
        std::vector<Token> out;
        for (size_t k = 0; k < s.tokens.size(); ++k) {
            const Token& t = s.tokens[k];
            if (t.kind == Kind::Point && !out.empty() &&
                (out.back().kind == Kind::Second || out.back().kind == Kind::Elapsed) && k + 1 < s.tokens.size() &&
                s.tokens[k + 1].kind == Kind::Digit && s.tokens[k + 1].ch == QLatin1Char('0')) {
                Token sub{Kind::SubSecond};
                sub.count = 0;
                while (k + 1 < s.tokens.size() && s.tokens[k + 1].kind == Kind::Digit &&
                       s.tokens[k + 1].ch == QLatin1Char('0')) {
                    ++sub.count;
                    ++k;
                }
                out.push_back(sub);
                continue;
            }
            if (t.kind == Kind::Digit || t.kind == Kind::Point || t.kind == Kind::Comma || t.kind == Kind::Slash ||
                t.kind == Kind::Percent) {
                const QString lit = t.kind == Kind::Digit   ? QString(t.ch)
                                    : t.kind == Kind::Point ? QStringLiteral(".")
                                    : t.kind == Kind::Comma ? QStringLiteral(",")
                                    : t.kind == Kind::Slash ? QStringLiteral("/")
                                                            : QStringLiteral("%");
                if (!out.empty() && out.back().kind == Kind::Literal)
                    out.back().text += lit;
                else
                    out.push_back({Kind::Literal, lit});
                continue;
            }
            out.push_back(t);
        }
        s.tokens = out;
    }
    return s;
}

std::vector<Section> parseCode(const QString& code) {
    std::vector<Section> sections;
    QString cur;
    bool quoted = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar ch = code[i];
        if (ch == QLatin1Char('"'))
            quoted = !quoted;
        if (!quoted && ch == QLatin1Char('\\') && i + 1 < code.size()) {
            cur += ch;
            cur += code[++i];
            continue;
        }
        if (!quoted && ch == QLatin1Char(';')) {
            sections.push_back(parseSection(cur));
            cur.clear();
            continue;
        }
        cur += ch;
    }
    sections.push_back(parseSection(cur));
    return sections;
}

bool matches(const Section& s, double v) {
    switch (s.cmp) {
    case Cmp::None:
        return true;
    case Cmp::Lt:
        return v < s.cmpValue;
    case Cmp::Le:
        return v <= s.cmpValue;
    case Cmp::Gt:
        return v > s.cmpValue;
    case Cmp::Ge:
        return v >= s.cmpValue;
    case Cmp::Eq:
        return v == s.cmpValue;
    case Cmp::Ne:
        return v != s.cmpValue;
    }
    return true;
}

const QString kMonthNames[] = {QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
                               QStringLiteral("April"),   QStringLiteral("May"),      QStringLiteral("June"),
                               QStringLiteral("July"),    QStringLiteral("August"),   QStringLiteral("September"),
                               QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")};
const QString kDayNames[] = {QStringLiteral("Sunday"),    QStringLiteral("Monday"),   QStringLiteral("Tuesday"),
                             QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
                             QStringLiteral("Saturday")};
const QString kChineseDays = QStringLiteral("日一二三四五六");
const QString kChineseMonths[] = {QStringLiteral("一月"), QStringLiteral("二月"),   QStringLiteral("三月"),
                                  QStringLiteral("四月"), QStringLiteral("五月"),   QStringLiteral("六月"),
                                  QStringLiteral("七月"), QStringLiteral("八月"),   QStringLiteral("九月"),
                                  QStringLiteral("十月"), QStringLiteral("十一月"), QStringLiteral("十二月")};
const QString kLowerDigits = QStringLiteral("〇一二三四五六七八九");
const QString kUpperDigits = QStringLiteral("零壹贰叁肆伍陆柒捌玖");

bool isAsciiDigit(QChar c) {
    return c.unicode() >= '0' && c.unicode() <= '9';
}

QString digitwise(QStringView digits, bool upper) {
    QString out;
    for (QChar c : digits)
        out += (upper ? kUpperDigits : kLowerDigits)[c.unicode() - '0'];
    return out;
}

// An integer's digits read out in Chinese ("1205" → 一千二百零五), in groups of four (万, 亿).
QString counted(QStringView digits, bool upper) {
    qsizetype lead = 0;
    while (lead + 1 < digits.size() && digits[lead] == QLatin1Char('0'))
        ++lead;
    digits = digits.mid(lead);
    if (digits.size() > 16)
        return digitwise(digits, upper);
    if (digits == u"0")
        return upper ? QStringLiteral("零") : QStringLiteral("〇");
    const QString& names = upper ? kUpperDigits : kLowerDigits;
    const QString units = upper ? QStringLiteral(" 拾佰仟") : QStringLiteral(" 十百千"); // [0] unused
    static const QString groupUnits[] = {QString(), QStringLiteral("万"), QStringLiteral("亿"), QStringLiteral("万亿")};
    QString out;
    bool zero = false;
    const qsizetype n = digits.size();
    const qsizetype groups = (n + 3) / 4;
    for (qsizetype g = groups; g-- > 0;) {
        // Digits of this group: positions 4g+3 … 4g from the right.
        bool any = false;
        for (int k = 3; k >= 0; --k) {
            const qsizetype pos = n - 1 - (4 * g + k);
            if (pos < 0)
                continue;
            const int d = digits[pos].unicode() - '0';
            if (d == 0) {
                zero = zero || !out.isEmpty();
                continue;
            }
            if (zero)
                out += QStringLiteral("零");
            zero = false;
            out += names[d];
            if (k > 0)
                out += units[k];
            any = true;
        }
        if (any)
            out += groupUnits[g];
    }
    // Ten to nineteen read 十… rather than 一十… in the lower-case form.
    if (!upper && out.startsWith(QStringLiteral("一十")))
        out.remove(0, 1);
    return out;
}

// The ASCII digits of a rendered text in the section's Chinese forms; digits after a decimal point
// are read one by one.
QString applyNumerals(const QString& text, Section::Numerals numerals, bool countedWhole = true) {
    if (numerals == Section::Numerals::Arabic)
        return text;
    const bool upper = numerals == Section::Numerals::CountedUpper || numerals == Section::Numerals::DigitUpper;
    const bool countedForm = numerals == Section::Numerals::CountedLower || numerals == Section::Numerals::CountedUpper;
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!isAsciiDigit(text[i])) {
            out += text[i++];
            continue;
        }
        qsizetype j = i;
        while (j < text.size() && isAsciiDigit(text[j]))
            ++j;
        const QStringView run = QStringView(text).mid(i, j - i);
        const bool afterPoint = i > 0 && text[i - 1] == QLatin1Char('.');
        out += countedForm && countedWhole && !afterPoint ? counted(run, upper) : digitwise(run, upper);
        i = j;
    }
    return out;
}

QString pad(long long v, int width) {
    return QString::number(v).rightJustified(width, QLatin1Char('0'));
}

QString renderDate(const Section& s, double v, bool date1904) {
    // Serial numbers outside Excel's calendar show as a row of hashes.
    if (!std::isfinite(v) || v < 0 || v >= 2958466.0)
        return QStringLiteral("########");
    int subDigits = 0;
    bool ampm = false;
    for (const Token& t : s.tokens) {
        if (t.kind == Kind::SubSecond)
            subDigits = std::max(subDigits, std::min(t.count, 3));
        if (t.kind == Kind::AmPm)
            ampm = true;
    }
    const double scale = std::pow(10.0, subDigits);
    long long day = static_cast<long long>(std::floor(v));
    // Time of day in units of the shown fraction of a second, rounded as Excel rounds.
    long long ticks = std::llround((v - static_cast<double>(day)) * 86400.0 * scale);
    const long long ticksPerDay = static_cast<long long>(86400 * scale);
    if (ticks >= ticksPerDay) {
        ticks -= ticksPerDay;
        ++day;
    }
    int year = 0, month = 0, mday = 0, weekday = 0;
    if (date1904) {
        const QDate d = QDate(1904, 1, 1).addDays(day);
        year = d.year();
        month = d.month();
        mday = d.day();
        weekday = d.dayOfWeek() % 7;
    } else {
        // Excel's 1900 calendar has a 29 February 1900 (day 60) and a day 0 (0 January 1900).
        if (day == 0) {
            year = 1900;
            month = 1;
            mday = 0;
        } else if (day == 60) {
            year = 1900;
            month = 2;
            mday = 29;
        } else {
            const QDate d = day < 60 ? QDate(1899, 12, 31).addDays(day) : QDate(1899, 12, 30).addDays(day);
            year = d.year();
            month = d.month();
            mday = d.day();
        }
        weekday = static_cast<int>((day + 6) % 7);
    }
    const long long totalSeconds = ticks / static_cast<long long>(scale);
    const long long sub = ticks % static_cast<long long>(scale);
    const int hour = static_cast<int>(totalSeconds / 3600);
    const int minute = static_cast<int>(totalSeconds / 60 % 60);
    const int second = static_cast<int>(totalSeconds % 60);
    // Numbers of the date in the section's numerals: the year digit by digit, the rest read out.
    const auto num = [&s](const QString& digits) { return applyNumerals(digits, s.numerals); };
    const auto yearDigits = [&s](const QString& digits) { return applyNumerals(digits, s.numerals, false); };
    QString out;
    for (const Token& t : s.tokens) {
        switch (t.kind) {
        case Kind::Literal:
            out += t.text;
            break;
        case Kind::Year:
            out += yearDigits(t.count <= 2 ? pad(year % 100, 2) : pad(year, 4));
            break;
        case Kind::Month:
            if (t.count == 1)
                out += num(QString::number(month));
            else if (t.count == 2)
                out += num(pad(month, 2));
            else if (s.chinese)
                out += t.count == 4 ? kChineseMonths[month - 1]
                                    : num(QString::number(month)) + (t.count == 3 ? QStringLiteral("月") : QString());
            else if (t.count == 3)
                out += kMonthNames[month - 1].left(3);
            else if (t.count == 4)
                out += kMonthNames[month - 1];
            else
                out += kMonthNames[month - 1].left(1);
            break;
        case Kind::Day:
            if (t.count == 1)
                out += num(QString::number(mday));
            else if (t.count == 2)
                out += num(pad(mday, 2));
            else if (s.chinese)
                out += (t.count == 3 ? QStringLiteral("周") : QStringLiteral("星期")) + kChineseDays[weekday];
            else if (t.count == 3)
                out += kDayNames[weekday].left(3);
            else
                out += kDayNames[weekday];
            break;
        case Kind::Weekday:
            out += (t.count >= 4 ? QStringLiteral("星期") : QString()) + kChineseDays[weekday];
            break;
        case Kind::Hour: {
            int h = hour;
            if (ampm) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += num(t.count >= 2 ? pad(h, 2) : QString::number(h));
            break;
        }
        case Kind::Minute:
            out += num(t.count >= 2 ? pad(minute, 2) : QString::number(minute));
            break;
        case Kind::Second:
            out += num(t.count >= 2 ? pad(second, 2) : QString::number(second));
            break;
        case Kind::SubSecond:
            out += QLatin1Char('.') + yearDigits(pad(sub, subDigits).left(t.count));
            break;
        case Kind::Elapsed: {
            long long value = day * 24 + hour;
            if (t.text == QLatin1String("m"))
                value = value * 60 + minute;
            else if (t.text == QLatin1String("s"))
                value = (value * 60 + minute) * 60 + second;
            out += num(pad(value, t.count));
            break;
        }
        case Kind::AmPm: {
            const bool pm = hour >= 12;
            if (t.text == QStringLiteral("上午/下午") || (s.chinese && t.text.size() == 5))
                out += pm ? QStringLiteral("下午") : QStringLiteral("上午");
            else if (t.text.size() == 3)
                out += pm ? t.text.mid(2, 1) : t.text.left(1);
            else
                out += pm ? QStringLiteral("PM") : QStringLiteral("AM");
            break;
        }
        default:
            break;
        }
    }
    return out;
}

// Places the digits of an integer into a run of placeholders from the right; the leftmost
// placeholder takes every digit left over.
QString fillInteger(const std::vector<const Token*>& toks, std::string digits, bool grouping) {
    int zeros = 0, places = 0;
    for (const Token* t : toks)
        if (t->kind == Kind::Digit) {
            ++places;
            if (t->ch != QLatin1Char('#'))
                ++zeros;
        }
    if (grouping) {
        // Pad to the number of '0'/'?' places, group by three, then the literals around the run.
        std::string padded = digits;
        int qmarks = 0;
        for (const Token* t : toks)
            if (t->kind == Kind::Digit && t->ch == QLatin1Char('?'))
                ++qmarks;
        while (static_cast<int>(padded.size()) < zeros - qmarks)
            padded.insert(padded.begin(), '0');
        std::string grouped;
        for (size_t i = 0; i < padded.size(); ++i) {
            if (i > 0 && (padded.size() - i) % 3 == 0)
                grouped.push_back(',');
            grouped.push_back(padded[i]);
        }
        while (static_cast<int>(padded.size()) < zeros) {
            grouped.insert(grouped.begin(), ' ');
            padded.insert(padded.begin(), ' ');
        }
        QString before, after;
        bool seen = false;
        for (const Token* t : toks) {
            if (t->kind == Kind::Digit || t->kind == Kind::Comma) {
                seen = true;
                continue;
            }
            if (t->kind == Kind::Literal)
                (seen ? after : before) += t->text;
        }
        return before + QString::fromStdString(grouped) + after;
    }
    QString out;
    int di = static_cast<int>(digits.size());
    int seenPlaces = 0;
    for (size_t k = toks.size(); k-- > 0;) {
        const Token* t = toks[k];
        if (t->kind == Kind::Literal) {
            out.prepend(t->text);
            continue;
        }
        if (t->kind == Kind::Comma) {
            out.prepend(QLatin1Char(','));
            continue;
        }
        if (t->kind != Kind::Digit)
            continue;
        ++seenPlaces;
        if (seenPlaces == places) {
            // leftmost placeholder
            if (di > 0) {
                out.prepend(QString::fromStdString(digits.substr(0, static_cast<size_t>(di))));
                di = 0;
            } else if (t->ch == QLatin1Char('0')) {
                out.prepend(QLatin1Char('0'));
            } else if (t->ch == QLatin1Char('?')) {
                out.prepend(QLatin1Char(' '));
            }
        } else if (di > 0) {
            out.prepend(QChar::fromLatin1(digits[static_cast<size_t>(--di)]));
        } else if (t->ch == QLatin1Char('0')) {
            out.prepend(QLatin1Char('0'));
        } else if (t->ch == QLatin1Char('?')) {
            out.prepend(QLatin1Char(' '));
        }
    }
    return out;
}

QString fillFraction(const std::vector<const Token*>& toks, const std::string& digits) {
    // The digits, then trailing zeros under '#' dropped and under '?' turned to blanks.
    QString out;
    size_t di = 0;
    std::vector<std::pair<int, QChar>> places; // position in out, placeholder char
    for (const Token* t : toks) {
        if (t->kind == Kind::Digit) {
            places.push_back({static_cast<int>(out.size()), t->ch});
            out += QChar::fromLatin1(di < digits.size() ? digits[di] : '0');
            ++di;
        } else if (t->kind == Kind::Literal) {
            out += t->text;
        } else if (t->kind == Kind::Comma) {
            out += QLatin1Char(',');
        } else if (t->kind == Kind::Point) {
            out += QLatin1Char('.');
        }
    }
    for (size_t k = places.size(); k-- > 0;) {
        const auto [pos, ch] = places[k];
        if (out[pos] != QLatin1Char('0') || ch == QLatin1Char('0'))
            break;
        if (ch == QLatin1Char('?'))
            out[pos] = QLatin1Char(' ');
        else
            out[pos] = QChar(0xFFFF); // removed below
    }
    out.remove(QChar(0xFFFF));
    return out;
}

QString renderFractionFormat(const Section& s, double v) {
    // "# ?/?", "# ??/??", "?/8": integer part, then the nearest fraction with the denominator's width.
    std::vector<const Token*> beforeSlash, afterSlash;
    bool slash = false;
    for (const Token& t : s.tokens) {
        if (t.kind == Kind::Slash) {
            slash = true;
            continue;
        }
        (slash ? afterSlash : beforeSlash).push_back(&t);
    }
    QString fixedDen;
    int denPlaces = 0;
    for (const Token* t : afterSlash) {
        if (t->kind == Kind::Digit && t->ch != QLatin1Char('0'))
            ++denPlaces;
        else if (t->kind == Kind::Digit)
            fixedDen += QLatin1Char('0');
        else if (t->kind == Kind::Literal && !t->text.trimmed().isEmpty() && t->text.trimmed()[0].isDigit())
            fixedDen += t->text.trimmed();
    }
    // Split before-slash placeholders into an integer group and the numerator group at the last literal blank.
    int split = -1;
    for (int k = static_cast<int>(beforeSlash.size()) - 1; k >= 0; --k) {
        if (beforeSlash[static_cast<size_t>(k)]->kind == Kind::Literal) {
            split = k;
            break;
        }
    }
    const bool withInteger = split > 0;
    // Beyond the digits a double keeps there is no fraction to show.
    if (!std::isfinite(v) || std::fabs(v) >= 1e15)
        return QString::fromStdString(general(v));
    double a = std::fabs(v);
    long long whole = withInteger ? static_cast<long long>(std::floor(a)) : 0;
    double frac = a - static_cast<double>(whole);
    long long bestN = 0, bestD = 1;
    if (!fixedDen.isEmpty() && fixedDen.toLongLong() > 0 && fixedDen.toLongLong() < 1000000000) {
        bestD = fixedDen.toLongLong();
        bestN = std::llround(frac * static_cast<double>(bestD));
    } else {
        const long long maxD = static_cast<long long>(std::pow(10, std::clamp(denPlaces, 1, 4))) - 1;
        double bestErr = 2;
        for (long long d = 1; d <= maxD; ++d) {
            const long long n = std::llround(frac * static_cast<double>(d));
            const double err = std::fabs(frac - static_cast<double>(n) / static_cast<double>(d));
            if (err < bestErr - 1e-12) {
                bestErr = err;
                bestN = n;
                bestD = d;
            }
        }
    }
    if (withInteger && bestN == bestD) {
        ++whole;
        bestN = 0;
    }
    QString out = v < 0 ? QStringLiteral("-") : QString();
    if (withInteger) {
        if (whole != 0 || bestN == 0)
            out += QString::number(whole);
        if (bestN == 0)
            return out;
        out += QLatin1Char(' ');
    }
    out += QString::number(bestN) + QLatin1Char('/') + QString::number(bestD);
    return out;
}

QString renderNumber(const Section& s, double v, bool signFromFormat) {
    bool fraction = false;
    for (const Token& t : s.tokens)
        if (t.kind == Kind::Slash)
            fraction = true;
    if (fraction && s.hasDigits)
        return renderFractionFormat(s, signFromFormat ? std::fabs(v) : v);
    const QString sign = (!signFromFormat && v < 0) ? QStringLiteral("-") : QString();
    double a = std::fabs(v);

    // Layout: integer placeholders, optional point, fraction placeholders, optional exponent.
    int pointAt = -1, expAt = -1;
    for (size_t k = 0; k < s.tokens.size(); ++k) {
        if (s.tokens[k].kind == Kind::Point && pointAt < 0 && expAt < 0)
            pointAt = static_cast<int>(k);
        if (s.tokens[k].kind == Kind::Exponent && expAt < 0)
            expAt = static_cast<int>(k);
    }
    const int mantEnd = expAt >= 0 ? expAt : static_cast<int>(s.tokens.size());
    const int intEnd = pointAt >= 0 ? pointAt : mantEnd;
    int lastIntDigit = -1, firstIntDigit = -1;
    for (int k = 0; k < intEnd; ++k)
        if (s.tokens[static_cast<size_t>(k)].kind == Kind::Digit) {
            if (firstIntDigit < 0)
                firstIntDigit = k;
            lastIntDigit = k;
        }
    bool grouping = false;
    int scaleCommas = 0;
    int percents = 0;
    std::vector<const Token*> intToks, fracClean, expToks;
    QString prefix;
    static const Token kPercent{Kind::Literal, QStringLiteral("%")};
    for (int k = 0; k < static_cast<int>(s.tokens.size()); ++k) {
        const Token* t = &s.tokens[static_cast<size_t>(k)];
        if (t->kind == Kind::Percent) {
            ++percents;
            t = &kPercent;
        }
        if (k < intEnd) {
            if (t->kind == Kind::Comma && firstIntDigit >= 0 && k > firstIntDigit) {
                if (k < lastIntDigit)
                    grouping = true;
                else
                    ++scaleCommas; // a comma after the last place divides by a thousand
                continue;
            }
            if (firstIntDigit < 0 || k < firstIntDigit) {
                if (t->kind == Kind::Literal)
                    prefix += t->text;
                else if (t->kind == Kind::Comma)
                    prefix += QLatin1Char(',');
                continue;
            }
            intToks.push_back(t);
        } else if (k == pointAt) {
            continue;
        } else if (k < mantEnd) {
            if (t->kind == Kind::Comma) {
                bool digitsAfter = false;
                for (int j = k + 1; j < mantEnd; ++j)
                    digitsAfter = digitsAfter || s.tokens[static_cast<size_t>(j)].kind == Kind::Digit;
                if (!digitsAfter) {
                    ++scaleCommas;
                    continue;
                }
            }
            fracClean.push_back(t);
        } else if (k > expAt) {
            expToks.push_back(t);
        }
    }
    int nDec = 0;
    for (const Token* t : fracClean)
        if (t->kind == Kind::Digit)
            ++nDec;

    Decimal d = Decimal::of(a);
    d.exp += 2 * percents;
    d.exp -= 3 * scaleCommas;
    if (d.isZero())
        d.exp = 0;

    QString body;
    if (expAt >= 0) {
        int intPlaces = 0;
        bool hashLead = false;
        for (const Token* t : intToks)
            if (t->kind == Kind::Digit) {
                if (intPlaces == 0 && t->ch == QLatin1Char('#'))
                    hashLead = true;
                ++intPlaces;
            }
        intPlaces = std::max(intPlaces, 1);
        int e = 0;
        if (!d.isZero()) {
            e = d.exp - 1;
            if (hashLead && intPlaces > 1) {
                e = static_cast<int>(std::floor(static_cast<double>(e) / intPlaces)) * intPlaces;
            } else {
                e -= intPlaces - 1;
            }
            Decimal m = d;
            m.exp -= e;
            m.roundDecimals(nDec);
            if (!hashLead && m.exp > intPlaces) {
                // rounding carried into a new digit
                ++e;
                m = d;
                m.exp -= e;
                m.roundDecimals(nDec);
            }
            d = m;
        }
        const QString ip = fillInteger(intToks, d.integerPart(), false);
        QString fp = fillFraction(fracClean, d.fractionPart(nDec));
        body = ip + (pointAt >= 0 ? QStringLiteral(".") : QString()) + fp;
        const QString expSign = s.tokens[static_cast<size_t>(expAt)].text;
        int expPlaces = 0;
        QString expTail;
        for (const Token* t : expToks) {
            if (t->kind == Kind::Digit)
                ++expPlaces;
            else if (t->kind == Kind::Literal)
                expTail += t->text;
        }
        body += QLatin1Char('E');
        if (e < 0)
            body += QLatin1Char('-');
        else if (expSign == QLatin1String("+"))
            body += QLatin1Char('+');
        body += pad(std::abs(e), std::max(expPlaces, 1)) + expTail;
    } else {
        d.roundDecimals(nDec);
        const QString ip = fillInteger(intToks, d.integerPart(), grouping);
        const QString fp = fillFraction(fracClean, d.fractionPart(nDec));
        body = ip + (pointAt >= 0 ? QStringLiteral(".") : QString()) + fp;
    }
    return sign + prefix + body;
}

QString renderPlain(const Section& s, double v, bool signFromFormat);

QString renderSection(const Section& s, double v, bool signFromFormat, bool date1904) {
    if (s.date)
        return renderDate(s, v, date1904);
    if (s.numerals != Section::Numerals::Arabic)
        return applyNumerals(renderPlain(s, v, signFromFormat), s.numerals);
    return renderPlain(s, v, signFromFormat);
}

QString renderPlain(const Section& s, double v, bool signFromFormat) {
    if (s.hasGeneral && !s.hasDigits) {
        QString out;
        for (const Token& t : s.tokens) {
            if (t.kind == Kind::Literal)
                out += t.text;
            else if (t.kind == Kind::General)
                out += QString::fromStdString(signFromFormat ? general(std::fabs(v)) : general(v));
        }
        return out;
    }
    if (!s.hasDigits) {
        // A format without places: its literals, or the number itself under a text format.
        QString out;
        bool any = false;
        for (const Token& t : s.tokens) {
            if (t.kind == Kind::Literal)
                out += t.text;
            else if (t.kind == Kind::At) {
                out += QString::fromStdString(plainText(v));
                any = true;
            } else if (t.kind == Kind::Percent) {
                out += QLatin1Char('%');
            }
        }
        if (!any && s.hasAt)
            return QString::fromStdString(plainText(v));
        if (s.tokens.empty())
            return QString();
        return out;
    }
    return renderNumber(s, v, signFromFormat);
}

// The locale numbers F800 and F400 stand for the system's long date and long time: Excel shows the
// workstation's own forms in place of the rest of the code, and the operators' workstations are
// Chinese (PRC).
QString systemForm(const QString& code) {
    if (code.contains(QLatin1String("[$-F800]"), Qt::CaseInsensitive))
        return QStringLiteral("yyyy\"年\"m\"月\"d\"日\"");
    if (code.contains(QLatin1String("[$-F400]"), Qt::CaseInsensitive))
        return QStringLiteral("h:mm:ss");
    return code;
}

} // namespace

NumberFormat::NumberFormat(const QString& code) : m_code(code), m_sections(parseCode(systemForm(code))) {}
NumberFormat::~NumberFormat() = default;
NumberFormat::NumberFormat(const NumberFormat&) = default;
NumberFormat& NumberFormat::operator=(const NumberFormat&) = default;

bool NumberFormat::isDate() const {
    return !m_sections.empty() && m_sections[0].date;
}

QString NumberFormat::number(double v, bool date1904) const {
    if (std::isnan(v))
        return QStringLiteral("#NUM!");
    const size_t n = m_sections.size();
    const Section* s = &m_sections[0];
    bool signFromFormat = false;
    // A text section (with '@') never serves numbers.
    size_t numeric = n;
    if (n >= 2 && m_sections[n - 1].hasAt && !m_sections[n - 1].hasDigits && !m_sections[n - 1].date)
        numeric = n - 1;
    if (m_sections[0].cmp != Cmp::None || (numeric >= 2 && m_sections[1].cmp != Cmp::None)) {
        // Sections with conditions: the first that holds; a section without one takes the rest.
        for (size_t k = 0; k < numeric; ++k) {
            if (matches(m_sections[k], v)) {
                const bool own = m_sections[k].cmp == Cmp::None && k > 0;
                return renderSection(m_sections[k], v, own && v < 0, date1904);
            }
        }
        return QStringLiteral("########");
    }
    if (numeric >= 3 && v == 0) {
        s = &m_sections[2];
    } else if (numeric >= 2 && v < 0) {
        s = &m_sections[1];
        signFromFormat = true;
    }
    return renderSection(*s, v, signFromFormat, date1904);
}

QString NumberFormat::text(const QString& value) const {
    const Section* s = nullptr;
    if (m_sections.size() >= 4)
        s = &m_sections[3];
    else if (m_sections.back().hasAt && !m_sections.back().hasDigits)
        s = &m_sections.back();
    if (!s)
        return value;
    QString out;
    for (const Token& t : s->tokens) {
        if (t.kind == Kind::Literal)
            out += t.text;
        else if (t.kind == Kind::At || t.kind == Kind::General)
            out += value; // General in a text section shows the text as it is
    }
    return out;
}

QString NumberFormat::codeFor(int id, const std::unordered_map<int, QString>& stored) {
    QString code = builtin(id);
    const auto own = stored.find(id);
    if (own != stored.end() && (code.isEmpty() || storedCodeWins(id)))
        code = own->second;
    return code.isEmpty() ? QStringLiteral("General") : code;
}

QString NumberFormat::builtin(int id) {
    switch (id) {
    case 0:
        return QStringLiteral("General");
    case 1:
        return QStringLiteral("0");
    case 2:
        return QStringLiteral("0.00");
    case 3:
        return QStringLiteral("#,##0");
    case 4:
        return QStringLiteral("#,##0.00");
    case 5:
        return QStringLiteral("\"¥\"#,##0;\"¥\"-#,##0");
    case 6:
        return QStringLiteral("\"¥\"#,##0;[Red]\"¥\"-#,##0");
    case 7:
        return QStringLiteral("\"¥\"#,##0.00;\"¥\"-#,##0.00");
    case 8:
        return QStringLiteral("\"¥\"#,##0.00;[Red]\"¥\"-#,##0.00");
    case 9:
        return QStringLiteral("0%");
    case 10:
        return QStringLiteral("0.00%");
    case 11:
        return QStringLiteral("0.00E+00");
    case 12:
        return QStringLiteral("# ?/?");
    case 13:
        return QStringLiteral("# ?"
                              "?/??"); // split: "??/" would read as a trigraph
    // The short date and time of a Chinese (PRC) Windows.
    case 14:
        return QStringLiteral("yyyy/m/d");
    case 15:
        return QStringLiteral("d-mmm-yy");
    case 16:
        return QStringLiteral("d-mmm");
    case 17:
        return QStringLiteral("mmm-yy");
    case 18:
        return QStringLiteral("h:mm AM/PM");
    case 19:
        return QStringLiteral("h:mm:ss AM/PM");
    case 20:
        return QStringLiteral("h:mm");
    case 21:
        return QStringLiteral("h:mm:ss");
    case 22:
        return QStringLiteral("yyyy/m/d h:mm");
    case 27:
    case 36:
    case 50:
    case 57:
        return QStringLiteral("yyyy\"年\"m\"月\"");
    case 28:
    case 29:
    case 51:
    case 54:
    case 58:
        return QStringLiteral("m\"月\"d\"日\"");
    case 30:
        return QStringLiteral("m-d-yy");
    case 31:
    case 52:
    case 53:
        return QStringLiteral("yyyy\"年\"m\"月\"d\"日\"");
    case 32:
    case 55:
        return QStringLiteral("h\"时\"mm\"分\"");
    case 33:
    case 56:
        return QStringLiteral("h\"时\"mm\"分\"ss\"秒\"");
    case 34:
        return QStringLiteral("上午/下午h\"时\"mm\"分\"");
    case 35:
        return QStringLiteral("上午/下午h\"时\"mm\"分\"ss\"秒\"");
    case 37:
        return QStringLiteral("#,##0 ;(#,##0)");
    case 38:
        return QStringLiteral("#,##0 ;[Red](#,##0)");
    case 39:
        return QStringLiteral("#,##0.00 ;(#,##0.00)");
    case 40:
        return QStringLiteral("#,##0.00 ;[Red](#,##0.00)");
    case 41:
        return QStringLiteral("_ * #,##0_ ;_ * -#,##0_ ;_ * \"-\"_ ;_ @_ ");
    case 42:
        return QStringLiteral("_ \"¥\"* #,##0_ ;_ \"¥\"* -#,##0_ ;_ \"¥\"* \"-\"_ ;_ @_ ");
    case 43:
        return QStringLiteral("_ * #,##0.00_ ;_ * -#,##0.00_ ;_ * \"-\"??_ ;_ @_ ");
    case 44:
        return QStringLiteral("_ \"¥\"* #,##0.00_ ;_ \"¥\"* -#,##0.00_ ;_ \"¥\"* \"-\"??_ ;_ @_ ");
    case 45:
        return QStringLiteral("mm:ss");
    case 46:
        return QStringLiteral("[h]:mm:ss");
    case 47:
        return QStringLiteral("mm:ss.0");
    case 48:
        return QStringLiteral("##0.0E+0");
    case 49:
        return QStringLiteral("@");
    default:
        return QString();
    }
}

bool NumberFormat::storedCodeWins(int id) {
    // Currency, accounting and the locale's date formats follow what the file says; the others are
    // fixed by Excel whatever a writer stored for them.
    return id >= 164 || (id >= 5 && id <= 8) || (id >= 23 && id <= 36) || (id >= 41 && id <= 44) || id >= 50;
}

QString generalText(double value) {
    if (std::isnan(value))
        return QStringLiteral("#NUM!");
    return QString::fromStdString(general(value));
}

} // namespace formats
