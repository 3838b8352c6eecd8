#pragma once

#include "store/Db.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string_view>

// The county server's fast paths, on libpq itself where Qt's driver has no equivalent: bulk writes
// with COPY … FROM STDIN and long reads one row at a time (single-row mode), so that an import or a
// check over a whole county neither makes a round trip per row nor holds the county in memory.
// Both run on the AppDir's server connection (db::connection), inside whatever transaction it has
// open, and report a refusal as db::run does. libpq is the copy the QPSQL driver loaded.
namespace db::pq {

struct Connection;

// COPY table (columns) FROM STDIN, in the text format. Rows are sent in large blocks as they come;
// the server checks each (types, lengths, CHECKs, unique indexes) and refuses the whole copy at the
// first row it cannot take. A copy not finished is ended as failed, so the server keeps none of it.
class CopyIn {
public:
    CopyIn(const QString& path, const QString& table, const QStringList& columns);
    ~CopyIn();
    CopyIn(const CopyIn&) = delete;
    CopyIn& operator=(const CopyIn&) = delete;

    // One field of the current row; a null QString goes in as NULL.
    void field(const QString& value);
    void field(std::string_view utf8);
    void null();
    void endRow();
    // One row at once.
    void row(const QStringList& fields);
    // Sends what is left and ends the copy; the number of rows the server took. Throws DbError with
    // the server's message (naming the line of the copy it refused).
    qint64 finish();

private:
    void flush();
    void separator();
    std::unique_ptr<Connection> m_conn;
    QByteArray m_buf;
    bool m_rowStarted = false;
    bool m_done = false;
};

// A statement's rows one at a time. sql is written for SQLite (translated by the dialect layer);
// its :name placeholders take params as text. Nothing is held but the current row.
class Rows {
public:
    Rows(const QString& path, const QString& sql, const Params& params = {});
    ~Rows();
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;

    // The next row; false at the end. Throws DbError when the server fails part-way.
    bool next();
    int columns() const;
    bool isNull(int column) const;
    // The column's text as the server sends it (UTF-8), valid until the next call of next().
    std::string_view text(int column) const;
    QString string(int column) const;
    qint64 integer(int column) const;
    // The rows an insert, update or delete changed, once next() gave false.
    qint64 changed() const { return m_changed; }

private:
    std::unique_ptr<Connection> m_conn;
    void* m_row = nullptr;
    bool m_end = false;
    qint64 m_changed = 0;
};

// A transaction on the server connection, around the copies and reads of one job: rolled back
// unless committed (a connection the server dropped has none left to end).
// The key of the lock on 学生表 as a whole that each save holds shared and each import whole.
inline constexpr int kCandidatesLock = 1131;

class Transaction {
public:
    enum class Hold {
        Nothing,
        // 学生表 for this transaction alone: saves of every desk wait until it ends, so a number
        // the job writes is never given by a save meanwhile (and the reverse).
        Candidates,
    };
    explicit Transaction(const QString& path, Hold hold = Hold::Nothing);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    QString m_path;
    bool m_open = false;
};

// A refusal of the server in the words SQLite gives for the same refusal (a unique key, a number
// column), so that an import tells the operator the same on either engine.
QString sqliteWords(const QString& serverMessage);
// The 1-based line of a COPY that the server's message names, or 0.
int copyLine(const QString& serverMessage);

} // namespace db::pq
