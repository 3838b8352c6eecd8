#include "exchange/RegistrationImport.h"

#include "base/DbError.h"
#include "base/EngineMessages.h"
#include "base/Files.h"
#include "base/Text.h"
#include "exchange/Texts.h"
#include "formats/DbfReader.h"
#include "formats/Texts.h"
#include "formats/Workbook.h"
#include "store/Db.h"
#include "store/Engine.h"
#include "store/Schema.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cerrno>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>

namespace exchange {

QString importReason(const QString& engineMessage) {
    return engine::forImport(engineMessage);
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
        // Seven indexes take a page each per row: a larger page cache for the import's length
        // keeps them in memory instead of re-reading them from the file.
        QSqlQuery q(m_db);
        if (q.exec(QStringLiteral("PRAGMA cache_size")) && q.next())
            m_cacheSize = q.value(0).toLongLong();
        q.exec(QStringLiteral("PRAGMA cache_size = -65536"));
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
    // Keeps the rows written so far.
    void commit() {
        if (!m_open)
            return;
        m_open = false;
        if (!m_db.commit()) {
            const QString msg = m_db.lastError().text();
            m_db.rollback();
            throw DbError(msg);
        }
    }
    // Commits what was written, then ends the import with the error that stopped it.
    [[noreturn]] void stopWith(const QString& message, int code = 0) {
        commit();
        throw DbError(message, code);
    }

private:
    void restoreCache() {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("PRAGMA cache_size = %1").arg(m_cacheSize));
    }

    QSqlDatabase m_db;
    bool m_open = false;
    long long m_cacheSize = -2000;
};

// A prepared statement on the connection's own engine handle: fifty thousand rows pay for the
// statement once and for nothing but the binding per row. Values are bound as parameters only.
class Statement {
public:
    Statement(QSqlDatabase& d, const char* sql) {
        const QVariant h = d.driver()->handle();
        if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
            m_db = *static_cast<sqlite3* const*>(h.constData());
        if (!m_db)
            throw DbError(QStringLiteral("database handle unavailable"));
        if (sqlite3_prepare_v2(m_db, sql, -1, &m_s, nullptr) != SQLITE_OK)
            throw DbError(error(), sqlite3_errcode(m_db));
    }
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

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_s = nullptr;
};

const char* const kInsertNineSql =
    "INSERT INTO 学生表 (学业水平测试号, 学业水平测试副号, 姓名, 身份证号, 籍贯, 家庭住址, 联系电话, 中考成绩, 班级) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

bool tableExists(const QString& mainDatabase, const QString& name) {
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
    throw DbError(why == files::reason(ENOENT) ? formats::texts::kFileMissing.arg(path)
                                               : formats::texts::kFileUnreadable.arg(path, why));
}

} // namespace

ImportOutcome importDbf(const QString& mainDatabase, const QString& dbfPath, const ImportSink& sink) {
    db::requireFileEngine(mainDatabase, QStringLiteral("数据导入"));
    // A path must name the folder as well as the table, as the source is a table of a folder.
    const QString native = QString(dbfPath).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!native.contains(QLatin1Char('/')))
        throw DbError(texts::kDbfNoFolder.arg(dbfPath));
    requireFile(native);
    formats::DbfReader table = formats::DbfReader::open(native);
    static const char* const kSource[] = {"水平测试号", "姓名",     "身份证号", "籍贯",
                                          "家庭住址",   "联系电话", "中考成绩", "班级"};
    int col[8];
    for (int i = 0; i < 8; ++i) {
        col[i] = table.fieldIndex(QString::fromUtf8(kSource[i]));
        if (col[i] < 0)
            throw DbError(texts::kDbfNoField.arg(QFileInfo(native).fileName(), QString::fromUtf8(kSource[i])));
        table.requireDecoded(col[i]); // a field the import reads must be one the reader decodes
    }
    if (!tableExists(mainDatabase, QStringLiteral("学生表")))
        db::execute(mainDatabase, schema::studentTableSql());

    ImportOutcome outcome;
    Writer w(mainDatabase);
    Statement insert(w.db(), kInsertNineSql);
    const qint64 total = table.recordCount();
    QStringList v;
    QString testNumber;
    // All or nothing: the table has no duplicate look-up, so a re-run after a half-landed import
    // would double the rows. The writer's transaction is rolled back on every way out but the end.
    auto stopAtRecord = [&](const QString& reason, int code = 0) {
        if (sink.memoLine)
            sink.memoLine(texts::dbfRecordStopped(table.position()));
        throw DbError(
            texts::nothingImported(texts::recordPlace(table.position(), testNumber) + QStringLiteral("：") + reason),
            code);
    };
    for (;;) {
        try {
            if (!table.next(v))
                break;
        } catch (const DbError& e) {
            testNumber.clear();
            stopAtRecord(e.message(), e.code());
        }
        QString values[8];
        for (int i = 0; i < 8; ++i)
            values[i] = v[col[i]].isNull() ? QString() : text::trim(v[col[i]]);
        testNumber = values[0];
        const QString sub = values[0].isNull() ? QString() : subNumberOf(values[0]);
        insert.bind(1, values[0]);
        insert.bind(2, sub);
        for (int i = 1; i <= 6; ++i)
            insert.bind(i + 2, values[i]);
        // A blank class, text field or number, is no class: NULL, as the engine takes a blank number.
        long long classNumber = 0;
        if (values[7].isEmpty())
            insert.bindNull(9);
        else if (parseClass(values[7], classNumber))
            insert.bind(9, classNumber);
        else
            stopAtRecord(texts::notAClass(values[7]));
        if (!insert.step())
            stopAtRecord(importReason(insert.error()), insert.code());
        insert.reset();
        ++outcome.inserted;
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

ImportOutcome importExcel(const QString& mainDatabase, const QString& workbookPath, const ImportSink& sink) {
    db::requireFileEngine(mainDatabase, QStringLiteral("数据导入"));
    requireFile(workbookPath);
    // Only the eight columns of the layout are read.
    std::unique_ptr<formats::SheetReader> sheet = formats::openWorkbook(workbookPath, 8);
    // Excel's last cell of an empty sheet is A1: the count is never below the header row.
    const int n = std::max(1, sheet->lastRow());
    auto memo = [&](qint64 row, const QString& t) {
        if (sink.memoLine)
            sink.memoLine(texts::rowLine(row, t));
    };
    if (sink.progressText)
        sink.progressText(texts::progressLine(n, 0));

    ImportOutcome outcome;
    Writer w(mainDatabase);
    Statement insert(w.db(), kInsertNineSql);
    // The duplicate lookup: a row is a duplicate when 学生表 holds its TestNumber exactly (the
    // trimmed stored value then equals it too), rows inserted by this import included. The
    // numbers are read once, under the import's write lock, instead of one query per row.
    QSet<QString> existing;
    {
        Statement all(w.db(), "SELECT 学业水平测试号 FROM 学生表 WHERE 学业水平测试号 IS NOT NULL");
        bool row = false;
        while (all.step(&row) && row)
            existing.insert(all.text(0));
        if (!all.step())
            w.stopWith(all.error(), all.code());
    }

    int pending = 0; // the row the reader gave last, not yet reached
    QStringList pendingCells;
    std::vector<int> pendingStale;
    bool more = true;
    QStringList cells;
    QList<double> numbers;
    for (int r = 2; r <= n; ++r) {
        if (sink.progressText)
            sink.progressText(texts::progressLine(n, r));
        // The reader gives only rows that hold cells; the rows between are blank.
        try {
            while (more && pending < r) {
                more = sheet->nextRow(pending, pendingCells);
                pendingStale = more ? sheet->staleColumns() : std::vector<int>();
                if (!more)
                    pending = n + 1;
            }
        } catch (const DbError& e) {
            // The rows before this one are kept: the memo says where the damage stopped the import.
            memo(r, texts::kRowStopped);
            w.stopWith(e.message(), e.code());
        }
        if (pending == r) {
            cells = pendingCells;
            numbers = sheet->numbers();
        } else {
            cells.clear();
            numbers.clear();
        }
        auto c = [&](int i) { return i <= cells.size() ? text::trim(cells[i - 1]) : QString(); };
        // The code columns hold digits; one typed as a number is shown in exponent form
        // ("2.43701E+14") by General, so its value is taken instead while it keeps every digit.
        bool idLost = false;
        auto code = [&](int i) {
            QString digits;
            if (i <= numbers.size() && !std::isnan(numbers[i - 1])) {
                if (wholeDigits(numbers[i - 1], digits))
                    return digits;
                // 16 digits and more: Excel has kept only the first 15.
                if (i == 4 && std::abs(numbers[i - 1]) >= 1e15)
                    idLost = true;
            }
            return c(i);
        };
        const QString t = code(1);

        const bool duplicate = existing.contains(t);
        // A formula whose stored result contradicts it was saved uncalculated: the row is not
        // imported from it.
        const bool stale = pending == r && !pendingStale.empty();

        const QString name = c(2), cls = c(8), tel = code(6);
        QString id = code(4);
        const int tLength = text::gbkLength(t);
        // The column holds 20 characters: a longer telephone would stop the whole import.
        const bool telTooLong = text::gbkLength(tel) > 20;
        const bool ok = !t.isEmpty() && !name.isEmpty() && tLength <= 15 && !cls.isEmpty() && !telTooLong && !idLost &&
                        !duplicate && !stale;
        if (ok) {
            if (text::gbkLength(id) > 18) {
                id = left(id, 18);
                memo(r, texts::kIdCut);
            }
            long long classNumber = 0;
            if (!parseClass(cls, classNumber)) {
                memo(r, texts::kRowStopped);
                w.stopWith(texts::rowPlace(r, t) + QStringLiteral("：") + texts::notAClass(cls));
            }
            const QString sub = subNumberOf(t), place = c(3), address = c(5), score = c(7);
            insert.bindText(1, t);
            insert.bindText(2, sub);
            insert.bindText(3, name);
            insert.bindText(4, id);
            insert.bindText(5, place);
            insert.bindText(6, address);
            insert.bindText(7, tel);
            insert.bindText(8, score);
            insert.bind(9, classNumber);
            if (!insert.step()) {
                memo(r, texts::kRowStopped);
                w.stopWith(texts::rowPlace(r, t) + QStringLiteral("：") + importReason(insert.error()), insert.code());
            }
            insert.reset();
            existing.insert(t);
            ++outcome.inserted;
        } else {
            ++outcome.rejected;
            if (stale)
                memo(r, texts::staleFormula(pendingStale));
            if (duplicate)
                memo(r, texts::kDuplicate);
            if (t.isEmpty())
                memo(r, texts::kNoTestNumber);
            if (name.isEmpty())
                memo(r, texts::kNoName);
            if (tLength > 15)
                memo(r, texts::kTestNumberTooLong);
            if (cls.isEmpty())
                memo(r, texts::kNoClass);
            if (telTooLong)
                memo(r, texts::kTelephoneTooLong);
            if (idLost)
                memo(r, texts::kIdAsNumber);
        }
        if (sink.progress && !sink.progress(r - 1, n - 1)) {
            w.commit();
            outcome.cancelled = true;
            outcome.finalMessage = texts::importCancelled(outcome.inserted);
            return outcome;
        }
    }
    w.commit();
    outcome.finalMessage = texts::kImportDone;
    return outcome;
}

} // namespace exchange
