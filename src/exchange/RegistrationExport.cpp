#include "exchange/RegistrationExport.h"

#include "base/DbError.h"
#include "base/Files.h"
#include "exchange/Texts.h"
#include "store/Db.h"
#include "store/Engine.h"
#include "store/pg/Pq.h"
#include "store/Schema.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <string_view>
#include <unistd.h>
#include <utility>

// The export file is an SQLite file in the export layout whatever engine holds the tables: it is the
// file format a county sends up, as the readers' formats are theirs. Building it (in memory, with
// the export's own trimming functions, written out in one write) is therefore the export's own work
// on SQLite's C interface; the rows it copies come through the store (the file's connection, or the
// server's rows through libpq).
namespace exchange {

namespace {

// A text column of at most n characters, as the main tables have them.
QString text(const QString& col, int n) {
    return QStringLiteral("%1 TEXT CONSTRAINT \"%1超过%2个字符\" CHECK(length(%1) <= %2)").arg(col, QString::number(n));
}

QString makeupTableSql() {
    return QStringLiteral("CREATE TABLE 补考表 (序号 INTEGER PRIMARY KEY AUTOINCREMENT, ") +
           QStringList{text(QStringLiteral("学业水平测试副号"), 14), text(QStringLiteral("姓名"), 10),
                       text(QStringLiteral("身份证号"), 18),         text(QStringLiteral("语文补考"), 1),
                       text(QStringLiteral("数学补考"), 1),          text(QStringLiteral("外语补考"), 1),
                       text(QStringLiteral("科学补考"), 1),          text(QStringLiteral("人文补考"), 1),
                       text(QStringLiteral("技术补考"), 1),          text(QStringLiteral("原测试副号"), 14)}
               .join(QStringLiteral(", ")) +
           QStringLiteral(") STRICT");
}

// Trimmed of codes 1 to 32 at both ends, NULL as the empty text, by two functions of the export
// connection's own (layoutText below): a value that needs nothing goes through as the column gives
// it, with no copy; the same rule written in SQL took half of the copy's time.
QString trimmed(const QString& col) {
    return QStringLiteral("CASE WHEN xcbm_layout_as_is(%1) THEN %1 ELSE xcbm_layout_text(%1) END").arg(col);
}
QString kept(const QString& col) {
    return QStringLiteral("coalesce(%1, '')").arg(col);
}

// How a column of the export table takes its value from the source row.
enum class Take { Trimmed, Kept, Number };

struct Layout {
    QString table;
    QString key;
    QString createSql;
    QStringList targets;
    QList<Take> takes;
    // The values as SQL over the source table (the SQLite file's copy runs inside the engine).
    QStringList values;
};

Layout layoutOf(ExamType type) {
    Layout l;
    const auto add = [&](const char* column, Take t) {
        const QString c = QString::fromUtf8(column);
        l.targets << c;
        l.takes << t;
        l.values << (t == Take::Trimmed ? trimmed(c) : t == Take::Kept ? kept(c) : c);
    };
    if (type == ExamType::Regular) {
        l.table = QStringLiteral("学生表");
        l.key = QStringLiteral("学业水平测试号");
        l.createSql = schema::studentTableSql();
        for (const char* c :
             {"学业水平测试号", "学业水平测试副号", "姓名", "身份证号", "性别", "籍贯", "家庭住址", "联系电话"})
            add(c, Take::Trimmed);
        add("中考成绩", Take::Kept);
        add("班级", Take::Number);
        add("备注", Take::Kept);
        return l;
    }
    l.table = QStringLiteral("补考表");
    l.key = QStringLiteral("学业水平测试副号");
    l.createSql = makeupTableSql();
    for (const char* c : {"学业水平测试副号", "姓名", "身份证号", "语文补考", "数学补考", "外语补考", "科学补考",
                          "人文补考", "技术补考"})
        add(c, Take::Trimmed);
    add("原测试副号", Take::Kept);
    return l;
}

// The width checks of a table definition as the schema writes them, "CHECK(length(<column>) <= <n>)"
// (read by hand: a regular expression costs more to build than the export's statements).
QStringList widthChecks(const QString& createSql) {
    static const QString head = QStringLiteral("CHECK(length("), middle = QStringLiteral(") <= ");
    QStringList out;
    for (qsizetype at = createSql.indexOf(head); at >= 0; at = createSql.indexOf(head, at + 1)) {
        qsizetype i = at + head.size();
        const qsizetype column = i;
        while (i < createSql.size() && createSql[i] != QLatin1Char('(') && createSql[i] != QLatin1Char(')'))
            ++i;
        if (i == column || QStringView(createSql).mid(i, middle.size()) != middle)
            continue;
        i += middle.size();
        const qsizetype digits = i;
        while (i < createSql.size() && createSql[i] >= QLatin1Char('0') && createSql[i] <= QLatin1Char('9'))
            ++i;
        if (i > digits && i < createSql.size() && createSql[i] == QLatin1Char(')'))
            out << createSql.mid(at, i + 1 - at);
    }
    return out;
}

// A text as the export layout takes it: codes 1 to 32 trimmed at both ends. They are single bytes
// in UTF-8, never part of another character.
std::string_view trimmedText(std::string_view v) {
    const auto blank = [](char c) { return c >= 1 && c <= 32; };
    while (!v.empty() && blank(v.front()))
        v.remove_prefix(1);
    while (!v.empty() && blank(v.back()))
        v.remove_suffix(1);
    return v;
}

// The bytes of a text or blob argument as they are: the functions are registered for UTF-8, and
// sqlite3_value_text() would copy a text to end it with a zero.
std::string_view bytesOf(sqlite3_value* v) {
    const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
    const int n = sqlite3_value_bytes(v);
    return p && n > 0 ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}

// Neither end is a code 1 to 32 (nor is the value empty or NULL): the layout takes it as it is.
bool asIs(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        return false;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return true; // a number's text neither begins nor ends with a blank
    default: {
        const std::string_view b = bytesOf(v);
        return !b.empty() && static_cast<unsigned char>(b.front()) > 32 && static_cast<unsigned char>(b.back()) > 32;
    }
    }
}

void layoutAsIs(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_result_int(ctx, asIs(argv[0]) ? 1 : 0);
}

// xcbm_layout_text(x) gives what coalesce(CASE WHEN CAST(x AS BLOB) < x'21' OR substr(CAST(x AS
// BLOB), -1) < x'21' THEN trim(x, <codes 1 to 32>) ELSE x END, '') gives, value and type: NULL is the
// empty text, a value that needs no trimming goes through as it is, a trimmed one is a text.
void layoutText(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_value* v = argv[0];
    if (sqlite3_value_type(v) == SQLITE_NULL) {
        sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
        return;
    }
    if (asIs(v)) {
        sqlite3_result_value(ctx, v);
        return;
    }
    const std::string_view t = trimmedText(bytesOf(v));
    sqlite3_result_text(ctx, t.empty() ? "" : t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

[[noreturn]] void failIn(sqlite3* h) {
    throw DbError(QString::fromUtf8(sqlite3_errmsg(h)), sqlite3_errcode(h));
}

// A statement of the export connection, finalised when it goes.
class Statement {
public:
    Statement(sqlite3* h, const QString& sql) : m_h(h) {
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(h, utf8.constData(), static_cast<int>(utf8.size()), &m_s, nullptr) != SQLITE_OK)
            failIn(h);
    }
    ~Statement() { sqlite3_finalize(m_s); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return m_s; }
    void bind(const char* name, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        check(sqlite3_bind_text(m_s, sqlite3_bind_parameter_index(m_s, name), utf8.constData(),
                                static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
    }
    void bind(const char* name, qint64 value) {
        check(sqlite3_bind_int64(m_s, sqlite3_bind_parameter_index(m_s, name), value));
    }
    // The next row (true) or the end (false); the statement is reset at the end.
    bool step() {
        const int rc = sqlite3_step(m_s);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            failIn(m_h);
        sqlite3_reset(m_s);
        return false;
    }
    void reset() { sqlite3_reset(m_s); }

private:
    void check(int rc) const {
        if (rc != SQLITE_OK)
            failIn(m_h);
    }
    sqlite3* m_h;
    sqlite3_stmt* m_s = nullptr;
};

// The export file under construction: a database in memory (SQLite's memdb), attached as x to a
// connection of its own and written out whole at the end, one write in place of one per page. Its
// bytes are those the same statements give in a file.
class ExportDb {
public:
    // source: the main database file, the connection's main, so that the copy runs in the engine;
    // empty for none (the server's rows come through an insert).
    explicit ExportDb(const QString& source) {
        sqlite3* h = nullptr;
        const QByteArray name = source.isEmpty() ? QByteArray(":memory:") : QFile::encodeName(source);
        const int rc = sqlite3_open_v2(name.constData(), &h,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                                           (source.isEmpty() ? SQLITE_OPEN_CREATE : 0),
                                       nullptr);
        m_h.reset(h);
        if (rc != SQLITE_OK) {
            if (!h)
                throw DbError(QString::fromUtf8(sqlite3_errstr(rc)), rc);
            failIn(h);
        }
        // Another program's short write makes a statement wait, not fail.
        sqlite3_busy_timeout(h, 3000);
        using Function = void (*)(sqlite3_context*, int, sqlite3_value**);
        for (const auto& [fn, f] :
             {std::pair<const char*, Function>{"xcbm_layout_as_is", layoutAsIs}, {"xcbm_layout_text", layoutText}}) {
            if (sqlite3_create_function_v2(h, fn, 1,
                                           SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS | SQLITE_DIRECTONLY,
                                           nullptr, f, nullptr, nullptr, nullptr) != SQLITE_OK)
                failIn(h);
        }
        // The file takes its name only when complete and synced (files::SafeFile): a journal on
        // the disk would guard nothing more.
        exec("ATTACH 'file:export?vfs=memdb' AS x");
        exec("PRAGMA x.journal_mode=MEMORY");
        // The file is in memory already: a page cache of its own the size of the file would only
        // double the memory taken (a millisecond of a county's export went to providing it).
        exec("PRAGMA x.cache_size=-64");
    }

    sqlite3* handle() const { return m_h.get(); }
    void exec(const char* sql) {
        if (sqlite3_exec(m_h.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            failIn(m_h.get());
    }
    void exec(const QString& sql) { exec(sql.toUtf8().constData()); }

    // The file as its last commit left it, into file; false with file.errorText() set.
    bool writeTo(files::SafeFile& file) {
        sqlite3_int64 size = 0;
        const unsigned char* bytes = sqlite3_serialize(m_h.get(), "x", &size, SQLITE_SERIALIZE_NOCOPY);
        std::unique_ptr<unsigned char, void (*)(void*)> copy(nullptr, sqlite3_free);
        if (!bytes) {
            copy.reset(sqlite3_serialize(m_h.get(), "x", &size, 0));
            bytes = copy.get();
            if (!bytes)
                throw DbError(QString::fromUtf8(sqlite3_errstr(SQLITE_NOMEM)), SQLITE_NOMEM);
        }
        return file.write(reinterpret_cast<const char*>(bytes), size);
    }

private:
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> m_h{nullptr, sqlite3_close_v2};
};

// A table definition of the layout, made in the export file.
QString inExport(const QString& createSql) {
    static const QString create = QStringLiteral("CREATE TABLE ");
    Q_ASSERT(createSql.startsWith(create));
    return create + QStringLiteral("x.") + createSql.mid(create.size());
}

using Progress = std::function<bool(qint64, qint64)>;

void fillFromFile(ExportDb& x, const QString& mainDatabase, const Layout& l, const QString& county,
                  const QString& school, const Progress& progress, ExportOutcome& out);
void fillFromServer(ExportDb& x, const QString& mainDatabase, const Layout& l, const QString& county,
                    const QString& school, const Progress& progress, ExportOutcome& out);

} // namespace

QString proposedExportName(ExamType type, const QString& county, const QString& school) {
    return county + school +
           (type == ExamType::Regular ? QStringLiteral("学业水平测试报名库2010年.mdb")
                                      : QStringLiteral("学业水平测试补考报名库2010年.mdb"));
}

ExportOutcome exportRegistration(const QString& mainDatabase, ExamType type, const QString& county,
                                 const QString& school, const QString& outFile,
                                 const std::function<bool(qint64, qint64)>& progress) {
    const QString path = QFileInfo(outFile).absoluteFilePath();
    // An existing file, or one another program makes meanwhile, is never touched. The file is built
    // under a temporary name beside it and takes its name only when complete, so a program killed
    // half-way leaves nothing under the name and a re-run is not refused.
    QString refused;
    const QString target = files::writeTarget(path, &refused);
    if (target.isEmpty())
        throw DbError(texts::exportCannotCreate(path, refused));
    if (QFileInfo::exists(target))
        throw DbError(texts::exportFileExists(path));
    files::SafeFile file(path);
    if (!file.open(false))
        throw DbError(texts::exportCannotCreate(path, file.errorText()));
    const Layout l = layoutOf(type);
    ExportOutcome out;
    {
        // The export file is an SQLite file in the export layout whatever the engine of the main
        // tables: it is what a county sends up.
        const bool onServer = db::onServer(mainDatabase);
        if (!onServer && !QFileInfo(mainDatabase).isFile())
            throw DbError(QStringLiteral("数据库文件“%1”不存在。").arg(mainDatabase));
        ExportDb x(onServer ? QString() : QFileInfo(mainDatabase).absoluteFilePath());
        if (onServer)
            fillFromServer(x, mainDatabase, l, county, school, progress, out);
        else
            fillFromFile(x, mainDatabase, l, county, school, progress, out);
        if (out.cancelled) {
            out.finalMessage = texts::exportCancelled(path);
            return out;
        }
        if (!x.writeTo(file))
            throw DbError(texts::exportCannotCreate(path, file.errorText()));
    }
    if (!file.commit()) {
        if (file.error() == EEXIST)
            throw DbError(texts::exportFileExists(path));
        throw DbError(texts::exportCannotCreate(path, file.errorText()));
    }
    out.finalMessage = texts::kExportDone;
    return out;
}

namespace {

void fillFromFile(ExportDb& x, const QString&, const Layout& l, const QString& county, const QString& school,
                  const Progress& progress, ExportOutcome& out) {
    sqlite3* h = x.handle();
    const QString scope = school.isEmpty() ? QStringLiteral("substr(%1,3,4) = :c").arg(l.key)
                                           : QStringLiteral("substr(%1,3,8) = :cs").arg(l.key);
    auto bindScope = [&](Statement& q) {
        if (school.isEmpty())
            q.bind(":c", county);
        else
            q.bind(":cs", county + school);
    };
    // A county's rows are read in the order of their rowids (its index keeps them so, a scan too):
    // each page of the table once, so a small cache does, and the memory of a large one costs more
    // than the reads it could save. A school's go by its number, in any order of the pages.
    if (school.isEmpty())
        x.exec("PRAGMA main.cache_size=-256");
    // The table and its rows in one transaction.
    x.exec("BEGIN");
    x.exec(inExport(l.createSql));
    // A value that passed a width check of the source table passes the same check here, trimmed
    // or not: when the source holds every check of the export table, the engine need not test
    // each value twice (a third of the copy's time). A source without them is checked row by row.
    QString sourceSql;
    {
        Statement source(h, QStringLiteral("SELECT sql FROM main.sqlite_schema WHERE type = 'table' AND name = :t"));
        source.bind(":t", l.table);
        if (source.step()) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(source.get(), 0));
            sourceSql = QString::fromUtf8(text, sqlite3_column_bytes(source.get(), 0));
        }
    }
    bool holds = !sourceSql.isEmpty();
    for (const QString& c : widthChecks(l.createSql))
        holds = holds && sourceSql.contains(c);
    if (holds)
        x.exec("PRAGMA ignore_check_constraints=ON");
    // Batches in rowid order, so that the window can show the share done and stop between them;
    // a batch job copies the scope in one statement.
    const bool batched = static_cast<bool>(progress);
    const int batch = 5000;
    qint64 total = 0;
    std::unique_ptr<Statement> last;
    if (batched) {
        Statement count(h, QStringLiteral("SELECT count(*) FROM main.%1 WHERE %2").arg(l.table, scope));
        bindScope(count);
        if (count.step())
            total = sqlite3_column_int64(count.get(), 0);
        last = std::make_unique<Statement>(h, QStringLiteral("SELECT max(r) FROM (SELECT rowid AS r FROM main.%1 "
                                                             "WHERE %2 AND rowid > :after ORDER BY rowid LIMIT %3)")
                                                  .arg(l.table, scope, QString::number(batch)));
        bindScope(*last);
    }
    if (!batched) {
        // A scope without a row writes none, and so no numbering row either (an INSERT … SELECT of
        // no row leaves one): the file is the one the server's export of the same rows gives.
        Statement any(h, QStringLiteral("SELECT 1 FROM main.%1 WHERE %2 LIMIT 1").arg(l.table, scope));
        bindScope(any);
        if (!any.step()) {
            x.exec("COMMIT");
            return;
        }
    }
    Statement copy(h,
                   QStringLiteral("INSERT INTO x.%1 (%2) SELECT %3 FROM main.%1 WHERE %4 AND rowid > :after AND "
                                  "rowid <= :upto ORDER BY rowid")
                       .arg(l.table, l.targets.join(QStringLiteral(", ")), l.values.join(QStringLiteral(", ")), scope));
    bindScope(copy);
    qint64 after = std::numeric_limits<qint64>::min();
    for (;;) {
        qint64 upto = std::numeric_limits<qint64>::max();
        if (batched) {
            last->bind(":after", after);
            const bool more = last->step() && sqlite3_column_type(last->get(), 0) != SQLITE_NULL;
            if (more)
                upto = sqlite3_column_int64(last->get(), 0);
            last->reset();
            if (!more)
                break;
        }
        copy.bind(":after", after);
        copy.bind(":upto", upto);
        copy.step();
        out.rows += sqlite3_changes64(h);
        if (!batched)
            break;
        after = upto;
        if (!progress(out.rows, total)) {
            out.cancelled = true;
            break;
        }
    }
    x.exec(out.cancelled ? "ROLLBACK" : "COMMIT");
}

// The server's rows, one at a time, into the export file: one prepared insert in one transaction,
// the texts trimmed here as the file's copy trims them in the engine.
void fillFromServer(ExportDb& x, const QString& mainDatabase, const Layout& l, const QString& county,
                    const QString& school, const Progress& progress, ExportOutcome& out) {
    const QString scope = school.isEmpty() ? QStringLiteral("substr(%1,3,4) = :c").arg(l.key)
                                           : QStringLiteral("substr(%1,3,8) = :cs").arg(l.key);
    const db::Params params{school.isEmpty() ? db::Params::value_type{QStringLiteral(":c"), county}
                                             : db::Params::value_type{QStringLiteral(":cs"), county + school}};
    sqlite3* h = x.handle();
    x.exec("BEGIN");
    x.exec(inExport(l.createSql));
    // The share done needs the whole (the window's bar); a batch job does without it.
    const qint64 total =
        progress
            ? db::scalar(mainDatabase, QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(l.table, scope), params)
                  .toLongLong()
            : 0;
    QStringList marks;
    for (qsizetype i = 0; i < l.targets.size(); ++i)
        marks << QStringLiteral("?");
    Statement insertRow(h, QStringLiteral("INSERT INTO x.%1 (%2) VALUES (%3)")
                               .arg(l.table, l.targets.join(QStringLiteral(", ")), marks.join(QLatin1Char(','))));
    sqlite3_stmt* insert = insertRow.get();
    const int batch = 5000;
    {
        // In the order of the key, as the file's copy goes by rowid.
        db::pq::Rows rows(mainDatabase,
                          QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY rowid")
                              .arg(l.targets.join(QStringLiteral(", ")), l.table, scope),
                          params);
        while (rows.next()) {
            for (int c = 0; c < static_cast<int>(l.takes.size()); ++c) {
                const Take t = l.takes[c];
                int rc = SQLITE_OK;
                if (t == Take::Number) {
                    rc = rows.isNull(c) ? sqlite3_bind_null(insert, c + 1)
                                        : sqlite3_bind_int64(insert, c + 1, rows.integer(c));
                } else {
                    // A NULL text is written as the empty text.
                    std::string_view v = rows.isNull(c) ? std::string_view() : rows.text(c);
                    if (t == Take::Trimmed)
                        v = trimmedText(v);
                    rc = sqlite3_bind_text(insert, c + 1, v.data() ? v.data() : "", static_cast<int>(v.size()),
                                           SQLITE_STATIC);
                }
                if (rc != SQLITE_OK)
                    failIn(h);
            }
            insertRow.step();
            ++out.rows;
            if (progress && out.rows % batch == 0 && !progress(out.rows, total)) {
                out.cancelled = true;
                break;
            }
        }
    }
    if (!out.cancelled && progress && out.rows % batch != 0 && !progress(out.rows, total))
        out.cancelled = true;
    x.exec(out.cancelled ? "ROLLBACK" : "COMMIT");
}

} // namespace

} // namespace exchange
