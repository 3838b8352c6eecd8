#pragma once

#include "base/DbError.h"
#include "store/Db.h"
#include "store/Engine.h"
#include "store/pg/Pq.h"

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

// Long reads of the main table row by row, cell by cell as bytes, and the one-row fixes written
// while they run, for each engine: the file through SQLite's C interface, the county server through
// libpq. The checks are written once against the small face both readers show (next, ascii, utf8,
// text, integer) and made for each engine by type, so that neither pays a call through a table per
// cell. Only the checks read this way; everything else takes store::Statement.
namespace store::rows {

// A row without a TestNumber comes first (by rowid), as SQLite sorts NULL. The server sorts NULL
// last, and told otherwise it no longer reads its indexes in order: it reads the rows without a
// TestNumber first and the others after them, each statement in the order of an index.
struct Query {
    QString file;
    QStringList server;
};

inline Query ordered(const QString& columns, const QString& order) {
    const QString from = QStringLiteral("select ") + columns + QStringLiteral(" from 学生表");
    return {from + QStringLiteral(" order by ") + order,
            {from + QStringLiteral(" where 学业水平测试号 is null order by rowid asc"),
             from + QStringLiteral(" where 学业水平测试号 is not null order by ") + order}};
}
// A statement whose order places no row by NULL (runs 3 and 8 give no line for a NULL key).
inline Query plain(const QString& sql) {
    return {sql, {sql}};
}

inline DbError engineError(sqlite3* h) {
    const int code = sqlite3_extended_errcode(h);
    return DbError(QString::fromUtf8(sqlite3_errmsg(h)), code, db::detail::fileKind(code));
}

// Where the reads and fixes go: the AppDir's file, stepped through SQLite's C interface, or the
// county server, read with libpq. The runs are written once against the small face both readers
// show (next, ascii, utf8, text, integer) and made for each engine, so that neither engine pays a
// call through a table per cell.
struct FileDb {
    sqlite3* h;
};
struct ServerDb {
    QString path;
    // Whether the sink lets the window's events through during a run (see ServerReader).
    bool pauses;
};

// The runs step through their statements on the file's own connection directly (db::fileHandle),
// cell by cell as bytes, so that a row costs no text copies and no variants unless it gives a line.
// Lines are built from the same texts the rest of the program reads.

// One statement, read row by row as the run goes and finished when the run ends: no statement
// stays open after the press.
class FileReader {
public:
    FileReader(const FileDb& d, const Query& query) : m_db(d.h) {
        const QByteArray s = query.file.toUtf8();
        if (sqlite3_prepare_v2(m_db, s.constData(), static_cast<int>(s.size()), &m_stmt, nullptr) != SQLITE_OK)
            throw engineError(m_db);
    }
    ~FileReader() { sqlite3_finalize(m_stmt); }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool next() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw engineError(m_db);
    }

    // The bytes of a cell that holds text made of ASCII characters only (NULL reads as empty):
    // then characters and bytes are the same. False for anything else, which text() reads.
    bool ascii(int c, std::string_view& out) const {
        const int type = sqlite3_column_type(m_stmt, c);
        if (type == SQLITE_NULL) {
            out = {};
            return true;
        }
        if (type != SQLITE_TEXT)
            return false;
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, c));
        const int n = sqlite3_column_bytes(m_stmt, c);
        for (int i = 0; i < n; ++i)
            if (static_cast<unsigned char>(p[i]) >= 0x80)
                return false;
        out = std::string_view(p, static_cast<size_t>(n));
        return true;
    }
    // The UTF-8 bytes of a text cell (empty for NULL); for cells that are not text, false.
    bool utf8(int c, std::string_view& out) const {
        const int type = sqlite3_column_type(m_stmt, c);
        if (type != SQLITE_TEXT && type != SQLITE_NULL)
            return false;
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, c));
        out = p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(m_stmt, c))) : std::string_view();
        return true;
    }
    // A cell as text, as the database layer reads it (NULL is the empty text). After this, the
    // cell's bytes from ascii() or utf8() are gone.
    QString text(int c) const {
        switch (sqlite3_column_type(m_stmt, c)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            return QString::number(sqlite3_column_int64(m_stmt, c));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(m_stmt, c)).toString();
        case SQLITE_BLOB: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, c));
            return QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, c));
        }
        default: {
            const auto* p = static_cast<const char16_t*>(sqlite3_column_text16(m_stmt, c));
            return QString::fromUtf16(p, sqlite3_column_bytes16(m_stmt, c) / 2);
        }
        }
    }
    qint64 integer(int c) const { return sqlite3_column_int64(m_stmt, c); }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// The same statement on the county server. Its columns are typed: every cell the runs read is
// text or NULL (a count an integer), so the UTF-8 bytes the server sends are the cell.
//
// Rows come one at a time (libpq's single-row mode) while nothing else needs the connection. The
// window lets its events through during a run, and a lookup or an edit then needs the connection
// the rows are coming on: for such a sink the statement is a cursor (WITH HOLD, so it stands
// outside any transaction) read a page at a time, and between pages the connection is free. The
// cursor is closed when the reader ends, however it ends.
class ServerReader {
public:
    ServerReader(const ServerDb& d, const Query& query) : m_path(d.path), m_pauses(d.pauses) {
        m_statements = query.server;
        open();
    }
    ~ServerReader() { finish(); }
    ServerReader(const ServerReader&) = delete;
    ServerReader& operator=(const ServerReader&) = delete;

    bool next() {
        while (!nextOfStatement()) {
            finish();
            if (++m_statement >= m_statements.size())
                return false;
            open();
        }
        return true;
    }
    bool ascii(int c, std::string_view& out) const {
        if (!utf8(c, out))
            return false;
        for (const char ch : out)
            if (static_cast<unsigned char>(ch) >= 0x80)
                return false;
        return true;
    }
    bool utf8(int c, std::string_view& out) const {
        const auto& cell = m_cells[static_cast<size_t>(c)];
        out = cell ? *cell : std::string_view();
        return true;
    }
    QString text(int c) const {
        const auto& cell = m_cells[static_cast<size_t>(c)];
        return cell ? QString::fromUtf8(cell->data(), static_cast<qsizetype>(cell->size())) : QString();
    }
    qint64 integer(int c) const {
        std::string_view b;
        utf8(c, b);
        qint64 v = 0;
        for (const char ch : b)
            if (ch >= '0' && ch <= '9')
                v = v * 10 + (ch - '0');
        return !b.empty() && b.front() == '-' ? -v : v;
    }

private:
    using Page = std::vector<std::optional<std::string>>;
    static constexpr int kPage = 4096;

    void open() {
        const QString& sql = m_statements[m_statement];
        m_page.clear();
        m_at = 0;
        m_last = false;
        if (!m_pauses) {
            m_rows = std::make_unique<db::pq::Rows>(m_path, sql);
            return;
        }
        static int cursors = 0;
        m_cursor = QStringLiteral("xcbm_run_%1").arg(++cursors);
        m_session = std::make_unique<db::SessionState>();
        db::execute(m_path, QStringLiteral("declare %1 no scroll cursor with hold for ").arg(m_cursor) + sql);
    }
    void finish() {
        m_rows.reset();
        if (m_cursor.isEmpty())
            return;
        const QString cursor = std::exchange(m_cursor, QString());
        try {
            db::execute(m_path, QStringLiteral("close ") + cursor);
        } catch (const DbError&) {
            // The connection is gone, and its cursor with it.
        }
        m_session.reset();
    }
    bool nextOfStatement() {
        if (m_cursor.isEmpty()) {
            if (!m_rows || !m_rows->next())
                return false;
            const int n = m_rows->columns();
            m_cells.resize(static_cast<size_t>(n));
            for (int c = 0; c < n; ++c)
                m_cells[static_cast<size_t>(c)] =
                    m_rows->isNull(c) ? std::nullopt : std::optional<std::string_view>(m_rows->text(c));
            return true;
        }
        if (++m_at >= m_page.size()) {
            if (m_last)
                return false;
            readPage();
            if (m_page.empty())
                return false;
        }
        const Page& p = m_page[m_at];
        m_cells.resize(p.size());
        for (size_t c = 0; c < p.size(); ++c)
            m_cells[c] = p[c] ? std::optional<std::string_view>(*p[c]) : std::nullopt;
        return true;
    }

    void readPage() {
        m_page.clear();
        m_at = 0;
        db::pq::Rows r(m_path, QStringLiteral("fetch forward %1 from %2").arg(kPage).arg(m_cursor));
        while (r.next()) {
            Page row(static_cast<size_t>(r.columns()));
            for (int c = 0; c < r.columns(); ++c)
                if (!r.isNull(c))
                    row[static_cast<size_t>(c)] = std::string(r.text(c));
            m_page.push_back(std::move(row));
        }
        m_last = m_page.size() < static_cast<size_t>(kPage);
    }

    QString m_path, m_cursor;
    bool m_pauses;
    QStringList m_statements;
    qsizetype m_statement = 0;
    std::unique_ptr<db::pq::Rows> m_rows;
    std::unique_ptr<db::SessionState> m_session;
    std::vector<std::optional<std::string_view>> m_cells;
    std::vector<Page> m_page;
    size_t m_at = 0;
    bool m_last = false;
};

template <class D> struct Engine;
template <> struct Engine<FileDb> { using Reader = FileReader; };
template <> struct Engine<ServerDb> { using Reader = ServerReader; };
template <class D> using ReaderOf = typename Engine<D>::Reader;

// One fixing statement ("update … set column=? where rowid=? and column=?") and the transaction
// its fixes gather in, on either engine. Fixes are few: a call through a table costs nothing here.
class FixStatement {
public:
    virtual ~FixStatement() = default;
    // Whether a transaction of someone else is open on the connection: then the fixes join it.
    virtual bool inOuterTransaction() = 0;
    virtual void begin() = 0;
    // Whether the row still held the value read, and so was fixed.
    virtual bool execute(const QString& value, qint64 row, const QString& read) = 0;
    // Commits; throws, with the transaction rolled back, when that fails.
    virtual void commit() = 0;
};

class FileFix : public FixStatement {
public:
    FileFix(const FileDb& d, const QString& sql) : m_db(d.h) {
        const QByteArray s = sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, s.constData(), static_cast<int>(s.size()), &m_stmt, nullptr) != SQLITE_OK)
            throw engineError(m_db);
    }
    ~FileFix() override { sqlite3_finalize(m_stmt); }
    FileFix(const FileFix&) = delete;
    FileFix& operator=(const FileFix&) = delete;

    bool inOuterTransaction() override { return !sqlite3_get_autocommit(m_db); }
    void begin() override {
        if (sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw engineError(m_db);
    }
    bool execute(const QString& value, qint64 row, const QString& read) override {
        const QByteArray v = value.toUtf8(), was = read.toUtf8();
        sqlite3_reset(m_stmt);
        sqlite3_bind_text(m_stmt, 1, v.constData(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(m_stmt, 2, row);
        sqlite3_bind_text(m_stmt, 3, was.constData(), static_cast<int>(was.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(m_stmt) != SQLITE_DONE) {
            const DbError e = engineError(m_db);
            sqlite3_reset(m_stmt);
            throw e;
        }
        sqlite3_reset(m_stmt);
        return sqlite3_changes(m_db) > 0;
    }
    void commit() override {
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            const DbError e = engineError(m_db);
            if (!sqlite3_get_autocommit(m_db))
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw e;
        }
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// On the server a refused statement ends its transaction's work, where the file keeps the fixes
// made before it: the fixes of the transaction are kept, and after a refusal the transaction is
// rolled back and the fixes that went through are made again in a new one, so that both engines
// keep the same rows fixed. When the connection is gone, nothing of the transaction stays.
class ServerFix : public FixStatement {
public:
    ServerFix(const ServerDb& d, const QString& sql)
        : m_path(d.path), m_query(db::connection(d.path)), m_control(db::connection(d.path)) {
        // The same statement with named places, as the server's driver takes them.
        QString named = sql;
        for (const char* mark : {":v", ":r", ":was"})
            named.replace(named.indexOf(QLatin1Char('?')), 1, QString::fromLatin1(mark));
        db::prepare(m_query, m_path, named);
    }
    ~ServerFix() override {
        if (m_open)
            rollback();
    }
    bool inOuterTransaction() override { return false; }
    void begin() override {
        db::execute(m_path, QStringLiteral("BEGIN"));
        m_open = true;
        m_failed = false;
        m_done.clear();
    }
    bool execute(const QString& value, qint64 row, const QString& read) override {
        try {
            const bool fixed = run(value, row, read);
            m_done.push_back({value, row, read});
            return fixed;
        } catch (const DbError&) {
            m_failed = true;
            throw;
        }
    }
    void commit() override {
        bool committing = false;
        try {
            if (m_failed) {
                // A connection the server ended took the transaction with it: nothing to make again.
                if (!rollback())
                    throw DbError(QStringLiteral("与数据库服务器的连接中断，未提交的修改已撤销。"));
                db::execute(m_path, QStringLiteral("BEGIN"));
                m_open = true;
                for (const Done& f : m_done)
                    run(f.value, f.row, f.read);
            }
            committing = true;
            db::execute(m_path, QStringLiteral("COMMIT"));
        } catch (const DbError&) {
            // A COMMIT the server refuses has rolled the transaction back itself.
            if (committing)
                m_open = false;
            else
                rollback();
            throw;
        }
        m_open = false;
        m_done.clear();
    }

private:
    struct Done {
        QString value;
        qint64 row;
        QString read;
    };
    bool run(const QString& value, qint64 row, const QString& read) {
        m_query.bindValue(QStringLiteral(":v"), value);
        m_query.bindValue(QStringLiteral(":r"), row);
        m_query.bindValue(QStringLiteral(":was"), read);
        db::exec(m_query, m_path);
        return m_query.numRowsAffected() > 0;
    }
    // On the connection the fixes went to, not on one opened again after it was lost (which has no
    // transaction to end): false when that connection is gone, and its transaction with it.
    bool rollback() noexcept {
        m_open = false;
        return m_control.exec(QStringLiteral("ROLLBACK"));
    }
    QString m_path;
    QSqlQuery m_query, m_control;
    std::vector<Done> m_done;
    bool m_open = false, m_failed = false;
};

inline std::unique_ptr<FixStatement> fixStatement(const FileDb& d, const QString& sql) {
    return std::make_unique<FileFix>(d, sql);
}
inline std::unique_ptr<FixStatement> fixStatement(const ServerDb& d, const QString& sql) {
    return std::make_unique<ServerFix>(d, sql);
}

// Calls f with the place of the database's engine (a FileDb or a ServerDb): f is made for each.
template <class F> void withEngine(const QString& path, bool pauses, F&& f) {
    if (db::onServer(path))
        f(ServerDb{path, pauses});
    else
        f(FileDb{db::fileHandle(path)});
}

} // namespace store::rows
