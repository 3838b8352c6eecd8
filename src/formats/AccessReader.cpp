/*
 * Reads tables out of Access and SQLite files as rows of typed cells. The first bytes of a file
 * choose the path: an Access file is read by a separate helper process whose output frames are
 * decoded here, a SQLite file is attached read-only to a private in-memory connection. Both paths
 * give the column names before the first row, stop when the row callback returns false, and keep
 * to the time, memory and value limits of AccessLimits. Failures come out as DbError, so rows
 * already handed over may belong to a read that then fails.
 */
#include "formats/AccessReader.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/Files.h"
#include "formats/AccessFrames.h"
#include "formats/Texts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

#include <atomic>
#include <sqlite3.h>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
#define XCBM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Tested in an #if of its own: a preprocessor without __has_feature could not parse the call, even
// behind a defined() check on the same line.
#define XCBM_ASAN 1
#endif
#endif

namespace formats {

namespace {

// One path for the whole process, empty while nothing is set. No lock guards it, so set it before
// other threads start reading.
QString& helperOverride() {
    static QString path;
    return path;
}

// Missing also stands for a file that is there but cannot be opened.
enum class Kind { Missing, Access, Sqlite, Other };

Kind kindOf(const QString& file) {
    QFile f(file);
    if (!files::openForReading(f).isEmpty())
        return Kind::Missing;
    // 32 bytes cover both signatures: 16 for SQLite, 4 + 15 = 19 for Access. A shorter or empty
    // file simply matches neither and ends as Other.
    const QByteArray head = f.read(32);
    // The explicit length makes the closing NUL part of the comparison: 15 characters and the NUL.
    if (head.startsWith(QByteArray("SQLite format 3\0", 16)))
        return Kind::Sqlite;
    if (head.size() >= 19 && head.startsWith(QByteArray("\x00\x01\x00\x00", 4)) &&
        (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB"))
        return Kind::Access;
    return Kind::Other;
}

// Returns only for Access and Sqlite, so after this call the callers need to test for Sqlite
// alone.
void checkFile(const QString& file, Kind kind) {
    if (kind == Kind::Missing)
        throw DbError(texts::fileMissing(file));
    if (kind == Kind::Other)
        throw DbError(texts::notAccess(file));
}

// A column the helper cannot read, as it names it (the name, a NUL, "calculated" or "type N"):
// the name and why in the operator's words.
std::pair<QString, QString> leftOutColumn(const QByteArray& payload) {
    // "Age", NUL, "type 12" gives the column Age and type number 12, since mid(5) drops "type ".
    // Without a NUL the whole payload is the name and the type number becomes 0.
    const qsizetype nul = payload.indexOf('\0');
    const QString column = QString::fromUtf8(payload.left(nul < 0 ? payload.size() : nul));
    const QByteArray why = nul < 0 ? QByteArray() : payload.mid(nul + 1);
    return {column, why == "calculated" ? texts::kCalculatedColumn : texts::unknownColumnType(why.mid(5).toInt())};
}

// The helper's own error texts, in the operator's words.
[[noreturn]] void helperError(const QString& file, const QString& table, const QByteArray& what) {
    // Matches the helper's wording by prefix, so the two programs must agree on these texts. The
    // offsets are prefix lengths: 10 for "no column ", 18 for "unreadable column ". A text that
    // matches nothing is reported as a damaged file.
    const QString w = QString::fromUtf8(what);
    if (w.startsWith(QLatin1String("no table ")))
        throw DbError(texts::accessNoTable(file, table));
    if (w.startsWith(QLatin1String("no column ")))
        throw DbError(texts::accessNoColumn(file, table, w.mid(10)));
    if (what.startsWith("unreadable column ")) {
        const auto [column, why] = leftOutColumn(what.mid(18));
        throw DbError(texts::accessColumnUnreadable(file, table, column, why));
    }
    if (w == QLatin1String("not an Access file"))
        throw DbError(texts::notAccess(file));
    throw DbError(texts::accessDamaged(file));
}

// Runs the helper and hands each frame to onFrame (false ends the reading early). Throws DbError
// when the helper fails, crashes, runs out of memory or time.
void runHelper(const QString& file, const QString& table, const QStringList& args, const AccessLimits& limits,
               const std::function<bool(const frames::Frame&)>& onFrame) {
    QProcess proc;
    proc.setProgram(accessHelper());
    proc.setArguments(args);
    // Nothing reads the helper's diagnostics, and with no input to wait for it cannot hang on a
    // prompt.
    proc.setStandardErrorFile(QProcess::nullDevice());
    proc.setStandardInputFile(QProcess::nullDevice());
    const rlim_t memory = rlim_t(limits.memoryBytes);
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed;
    // hence the plain number captured by value. The limits stay in force after exec.
    proc.setChildProcessModifier([memory] {
        const rlimit none{0, 0};
        // A crash on a broken file must not leave a core dump holding the file's data.
        setrlimit(RLIMIT_CORE, &none);
#ifndef XCBM_ASAN
        // The sanitizers reserve terabytes of address space; their builds go without this limit.
        const rlimit as{memory, memory};
        setrlimit(RLIMIT_AS, &as);
#else
        (void)memory;
#endif
    });
    proc.start(QIODevice::ReadOnly);
    if (!proc.waitForStarted(30000))
        throw DbError(texts::kAccessHelperMissing);
    // Every way out of the function, a throw from onFrame or the decoder included, must end a
    // helper that still runs. Declared after proc, so it is destroyed while proc still exists.
    struct Ender {
        QProcess& p;
        ~Ender() {
            if (p.state() != QProcess::NotRunning) {
                p.kill();
                p.waitForFinished(5000);
            }
        }
    } ender{proc};

    // A helper caught in a loop writes nothing more: the wait for each frame is bounded, and so is
    // the whole read.
    const QDeadlineTimer total(limits.totalMs);
    QDeadlineTimer deadline(limits.timeoutMs);
    // The largest frame accepted: with valueBytes at 16 MiB this is 65 MiB. The decoder throws on
    // a longer one.
    frames::Decoder decoder(limits.valueBytes * 4 + (1 << 20));
    frames::Frame f;
    QByteArray error;
    bool ended = false;
    for (;;) {
        // All whole frames already received are handed out before the clocks are checked or more
        // is read.
        while (decoder.next(f)) {
            if (f.type == 'E') {
                error = f.payload.isEmpty() ? QByteArray("damaged") : f.payload;
                break;
            }
            if (f.type == 'Z') {
                ended = true;
                break;
            }
            if (!onFrame(f))
                return;
            // Restarted after onFrame returns, so the time the caller spends on a row is not
            // counted as the helper's silence. The total clock keeps running.
            deadline.setRemainingTime(limits.timeoutMs);
        }
        if (ended || !error.isEmpty())
            break;
        if (deadline.hasExpired() || total.hasExpired())
            throw DbError(texts::accessTimeout(file));
        // Taken before the wait and the read: a helper that exits in between still counts as
        // running, so the loop comes round again for its last output. Only an empty read after the
        // exit ends it.
        const bool running = proc.state() != QProcess::NotRunning;
        // Waits a second at most, so that the total limit is noticed even when the wait for a
        // frame may be much longer.
        if (running)
            proc.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
        const QByteArray chunk = proc.readAllStandardOutput();
        if (chunk.isEmpty() && !running)
            break; // ended without its last frame: crashed or killed by a limit
        decoder.feed(chunk);
    }
    if (!error.isEmpty())
        helperError(file, table, error);
    // Without the 'Z' frame the rows so far may be only part of the table, so this is an error
    // whatever the exit code.
    if (!ended)
        throw DbError(texts::accessDamaged(file));
}

// The system's own database files: attached read-only to a private connection, read whole or row
// by row. The file comes from outside: its schema runs no function that is not harmless, each
// value is bounded, and the reading is bounded in time and memory as the helper's is.
class Attached {
public:
    Attached(const QString& file, const AccessLimits& limits)
        : m_file(file), m_limits(limits), m_total(limits.totalMs), m_step(limits.timeoutMs) {
        // Qt's connection names are shared by the whole process; the atomic counter keeps them
        // distinct across threads.
        static std::atomic<int> serial{0};
        m_name = QStringLiteral("xcbm-attach-%1").arg(++serial);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        // Without URI names the "?mode=ro" given to ATTACH below would be taken as part of the
        // file name.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        if (!db.open())
            throw DbError(db.lastError().text());
        const QVariant h = db.driver()->handle();
        if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
            m_handle = *static_cast<sqlite3* const*>(h.constData());
        if (!m_handle)
            throw DbError(texts::accessDamaged(file));
        QSqlQuery q(db);
        // Set before the file's schema is read: views and triggers of the file may then call
        // only harmless functions.
        q.exec(QStringLiteral("PRAGMA trusted_schema=OFF"));
        // SQLite applies this length to a whole row as well as to one value, so it is never set
        // below 1 MiB: a valueBytes of 500000 becomes 1048576.
        sqlite3_limit(m_handle, SQLITE_LIMIT_LENGTH, int(qBound(qint64(1) << 20, limits.valueBytes, qint64(1000000000))));
        // Called about every 10000 virtual machine steps; a nonzero answer makes the statement
        // fail with SQLITE_INTERRUPT, which fail() reports as a timeout. SQLite keeps the pointer
        // to this object until the destructor clears it.
        sqlite3_progress_handler(m_handle, 10000, &Attached::progress, this);
        // Read-only: a journal left beside the file is not rolled back into it.
        q.prepare(QStringLiteral("ATTACH DATABASE ? AS src"));
        // Full encoding turns a '?', '#' or '%' in the path into an escape, so that it is not read
        // as URI syntax.
        q.addBindValue(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString(QUrl::FullyEncoded) +
                       QStringLiteral("?mode=ro"));
        if (!q.exec())
            throw DbError(texts::accessDamaged(file));
        // A negative size counts KiB: 16 MiB of page cache.
        q.exec(QStringLiteral("PRAGMA src.cache_size = -16384"));
        // The engine's memory is one for the whole program: the read may add this much to it.
        const sqlite3_int64 now = sqlite3_memory_used();
        // -1 only asks for the present limit; 0 as the answer means there is none. A limit already
        // tighter than the new cap is kept.
        m_heapBefore = sqlite3_hard_heap_limit64(-1);
        const sqlite3_int64 cap = now + limits.memoryBytes;
        if (m_heapBefore == 0 || cap < m_heapBefore)
            sqlite3_hard_heap_limit64(cap);
    }
    ~Attached() {
        sqlite3_hard_heap_limit64(m_heapBefore);
        {
            // The inner block lets this copy of the connection go before removeDatabase, which
            // needs it unused. For the same reason callers declare their queries after the
            // Attached object, so that they are destroyed first.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            if (m_handle)
                sqlite3_progress_handler(m_handle, 0, nullptr, nullptr);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    // A row arrived: the wait for the next one starts again.
    void rowArrived() { m_step.setRemainingTime(m_limits.timeoutMs); }
    // The error of a failed statement, in the operator's words.
    [[noreturn]] void fail() const {
        // The code belongs to the latest call on the handle, so call fail() directly after the
        // statement that failed.
        const int code = sqlite3_errcode(m_handle);
        if (code == SQLITE_INTERRUPT)
            throw DbError(texts::accessTimeout(m_file));
        // NOMEM comes of the heap cap, TOOBIG of the length limit.
        if (code == SQLITE_NOMEM || code == SQLITE_TOOBIG)
            throw DbError(texts::sourceTooLarge(m_file));
        throw DbError(texts::accessDamaged(m_file));
    }

private:
    static int progress(void* self) {
        const auto* a = static_cast<const Attached*>(self);
        return a->m_total.hasExpired() || a->m_step.hasExpired() ? 1 : 0;
    }

    QString m_name, m_file;
    AccessLimits m_limits;
    // m_total runs from construction to the end; m_step is restarted by each row.
    QDeadlineTimer m_total, m_step;
    sqlite3* m_handle = nullptr;
    sqlite3_int64 m_heapBefore = 0;
};

// Makes any name a single SQL identifier: a"b becomes "a""b".
QString quoted(const QString& name) {
    QString n = name;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

// Tables only: a view or a virtual table of a file from outside could run without end.
const char* const kRealTable = "type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%'";

QStringList sqliteTables(const QString& file, const AccessLimits& limits) {
    Attached a(file, limits);
    QSqlQuery q(a.db());
    if (!q.exec(QStringLiteral("SELECT name FROM src.sqlite_master WHERE %1 AND name NOT LIKE 'sqlite_%' "
                               "ORDER BY rowid")
                    .arg(QLatin1String(kRealTable))))
        a.fail();
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

void sqliteRows(const QString& file, const QString& table, const QStringList& columns,
                const std::function<void(const QStringList&)>& onColumns,
                const std::function<bool(const AccessRow&)>& onRow, const AccessLimits& limits) {
    Attached a(file, limits);
    {
        // The condition is selected as a value rather than put in WHERE: no record means no such
        // name, a 0 means a view or virtual table, and each gets its own message. The block ends
        // the query before the next one.
        QSqlQuery kind(a.db());
        kind.prepare(QStringLiteral("SELECT %1 FROM src.sqlite_master WHERE name = ? COLLATE NOCASE "
                                    "AND type IN ('table', 'view')")
                         .arg(QLatin1String(kRealTable)));
        kind.addBindValue(table);
        if (!kind.exec())
            a.fail();
        if (!kind.next())
            throw DbError(texts::accessNoTable(file, table));
        if (!kind.value(0).toBool())
            throw DbError(texts::notATable(file, table));
    }
    // Generated columns count: a file may compute one of the columns the import reads.
    QSqlQuery info(a.db());
    info.prepare(QStringLiteral("SELECT name FROM pragma_table_xinfo(?, 'src') ORDER BY cid"));
    info.addBindValue(table);
    if (!info.exec())
        a.fail();
    QStringList have;
    while (info.next())
        have << info.value(0).toString();
    info.finish();
    if (have.isEmpty())
        throw DbError(texts::accessNoTable(file, table));
    const QStringList pick = columns.isEmpty() ? have : columns;
    QStringList select;
    for (const QString& c : pick) {
        // SQLite may take an unknown name in double quotes as a string literal and return that
        // text in every row; checking first turns this into an error. The comparison is
        // case-sensitive.
        if (!have.contains(c))
            throw DbError(texts::accessNoColumn(file, table, c));
        select << quoted(c);
    }
    // Names come from the table's own catalogue, never from the caller's text alone.
    QSqlQuery q(a.db());
    // Lets Qt drop each row once it is passed instead of caching the whole result.
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT %1 FROM src.%2").arg(select.join(QLatin1Char(',')), quoted(table))))
        a.fail();
    // Called once the query has started, so an empty table gives its column names too.
    if (onColumns)
        onColumns(pick);
    const int n = int(pick.size());
    for (;;) {
        // next() is false at the end and on an error alike; lastError tells them apart, so that a
        // broken read does not pass for a short table.
        if (!q.next()) {
            if (q.lastError().isValid())
                a.fail();
            return;
        }
        a.rowArrived();
        AccessRow row;
        row.reserve(n);
        for (int i = 0; i < n; ++i) {
            // SQLite types each value, not the column, so the kind is worked out per cell. A NULL
            // leaves the cell as constructed.
            const QVariant v = q.value(i);
            AccessValue cell;
            if (v.isNull()) {
            } else if (v.typeId() == QMetaType::QByteArray) {
                cell.kind = AccessValue::Kind::Bytes;
                cell.bytes = v.toByteArray();
            } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
                cell.kind = AccessValue::Kind::Integer;
                cell.integer = v.toLongLong();
            } else if (v.typeId() == QMetaType::Double) {
                cell.kind = AccessValue::Kind::Double;
                cell.real = v.toDouble();
            } else {
                cell.kind = AccessValue::Kind::Text;
                cell.text = v.toString();
            }
            row.append(std::move(cell));
        }
        if (!onRow(row))
            return;
    }
}

} // namespace

QVariant AccessValue::toVariant() const {
    switch (kind) {
    case Kind::Null:
        return {};
    case Kind::Text:
        return text;
    case Kind::Integer:
        return QVariant(qlonglong(integer));
    case Kind::Double:
        return real;
    case Kind::Bytes:
        return bytes;
    }
    return {};
}

QString AccessValue::toText() const {
    switch (kind) {
    case Kind::Null:
        return {};
    case Kind::Text:
        return text;
    case Kind::Integer:
        return QString::number(integer);
    case Kind::Double:
        // 15 significant digits hide binary rounding: 0.1 + 0.2 gives "0.3", and 3.0 gives "3".
        // From 1e15 on the exponent form appears.
        return QString::number(real, 'g', 15);
    case Kind::Bytes:
        // Two lowercase hex digits per byte: 0A FF gives "0aff".
        return QString::fromLatin1(bytes.toHex());
    }
    return {};
}

// The first hit wins: the path set by setAccessHelper, the installed helper, the environment
// variable, then the build's own path or a bare name that is looked up on PATH. The variable thus
// has no effect where a helper is installed.
QString accessHelper() {
    if (!helperOverride().isEmpty())
        return helperOverride();
    if (const QString installed = appdir::helperProgram(QStringLiteral("xcbm-mdb")); !installed.isEmpty())
        return installed;
    const QString env = qEnvironmentVariable("XCBM_MDB_HELPER");
    if (!env.isEmpty())
        return env;
#ifdef XCBM_MDB_HELPER_BUILD
    return QStringLiteral(XCBM_MDB_HELPER_BUILD);
#else
    return QStringLiteral("xcbm-mdb");
#endif
}

// An empty path brings back the normal search.
void setAccessHelper(const QString& path) {
    helperOverride() = path;
}

QStringList listAccessTables(const QString& file, const AccessLimits& limits) {
    const Kind kind = kindOf(file);
    checkFile(file, kind);
    if (kind == Kind::Sqlite)
        return sqliteTables(file, limits);
    QStringList names;
    // No table is involved, so the name used in error messages is empty. If the helper fails,
    // runHelper throws and the partial list is lost.
    runHelper(file, {}, {QStringLiteral("tables"), file}, limits, [&](const frames::Frame& f) {
        if (f.type == 'T')
            names << QString::fromUtf8(f.payload);
        return true;
    });
    return names;
}

void readAccessRows(const QString& file, const QString& table, const QStringList& columns,
                    const std::function<void(const QStringList&)>& onColumns,
                    const std::function<bool(const AccessRow&)>& onRow, const AccessLimits& limits,
                    const std::function<void(const QString&, const QString&)>& onLeftOut) {
    const Kind kind = kindOf(file);
    checkFile(file, kind);
    if (kind == Kind::Sqlite) {
        // This path reports no left-out columns: onLeftOut is not called.
        sqliteRows(file, table, columns, onColumns, onRow, limits);
        return;
    }
    QStringList args{QStringLiteral("rows"), file, table, QString::number(limits.valueBytes)};
    args += columns;
    // No row can have -1 cells, so a row that arrives before the column names is refused as
    // damage.
    int width = -1;
    runHelper(file, table, args, limits, [&](const frames::Frame& f) {
        if (f.type == 'U') {
            if (onLeftOut) {
                const auto [column, why] = leftOutColumn(f.payload);
                onLeftOut(column, why);
            }
            return true;
        }
        if (f.type == 'C') {
            const QStringList names = frames::decodeNames(f.payload);
            width = int(names.size());
            if (onColumns)
                onColumns(names);
            return true;
        }
        if (f.type == 'R') {
            const AccessRow row = frames::decodeRow(f.payload);
            // Cells are matched to columns by position alone, so a row of another width would
            // shift values into wrong columns.
            if (row.size() != width)
                throw DbError(texts::accessDamaged(file));
            return onRow(row);
        }
        // Frames of other types are passed over and the reading goes on.
        return true;
    });
}

// Holds the whole table in memory. An error part-way throws, so the caller never gets a partly
// filled table.
AccessTable readAccessTable(const QString& file, const QString& table, const QStringList& columns,
                            const AccessLimits& limits) {
    AccessTable t;
    readAccessRows(
        file, table, columns, [&](const QStringList& names) { t.columns = names; },
        [&](const AccessRow& row) {
            t.rows.append(row);
            return true;
        },
        limits, [&](const QString& column, const QString& why) { t.leftOut.append({column, why}); });
    return t;
}

} // namespace formats
