#include "exchange/media/RegistrationImport.h"

#include "base/DbError.h"
#include "base/EngineMessages.h"
#include "base/Files.h"
#include "base/Text.h"
#include "exchange/Texts.h"
#include "exchange/media/TestNumberSet.h"
#include "formats/DbfReader.h"
#include "formats/Texts.h"
#include "formats/Workbook.h"
#include "store/Db.h"
#include "store/Engine.h"
#include "store/Schema.h"
#include "store/pg/Pq.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cerrno>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace exchange {

QString importReason(const QString& engineMessage) {
    return engine::forImport(db::pq::sqliteWords(engineMessage));
}

namespace {
const QString kSavepoint = QStringLiteral("xcbm_import");

} // namespace

ServerCopy::ServerCopy(const QString& path, const QString& table, const QStringList& columns, bool keepBefore)
    : m_path(path), m_table(table), m_columns(columns), m_keepBefore(keepBefore) {}

ServerCopy::~ServerCopy() = default;

void ServerCopy::add(QStringList fields) {
    if (m_failure.isEmpty()) {
        try {
            if (!m_in) {
                if (m_keepBefore)
                    db::execute(m_path, QStringLiteral("SAVEPOINT ") + kSavepoint);
                m_in = std::make_unique<db::pq::CopyIn>(m_path, m_table, m_columns);
            }
            m_in->row(fields);
        } catch (const DbError& e) {
            m_failure = e.message();
            m_in.reset();
        }
    }
    m_rows.push_back(std::move(fields));
}

void ServerCopy::replay(size_t count) {
    db::pq::CopyIn in(m_path, m_table, m_columns);
    for (size_t i = 0; i < count; ++i)
        in.row(m_rows[i]);
    in.finish();
}

qsizetype ServerCopy::send(QString& error) {
    qsizetype refused = kTaken;
    if (!m_failure.isEmpty()) {
        error = m_failure;
        refused = kFailed;
    } else if (m_in) {
        try {
            try {
                std::unique_ptr<db::pq::CopyIn> in = std::move(m_in);
                in->finish();
            } catch (const DbError& e) {
                // A connection the server ended names the line it was at too: that is no refused row.
                const int line = e.kind() == DbError::Kind::ConnectionLost ? 0 : db::pq::copyLine(e.message());
                if (line < 1 || line > qsizetype(m_rows.size()))
                    throw;
                error = e.message();
                refused = line - 1;
                if (m_keepBefore) {
                    db::execute(m_path, QStringLiteral("ROLLBACK TO SAVEPOINT ") + kSavepoint);
                    replay(size_t(refused));
                }
            }
            if (m_keepBefore)
                db::execute(m_path, QStringLiteral("RELEASE SAVEPOINT ") + kSavepoint);
        } catch (const DbError& e) {
            // The connection lost, or the server refusing more than a row: the transaction is gone.
            error = e.message();
            refused = kFailed;
        }
    }
    m_in.reset();
    m_rows.clear();
    m_failure.clear();
    return refused;
}

namespace {

// The first n bytes of the GBK form, never cutting a character in two. For ASCII text, characters.
QString gbkLeft(const QString& s, int n) {
    int bytes = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype step = s[i].isHighSurrogate() && i + 1 < s.size() ? 2 : 1;
        const int w = text::gbkLength(s.mid(i, step));
        if (bytes + w > n)
            break;
        bytes += w;
        i += step;
    }
    return s.left(i);
}

// The last n bytes of the GBK form, never cutting a character in two.
QString gbkRight(const QString& s, int n) {
    int bytes = 0;
    qsizetype i = s.size();
    while (i > 0) {
        const qsizetype step = s[i - 1].isLowSurrogate() && i > 1 ? 2 : 1;
        const int w = text::gbkLength(s.mid(i - step, step));
        if (bytes + w > n)
            break;
        bytes += w;
        i -= step;
    }
    return s.mid(i);
}

bool isAscii(const QString& s) {
    for (const QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

QString left(const QString& s, int n) {
    return isAscii(s) ? s.left(n) : gbkLeft(s, n);
}
QString right(const QString& s, int n) {
    return isAscii(s) ? s.right(n) : gbkRight(s, n);
}

// The SubNumber of a TestNumber: its first 10 and its last 4 characters.
QString subNumberOf(const QString& t) {
    return left(t, 10) + right(t, 4);
}

// One import's transaction on the main database: what is written before a failure stays.
class Writer {
public:
    explicit Writer(const QString& path) : m_db(db::connection(path)) {
        // Eight indexes take a page each per row: a larger page cache for the import's length
        // keeps them in memory instead of re-reading them from the file (24 MB: the whole file of
        // 50,000 candidates; more would only raise the import's memory at a million).
        QSqlQuery q(m_db);
        if (q.exec(QStringLiteral("PRAGMA cache_size")) && q.next())
            m_cacheSize = q.value(0).toLongLong();
        q.exec(QStringLiteral("PRAGMA cache_size = -24576"));
        // A statement of many rows keeps the pages it changes until it ends, to undo them if a row
        // is refused: in memory, not in a file of its own (a few hundred kilobytes a statement).
        // Only the statement's undo: the transaction's journal and the commit are as before.
        if (q.exec(QStringLiteral("PRAGMA temp_store")) && q.next())
            m_tempStore = q.value(0).toInt();
        q.exec(QStringLiteral("PRAGMA temp_store = MEMORY"));
        // The write lock from the start: what the import reads of 学生表 stays true until it ends.
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            const QString msg = db::errorText(q);
            restoreCache();
            throw DbError(msg);
        }
        m_open = true;
    }
    ~Writer() {
        if (m_open)
            m_db.rollback();
        restoreCache();
    }
    QSqlDatabase& db() { return m_db; }
    // Keeps the rows written so far. A commit that fails (a disk full at the last write) keeps
    // none of them, and says so.
    void commit() {
        if (!m_open)
            return;
        m_open = false;
        if (!m_db.commit()) {
            const QString msg =
                m_db.lastError().databaseText().isEmpty() ? m_db.lastError().text() : m_db.lastError().databaseText();
            m_db.rollback();
            throw DbError(texts::nothingImported(importReason(msg)));
        }
    }
    // Commits what was written, then ends the import with the error that stopped it. An error the
    // engine ended the transaction for (a full disk) has taken every row of it back: nothing is
    // kept, and the operator is told so, not "cannot commit - no transaction is active".
    [[noreturn]] void stopWith(const QString& message, int code = 0) {
        if (m_open && sqlite3_get_autocommit(db::fileHandle(m_db))) {
            m_open = false;
            throw DbError(texts::nothingImported(message), code);
        }
        commit();
        throw DbError(message, code);
    }

private:
    void restoreCache() {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("PRAGMA cache_size = %1").arg(m_cacheSize));
        q.exec(QStringLiteral("PRAGMA temp_store = %1").arg(m_tempStore));
    }

    QSqlDatabase m_db;
    bool m_open = false;
    long long m_cacheSize = -2000;
    int m_tempStore = 0;
};

// A prepared statement on the connection's own engine handle: fifty thousand rows pay for the
// statement once and for nothing but the binding per row. Values are bound as parameters only.
class Statement {
public:
    Statement(QSqlDatabase& d, const char* sql) : m_db(db::fileHandle(d)) {
        if (sqlite3_prepare_v2(m_db, sql, -1, &m_s, nullptr) != SQLITE_OK)
            throw DbError(error(), sqlite3_errcode(m_db));
    }
    Statement(QSqlDatabase& d, const std::string& sql) : Statement(d, sql.c_str()) {}
    ~Statement() { sqlite3_finalize(m_s); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // The text must live until step().
    void bind(int i, const QString& v) {
        if (v.isNull())
            sqlite3_bind_null(m_s, i);
        else
            sqlite3_bind_text16(m_s, i, v.utf16(), static_cast<int>(v.size() * 2), SQLITE_STATIC);
    }
    // A cell's text: an empty cell is the empty text, not NULL.
    void bindText(int i, const QString& v) {
        static const char16_t kEmpty[] = u"";
        if (v.isEmpty())
            sqlite3_bind_text16(m_s, i, kEmpty, 0, SQLITE_STATIC);
        else
            bind(i, v);
    }
    // UTF-8 text, never NULL; it must live until step().
    void bindUtf8(int i, const QByteArray& v) {
        sqlite3_bind_text(m_s, i, v.constData(), static_cast<int>(v.size()), SQLITE_STATIC);
    }
    void bind(int i, long long v) { sqlite3_bind_int64(m_s, i, v); }
    void bindNull(int i) { sqlite3_bind_null(m_s, i); }
    // Runs the statement to its end, or to its next row (row set); false on an error, whose
    // message error() then holds until reset().
    bool step(bool* row = nullptr) {
        const int rc = sqlite3_step(m_s);
        if (row)
            *row = rc == SQLITE_ROW;
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    QString text(int col) const {
        const void* p = sqlite3_column_text16(m_s, col);
        return p ? QString(static_cast<const QChar*>(p), sqlite3_column_bytes16(m_s, col) / 2) : QString();
    }
    void reset() {
        sqlite3_reset(m_s);
        sqlite3_clear_bindings(m_s);
    }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }
    int code() const { return sqlite3_extended_errcode(m_db); }
    // False once the engine has ended the transaction itself (a failed write of the file).
    bool inTransaction() const { return sqlite3_get_autocommit(m_db) == 0; }
    sqlite3_stmt* handle() const { return m_s; }
    sqlite3* db() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_s = nullptr;
};

const QStringList& nineColumns() {
    static const QStringList c{QStringLiteral("学业水平测试号"),
                               QStringLiteral("学业水平测试副号"),
                               QStringLiteral("姓名"),
                               QStringLiteral("身份证号"),
                               QStringLiteral("籍贯"),
                               QStringLiteral("家庭住址"),
                               QStringLiteral("联系电话"),
                               QStringLiteral("中考成绩"),
                               QStringLiteral("班级")};
    return c;
}

const char* const kInsertNineSql =
    "INSERT INTO 学生表 (学业水平测试号, 学业水平测试副号, 姓名, 身份证号, 籍贯, 家庭住址, 联系电话, 中考成绩, 班级) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

bool tableExists(const QString& mainDatabase, const QString& name) {
    if (db::onServer(mainDatabase))
        return db::scalar(mainDatabase, QStringLiteral("SELECT to_regclass(:n) IS NOT NULL"),
                          {{QStringLiteral(":n"), QLatin1Char('"') + name + QLatin1Char('"')}})
            .toBool();
    return !db::scalar(mainDatabase,
                       QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = :n"),
                       {{QStringLiteral(":n"), name}})
                .isNull();
}

// A class number as the sheet or the table shows it: "3", " 3", "3.00"; false for anything else.
bool parseClass(const QString& shown, long long& out) {
    static const QRegularExpression re(QStringLiteral("^([+-]?[0-9]+)(?:\\.0*)?$"));
    const QRegularExpressionMatch m = re.match(text::trim(shown));
    if (!m.hasMatch())
        return false;
    bool ok = false;
    out = m.captured(1).toLongLong(&ok);
    return ok;
}

// A number in exponent form as General or a scientific format shows it: "2.43701E+14", "1E+14".
bool isExponentForm(const QString& t) {
    const qsizetype e = t.indexOf(QLatin1Char('E'));
    if (e < 1 || e + 2 >= t.size() || (t[e + 1] != QLatin1Char('+') && t[e + 1] != QLatin1Char('-')))
        return false;
    qsizetype i = t[0] == QLatin1Char('-') ? 1 : 0;
    bool digits = false, point = false;
    for (; i < e; ++i) {
        if (t[i].isDigit())
            digits = true;
        else if (t[i] == QLatin1Char('.') && !point)
            point = true;
        else
            return false;
    }
    for (i = e + 2; i < t.size(); ++i)
        if (!t[i].isDigit())
            return false;
    return digits;
}

// A code typed into Excel as a number: a whole number of at most 15 digits is its digits.
bool wholeDigits(double v, QString& out) {
    if (!(v >= 0 && v < 1e15) || v != std::floor(v))
        return false;
    out = QString::number(static_cast<qint64>(v));
    return true;
}

void requireFile(const QString& path) {
    const QString why = path.isEmpty() ? files::reason(ENOENT) : files::readableProblem(path);
    if (why.isEmpty())
        return;
    // A pipe or a folder of that name is there: said as what it is.
    throw DbError(why == files::reason(ENOENT) ? formats::texts::fileMissing(path)
                                               : formats::texts::fileUnreadable(path, why));
}

} // namespace

namespace {

// Commits a job's transaction on the server; one the server does not answer has kept nothing.
void commitWhole(db::pq::Transaction& tx) {
    try {
        tx.commit();
    } catch (const DbError& e) {
        throw DbError(texts::nothingImported(importReason(e.message())));
    }
}

// The records of a dBase table in the import's nine values, whichever engine takes them.
struct DbfRecord {
    QString values[8]; // the source fields, trimmed; NULL where the field is
    QString sub;
    bool hasClass = false;
    long long classNumber = 0;
};

ImportOutcome dbfOnServer(const QString& mainDatabase, formats::DbfReader& table, const ImportSink& sink,
                          const std::function<bool(DbfRecord&, QString&)>& next,
                          const std::function<void(const QString&, int)>& stopAtRecord) {
    ImportOutcome outcome;
    db::pq::Transaction tx(mainDatabase, db::pq::Transaction::Hold::Candidates);
    const auto commit = [&] { commitWhole(tx); };
    TestNumberSet existing = storedTestNumbers(mainDatabase);
    ServerCopy copy(mainDatabase, QStringLiteral("学生表"), nineColumns(), false);
    std::vector<qint64> positions;
    std::vector<QString> numbers;
    // All or nothing, as on the file: a refused record ends the transaction unwritten.
    auto send = [&] {
        QString error;
        const qsizetype k = copy.send(error);
        if (k == ServerCopy::kFailed)
            throw DbError(texts::nothingImported(importReason(error)));
        if (k >= 0) {
            if (sink.memoLine)
                sink.memoLine(texts::dbfRecordStopped(positions[size_t(k)]));
            throw DbError(texts::nothingImported(texts::recordPlace(positions[size_t(k)], numbers[size_t(k)]) +
                                                 QStringLiteral("：") + importReason(error)));
        }
        positions.clear();
        numbers.clear();
    };
    const qint64 total = table.recordCount();
    DbfRecord rec;
    QString problem;
    for (;;) {
        const bool more = next(rec, problem);
        if (!problem.isEmpty()) {
            // A record before this one may be refused yet: the first one stops the import.
            send();
            stopAtRecord(problem, 0);
        }
        if (!more)
            break;
        if (isDuplicate(existing, rec.values[0])) {
            if (sink.memoLine)
                sink.memoLine(texts::recordDuplicate(table.position()));
            ++outcome.rejected;
        } else {
            QStringList fields;
            fields << rec.values[0] << rec.sub;
            for (int i = 1; i <= 6; ++i)
                fields << rec.values[i];
            fields << (rec.hasClass ? QString::number(rec.classNumber) : QString());
            copy.add(std::move(fields));
            positions.push_back(table.position());
            numbers.push_back(rec.values[0]);
            ++outcome.inserted;
            if (copy.size() >= kServerChunk)
                send();
        }
        if (sink.progress && !sink.progress(table.position(), total)) {
            outcome.inserted = 0;
            outcome.cancelled = true;
            outcome.finalMessage = texts::kImportCancelledNothing;
            return outcome;
        }
    }
    send();
    commit();
    if (table.claimedCount() > table.recordCount() && sink.memoLine)
        sink.memoLine(texts::dbfShort(table.claimedCount(), table.recordCount()));
    outcome.finalMessage = texts::kImportDone;
    return outcome;
}

} // namespace

TestNumberSet storedTestNumbers(const QString& mainDatabase) {
    static const QString sql = QStringLiteral("SELECT 学业水平测试号 FROM 学生表 WHERE 学业水平测试号 IS NOT NULL");
    TestNumberSet set;
    if (db::onServer(mainDatabase)) {
        // Other desks read on; their saves wait until the import ends, so that the numbers read
        // stay true.
        db::execute(mainDatabase, QStringLiteral("LOCK TABLE 学生表 IN SHARE ROW EXCLUSIVE MODE"));
        db::pq::Rows all(mainDatabase, sql);
        while (all.next())
            set.insert(all.string(0));
        return set;
    }
    QSqlQuery q = db::run(mainDatabase, sql);
    while (q.next())
        set.insert(q.value(0).toString());
    if (q.lastError().isValid())
        throw DbError(db::errorText(q));
    return set;
}

ImportOutcome importDbf(const QString& mainDatabase, const QString& dbfPath, const ImportSink& sink) {
    // A path must name the folder as well as the table, as the source is a table of a folder.
    const QString native = QString(dbfPath).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!native.contains(QLatin1Char('/')))
        throw DbError(texts::dbfNoFolder(dbfPath));
    requireFile(native);
    formats::DbfReader table = formats::DbfReader::open(native);
    static const char* const kSource[] = {"水平测试号", "姓名",     "身份证号", "籍贯",
                                          "家庭住址",   "联系电话", "中考成绩", "班级"};
    int col[8];
    for (int i = 0; i < 8; ++i) {
        const QString field = QString::fromUtf8(kSource[i]);
        col[i] = table.fieldIndex(field);
        if (col[i] < 0) {
            // GBK names read as Western text (the header's byte or a .cpg file said so): said as such.
            if (table.codePage() != "GBK" && table.fieldIndexIn(field, "GBK") >= 0) {
                const QFileInfo info(native);
                const QString cpg = table.cpgPath().isEmpty() ? info.path() + QLatin1Char('/') +
                                                                    info.completeBaseName() + QStringLiteral(".cpg")
                                                              : table.cpgPath();
                throw DbError(texts::dbfNamesNotGbk(native, field, QString::fromLatin1(table.codePage()),
                                                    table.cpgPath().isEmpty() ? table.ldid() : -1, cpg));
            }
            throw DbError(texts::dbfNoField(native, field));
        }
        table.requireDecoded(col[i]); // a field the import reads must be one the reader decodes
    }
    if (!tableExists(mainDatabase, QStringLiteral("学生表")))
        db::execute(mainDatabase, schema::studentTableSql());

    QStringList v;
    QString testNumber;
    bool damage = false; // the reader's own refusal, which names the file and the record itself
    // All or nothing, as the Access import: the writer's transaction is rolled back on every way
    // out but the end.
    auto stopAtRecord = [&](const QString& reason, int code = 0) {
        if (sink.memoLine)
            sink.memoLine(texts::dbfRecordStopped(table.position()));
        throw DbError(texts::nothingImported(damage ? reason
                                                    : texts::recordPlace(table.position(), testNumber) +
                                                          QStringLiteral("：") + reason),
                      code);
    };
    // The next record, or false at the end; problem says why the record cannot be taken.
    auto next = [&](DbfRecord& rec, QString& problem) {
        problem.clear();
        try {
            if (!table.next(v))
                return false;
        } catch (const DbError& e) {
            testNumber.clear();
            damage = true;
            problem = e.message();
            return true;
        }
        for (int i = 0; i < 8; ++i)
            rec.values[i] = v[col[i]].isNull() ? QString() : text::trim(v[col[i]]);
        testNumber = rec.values[0];
        // U+0000 cannot be typed, the server cannot hold it and the file engine ends a text at it.
        for (int i = 0; i < 8; ++i) {
            if (rec.values[i].contains(QChar(0))) {
                if (i == 0)
                    testNumber.clear();
                problem = texts::zeroCharacter(QString::fromUtf8(kSource[i]));
                return true;
            }
        }
        rec.sub = rec.values[0].isNull() ? QString() : subNumberOf(rec.values[0]);
        // A blank class, text field or number, is no class: NULL, as the engine takes a blank number.
        rec.hasClass = !rec.values[7].isEmpty();
        if (rec.hasClass && !parseClass(rec.values[7], rec.classNumber))
            problem = texts::notAClass(rec.values[7]);
        return true;
    };
    if (db::onServer(mainDatabase))
        return dbfOnServer(mainDatabase, table, sink, next,
                           [&](const QString& reason, int code) { stopAtRecord(reason, code); });

    ImportOutcome outcome;
    Writer w(mainDatabase);
    TestNumberSet existing = storedTestNumbers(mainDatabase);
    Statement insert(w.db(), kInsertNineSql);
    const qint64 total = table.recordCount();
    DbfRecord rec;
    QString problem;
    for (;;) {
        const bool more = next(rec, problem);
        if (!problem.isEmpty())
            stopAtRecord(problem);
        if (!more)
            break;
        if (isDuplicate(existing, rec.values[0])) {
            if (sink.memoLine)
                sink.memoLine(texts::recordDuplicate(table.position()));
            ++outcome.rejected;
        } else {
            insert.bind(1, rec.values[0]);
            insert.bind(2, rec.sub);
            for (int i = 1; i <= 6; ++i)
                insert.bind(i + 2, rec.values[i]);
            if (rec.hasClass)
                insert.bind(9, rec.classNumber);
            else
                insert.bindNull(9);
            if (!insert.step())
                stopAtRecord(importReason(insert.error()), insert.code());
            insert.reset();
            ++outcome.inserted;
        }
        if (sink.progress && !sink.progress(table.position(), total)) {
            outcome.inserted = 0;
            outcome.cancelled = true;
            outcome.finalMessage = texts::kImportCancelledNothing;
            return outcome;
        }
    }
    w.commit();
    if (table.claimedCount() > table.recordCount() && sink.memoLine)
        sink.memoLine(texts::dbfShort(table.claimedCount(), table.recordCount()));
    outcome.finalMessage = texts::kImportDone;
    return outcome;
}

namespace {

// ---- The Excel import: a reader thread decides each sheet row, the caller's thread writes it

// One sheet row as the checks decided it.
struct PlannedRow {
    enum class Kind : quint8 { Insert, Skip, Stop };
    int row = 0;
    Kind kind = Kind::Skip;
    QString label; // the progress line shown before the row, when the caller shows one
    // Insert: TestNumber, SubNumber, name, IdNumber, native place, address, telephone, score.
    QString values[8];
    // The same as UTF-8, made on the reader's thread for the file's engine (which stores UTF-8).
    QByteArray utf8[8];
    long long classNumber = 0;
    // The row's memo texts in order (after "第r"); for Stop the last one is kRowStopped.
    QStringList memo;
    // Stop: the error that ends the import (the rows before it are kept), or one to pass on as it is.
    QString error;
    int code = 0;
    std::exception_ptr unexpected;
};

// Rows handed from the reader thread to the writer in blocks, at most a few blocks ahead: the
// reader never holds more than that, however long the sheet.
class Handoff {
public:
    using Block = std::vector<PlannedRow>;
    static constexpr size_t kBlocks = 8;

    // False when the writer has gone.
    bool push(Block&& b) {
        std::unique_lock lock(m_mutex);
        m_space.wait(lock, [&] { return m_blocks.size() < kBlocks || m_abandoned; });
        if (m_abandoned)
            return false;
        m_blocks.push_back(std::move(b));
        m_ready.notify_one();
        return true;
    }
    void close() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_ready.notify_one();
    }
    // False when the reader is done and everything was taken.
    bool pop(Block& b) {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return !m_blocks.empty() || m_closed; });
        if (m_blocks.empty())
            return false;
        b = std::move(m_blocks.front());
        m_blocks.pop_front();
        m_space.notify_one();
        return true;
    }
    void abandon() {
        std::lock_guard lock(m_mutex);
        m_abandoned = true;
        m_blocks.clear();
        m_space.notify_all();
    }
    // A block the writer is done with goes back to the reader, whose thread frees its texts: a
    // text freed on another thread than the one that made it takes a lock of the allocator.
    void giveBack(Block&& b) {
        std::lock_guard lock(m_mutex);
        m_spent.push_back(std::move(b));
    }
    // An emptied block to fill again, or a new one.
    Block reuse() {
        Block b;
        {
            std::lock_guard lock(m_mutex);
            if (!m_spent.empty()) {
                b = std::move(m_spent.back());
                m_spent.pop_back();
            }
        }
        b.clear();
        return b;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready, m_space;
    std::deque<Block> m_blocks, m_spent;
    bool m_closed = false, m_abandoned = false;
};

// Reads the sheet and applies the checks that need nothing but the row and the rows before it (the
// duplicate look-up included) on a thread of its own, while the caller writes. It ends with the
// last row or at the first row that stops the import; the writer leaving ends it too, and its
// destructor waits for the thread, so no thread outlives the import.
class SheetPlanner {
public:
    SheetPlanner(std::unique_ptr<formats::SheetReader> sheet, int lastRow, TestNumberSet existing, bool utf8,
                 bool labels)
        : m_sheet(std::move(sheet)), m_n(lastRow), m_utf8(utf8), m_labels(labels), m_existing(std::move(existing)) {
        m_thread = std::thread([this] { run(); });
    }
    ~SheetPlanner() {
        m_handoff.abandon();
        m_thread.join();
    }
    SheetPlanner(const SheetPlanner&) = delete;
    SheetPlanner& operator=(const SheetPlanner&) = delete;
    bool next(Handoff::Block& b) {
        if (m_handoff.pop(b))
            return true;
        if (m_unfinished)
            throw std::bad_alloc();
        return false;
    }
    void done(Handoff::Block&& b) { m_handoff.giveBack(std::move(b)); }

private:
    static constexpr size_t kBlockRows = 512;

    void run() {
        Handoff::Block block;
        block.reserve(kBlockRows);
        try {
            for (int r = 2; r <= m_n; ++r) {
                m_current = r;
                block.emplace_back();
                const bool stop = plan(r, block.back());
                if (stop || block.size() == kBlockRows) {
                    if (!m_handoff.push(std::move(block)))
                        return;
                    block = m_handoff.reuse();
                    block.reserve(kBlockRows);
                }
                if (stop)
                    break;
            }
        } catch (...) {
            // Out of memory and the like: passed on to the writer, which ends the import with it.
            if (!block.empty() && block.back().row == m_current)
                block.pop_back();
            PlannedRow stop;
            stop.row = m_current;
            stop.kind = PlannedRow::Kind::Stop;
            stop.unexpected = std::current_exception();
            block.push_back(std::move(stop));
        }
        try {
            if (!block.empty())
                m_handoff.push(std::move(block));
        } catch (...) {
            // No memory left for the last block: the writer ends at the rows it has, unfinished.
            m_unfinished = true;
        }
        m_handoff.close();
    }

    // Decides row r; true when it stops the import.
    bool plan(int r, PlannedRow& out) {
        out.row = r;
        if (m_labels)
            out.label = texts::progressLine(m_n, r);
        // The reader gives only rows that hold cells; the rows between are blank.
        try {
            while (m_more && m_pending < r) {
                m_more = m_sheet->nextRow(m_pending, m_pendingCells);
                m_pendingStale = m_more ? m_sheet->staleColumns() : std::vector<int>();
                if (!m_more)
                    m_pending = m_n + 1;
            }
        } catch (const DbError& e) {
            // The rows before this one are kept: the memo says where the damage stopped the import.
            out.kind = PlannedRow::Kind::Stop;
            out.memo << texts::kRowStopped;
            out.error = e.message();
            out.code = e.code();
            return true;
        }
        static const QStringList kNone;
        static const QList<double> kNoNumbers;
        const QStringList& cells = m_pending == r ? m_pendingCells : kNone;
        const QList<double>& numbers = m_pending == r ? m_sheet->numbers() : kNoNumbers;
        auto c = [&](int i) { return i <= cells.size() ? text::trim(cells[i - 1]) : QString(); };
        // The code columns are read as displayed, like every cell ("000000000000000" shows the
        // leading zero, "000-0000-0000" the groups of a telephone). Only a number General shows in
        // exponent form ("2.43701E+14", any code of 12 to 15 digits) is taken as the digits of its
        // whole value, which still holds them all.
        bool idLost = false;
        auto code = [&](int i) {
            QString shown = c(i);
            if (i <= numbers.size() && !std::isnan(numbers[i - 1])) {
                // 16 digits and more: Excel has kept only the first 15.
                if (i == 4 && std::abs(numbers[i - 1]) >= 1e15)
                    idLost = true;
                QString digits;
                if (isExponentForm(shown) && wholeDigits(numbers[i - 1], digits))
                    return digits;
            }
            return shown;
        };
        const QString t = code(1);
        // U+0000 cannot be typed, the server cannot hold it and the file engine ends a text at it:
        // the row stops the import on either engine.
        static const char* const kColumns[] = {"学业水平测试号", "姓名",     "籍贯",     "身份证号",
                                               "家庭住址",       "联系电话", "中考成绩", "班级"};
        for (int i = 1; i <= 8 && i <= cells.size(); ++i) {
            if (cells[i - 1].contains(QChar(0)) && c(i).contains(QChar(0))) {
                out.kind = PlannedRow::Kind::Stop;
                out.memo << texts::kRowStopped;
                out.error = texts::rowPlace(r, t.contains(QChar(0)) ? QString() : t) + QStringLiteral("：") +
                            texts::zeroCharacter(QString::fromUtf8(kColumns[i - 1]));
                return true;
            }
        }
        const bool duplicate = m_existing.contains(t);
        // A formula whose stored result contradicts it was saved uncalculated: the row is not
        // imported from it.
        const bool stale = m_pending == r && !m_pendingStale.empty();
        const QString name = c(2), cls = c(8), tel = code(6);
        QString id = code(4);
        const int tLength = text::gbkLength(t);
        // The column holds 20 characters: a longer telephone would stop the whole import.
        const bool telTooLong = text::gbkLength(tel) > 20;
        const bool ok = !t.isEmpty() && !name.isEmpty() && tLength <= 15 && !cls.isEmpty() && !telTooLong && !idLost &&
                        !duplicate && !stale;
        if (!ok) {
            out.kind = PlannedRow::Kind::Skip;
            if (stale)
                out.memo << texts::staleFormula(m_pendingStale);
            if (duplicate)
                out.memo << texts::kDuplicate;
            if (t.isEmpty())
                out.memo << texts::kNoTestNumber;
            if (name.isEmpty())
                out.memo << texts::kNoName;
            if (tLength > 15)
                out.memo << texts::kTestNumberTooLong;
            if (cls.isEmpty())
                out.memo << texts::kNoClass;
            if (telTooLong)
                out.memo << texts::kTelephoneTooLong;
            if (idLost)
                out.memo << texts::kIdAsNumber;
            return false;
        }
        if (text::gbkLength(id) > 18) {
            id = left(id, 18);
            out.memo << texts::kIdCut;
        }
        if (!parseClass(cls, out.classNumber)) {
            out.kind = PlannedRow::Kind::Stop;
            out.memo << texts::kRowStopped;
            out.error = texts::rowPlace(r, t) + QStringLiteral("：") + texts::notAClass(cls);
            return true;
        }
        out.kind = PlannedRow::Kind::Insert;
        out.values[0] = t;
        out.values[1] = subNumberOf(t);
        out.values[2] = name;
        out.values[3] = id;
        out.values[4] = c(3);
        out.values[5] = c(5);
        out.values[6] = tel;
        out.values[7] = c(7);
        if (m_utf8)
            for (int i = 0; i < 8; ++i)
                out.utf8[i] = out.values[i].toUtf8();
        m_existing.insert(t);
        return false;
    }

    std::unique_ptr<formats::SheetReader> m_sheet;
    const int m_n;
    const bool m_utf8;
    const bool m_labels;
    TestNumberSet m_existing;
    int m_current = 0;
    int m_pending = 0; // the row the reader gave last, not yet reached
    QStringList m_pendingCells;
    std::vector<int> m_pendingStale;
    bool m_more = true;
    std::atomic<bool> m_unfinished{false};
    Handoff m_handoff;
    std::thread m_thread;
};

// An empty cell is the empty text, not NULL.
QString nonNull(const QString& v) {
    return v.isNull() ? QString(QLatin1String("")) : v;
}

// The insert rows of a run of sheet rows, written before the rows' lines and progress are given:
// in statements of many rows each, as SQLite then opens the cursors of the table and of its eight
// indexes once a statement instead of once a row. A statement with a refused row is undone by the
// engine as a whole; its rows and those after it are then written one at a time, as if they had
// never been tried, so the rows kept, the lines and the message are those of one row at a time. A
// cancel part-way through the run takes back the run's rows after the row it came at.
class RowsTogether {
public:
    // Runs of fewer insert rows go one row at a time.
    static constexpr size_t kFewest = 8;

    RowsTogether(QSqlDatabase& d, Statement& one)
        : m_one(one), m_mark(d, "SAVEPOINT xcbm_run"), m_release(d, "RELEASE xcbm_run"),
          m_undo(d, "ROLLBACK TO xcbm_run"), m_db(d) {}

    // Writes the insert rows of [from, to) as far as the first statement the engine refuses;
    // written() says how many of them went in. False when the engine ended the transaction on the
    // way (a failed write of the file): error() and code() say why.
    bool write(Handoff::Block& block, size_t from, size_t to) {
        m_rows.clear();
        m_written = 0;
        for (size_t i = from; i < to; ++i)
            if (block[i].kind == PlannedRow::Kind::Insert)
                m_rows.push_back(&block[i]);
        if (m_rows.size() < kFewest)
            return true;
        // A savepoint before the run: a cancel part-way takes back what the engine wrote of it
        // (the table's numbering with it) and writes again the rows kept.
        if (!run(m_mark))
            return m_one.inTransaction();
        m_marked = true;
        while (m_written < m_rows.size()) {
            const size_t left = m_rows.size() - m_written;
            size_t size = 1;
            for (size_t i = 0; i < kSizes; ++i)
                if (kSize[i] <= left) {
                    size = kSize[i];
                    break;
                }
            Statement& st = statement(size);
            for (size_t k = 0; k < size; ++k)
                bindRow(st, int(k * 9), *m_rows[m_written + k]);
            const bool ok = st.step();
            if (!ok) {
                m_error = st.error();
                m_code = st.code();
            }
            st.reset();
            if (!ok)
                return m_one.inTransaction();
            m_written += size;
        }
        return true;
    }
    size_t written() const { return m_written; }
    // The run is done with: its savepoint goes. False when the engine refuses (error() says why).
    bool release() {
        if (!m_marked)
            return true;
        m_marked = false;
        return run(m_release);
    }
    // A cancel after the run's first `kept` insert rows: the rows written after them go, and the
    // table's numbering is what it would be had they never been written. False when the engine
    // refuses (error() says why).
    bool keepOnly(size_t kept) {
        if (!m_marked || kept >= m_written)
            return release();
        if (!run(m_undo))
            return false;
        for (size_t i = 0; i < kept; ++i) {
            bindRow(m_one, 0, *m_rows[i]);
            if (!run(m_one))
                return false;
        }
        return release();
    }
    const QString& error() const { return m_error; }
    int code() const { return m_code; }

    static void bindRow(Statement& st, int base, const PlannedRow& p) {
        for (int i = 0; i < 8; ++i)
            st.bindUtf8(base + i + 1, p.utf8[i]);
        st.bind(base + 9, p.classNumber);
    }

private:
    static constexpr size_t kSizes = 3;
    static constexpr size_t kSize[kSizes] = {128, 32, 8};

    bool run(Statement& st) {
        const bool ok = st.step();
        if (!ok) {
            m_error = st.error();
            m_code = st.code();
        }
        st.reset();
        return ok;
    }
    Statement& statement(size_t size) {
        for (size_t i = 0; i < kSizes; ++i)
            if (kSize[i] == size) {
                if (!m_many[i]) {
                    std::string sql = kInsertNineSql;
                    sql.resize(sql.find("VALUES") + 6);
                    for (size_t k = 0; k < size; ++k) {
                        sql += k ? ", (" : " (";
                        for (size_t c = 1; c <= 9; ++c)
                            sql += '?' + std::to_string(k * 9 + c) + (c < 9 ? ", " : ")");
                    }
                    m_many[i] = std::make_unique<Statement>(m_db, sql);
                }
                return *m_many[i];
            }
        return m_one;
    }

    Statement& m_one;
    Statement m_mark, m_release, m_undo;
    QSqlDatabase& m_db;
    std::unique_ptr<Statement> m_many[kSizes];
    std::vector<PlannedRow*> m_rows;
    size_t m_written = 0;
    bool m_marked = false;
    QString m_error;
    int m_code = 0;
};

ImportOutcome excelIntoFile(const QString& mainDatabase, std::unique_ptr<formats::SheetReader> sheet, int n,
                            const ImportSink& sink) {
    auto memo = [&](qint64 row, const QString& t) {
        if (sink.memoLine)
            sink.memoLine(texts::rowLine(row, t));
    };
    ImportOutcome outcome;
    Writer w(mainDatabase);
    Statement insert(w.db(), kInsertNineSql);
    // The duplicate lookup: a row is a duplicate when 学生表 holds its TestNumber exactly (the
    // trimmed stored value then equals it too), rows inserted by this import included. The
    // numbers are read once, under the import's write lock, instead of one query per row.
    TestNumberSet existing;
    {
        Statement all(w.db(), "SELECT 学业水平测试号 FROM 学生表 WHERE 学业水平测试号 IS NOT NULL");
        bool row = false;
        while (all.step(&row) && row)
            existing.insert(all.text(0));
        if (!all.step())
            w.stopWith(all.error(), all.code());
    }
    RowsTogether together(w.db(), insert);
    auto stopAt = [&](const PlannedRow& p, const QString& error, int code) {
        memo(p.row, texts::kRowStopped);
        w.stopWith(texts::rowPlace(p.row, p.values[0]) + QStringLiteral("：") + importReason(error), code);
    };
    SheetPlanner planner(std::move(sheet), n, std::move(existing), true, bool(sink.progressText));
    Handoff::Block block;
    while (planner.next(block)) {
        for (size_t from = 0; from < block.size();) {
            // A run of rows up to the next one that stops the import, which goes alone.
            size_t to = from;
            while (to < block.size() && block[to].kind != PlannedRow::Kind::Stop && !block[to].unexpected)
                ++to;
            if (to == from)
                ++to;
            // The engine gave up the transaction in the run: its first row not written says so.
            const bool failed = !together.write(block, from, to);
            const size_t written = together.written();
            size_t inserts = 0; // the run's insert rows passed
            for (size_t i = from; i < to; ++i) {
                PlannedRow& p = block[i];
                const int r = p.row;
                if (p.unexpected)
                    std::rethrow_exception(p.unexpected);
                if (sink.progressText)
                    sink.progressText(p.label);
                for (const QString& m : p.memo)
                    memo(r, m);
                if (p.kind == PlannedRow::Kind::Stop)
                    w.stopWith(p.error, p.code);
                if (p.kind == PlannedRow::Kind::Insert) {
                    if (inserts >= written) {
                        if (failed)
                            stopAt(p, together.error(), together.code());
                        RowsTogether::bindRow(insert, 0, p);
                        if (!insert.step())
                            stopAt(p, insert.error(), insert.code());
                        insert.reset();
                    }
                    ++inserts;
                    ++outcome.inserted;
                } else {
                    ++outcome.rejected;
                }
                if (sink.progress && !sink.progress(r - 1, n - 1)) {
                    if (!together.keepOnly(inserts))
                        w.stopWith(together.error(), together.code());
                    w.commit();
                    outcome.cancelled = true;
                    outcome.finalMessage = texts::importCancelled(outcome.inserted);
                    return outcome;
                }
            }
            if (!together.release())
                w.stopWith(together.error(), together.code());
            from = to;
        }
        planner.done(std::move(block));
        block = {};
    }
    w.commit();
    outcome.finalMessage = texts::kImportDone;
    return outcome;
}

// The same import on the county server: one transaction, the rows going in with COPY a chunk at a
// time. The memo lines of a chunk's rows wait until the server took the rows before them, so a
// row it refuses ends the list where the file's engine would have ended it.
ImportOutcome excelOnServer(const QString& mainDatabase, std::unique_ptr<formats::SheetReader> sheet, int n,
                            const ImportSink& sink) {
    auto memo = [&](qint64 row, const QString& t) {
        if (sink.memoLine)
            sink.memoLine(texts::rowLine(row, t));
    };
    ImportOutcome outcome;
    db::pq::Transaction tx(mainDatabase, db::pq::Transaction::Hold::Candidates);
    const auto commit = [&] { commitWhole(tx); };
    // Other desks read on; their saves wait until the import ends, so that what it read of 学生表
    // for the duplicate check stays true.
    db::execute(mainDatabase, QStringLiteral("LOCK TABLE 学生表 IN SHARE ROW EXCLUSIVE MODE"));
    TestNumberSet existing;
    {
        db::pq::Rows all(mainDatabase,
                         QStringLiteral("SELECT 学业水平测试号 FROM 学生表 WHERE 学业水平测试号 IS NOT NULL"));
        while (all.next())
            existing.insert(all.string(0));
    }
    ServerCopy copy(mainDatabase, QStringLiteral("学生表"), nineColumns(), true);
    std::vector<int> rowsOf;       // the sheet row of each row of the chunk
    std::vector<QString> numberOf; // and its TestNumber
    std::vector<std::pair<int, QString>> held;
    auto send = [&] {
        QString error;
        const qsizetype k = copy.send(error);
        if (k == ServerCopy::kFailed)
            throw DbError(texts::nothingImported(importReason(error)));
        const qsizetype sent = qsizetype(rowsOf.size());
        const int refused = k >= 0 ? rowsOf[size_t(k)] : std::numeric_limits<int>::max();
        for (const auto& [row, line] : held)
            if (row <= refused)
                memo(row, line);
        held.clear();
        if (k >= 0) {
            outcome.inserted -= sent - k;
            memo(refused, texts::kRowStopped);
            const QString t = numberOf[size_t(k)];
            commit();
            throw DbError(texts::rowPlace(refused, t) + QStringLiteral("：") + importReason(error));
        }
        rowsOf.clear();
        numberOf.clear();
    };
    SheetPlanner planner(std::move(sheet), n, std::move(existing), false, bool(sink.progressText));
    Handoff::Block block;
    while (planner.next(block)) {
        for (PlannedRow& p : block) {
            const int r = p.row;
            if (p.unexpected)
                std::rethrow_exception(p.unexpected);
            if (sink.progressText)
                sink.progressText(p.label);
            if (p.kind == PlannedRow::Kind::Stop) {
                send();
                for (const QString& m : p.memo)
                    memo(r, m);
                commit();
                throw DbError(p.error, p.code);
            }
            for (const QString& m : p.memo) {
                if (copy.size() == 0 && p.kind != PlannedRow::Kind::Insert)
                    memo(r, m);
                else
                    held.emplace_back(r, m);
            }
            if (p.kind == PlannedRow::Kind::Insert) {
                QStringList fields;
                fields.reserve(9);
                for (const QString& v : p.values)
                    fields << nonNull(v);
                fields << QString::number(p.classNumber);
                copy.add(std::move(fields));
                rowsOf.push_back(r);
                numberOf.push_back(p.values[0]);
                ++outcome.inserted;
                if (copy.size() >= kServerChunk)
                    send();
            } else {
                ++outcome.rejected;
            }
            if (sink.progress && !sink.progress(r - 1, n - 1)) {
                send();
                commit();
                outcome.cancelled = true;
                outcome.finalMessage = texts::importCancelled(outcome.inserted);
                return outcome;
            }
        }
        planner.done(std::move(block));
        block = {};
    }
    send();
    commit();
    outcome.finalMessage = texts::kImportDone;
    return outcome;
}

} // namespace

ImportOutcome importExcel(const QString& mainDatabase, const QString& workbookPath, const ImportSink& sink) {
    requireFile(workbookPath);
    // Only the eight columns of the layout are read.
    std::unique_ptr<formats::SheetReader> sheet = formats::openWorkbook(workbookPath, 8);
    // Excel's last cell of an empty sheet is A1: the count is never below the header row.
    const int n = std::max(1, sheet->lastRow());
    if (sink.progressText)
        sink.progressText(texts::progressLine(n, 0));
    if (db::onServer(mainDatabase))
        return excelOnServer(mainDatabase, std::move(sheet), n, sink);
    return excelIntoFile(mainDatabase, std::move(sheet), n, sink);
}

} // namespace exchange
