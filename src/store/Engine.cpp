#include "store/Engine.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/Profile.h"
#include "store/Db.h"
#include "store/pg/Pq.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace db {

namespace {

const QString kSection = QStringLiteral("DATABASE");

struct Settings {
    QString file;
    QDateTime stamp;
    qint64 size = -1;
    QString engineText;
    ServerSettings server;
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
    s.server = {key("service"), key("host"), key("port"), key("dbname"), key("user"), key("sslmode")};
    return s;
}

} // namespace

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
    return current().server;
}

bool onServer(const QString& path) {
    if (engine() != Engine::Postgres)
        return false;
    const QString abs = QFileInfo(path).absoluteFilePath();
    return abs == QFileInfo(appdir::mainDatabase()).absoluteFilePath() ||
           abs == QFileInfo(appdir::regionDatabase()).absoluteFilePath();
}

namespace dialect {

namespace {

bool identChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.unicode() > 0x7f;
}

// The end (one past) of a literal or quoted name that starts at i.
int skipQuoted(const QString& s, int i) {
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

// The arguments of a call whose '(' is at open, split at the commas of its own level; close is the
// index of its ')'. False when the parentheses do not close.
bool callArgs(const QString& s, int open, QStringList& args, int& close) {
    int depth = 0, start = open + 1;
    for (int i = open; i < s.size();) {
        const QChar c = s[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            i = skipQuoted(s, i);
            continue;
        }
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')')) {
            if (--depth == 0) {
                args << s.mid(start, i - start);
                close = i;
                return true;
            }
        } else if (c == QLatin1Char(',') && depth == 1) {
            args << s.mid(start, i - start);
            start = i + 1;
        }
        ++i;
    }
    return false;
}

QString rewrite(const QString& s);

QString call(const QString& name, const QStringList& rawArgs) {
    QStringList a;
    for (const QString& r : rawArgs)
        a << rewrite(r);
    const QString n = name.toLower();
    if (n == QLatin1String("substr") && a.size() == 2) {
        // substr(x,-n) is the last n characters, all of x when it is shorter.
        bool ok = false;
        const int from = a[1].trimmed().toInt(&ok);
        if (ok && from < 0)
            return QStringLiteral("right(%1,%2)").arg(a[0], QString::number(-from));
    }
    if (n == QLatin1String("unicode") && a.size() == 1)
        return QStringLiteral("ascii(%1)").arg(a[0]);
    if (n == QLatin1String("char")) {
        QStringList parts;
        for (const QString& x : a)
            parts << QStringLiteral("chr(%1)").arg(x.trimmed());
        return QLatin1Char('(') + parts.join(QStringLiteral("||")) + QLatin1Char(')');
    }
    if (n == QLatin1String("trim") && a.size() == 2)
        return QStringLiteral("btrim(%1,%2)").arg(a[0], a[1]);
    if (n == QLatin1String("ifnull"))
        return QStringLiteral("coalesce(%1)").arg(a.join(QLatin1Char(',')));
    if (n == QLatin1String("instr") && a.size() == 2)
        return QStringLiteral("strpos(%1,%2)").arg(a[0], a[1]);
    return name + QLatin1Char('(') + a.join(QLatin1Char(',')) + QLatin1Char(')');
}

QString rewrite(const QString& s) {
    QString out;
    out.reserve(s.size() + 16);
    for (int i = 0; i < s.size();) {
        const QChar c = s[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const int j = skipQuoted(s, i);
            out += s.mid(i, j - i);
            i = j;
            continue;
        }
        // A placeholder's name is no column.
        if (c == QLatin1Char(':') && i + 1 < s.size() && identChar(s[i + 1])) {
            int j = i + 1;
            while (j < s.size() && identChar(s[j]))
                ++j;
            out += s.mid(i, j - i);
            i = j;
            continue;
        }
        if (identChar(c)) {
            int j = i;
            while (j < s.size() && identChar(s[j]))
                ++j;
            const QString word = s.mid(i, j - i);
            // A blob literal x'0A1B' is a bytea one there.
            if (word.compare(QLatin1String("x"), Qt::CaseInsensitive) == 0 && j < s.size() &&
                s[j] == QLatin1Char('\'')) {
                const int end = skipQuoted(s, j);
                out += QStringLiteral("'\\x") + s.mid(j + 1, end - j - 1) + QStringLiteral("::bytea");
                i = end;
                continue;
            }
            int k = j;
            while (k < s.size() && s[k].isSpace())
                ++k;
            static const QStringList kCalls = {QStringLiteral("substr"), QStringLiteral("unicode"),
                                               QStringLiteral("char"),   QStringLiteral("trim"),
                                               QStringLiteral("ifnull"), QStringLiteral("instr")};
            QStringList args;
            int close = 0;
            if (k < s.size() && s[k] == QLatin1Char('(') && kCalls.contains(word, Qt::CaseInsensitive) &&
                callArgs(s, k, args, close)) {
                out += call(word, args);
                i = close + 1;
                continue;
            }
            // SQLite's "a is :v" matches NULL to NULL.
            if (word.compare(QLatin1String("is"), Qt::CaseInsensitive) == 0) {
                int m = k;
                bool negated = false;
                if (s.mid(m, 3).compare(QLatin1String("not"), Qt::CaseInsensitive) == 0 && m + 3 < s.size() &&
                    s[m + 3].isSpace()) {
                    negated = true;
                    m += 3;
                    while (m < s.size() && s[m].isSpace())
                        ++m;
                }
                if (m < s.size() && (s[m] == QLatin1Char(':') || s[m] == QLatin1Char('?'))) {
                    out += negated ? QStringLiteral("is distinct from ") : QStringLiteral("is not distinct from ");
                    i = m;
                    continue;
                }
            }
            // The key of the program's tables is what SQLite calls their rowid.
            out += word.compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0 ? QStringLiteral("序号") : word;
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// CREATE INDEX … ON t(a, f(b)): PostgreSQL wants each expression in parentheses of its own.
QString indexElements(const QString& sql) {
    static const QRegularExpression re(QStringLiteral(R"(^(\s*CREATE\s+INDEX\s+.*?\bON\s+[^\s(]+\s*)\()"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = re.match(sql);
    if (!m.hasMatch())
        return sql;
    const int open = m.capturedEnd(0) - 1;
    QStringList args;
    int close = 0;
    if (!callArgs(sql, open, args, close))
        return sql;
    QStringList elements;
    for (const QString& a : args) {
        const QString t = a.trimmed();
        bool plain = !t.isEmpty();
        for (const QChar c : t)
            plain = plain && identChar(c);
        elements << (plain ? t : QLatin1Char('(') + t + QLatin1Char(')'));
    }
    return sql.left(open) + QLatin1Char('(') + elements.join(QStringLiteral(", ")) + sql.mid(close);
}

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
    static const QRegularExpression createIndex(QStringLiteral(R"(^\s*CREATE\s+INDEX\b)"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression begin(QStringLiteral(R"(^\s*BEGIN\s+(IMMEDIATE|EXCLUSIVE|DEFERRED)\s*;?\s*$)"),
                                          QRegularExpression::CaseInsensitiveOption);
    // The server locks rows as they are written; an immediate transaction is an ordinary one there.
    if (begin.match(sql).hasMatch())
        return QStringLiteral("BEGIN");
    QString s = rewrite(sql);
    if (createTable.match(s).hasMatch())
        return tableDefinition(s);
    if (createIndex.match(s).hasMatch())
        return indexElements(s);
    return s;
}

QString forPath(const QString& path, const QString& sql) {
    return onServer(path) ? toPostgres(sql) : sql;
}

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
            if ((e.code() != 5 && e.code() != 6) || deadline.hasExpired())
                throw;
            QThread::msleep(5);
        }
    }
}

} // namespace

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
            const DbError why = detail::serverFailure(
                e.databaseText().isEmpty() ? e.driverText() : e.databaseText(), e.nativeErrorCode());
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
