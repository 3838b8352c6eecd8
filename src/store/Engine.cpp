#include "store/Engine.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/Profile.h"
#include "store/Db.h"
#include "store/pg/Pq.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <vector>

namespace db {

namespace {

const QString kSection = QStringLiteral("DATABASE");

struct Settings {
    QString file;
    QDateTime stamp;
    qint64 size = -1;
    QString engineText;
    ServerSettings server;
    bool passwordGiven = false;
};

// setup.ini is read again only when it changed: every statement asks which engine it is for.
const Settings& current() {
    static Settings s;
    const QString file = appdir::settingsFile();
    const QFileInfo fi(file);
    const QDateTime stamp = fi.exists() ? fi.lastModified() : QDateTime();
    const qint64 size = fi.exists() ? fi.size() : -1;
    if (s.file == file && s.stamp == stamp && s.size == size)
        return s;
    s = Settings{};
    s.file = file;
    s.stamp = stamp;
    s.size = size;
    const auto key = [&](const char* k) {
        return profile::readString(file, kSection, QString::fromLatin1(k), QString()).trimmed();
    };
    s.engineText = key("engine");
    s.server = {key("service"), key("host"),    key("port"),
                key("dbname"),  key("user"),    key("sslmode"), key("sslrootcert")};
    const QString absent = QStringLiteral("\x01");
    s.passwordGiven = profile::readString(file, kSection, QStringLiteral("password"), absent) != absent;
    return s;
}

} // namespace

// A service name hides the other fields. Otherwise the parts that are set are joined: host db1,
// port 5433 and dbname x give “db1:5433/x”, and an empty host reads as this machine. User and
// sslmode are left out.
QString ServerSettings::describe() const {
    if (!service.isEmpty())
        return QStringLiteral("服务“%1”").arg(service);
    QString h = host.isEmpty() ? QStringLiteral("本机") : host;
    if (!port.isEmpty())
        h += QLatin1Char(':') + port;
    if (!dbname.isEmpty())
        h += QLatin1Char('/') + dbname;
    return QStringLiteral("“%1”").arg(h);
}

// Case does not matter and blanks around the value were trimmed on reading; a missing or empty key
// means SQLite. The error quotes the value as it was typed, not the lowered copy.
Engine engine() {
    const QString e = current().engineText.toLower();
    if (e.isEmpty() || e == QLatin1String("sqlite"))
        return Engine::Sqlite;
    if (e == QLatin1String("postgresql"))
        return Engine::Postgres;
    throw DbError(QStringLiteral("setup.ini 的 [DATABASE] engine=%1 无法识别，只能是 sqlite 或 postgresql。")
                      .arg(current().engineText));
}

ServerSettings serverSettings() {
    if (current().passwordGiven)
        throw DbError(
            QStringLiteral("setup.ini 的 [DATABASE] 中有 password=：密码不写在设置文件里（任何能读这个文件的人都会"
                           "看到它）。请删去这一行，把密码写在 ~/.pgpass（权限 0600）、PGPASSFILE 指定的文件或"
                           "服务文件中。"));
    return current().server;
}

// Both sides are made absolute, so a relative spelling of the main or region database is still
// recognised; symbolic links are not resolved. An unknown engine name throws from here as well,
// through engine().
bool onServer(const QString& path) {
    if (engine() != Engine::Postgres)
        return false;
    const QString abs = QFileInfo(path).absoluteFilePath();
    return abs == QFileInfo(appdir::mainDatabase()).absoluteFilePath() ||
           abs == QFileInfo(appdir::regionDatabase()).absoluteFilePath();
}

namespace dialect {

namespace {

// Everything above ASCII counts, so a name like 序号 stays one word. The dot does not: t.rowid is
// read as t, a dot and rowid, which lets the last part be replaced.
bool identChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.unicode() > 0x7f;
}

// The end (one past) of a literal or quoted name that starts at i.
int skipQuoted(const QString& s, int i) {
    // A doubled quote is an escaped one and does not end the literal: from the start of 'a''b' the
    // result is 6, past the last quote. A literal that is never closed runs to the end of the
    // text. The character at i must be the opening quote.
    const QChar q = s[i];
    int j = i + 1;
    while (j < s.size()) {
        if (s[j] == q) {
            if (j + 1 < s.size() && s[j + 1] == q) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    return j;
}

// ---- a statement written for SQLite, in the server's words
//
// The translation knows each form it passes on: the forms both engines read alike, the SQLite forms
// it rewrites, and the server's own functions (which SQLite does not have, so a statement holding
// them is the server's text). Anything else is refused, naming it: a form passed on unchanged could
// mean something else on the server, and would do so without a word.

[[noreturn]] void refuse(const QString& sql, const QString& why, const QString& construct) {
    QString shown = construct.trimmed();
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (shown.size() > 60)
        shown = shown.left(57) + QStringLiteral("…");
    throw DbError(QStringLiteral("程序的这条语句不能照原意在数据库服务器上执行（%1：%2）：\n%3").arg(why, shown, sql));
}

enum class Kind { Space, Comment, Literal, Name, Blob, Number, Param, Word, Punct };

struct Token {
    Kind kind;
    int begin, end;
};

// The end (one past) of the literal or quoted name at i; -1 when it does not end.
int quotedEnd(const QString& s, int i) {
    const QChar q = s[i];
    for (int j = i + 1; j < s.size(); ++j) {
        if (s[j] != q)
            continue;
        if (j + 1 < s.size() && s[j + 1] == q) {
            ++j;
            continue;
        }
        return j + 1;
    }
    return -1;
}

std::vector<Token> tokens(const QString& s) {
    std::vector<Token> t;
    const int n = static_cast<int>(s.size());
    int i = 0;
    const auto add = [&](Kind k, int end) {
        t.push_back({k, i, end});
        i = end;
    };
    const auto word = [&](int from) {
        int j = from;
        while (j < n && identChar(s[j]))
            ++j;
        return j;
    };
    while (i < n) {
        const QChar c = s[i];
        const QChar d = i + 1 < n ? s[i + 1] : QChar();
        if (c.isSpace()) {
            int j = i;
            while (j < n && s[j].isSpace())
                ++j;
            add(Kind::Space, j);
        } else if (c == QLatin1Char('-') && d == QLatin1Char('-')) {
            const int j = static_cast<int>(s.indexOf(QLatin1Char('\n'), i));
            add(Kind::Comment, j < 0 ? n : j);
        } else if (c == QLatin1Char('/') && d == QLatin1Char('*')) {
            const int j = static_cast<int>(s.indexOf(QStringLiteral("*/"), i + 2));
            if (j < 0)
                refuse(s, QStringLiteral("没有结束的注释"), s.mid(i));
            // The server nests block comments, SQLite ends one at the first */.
            const int inner = static_cast<int>(s.indexOf(QStringLiteral("/*"), i + 2));
            if (inner >= 0 && inner < j)
                refuse(s, QStringLiteral("注释里又有 /*"), s.mid(i, j + 2 - i));
            add(Kind::Comment, j + 2);
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const int j = quotedEnd(s, i);
            if (j < 0)
                refuse(s, QStringLiteral("没有结束的引号"), s.mid(i));
            add(c == QLatin1Char('\'') ? Kind::Literal : Kind::Name, j);
        } else if (c == QLatin1Char('`') || c == QLatin1Char('[')) {
            refuse(s, QStringLiteral("SQLite 专有的名字写法"), s.mid(i, 20));
        } else if (c == QLatin1Char('$')) {
            // The server's dollar-quoted text ($$…$$, $tag$…$tag$), as in a function's body.
            const int j = word(i + 1);
            if (j < n && s[j] == QLatin1Char('$') && !(j > i + 1 && s[i + 1].isDigit())) {
                const QString tag = s.mid(i, j + 1 - i);
                const int end = static_cast<int>(s.indexOf(tag, j + 1));
                if (end < 0)
                    refuse(s, QStringLiteral("没有结束的 $ 引号"), s.mid(i));
                add(Kind::Literal, end + static_cast<int>(tag.size()));
            } else {
                refuse(s, QStringLiteral("SQLite 的 $ 参数"), s.mid(i, j - i));
            }
        } else if (c == QLatin1Char(':') && d == QLatin1Char(':')) {
            add(Kind::Punct, i + 2);
        } else if (c == QLatin1Char(':') && identChar(d)) {
            add(Kind::Param, word(i + 1));
        } else if (c == QLatin1Char('?')) {
            if (d.isDigit())
                refuse(s, QStringLiteral("编了号的 ? 参数"), s.mid(i, word(i + 1) - i));
            add(Kind::Param, i + 1);
        } else if (c == QLatin1Char('@')) {
            refuse(s, QStringLiteral("SQLite 的 @ 参数"), s.mid(i, word(i + 1) - i));
        } else if (c.isDigit() || (c == QLatin1Char('.') && d.isDigit())) {
            // The server reads 0x10 as 0 with the alias x10.
            if (c == QLatin1Char('0') && (d == QLatin1Char('x') || d == QLatin1Char('X')))
                refuse(s, QStringLiteral("十六进制数"), s.mid(i, word(i) - i));
            int j = i;
            while (j < n && s[j].isDigit())
                ++j;
            if (j < n && s[j] == QLatin1Char('.')) {
                ++j;
                while (j < n && s[j].isDigit())
                    ++j;
            }
            if (j < n && (s[j] == QLatin1Char('e') || s[j] == QLatin1Char('E'))) {
                int k = j + 1;
                if (k < n && (s[k] == QLatin1Char('+') || s[k] == QLatin1Char('-')))
                    ++k;
                if (k < n && s[k].isDigit()) {
                    j = k;
                    while (j < n && s[j].isDigit())
                        ++j;
                }
            }
            if (j < n && identChar(s[j]))
                refuse(s, QStringLiteral("数字后紧跟着名字"), s.mid(i, word(j) - i));
            add(Kind::Number, j);
        } else if (identChar(c)) {
            const int j = word(i);
            if (j < n && s[j] == QLatin1Char('\'')) {
                // x'0A1B' is a blob; the server's E'…', B'…', N'…' mean nothing to SQLite.
                if (j != i + 1 || (c != QLatin1Char('x') && c != QLatin1Char('X')))
                    refuse(s, QStringLiteral("带前缀的字符串"), s.mid(i, j - i + 1));
                const int end = quotedEnd(s, j);
                if (end < 0)
                    refuse(s, QStringLiteral("没有结束的引号"), s.mid(i));
                add(Kind::Blob, end);
            } else {
                add(Kind::Word, j);
            }
        } else {
            // SQLite's JSON arrows and bitwise not are other operators on the server.
            if ((c == QLatin1Char('-') && d == QLatin1Char('>')) || c == QLatin1Char('~') || c == QLatin1Char('^') ||
                c == QLatin1Char('#'))
                refuse(s, QStringLiteral("服务器上含义不同的运算符"), s.mid(i, 3));
            static const char* const kTwo[] = {"||", "<=", ">=", "<>", "!=", "==", "<<", ">>"};
            int len = 1;
            for (const char* op : kTwo)
                if (c == QLatin1Char(op[0]) && d == QLatin1Char(op[1]))
                    len = 2;
            add(Kind::Punct, i + len);
        }
    }
    return t;
}

// Words that take a parenthesised group after them: "in (", "values (", "check (" are no calls.
const QSet<QString>& groupWords() {
    static const QSet<QString> w = [] {
        QSet<QString> set;
        for (const char* k :
             {"select",     "from",         "where",  "and",       "or",        "not",   "in",       "exists",
              "values",     "check",        "key",    "unique",    "using",     "over",  "filter",   "as",
              "on",         "when",         "then",   "else",      "case",      "by",    "set",      "distinct",
              "all",        "join",         "union",  "except",    "intersect", "into",  "table",    "index",
              "references", "returning",    "with",   "recursive", "between",   "is",    "primary",  "constraint",
              "default",    "having",       "limit",  "offset",    "for",       "do",    "conflict", "lateral",
              "row",        "array",        "if",     "like",      "escape",    "end",   "update",   "insert",
              "delete",     "materialized", "window", "partition", "order",     "group", "returns",  "language"})
            set.insert(QString::fromLatin1(k));
        return set;
    }();
    return w;
}

class Translation {
public:
    explicit Translation(const QString& sql) : m_s(sql), m_t(tokens(sql)), m_match(m_t.size(), -1) {
        std::vector<int> open;
        for (int k = 0; k < size(); ++k) {
            if (is(k, "(")) {
                open.push_back(k);
            } else if (is(k, ")")) {
                if (open.empty())
                    refuse(m_s, QStringLiteral("括号不成对"), m_s.mid(m_t[k].begin, 20));
                m_match[open.back()] = k;
                open.pop_back();
            }
        }
        if (!open.empty())
            refuse(m_s, QStringLiteral("括号不成对"), m_s.mid(m_t[open.back()].begin));
        const int a = next(-1), b = next(a), c = next(b);
        m_ddl = low(a) == QLatin1String("create") && low(b) == QLatin1String("table");
        m_ddl = m_ddl || (low(a) == QLatin1String("alter") && low(b) == QLatin1String("table"));
        m_createIndex = low(a) == QLatin1String("create") &&
                        (low(b) == QLatin1String("index") ||
                         (low(b) == QLatin1String("unique") && low(c) == QLatin1String("index")));
        if (m_createIndex) {
            // The group after the table's name holds the indexed columns and expressions.
            int on = b;
            while (on < size() && low(on) != QLatin1String("on"))
                on = next(on);
            m_indexColumns = next(next(on));
            if (m_indexColumns >= size() || !is(m_indexColumns, "("))
                m_indexColumns = -1;
        }
    }

    QString text() { return range(0, size()); }

private:
    int size() const { return static_cast<int>(m_t.size()); }
    QString slice(int k) const { return m_s.mid(m_t[k].begin, m_t[k].end - m_t[k].begin); }
    QString low(int k) const {
        return k >= 0 && k < size() && m_t[k].kind == Kind::Word ? slice(k).toLower() : QString();
    }
    bool is(int k, const char* punct) const {
        return k >= 0 && k < size() && m_t[k].kind == Kind::Punct && slice(k) == QLatin1String(punct);
    }
    bool significant(int k) const { return m_t[k].kind != Kind::Space && m_t[k].kind != Kind::Comment; }
    // The next token that is neither space nor comment, before end (end when there is none).
    int next(int k, int end = -1) const {
        if (end < 0)
            end = size();
        for (++k; k < end; ++k)
            if (significant(k))
                return k;
        return end;
    }
    int previous(int k) const {
        for (--k; k >= 0; --k)
            if (significant(k))
                return k;
        return -1;
    }
    // The statement's text from token a up to (not including) token b, as written.
    QString source(int a, int b) const {
        if (a >= b)
            return {};
        return m_s.mid(m_t[a].begin, m_t[b - 1].end - m_t[a].begin);
    }
    QString rest(int k, int end) const { return source(k, end); }
    [[noreturn]] void refuseAt(const char* why, const QString& construct) const {
        refuse(m_s, QString::fromUtf8(why), construct);
    }

    QString range(int a, int b) {
        QString out;
        for (int k = a; k < b;) {
            const Token& x = m_t[k];
            if (x.kind == Kind::Blob) {
                out += QStringLiteral("'\\x") + m_s.mid(x.begin + 2, x.end - x.begin - 3) + QStringLiteral("'::bytea");
                ++k;
            } else if (is(k, "(")) {
                out += k == m_indexColumns ? indexColumns(k)
                                           : QLatin1Char('(') + range(k + 1, m_match[k]) + QLatin1Char(')');
                k = m_match[k] + 1;
            } else if (is(k, "==")) {
                out += QLatin1Char('=');
                ++k;
            } else if (is(k, "::")) {
                // The server's cast: the type's name as it is written.
                const int type = next(k, b);
                out += source(k, std::min(type + 1, b));
                k = type + 1;
            } else if (x.kind == Kind::Word) {
                k = word(k, b, out);
            } else {
                out += slice(k);
                ++k;
            }
        }
        return out;
    }

    int word(int k, int b, QString& out) {
        const QString w = low(k);
        const int n1 = next(k, b);
        if (n1 < b && is(n1, "(") && isCall(k, n1))
            return call(k, n1, out);
        if (w == QLatin1String("rowid")) {
            // The key of the program's tables is what SQLite calls their rowid.
            out += QStringLiteral("序号");
            return k + 1;
        }
        if (w == QLatin1String("is"))
            return isForm(k, b, out);
        if (w == QLatin1String("order") && low(n1) == QLatin1String("by"))
            return orderBy(k, n1, b, out);
        if (w == QLatin1String("limit") || w == QLatin1String("offset"))
            limitForm(k, b);
        if (w == QLatin1String("like"))
            return likeForm(k, b, out);
        if (w == QLatin1String("insert") && low(n1) == QLatin1String("or"))
            refuseAt("SQLite 的 insert or …", rest(k, b));
        if (w == QLatin1String("replace") && previous(k) < 0)
            refuseAt("SQLite 的 replace into", rest(k, b));
        struct Refused {
            const char* word;
            const char* why;
        };
        static const Refused kRefused[] = {
            {"glob", "SQLite 专有的比较"},
            {"regexp", "SQLite 专有的比较"},
            {"match", "SQLite 专有的比较"},
            {"collate", "两个引擎的排序规则不同"},
            {"indexed", "SQLite 专有的写法"},
            {"pragma", "SQLite 专有的语句"},
            {"attach", "SQLite 专有的语句"},
            {"detach", "SQLite 专有的语句"},
            {"without", "SQLite 专有的写法"},
            {"current_timestamp", "两个引擎给的时间类型不同"},
            {"current_date", "两个引擎给的时间类型不同"},
            {"current_time", "两个引擎给的时间类型不同"},
        };
        for (const Refused& r : kRefused)
            if (w == QLatin1String(r.word))
                refuseAt(r.why, rest(k, b));
        out += slice(k);
        return k + 1;
    }

    // Whether the word at k, followed by the group at open, is a function call.
    bool isCall(int k, int open) const {
        if (groupWords().contains(low(k)))
            return false;
        const int p = previous(k);
        const QString pw = low(p);
        // A table's name: insert into t (…), create table t (…), references t (…), a function's name.
        for (const char* name : {"into", "table", "exists", "references", "function", "procedure", "trigger", "view"})
            if (pw == QLatin1String(name))
                return false;
        if (m_createIndex && next(k) == m_indexColumns)
            return false;
        // A column's type in a table's definition: varchar(10) after the column's name.
        if (m_ddl && p >= 0 && (m_t[p].kind == Kind::Name || (m_t[p].kind == Kind::Word && !groupWords().contains(pw))))
            return false;
        // A common table expression's name and columns: with t(a, b) as (…).
        const int as = next(m_match[open]);
        if (low(as) == QLatin1String("as")) {
            const int body = next(as);
            if (is(body, "(") || low(body) == QLatin1String("materialized") || low(body) == QLatin1String("not"))
                return false;
        }
        return true;
    }

    int call(int k, int open, QString& out) {
        const int close = m_match[open];
        const QString name = slice(k);
        const QString n = name.toLower();
        const QString whole = source(k, close + 1);
        QStringList a;
        if (next(open, close) < close) {
            int start = open + 1;
            for (int j = open + 1; j < close; ++j) {
                if (is(j, "(")) {
                    j = m_match[j];
                } else if (is(j, ",")) {
                    a << range(start, j);
                    start = j + 1;
                }
            }
            a << range(start, close);
        }
        const qsizetype count = a.size();
        const auto number = [&](qsizetype i, bool& ok) { return a[i].trimmed().toInt(&ok); };
        const auto same = [&] { return name + QLatin1Char('(') + a.join(QLatin1Char(',')) + QLatin1Char(')'); };
        const auto bad = [&](const char* why) { refuseAt(why, whole); };
        if (n == QLatin1String("count")) {
            out += same();
        } else if (n == QLatin1String("max") || n == QLatin1String("min")) {
            // With two values SQLite's max is the server's greatest, which passes over a NULL.
            if (count != 1)
                bad("多个参数的 max/min");
            out += same();
        } else if (n == QLatin1String("length") || n == QLatin1String("nullif") || n == QLatin1String("coalesce") ||
                   n == QLatin1String("replace")) {
            const qsizetype want = n == QLatin1String("length") ? 1 : n == QLatin1String("replace") ? 3 : 2;
            if (n == QLatin1String("coalesce") ? count < 2 : count != want)
                bad("参数的个数不对");
            out += same();
        } else if (n == QLatin1String("substr")) {
            bool okFrom = false, okLength = true;
            const int from = count >= 2 ? number(1, okFrom) : 0;
            const int length = count == 3 ? number(2, okLength) : 0;
            if ((count != 2 && count != 3) || !okFrom)
                bad("substr 的起点须是写在语句里的整数");
            if (!okLength) {
                // A length worked out from the row, from the first character: SQLite takes a
                // negative one for nothing, the server refuses it.
                if (from != 1)
                    bad("substr 的长度不是写在语句里的整数，起点又不是 1");
                out += QStringLiteral("%1(%2,1,(case when %3<0 then 0 else %3 end))").arg(name, a[0], a[2]);
            } else if (count == 2 && from < 0) {
                // substr(x,-n) is the last n characters, all of x when it is shorter.
                out += QStringLiteral("right(%1,%2)").arg(a[0], QString::number(-from));
            } else {
                // From the end with a length, from before the start, or backwards: each engine has its own rule.
                if (from < 1 || length < 0)
                    bad("substr 从末尾、从 0 或向前取");
                out += same();
            }
        } else if (n == QLatin1String("unicode")) {
            if (count != 1)
                bad("参数的个数不对");
            // SQLite gives NULL for the empty text, the server's ascii 0.
            out += QStringLiteral("nullif(ascii(%1),0)").arg(a[0]);
        } else if (n == QLatin1String("char")) {
            QStringList parts;
            for (qsizetype i = 0; i < count; ++i) {
                bool ok = false;
                if (number(i, ok) < 1 || !ok)
                    bad("char 的参数须是写在语句里的正整数");
                parts << QStringLiteral("chr(%1)").arg(a[i].trimmed());
            }
            if (parts.isEmpty())
                bad("参数的个数不对");
            out += QLatin1Char('(') + parts.join(QStringLiteral("||")) + QLatin1Char(')');
        } else if (n == QLatin1String("trim")) {
            if (count != 1 && count != 2)
                bad("参数的个数不对");
            out += QStringLiteral("btrim(") + a.join(QLatin1Char(',')) + QLatin1Char(')');
        } else if (n == QLatin1String("ifnull")) {
            if (count != 2)
                bad("参数的个数不对");
            out += QStringLiteral("coalesce(%1,%2)").arg(a[0], a[1]);
        } else if (n == QLatin1String("instr")) {
            if (count != 2)
                bad("参数的个数不对");
            out += QStringLiteral("strpos(%1,%2)").arg(a[0], a[1]);
        } else if (serverOwn().contains(n) || n.startsWith(QLatin1String("pg_"))) {
            out += same();
        } else {
            bad("不认识的函数");
        }
        return close + 1;
    }

    // The server's own functions, in the statements written for it alone; SQLite has none of them
    // (nor any whose name starts with pg_).
    static const QSet<QString>& serverOwn() {
        static const QSet<QString> f = [] {
            QSet<QString> set;
            for (const char* k : {"to_regclass", "pg_advisory_xact_lock", "pg_advisory_xact_lock_shared", "hashtext",
                                  "pg_get_serial_sequence", "nextval", "setval", "generate_series", "lpad",
                                  "format_type", "current_schema", "current_database", "any"})
                set.insert(QString::fromLatin1(k));
            return set;
        }();
        return f;
    }

    // SQLite's "a is :v" matches NULL to NULL; "is null", "is not null" read alike.
    int isForm(int k, int b, QString& out) {
        int m = next(k, b);
        bool negated = false;
        if (low(m) == QLatin1String("not")) {
            negated = true;
            m = next(m, b);
        }
        if (m < b && m_t[m].kind == Kind::Param) {
            out += negated ? QStringLiteral("is distinct from ") : QStringLiteral("is not distinct from ");
            return m;
        }
        const QString v = low(m);
        if (v != QLatin1String("null") && v != QLatin1String("true") && v != QLatin1String("false") &&
            v != QLatin1String("distinct"))
            refuseAt("is 后面是一个值", rest(k, b));
        out += slice(k);
        return k + 1;
    }

    // SQLite's like ignores the case of ASCII letters only and has no escape character unless told:
    // the server's ilike under the columns' "C" collation, with no escape character. The pattern is
    // one literal or placeholder, so that the clause's end is known.
    int likeForm(int k, int b, QString& out) {
        const int pattern = next(k, b);
        if (pattern >= b || (m_t[pattern].kind != Kind::Literal && m_t[pattern].kind != Kind::Param))
            refuseAt("like 的模式不是一个字符串或参数", rest(k, b));
        const int after = next(pattern, b);
        const bool escape = low(after) == QLatin1String("escape");
        if (!escape && after < b && m_t[after].kind == Kind::Punct && !is(after, ")") && !is(after, ",") &&
            !is(after, ";"))
            refuseAt("like 的模式不是一个字符串或参数", rest(k, b));
        out += QStringLiteral("ilike") + source(k + 1, pattern + 1);
        if (!escape)
            out += QStringLiteral(" escape ''");
        return pattern + 1;
    }

    // limit and offset take a number written in the statement or a placeholder; SQLite's
    // "limit -1" (no limit) and "limit offset, count" are other things on the server.
    void limitForm(int k, int b) const {
        const int v = next(k, b);
        bool ok = v < b && m_t[v].kind == Kind::Param;
        if (v < b && m_t[v].kind == Kind::Number) {
            ok = true;
            for (const QChar c : slice(v))
                ok = ok && c.isDigit();
        }
        const int after = ok ? next(v, b) : v;
        if (!ok || (after < b && !is(after, ";") && low(after) != QLatin1String("offset")))
            refuseAt("SQLite 的 limit 写法", rest(k, b));
    }

    // order by: SQLite puts NULL before every value (first ascending, last descending), the server
    // after; each term says SQLite's order. The tables' key is never NULL: its terms keep the
    // server's plain order, which its primary key index gives.
    int orderBy(int k, int by, int b, QString& out) {
        out += source(k, by + 1);
        int j = by + 1;
        for (;;) {
            int e = j;
            while (e < b && !is(e, ",") && !is(e, ";") && !isClauseAfterOrder(e)) {
                if (is(e, "("))
                    e = m_match[e];
                ++e;
            }
            out += orderTerm(j, e, false);
            if (e < b && is(e, ",")) {
                out += QLatin1Char(',');
                j = e + 1;
                continue;
            }
            return e;
        }
    }

    bool isClauseAfterOrder(int k) const {
        const QString w = low(k);
        for (const char* end :
             {"limit", "offset", "rows", "range", "groups", "union", "except", "intersect", "for", "window"})
            if (w == QLatin1String(end))
                return true;
        return false;
    }

    // One term of an order by or of an index, [a, b): its expression, then asc/desc, then the
    // place of NULL. An index's expression goes in parentheses of its own.
    QString orderTerm(int a, int b, bool indexed) {
        std::vector<int> sig;
        for (int k = a; k < b; ++k) {
            if (!significant(k))
                continue;
            sig.push_back(k);
            if (is(k, "("))
                k = m_match[k];
        }
        const auto end = [&](int k) { return (is(k, "(") ? m_match[k] : k) + 1; };
        // [body] [asc|desc] [nulls first|last]
        std::vector<int> body = sig;
        int nulls = -1, direction = -1;
        if (body.size() >= 2 && low(body[body.size() - 2]) == QLatin1String("nulls")) {
            nulls = body[body.size() - 2];
            body.resize(body.size() - 2);
        }
        if (!body.empty() && (low(body.back()) == QLatin1String("asc") || low(body.back()) == QLatin1String("desc"))) {
            direction = body.back();
            body.pop_back();
        }
        if (body.empty())
            refuseAt("空的排序项", rest(a, b));
        const bool descending = direction >= 0 && low(direction) == QLatin1String("desc");
        const auto keyWord = [&](int k) {
            return low(k) == QLatin1String("rowid") ||
                   (m_t[k].kind == Kind::Word && slice(k) == QStringLiteral("序号"));
        };
        const bool key =
            (body.size() == 1 && keyWord(body[0])) || (body.size() == 3 && is(body[1], ".") && keyWord(body[2]));
        const int bodyEnd = end(body.back());
        QString expression = range(a, bodyEnd);
        if (indexed) {
            expression = expression.trimmed();
            const bool plain = body.size() == 1 && (m_t[body[0]].kind == Kind::Word || m_t[body[0]].kind == Kind::Name);
            if (!plain)
                expression = QLatin1Char('(') + expression + QLatin1Char(')');
        }
        const int directionEnd = direction >= 0 ? direction + 1 : bodyEnd;
        QString term = expression + range(bodyEnd, directionEnd);
        if (nulls >= 0 && !key)
            term += range(directionEnd, end(sig.back()));
        else if (!key)
            term += descending ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST");
        return term + (indexed ? QString() : range(end(sig.back()), b));
    }

    // CREATE INDEX … ON t(a, f(b)): each expression in parentheses of its own, NULL ordered as in
    // the reads that the index serves.
    QString indexColumns(int open) {
        const int close = m_match[open];
        QStringList elements;
        int start = open + 1;
        for (int j = open + 1; j <= close; ++j) {
            if (is(j, "(") && j != close) {
                j = m_match[j];
            } else if (j == close || is(j, ",")) {
                elements << orderTerm(start, j, true);
                start = j + 1;
            }
        }
        return QLatin1Char('(') + elements.join(QStringLiteral(", ")) + QLatin1Char(')');
    }

    const QString& m_s;
    std::vector<Token> m_t;
    std::vector<int> m_match;
    bool m_ddl = false, m_createIndex = false;
    int m_indexColumns = -1;
};

// Order matters: the autoincrement key must be replaced before the general INTEGER rule, which
// would turn its first word into BIGINT and leave AUTOINCREMENT standing. The patterns are
// case-sensitive and look for upper-case type names.
QString tableDefinition(QString sql) {
    sql.replace(QRegularExpression(QStringLiteral(R"(\bINTEGER\s+PRIMARY\s+KEY\s+AUTOINCREMENT\b)")),
                QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"));
    sql.replace(QRegularExpression(QStringLiteral(R"(\)\s*STRICT\s*$)")), QStringLiteral(")"));
    sql.replace(QRegularExpression(QStringLiteral(R"(\bINTEGER\b)")), QStringLiteral("BIGINT"));
    sql.replace(QRegularExpression(QStringLiteral(R"(\bBLOB\b)")), QStringLiteral("BYTEA"));
    // SQLite compares text by its bytes: so does the "C" collation, whatever the server's locale.
    sql.replace(QRegularExpression(QStringLiteral(R"(\bTEXT\b)")), QStringLiteral("TEXT COLLATE \"C\""));
    return sql;
}

} // namespace

QString toPostgres(const QString& sql) {
    static const QRegularExpression createTable(QStringLiteral(R"(^\s*CREATE\s+TABLE\b)"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression begin(QStringLiteral(R"(^\s*BEGIN\s+(IMMEDIATE|EXCLUSIVE|DEFERRED)\s*;?\s*$)"),
                                          QRegularExpression::CaseInsensitiveOption);
    // The server locks rows as they are written; an immediate transaction is an ordinary one there.
    if (begin.match(sql).hasMatch())
        return QStringLiteral("BEGIN");
    const QString s = Translation(sql).text();
    if (createTable.match(s).hasMatch())
        return tableDefinition(s);
    return s;
}

QString forPath(const QString& path, const QString& sql) {
    return onServer(path) ? toPostgres(sql) : sql;
}

// Both forms take the table as :t and return name and type, so a caller can read either alike. 20,
// 21 and 23 are PostgreSQL's ids for int8, int2 and int4. to_regclass gives null for an unknown
// table, which means no rows, not an error.
QString keyColumnsSql(const QString& path) {
    if (!onServer(path))
        return QStringLiteral("select name, type from pragma_table_info(:t) where pk > 0");
    return QStringLiteral("select a.attname, case when a.atttypid in (20, 21, 23) then 'INTEGER' else "
                          "format_type(a.atttypid, a.atttypmod) end from pg_index i join pg_attribute a on "
                          "a.attrelid = i.indrelid and a.attnum = any(i.indkey) where i.indrelid = to_regclass(:t) "
                          "and i.indisprimary");
}

QString compactStatement(Engine e) {
    return e == Engine::Postgres ? QStringLiteral("VACUUM ANALYZE") : QStringLiteral("VACUUM");
}

// A name used again keeps its first number: "a = :x or b = :y or c = :x" gives $1, $2, $1 and the
// names :x, :y. The names keep their colon.
QString numbered(const QString& sql, QStringList& names) {
    names.clear();
    QString out;
    out.reserve(sql.size());
    for (int i = 0; i < sql.size();) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const int j = skipQuoted(sql, i);
            out += QStringView(sql).mid(i, j - i);
            i = j;
            continue;
        }
        // Must come before the placeholder test: otherwise the second colon of x::text would start
        // a placeholder and leave x:$1.
        if (c == QLatin1Char(':') && i + 1 < sql.size() && sql[i + 1] == QLatin1Char(':')) {
            out += QStringLiteral("::");
            i += 2;
            continue;
        }
        if (c == QLatin1Char(':') && i + 1 < sql.size() && identChar(sql[i + 1])) {
            int j = i + 1;
            while (j < sql.size() && identChar(sql[j]))
                ++j;
            const QString name = sql.mid(i, j - i);
            qsizetype n = names.indexOf(name);
            if (n < 0) {
                names << name;
                n = names.size() - 1;
            }
            out += QLatin1Char('$') + QString::number(n + 1);
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace dialect

namespace {

// Runs a statement of a SQLite transaction's edge again while another program holds the file (the
// busy timeout of one try is short on purpose): BEGIN IMMEDIATE waits for another desk's save,
// COMMIT for the readers that another desk's start-up holds. A failed COMMIT keeps the transaction.
void untilFree(const QString& path, const QString& statement) {
    QDeadlineTimer deadline(120000);
    for (;;) {
        try {
            execute(path, statement);
            return;
        } catch (const DbError& e) {
            if (e.kind() != DbError::Kind::Busy || deadline.hasExpired())
                throw;
            QThread::msleep(5);
        }
    }
}

} // namespace

QList<Column> tableColumns(const QString& path, const QString& table) {
    QSqlQuery q = run(path,
                      onServer(path)
                          ? QStringLiteral("SELECT column_name, data_type IN ('bigint', 'integer', 'smallint') FROM "
                                           "information_schema.columns WHERE table_schema = current_schema() AND "
                                           "table_name = :t ORDER BY ordinal_position")
                          : QStringLiteral("SELECT name, upper(type) = 'INTEGER' FROM pragma_table_info(:t, 'main')"),
                      {{QStringLiteral(":t"), table}});
    QList<Column> out;
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toBool()});
    return out;
}

void beginWrite(const QString& path) {
    untilFree(path, QStringLiteral("BEGIN IMMEDIATE"));
}

PoolLock::PoolLock(const QString& path, const QString& unitCode) : m_path(path) {
    if (onServer(path)) {
        QSqlDatabase d = connection(path);
        if (!d.transaction())
            throw DbError(d.lastError().databaseText());
        m_open = true;
        // One key per school: two desks of one school wait for each other, other schools do not. One
        // trip through libpq, not three through Qt's driver: the desks of the school queue here.
        // First the candidates' lock, shared with every other save and taken whole by an import
        // (pq::Transaction::Hold::Candidates): what the save finds free stays free until it inserts.
        pq::Rows taken(path,
                       QStringLiteral("select pg_advisory_xact_lock_shared(%1, 0), pg_advisory_xact_lock(1129, "
                                      "hashtext(:u))")
                           .arg(pq::kCandidatesLock),
                       {{QStringLiteral(":u"), unitCode}});
        while (taken.next()) {
        }
        return;
    }
    // Another desk's save holds the file for a few milliseconds: wait for it, within reason.
    untilFree(path, QStringLiteral("BEGIN IMMEDIATE"));
    m_open = true;
}

// After a successful commit() there is nothing left to do. The error is caught because one leaving
// a destructor would end the program.
PoolLock::~PoolLock() {
    if (!m_open)
        return;
    try {
        if (onServer(m_path))
            connection(m_path).rollback();
        else
            execute(m_path, QStringLiteral("ROLLBACK"));
    } catch (const DbError&) {
        // The connection is gone: so is the transaction.
    }
}

void PoolLock::commit() {
    if (onServer(m_path)) {
        QSqlDatabase d = connection(m_path);
        if (!d.commit()) {
            m_open = false;
            const QSqlError e = d.lastError();
            const DbError why = detail::serverFailure(e.databaseText().isEmpty() ? e.driverText() : e.databaseText(),
                                                      e.nativeErrorCode());
            // Lost with the COMMIT on its way: the server may have committed before the line went.
            if (why.kind() == DbError::Kind::ConnectionLost)
                throw DbError(why.message(), why.code(), DbError::Kind::OutcomeUnknown);
            throw why;
        }
    } else {
        untilFree(m_path, QStringLiteral("COMMIT"));
    }
    m_open = false;
}

} // namespace db
