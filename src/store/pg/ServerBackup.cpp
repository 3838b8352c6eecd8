/*
 * Copies tables from the PostgreSQL server into an SQLite file and puts such a file back. For a
 * backup, copyTable() turns a binary COPY, read by BinaryRows, into batched inserts; the first
 * table goes straight into the target while a worker thread fills a side file with the others,
 * which are then merged, checked and counted. A restore locks and empties the tables in one
 * transaction, refills them through TextCopy and sets their sequences. Both directions use a
 * single server connection that carries one statement at a time, so a copy must be read or ended
 * completely before the next query, and only one thread may use the connection at any moment.
 */
#include "store/pg/ServerBackup.h"

#include "store/pg/PgCalls.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/Files.h"
#include "store/Backup.h"
#include "store/Db.h"
#include "store/Engine.h"
#include "store/Schema.h"
#include "store/sqlite/OpenFile.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QHash>
#include <QSqlDriver>
#include <QVariant>
#include <QtEndian>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace backup::server {

namespace {

using namespace pgcalls;
using sqlitefile::File;
using sqlitefile::Statement;

// A table's columns on the server, in their order; empty when there is no such table.
QStringList serverColumns(PGconn* c, const QString& table) {
    Result r;
    // to_regclass gives NULL for an unknown name, which matches no row, instead of raising an
    // error. Positive attnum values leave out the system columns, and dropped columns keep their
    // entry in pg_attribute, so they have to be filtered out.
    run(c, r,
        "select attname from pg_attribute where attrelid = to_regclass($1) and attnum > 0 and not attisdropped "
        "order by attnum",
        {ident(table)});
    QStringList cols;
    for (int i = 0; i < r.rows(); ++i)
        cols << r.text(i, 0);
    return cols;
}

// The sequence behind a table's key on the server, or empty.
QByteArray sequenceOf(PGconn* c, const QString& table) {
    Result r;
    // The function parses its first argument as an identifier, so the name is passed quoted; the
    // column name is taken literally.
    run(c, r, "select pg_get_serial_sequence($1, '序号')", {ident(table)});
    return r.rows() > 0 ? r.text(0, 0).toUtf8() : QByteArray();
}

// The rows of COPY … TO STDOUT (FORMAT binary), one tuple at a time. The server's messages are
// read by a thread of their own while the caller writes the rows it has: the copy then takes about
// as long as the slower of the two, not their sum.
class BinaryRows {
public:
    explicit BinaryRows(PGconn* c) : m_conn(c) {
        // Started in the body, when all members are initialised, because the thread uses the mutex
        // and the queue, which are declared after m_reader. From here on the connection belongs to
        // the reader until the destructor has joined it.
        m_reader = std::thread([this] { read(); });
    }
    ~BinaryRows() {
        {
            std::lock_guard lock(m_mutex);
            // Wakes a reader that waits for room in the queue. It then drops its blocks but still
            // reads the copy to its end, so after join() the connection is free for the next
            // query.
            m_stop = true;
        }
        m_cond.notify_all();
        m_reader.join();
    }
    BinaryRows(const BinaryRows&) = delete;
    BinaryRows& operator=(const BinaryRows&) = delete;

    // The next tuple's fields (pointer and length, length -1 for NULL); false at the end.
    bool next(std::vector<std::pair<const char*, int>>& fields) {
        for (;;) {
            // Parses what is already buffered first and waits for another block only when a tuple
            // is incomplete. The pointers in fields lead into m_buf, so they hold only until the
            // next call, which may replace the buffer.
            if (parse(fields))
                return true;
            if (m_trailer) {
                // Bytes after the trailer would mean that the stream was misread, so they are
                // refused.
                if (m_pos != m_buf.size())
                    throw DbError(QStringLiteral("数据库服务器发来的数据格式无法识别，没有备份。"));
                return false;
            }
            QByteArray block;
            {
                std::unique_lock lock(m_mutex);
                m_cond.wait(lock, [this] { return !m_blocks.empty() || m_ended; });
                // Blocks still queued are used up before an error is reported. A reader that ended
                // without an error, but before the trailer was seen, means that the data is cut
                // short.
                if (m_blocks.empty()) {
                    if (m_error)
                        throw *m_error;
                    throw DbError(QStringLiteral("数据库服务器发来的数据不完整，没有备份。"));
                }
                block = std::move(m_blocks.front());
                m_blocks.pop_front();
            }
            m_cond.notify_all();
            // The unread tail is kept in front of the new block, because a tuple may be split
            // between two blocks.
            m_buf = m_buf.mid(m_pos) + block;
            m_pos = 0;
        }
    }

private:
    // The reader: whole messages gathered into blocks of about a megabyte. A copy the caller left
    // is read to its end, so that the connection takes the next statement.
    void read() {
        QByteArray block;
        std::optional<Refusal> error;
        for (;;) {
            char* chunk = nullptr;
            // Blocks until a message arrives: a positive value is its length, -1 the end of the
            // copy and -2 an error. Even after -1 the final result has to be read, since it tells
            // whether the COPY succeeded.
            const int n = api().getCopyData(m_conn, &chunk, 0);
            if (n == -1) {
                PGresult* r = api().getResult(m_conn);
                if (!r || api().resultStatus(r) != PGRES_COMMAND_OK)
                    error = refused(m_conn, r);
                if (r)
                    api().clear(r);
                drain(m_conn);
                break;
            }
            if (n < 0) {
                error = refused(m_conn, nullptr);
                drain(m_conn);
                break;
            }
            block.append(chunk, n);
            api().freemem(chunk);
            if (block.size() >= (1 << 20)) {
                std::unique_lock lock(m_mutex);
                // At most a few blocks wait: a county's table is not held in memory.
                m_cond.wait(lock, [this] { return m_blocks.size() < 8 || m_stop; });
                if (!m_stop)
                    m_blocks.push_back(std::move(block));
                block = QByteArray();
                lock.unlock();
                m_cond.notify_all();
            }
        }
        // The remainder, the error and the end flag are set under one lock, so the caller cannot
        // see the end without the last block or the error.
        std::lock_guard lock(m_mutex);
        if (!block.isEmpty() && !m_stop)
            m_blocks.push_back(std::move(block));
        m_error = std::move(error);
        m_ended = true;
        m_cond.notify_all();
    }

    static qint32 int32At(const char* p) {
        quint32 v;
        // Copied out with memcpy because the value may lie at any offset, and then turned from
        // network byte order into the machine's.
        std::memcpy(&v, p, 4);
        return qint32(qFromBigEndian(v));
    }
    bool parse(std::vector<std::pair<const char*, int>>& fields) {
        const char* base = m_buf.constData();
        const qsizetype size = m_buf.size();
        qsizetype p = m_pos;
        if (!m_header) {
            // The header is 11 bytes of signature, 4 of flags and 4 giving the length of an
            // extension, 19 in all; the length is therefore at offset 15 and that many bytes are
            // skipped.
            if (size - p < 19)
                return false;
            if (std::memcmp(base + p, "PGCOPY\n\377\r\n\0", 11) != 0)
                throw DbError(QStringLiteral("数据库服务器发来的数据格式无法识别，没有备份。"));
            const qint32 ext = int32At(base + p + 15);
            if (ext < 0 || size - p < 19 + ext)
                return false;
            p += 19 + ext;
            m_header = true;
            m_pos = p;
        }
        if (m_trailer || size - p < 2)
            return false;
        quint16 raw;
        std::memcpy(&raw, base + p, 2);
        const qint16 count = qint16(qFromBigEndian(raw));
        p += 2;
        // Each tuple starts with its number of fields, and -1 in that place is the trailer.
        if (count == -1) {
            m_pos = p;
            m_trailer = true;
            return false;
        }
        fields.clear();
        for (int i = 0; i < count; ++i) {
            // Returning false here leaves m_pos at the start of the tuple, so the next attempt
            // parses it again from its first field once more data has come.
            if (size - p < 4)
                return false;
            const qint32 len = int32At(base + p);
            p += 4;
            if (len < 0) {
                fields.emplace_back(nullptr, -1);
                continue;
            }
            if (size - p < len)
                return false;
            fields.emplace_back(base + p, len);
            p += len;
        }
        m_pos = p;
        return true;
    }

    PGconn* m_conn;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<QByteArray> m_blocks;
    std::optional<Refusal> m_error;
    bool m_ended = false, m_stop = false;
    QByteArray m_buf;
    qsizetype m_pos = 0;
    bool m_header = false, m_trailer = false;
};

enum class Kind { Integer, Blob, Text };

// Decides both the cast in the COPY and the way a value is bound. Any declared type other than
// INTEGER and BLOB travels as text, and the column's affinity in SQLite then applies.
Kind kindOf(const QString& declared) {
    if (declared.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
        return Kind::Integer;
    if (declared.compare(QLatin1String("BLOB"), Qt::CaseInsensitive) == 0)
        return Kind::Blob;
    return Kind::Text;
}

// Copies one table of the server into the same table of dst; returns the rows copied.
qint64 copyTable(PGconn* c, File& dst, const QString& table) {
    const QStringList onServer = serverColumns(c, table);
    if (onServer.isEmpty())
        throw DbError(QStringLiteral("数据库服务器上没有“%1”表，没有备份。").arg(table));
    QHash<QString, Kind> kinds;
    {
        Statement info(dst, QStringLiteral("select name, type from pragma_table_info(?1)"));
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(info.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        while (info.step())
            kinds.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0))),
                         kindOf(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1)))));
    }
    QByteArray select = "COPY (SELECT ";
    QString insert = QStringLiteral("INSERT INTO %1 (").arg(sqlitefile::quoted(table));
    QString marks;
    std::vector<Kind> order;
    for (qsizetype i = 0; i < onServer.size(); ++i) {
        const QString& col = onServer[i];
        // A server column that the file's layout does not know stops the backup, since its data
        // would otherwise be lost silently. The names and their order come from the server, and
        // the INSERT lists them in that same order.
        if (!kinds.contains(col))
            throw DbError(QStringLiteral("数据库服务器上“%1”表的“%2”列不在本系统的数据格式中，没有备份。").arg(table, col));
        const Kind k = kinds.value(col);
        order.push_back(k);
        // The casts fix the binary form: int8 is 8 bytes in network order, whatever integer type
        // the server column has, while bytea and text are the plain bytes.
        select += (i ? ", " : "") + ident(col) + (k == Kind::Integer ? "::int8" : k == Kind::Blob ? "::bytea" : "::text");
        insert += (i ? QStringLiteral(", ") : QString()) + sqlitefile::quoted(col);
        marks += (i ? QStringLiteral(", ?") : QStringLiteral("?"));
    }
    select += " FROM " + ident(table) + (onServer.contains(QStringLiteral("序号")) ? " ORDER BY \"序号\"" : "") +
              ") TO STDOUT (FORMAT binary)";
    // Rows go in by statements of kBatch rows: the engine's work per statement, not per row.
    constexpr int kBatch = 32;
    const QString one = QLatin1Char('(') + marks + QLatin1Char(')');
    QStringList many;
    for (int i = 0; i < kBatch; ++i)
        many << one;
    Statement batch(dst, insert + QStringLiteral(") VALUES ") + many.join(QLatin1Char(',')));
    Statement single(dst, insert + QStringLiteral(") VALUES ") + one);
    {
        Result r;
        // The COPY has to be running before BinaryRows is made, because its thread starts reading
        // at once.
        run(c, r, select, {}, PGRES_COPY_OUT);
    }
    BinaryRows rows(c);
    std::vector<std::pair<const char*, int>> fields;
    // The fields of the rows not yet written: their bytes, and each field's place (or -1 for NULL).
    std::string bytes;
    // Offsets and not pointers, because bytes may move as it grows. Fields lie row after row, so
    // with a width of 3, field 1 of row 2 is places[7].
    std::vector<std::pair<size_t, int>> places;
    qint64 n = 0;
    int pending = 0;
    const int width = int(order.size());
    // first is the number of the row's first parameter, counted from 1. With a width of 3, row 2
    // of a batch starts at 2 * 3 + 1 = 7, whereas the single statement starts at 1 each time.
    const auto bindRow = [&](sqlite3_stmt* st, int row, int first) {
        for (int i = 0; i < width; ++i) {
            const auto [at, len] = places[size_t(row * width + i)];
            const char* data = bytes.data() + at;
            const int param = first + i;
            if (len < 0) {
                sqlite3_bind_null(st, param);
            } else if (order[size_t(i)] == Kind::Integer) {
                quint64 v;
                std::memcpy(&v, data, 8);
                sqlite3_bind_int64(st, param, sqlite3_int64(qFromBigEndian(v)));
            } else if (order[size_t(i)] == Kind::Blob) {
                // SQLITE_STATIC makes SQLite use the memory in bytes directly, so bytes must stay
                // unchanged until the statement has been stepped; it is cleared only after that.
                sqlite3_bind_blob(st, param, data, len, SQLITE_STATIC);
            } else {
                sqlite3_bind_text(st, param, data, len, SQLITE_STATIC);
            }
        }
    };
    // The server enforced these same checks on every row it holds; the copy does not test them again.
    dst.exec(QStringLiteral("PRAGMA ignore_check_constraints=ON"));
    while (rows.next(fields)) {
        if (int(fields.size()) != width)
            throw DbError(QStringLiteral("数据库服务器发来的“%1”表数据不完整，没有备份。").arg(table));
        for (int i = 0; i < width; ++i) {
            const auto [data, len] = fields[size_t(i)];
            // bindRow() reads exactly 8 bytes for an integer, so any other length has to be
            // refused before that.
            if (len >= 0 && order[size_t(i)] == Kind::Integer && len != 8)
                throw DbError(QStringLiteral("数据库服务器发来的“%1”表数据格式不对，没有备份。").arg(table));
            // Recorded before the bytes are appended, so it is where this field begins. For NULL
            // the length -1 is kept and no bytes follow; an empty value has length 0 and stays
            // distinct from NULL.
            places.emplace_back(bytes.size(), len);
            if (len > 0)
                bytes.append(data, size_t(len));
        }
        if (++pending == kBatch) {
            for (int r = 0; r < kBatch; ++r)
                bindRow(batch.get(), r, r * width + 1);
            batch.step();
            batch.reset();
            pending = 0;
            bytes.clear();
            places.clear();
        }
        ++n;
    }
    // Fewer than 32 rows are left, which the batch statement cannot take, so they go in one by
    // one. With 70 rows, two batches write 64 and this loop writes 6.
    for (int r = 0; r < pending; ++r) {
        bindRow(single.get(), r, 1);
        single.step();
        single.reset();
    }
    dst.exec(QStringLiteral("PRAGMA ignore_check_constraints=OFF"));
    return n;
}

qint64 serverCount(PGconn* c, const QString& table) {
    Result r;
    run(c, r, "select count(*) from " + ident(table));
    return r.text(0, 0).toLongLong();
}

// The next key the server's sequence gives, less one: what SQLite keeps as the table's sequence.
qint64 sequencePosition(PGconn* c, const QByteArray& sequence) {
    Result r;
    run(c, r, "select last_value, is_called from " + sequence);
    const qint64 last = r.text(0, 0).toLongLong();
    // is_called tells whether last_value has been given out already: 57 with t gives 57, 58 with f
    // also gives 57, and an untouched sequence at 1 with f gives 0.
    return r.text(0, 1) == QLatin1String("t") ? last : last - 1;
}

} // namespace


namespace {

// The indexes of the layout that are on one table.
QStringList indexesOf(const QString& table) {
    QStringList r;
    for (const QString& s : schema::mainIndexStatements())
        if (s.contains(QStringLiteral(" ON %1(").arg(table)))
            r << s;
    return r;
}

struct Copied {
    qint64 rows = 0;
    qint64 sequence = -1; // the key last given, or -1 without a sequence
};

// One table of the server into the same table of dst, checked against the server's count in the
// same snapshot.
Copied copyCounted(PGconn* c, File& dst, const QString& table) {
    Copied r;
    r.rows = copyTable(c, dst, table);
    // The count can be asked only now, since copyTable() has returned and its reader has left the
    // connection.
    if (serverCount(c, table) != r.rows)
        throw DbError(QStringLiteral("“%1”表的行数与数据库服务器上的不符，备份无效。").arg(table));
    if (const QByteArray seq = sequenceOf(c, table); !seq.isEmpty())
        r.sequence = sequencePosition(c, seq);
    return r;
}

// Trades durability for speed: without a journal or syncs, a failure part-way leaves a file that
// cannot be repaired, which is acceptable only for a file still being built. The negative cache
// size is in KiB, so it means 64 MiB. The page size has an effect only while the database is still
// empty, so this comes before the tables are created.
void openForFilling(File& f) {
    f.exec(QStringLiteral("PRAGMA journal_mode=OFF"));
    f.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    f.exec(QStringLiteral("PRAGMA page_size=4096"));
    f.exec(QStringLiteral("PRAGMA cache_size=-65536"));
    f.exec(QStringLiteral("PRAGMA mmap_size=2147418112"));
}

Counts copyFromServer(const QString& part, const QStringList& tables, bool fullCheck, bool inTransaction) {
    PGconn* c = connection();
    std::unique_ptr<Transaction> t;
    // REPEATABLE READ gives every query one snapshot, so that the tables fit together and the
    // counts match the copied rows. With inTransaction the caller's open transaction is used, and
    // ending it is left to the caller.
    if (!inTransaction)
        t = std::make_unique<Transaction>(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    File dst(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    openForFilling(dst);
    dst.exec(QStringLiteral("BEGIN"));
    for (const QString& s : schema::mainTableStatements())
        dst.exec(s);
    if (tables.isEmpty())
        throw DbError(QStringLiteral("没有要备份的表。"));
    QList<Copied> copied;
    // The first table, the candidates, takes most of the time: its indexes are built here while a
    // second thread copies the other tables into a file of their own, with their indexes; those
    // tables' rows and index entries then move over as they are (the engine's transfer of a whole
    // table into an empty one of the same layout), instead of being built a second time.
    copied << copyCounted(c, dst, tables.first());
    const QStringList rest = tables.mid(1);
    const QString side = part + QStringLiteral(".side");
    QFile::remove(side);
    std::exception_ptr sideError;
    QList<Copied> sideCopied;
    // Until the join the worker alone uses the server connection; this thread meanwhile works only
    // on dst. An exception must not leave the thread function, as that would end the program, so
    // it is carried over in sideError.
    std::thread worker([&] {
        try {
            File aux(side, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            openForFilling(aux);
            aux.exec(QStringLiteral("BEGIN"));
            for (const QString& s : schema::mainTableStatements())
                aux.exec(s);
            for (const QString& table : rest) {
                sideCopied << copyCounted(c, aux, table);
                for (const QString& s : indexesOf(table))
                    aux.exec(s);
            }
            aux.exec(QStringLiteral("COMMIT"));
        } catch (...) {
            sideError = std::current_exception();
        }
    });
    std::exception_ptr mainError;
    try {
        for (const QString& s : indexesOf(tables.first()))
            dst.exec(s);
    } catch (...) {
        // Held back until the worker is joined: leaving the function with a running std::thread
        // would end the program, and the worker refers to local variables here.
        mainError = std::current_exception();
    }
    worker.join();
    const auto removeSide = qScopeGuard([&] { QFile::remove(side); });
    if (mainError)
        std::rethrow_exception(mainError);
    if (sideError)
        std::rethrow_exception(sideError);
    // copied now has one entry per table in the order of tables, and sideCopied[i] belongs to
    // rest[i]; the loops below depend on both.
    copied << sideCopied;
    if (t)
        t->commit();
    // Made while these tables are still empty in dst. SQLite moves a whole table as it is only if
    // source and target have matching indexes, so they must exist before the INSERT … SELECT
    // below.
    for (const QString& table : rest)
        for (const QString& s : indexesOf(table))
            dst.exec(s);
    dst.exec(QStringLiteral("COMMIT"));
    const QString check = fullCheck ? QStringLiteral("integrity_check") : QStringLiteral("quick_check");
    // The file as it stands is checked whole by a reader of its own while the other tables move in
    // (in the writer's cache until it commits, which waits for the reader); those tables are
    // checked after, each with its indexes.
    QStringList findings;
    std::exception_ptr checkError;
    std::thread checker([&] {
        try {
            File reader(part, SQLITE_OPEN_READONLY);
            findings = reader.texts(QStringLiteral("PRAGMA %1(20)").arg(check));
        } catch (...) {
            checkError = std::current_exception();
        }
    });
    // Joins the checker if anything below throws. On the normal path it has been joined already,
    // which joinable() tells.
    const auto joinChecker = qScopeGuard([&] {
        if (checker.joinable())
            checker.join();
    });
    // 256 MiB, so that the moved pages can stay in memory: writing them out early would need an
    // exclusive lock, which the checker's read lock holds off.
    dst.exec(QStringLiteral("PRAGMA cache_size=-262144"));
    {
        Statement attach(dst, QStringLiteral("ATTACH DATABASE ?1 AS side"));
        const QByteArray path = QFile::encodeName(side);
        sqlite3_bind_text(attach.get(), 1, path.constData(), int(path.size()), SQLITE_TRANSIENT);
        attach.step();
    }
    dst.exec(QStringLiteral("BEGIN"));
    for (qsizetype i = 0; i < rest.size(); ++i)
        if (sideCopied[i].rows > 0) // an empty table stays as the schema made it, without a sequence row
            dst.exec(QStringLiteral("INSERT INTO main.%1 SELECT * FROM side.%1").arg(sqlitefile::quoted(rest[i])));
    for (qsizetype i = 0; i < tables.size(); ++i) {
        const qint64 position = copied[i].sequence;
        // Skips tables without a sequence (-1) and those whose sequence has not given a key yet
        // (0).
        if (position <= 0)
            continue;
        const QByteArray name = tables[i].toUtf8();
        // max() keeps the higher of the two positions. If the file has 40 from its rows and the
        // server gave out up to 45, the entry becomes 45, so that keys of deleted rows are not
        // given again.
        Statement up(dst, QStringLiteral("UPDATE main.sqlite_sequence SET seq = max(seq, ?1) WHERE name = ?2"));
        sqlite3_bind_int64(up.get(), 1, position);
        sqlite3_bind_text(up.get(), 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        up.step();
        // The UPDATE found no entry, as for a table without rows whose server sequence has moved
        // on, so one is added.
        if (sqlite3_changes(dst.handle()) == 0) {
            Statement add(dst, QStringLiteral("INSERT INTO main.sqlite_sequence (name, seq) VALUES (?1, ?2)"));
            sqlite3_bind_text(add.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(add.get(), 2, position);
            add.step();
        }
    }
    dst.exec(QStringLiteral("COMMIT"));
    dst.exec(QStringLiteral("DETACH DATABASE side"));
    checker.join();
    if (checkError)
        std::rethrow_exception(checkError);
    // Stops at the first table with findings, so that those are what gets reported. Tables without
    // rows were not filled after the checker's pass and need no second one.
    for (qsizetype i = 0; i < rest.size() && findings == QStringList{QStringLiteral("ok")}; ++i)
        if (sideCopied[i].rows > 0)
            findings = dst.texts(QStringLiteral("PRAGMA %1(%2)").arg(check, sqlitefile::quoted(rest[i])));
    if (findings != QStringList{QStringLiteral("ok")})
        throw DbError(QStringLiteral("备份文件“%1”检查没有通过（%2），备份无效。")
                          .arg(QFileInfo(part).fileName(), findings.mid(0, 3).join(QStringLiteral("；"))));
    // Compares the rows actually in the finished file with those copied, which also covers the
    // move from the side file.
    for (qsizetype i = 0; i < tables.size(); ++i)
        if (dst.integer(QStringLiteral("select count(*) from %1").arg(sqlitefile::quoted(tables[i]))) != copied[i].rows)
            throw DbError(QStringLiteral("备份文件“%1”的行数与数据库服务器上的不符，备份无效。").arg(QFileInfo(part).fileName()));
    // Written only after all the checks have passed, so a file given up earlier has not been
    // stamped here.
    dst.exec(QStringLiteral("PRAGMA application_id=%1").arg(kApplicationId));
    dst.exec(QStringLiteral("PRAGMA user_version=%1").arg(kLayout));
    dst.close();
    // SQLite itself did not sync, as synchronous is off, so the file is synced here once after
    // closing, and a failure makes the backup fail.
    if (const int err = sqlitefile::syncFile(part))
        throw DbError(QStringLiteral("无法写入备份文件“%1”：%2").arg(QFileInfo(part).fileName(), files::reason(err)),
                      err, sqlitefile::kindOf(err));
    Counts counts;
    for (qsizetype i = 0; i < tables.size(); ++i)
        counts.append({tables[i], copied[i].rows});
    return counts;
}

} // namespace

Counts copy(const QString& part, const QStringList& tables, bool fullCheck, bool inTransaction) {
    return onServer([&] { return copyFromServer(part, tables, fullCheck, inTransaction); });
}

int otherSessions() {
    return onServer([] {
        PGconn* c = connection();
        Result r;
        // Leaves out this connection by its pid and the server's own background processes by
        // backend_type. Other connections to the same database count, whichever program opened
        // them.
        run(c, r,
            "select count(*) from pg_stat_activity where datname = current_database() and pid <> pg_backend_pid() "
            "and backend_type = 'client backend'");
        return r.text(0, 0).toInt();
    });
}

namespace {

// COPY … FROM STDIN in the text format, fed from a file's rows.
class TextCopy {
public:
    TextCopy(PGconn* c, const QString& table, const QStringList& cols) : m_conn(c) {
        QByteArray sql = "COPY " + ident(table) + " (";
        for (qsizetype i = 0; i < cols.size(); ++i)
            sql += (i ? ", " : "") + ident(cols[i]);
        sql += ") FROM STDIN";
        Result r;
        run(c, r, sql, {}, PGRES_COPY_IN);
        // Set only after the server has accepted the COPY. From then on the destructor ends the
        // copy as failed unless finish() or a failed flush() has cleared it.
        m_open = true;
        m_buf.reserve(1 << 18);
    }
    ~TextCopy() {
        if (m_open) {
            api().putCopyEnd(m_conn, "abandoned");
            drain(m_conn);
        }
    }
    void value(sqlite3_stmt* st, int col, bool first) {
        if (!first)
            m_buf += '\t';
        // Goes by the type of the stored value, not the declared type of the column, because
        // SQLite may hold different types in one column.
        switch (sqlite3_column_type(st, col)) {
        case SQLITE_NULL:
            m_buf += "\\N";
            break;
        case SQLITE_INTEGER:
            m_buf += QByteArray::number(sqlite3_column_int64(st, col));
            break;
        case SQLITE_FLOAT:
            // 17 significant digits are enough to give back exactly the same double.
            m_buf += QByteArray::number(sqlite3_column_double(st, col), 'g', 17);
            break;
        case SQLITE_BLOB: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(st, col));
            // Puts two backslashes and an x into the stream. COPY reads them as \x, the start of
            // bytea's hex form, so the bytes 01 AB are sent as \\x01ab.
            m_buf += "\\\\x";
            m_buf += QByteArray::fromRawData(p, sqlite3_column_bytes(st, col)).toHex();
            break;
        }
        default: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
            // Asked after sqlite3_column_text, so that it is the length of the UTF-8 text. The
            // loop goes by this length and does not stop at a zero byte.
            const int n = sqlite3_column_bytes(st, col);
            for (int i = 0; i < n; ++i) {
                switch (p[i]) {
                case '\\':
                    m_buf += "\\\\";
                    break;
                case '\n':
                    m_buf += "\\n";
                    break;
                case '\r':
                    m_buf += "\\r";
                    break;
                case '\t':
                    m_buf += "\\t";
                    break;
                default:
                    m_buf += p[i];
                }
            }
        }
        }
    }
    void endRow() {
        m_buf += '\n';
        if (m_buf.size() >= (1 << 18))
            flush();
    }
    void finish() {
        flush();
        // Cleared before the end is sent, so that the destructor does not end the copy again when
        // something below throws.
        m_open = false;
        if (api().putCopyEnd(m_conn, nullptr) != 1) {
            const Refusal e = refused(m_conn, nullptr);
            drain(m_conn);
            throw e;
        }
        // Only this result tells whether the server took all the rows; a row that breaks a type or
        // constraint is reported here.
        PGresult* r = api().getResult(m_conn);
        const bool ok = r && api().resultStatus(r) == PGRES_COMMAND_OK;
        if (!ok) {
            const Refusal e = refused(m_conn, r);
            if (r)
                api().clear(r);
            drain(m_conn);
            throw e;
        }
        api().clear(r);
        drain(m_conn);
    }

private:
    void flush() {
        if (m_buf.isEmpty())
            return;
        if (api().putCopyData(m_conn, m_buf.constData(), int(m_buf.size())) != 1) {
            m_open = false;
            const Refusal e = refused(m_conn, nullptr);
            drain(m_conn);
            throw e;
        }
        m_buf.clear();
    }
    PGconn* m_conn;
    QByteArray m_buf;
    bool m_open = false;
};

} // namespace

namespace {

void restoreOnServer(const QString& file, const QStringList& tables, const std::function<void()>& beforeReplacing) {
    PGconn* c = connection();
    File src(file, SQLITE_OPEN_READONLY);
    Transaction t(c, "BEGIN");
    QByteArray lock = "LOCK TABLE ";
    for (qsizetype i = 0; i < tables.size(); ++i)
        lock += (i ? ", " : "") + ident(tables[i]);
    // Desks read on; their writes wait until the tables are replaced.
    command(c, lock + " IN EXCLUSIVE MODE");
    // Called with the locks held but before the first DELETE, so an exception from it comes while
    // all the old rows are still in place.
    if (beforeReplacing)
        beforeReplacing();
    // One read transaction on the file, so that the rows, the highest key and the sequence entries
    // all come from the same state.
    src.exec(QStringLiteral("BEGIN"));
    for (const QString& table : tables)
        command(c, "DELETE FROM " + ident(table));
    for (const QString& table : tables) {
        const QStringList onServer = serverColumns(c, table);
        const QStringList cols = src.columns(table);
        // A column that only the file has would lose its data, so the restore stops. A column that
        // only the server has is not named in the COPY and takes its default.
        for (const QString& col : cols)
            if (!onServer.contains(col))
                throw DbError(
                    QStringLiteral("备份文件“%1”表的“%2”列在数据库服务器上没有，没有恢复。").arg(table, col));
        QString select = QStringLiteral("SELECT ");
        for (qsizetype i = 0; i < cols.size(); ++i)
            select += (i ? QStringLiteral(", ") : QString()) + sqlitefile::quoted(cols[i]);
        select += QStringLiteral(" FROM %1 ORDER BY rowid").arg(sqlitefile::quoted(table));
        Statement rows(src, select);
        TextCopy in(c, table, cols);
        while (rows.step()) {
            for (int i = 0; i < int(cols.size()); ++i)
                in.value(rows.get(), i, i == 0);
            in.endRow();
        }
        // Has to come before the sequence queries, because the connection takes no other statement
        // while the COPY is open.
        in.finish();
        if (const QByteArray seq = sequenceOf(c, table); !seq.isEmpty() && cols.contains(QStringLiteral("序号"))) {
            // The higher of the largest key in the rows and the position SQLite recorded. With 40
            // and 45 the sequence is set to 45 and the next key is 46, so a key once given to a
            // deleted row is not reused.
            qint64 next = src.integer(QStringLiteral("select max(序号) from %1").arg(sqlitefile::quoted(table)));
            if (src.hasTable(QStringLiteral("sqlite_sequence"))) {
                Statement s(src, QStringLiteral("select seq from sqlite_sequence where name = ?1"));
                const QByteArray name = table.toUtf8();
                sqlite3_bind_text(s.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
                if (s.step())
                    next = std::max<qint64>(next, sqlite3_column_int64(s.get(), 0));
            }
            Result r;
            if (next > 0)
                run(c, r, "select setval($1, $2, true)", {seq, QByteArray::number(next)});
            else
                run(c, r, "select setval($1, 1, false)", {seq});
        }
    }
    src.exec(QStringLiteral("COMMIT"));
    t.commit();
}

} // namespace

void restore(const QString& file, const QStringList& tables, const std::function<void()>& beforeReplacing) {
    onServer([&] { restoreOnServer(file, tables, beforeReplacing); });
}

} // namespace backup::server
