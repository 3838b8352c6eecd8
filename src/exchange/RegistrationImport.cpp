#include "exchange/RegistrationImport.h"

#include "base/DbError.h"
#include "base/Text.h"
#include "exchange/DbfReader.h"
#include "exchange/Texts.h"
#include "exchange/Workbook.h"
#include "store/Db.h"
#include "store/Schema.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace exchange {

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
        if (!m_db.transaction())
            throw DbError(m_db.lastError().text());
        m_open = true;
    }
    ~Writer() {
        if (m_open)
            m_db.rollback();
    }
    QSqlDatabase& db() { return m_db; }
    QSqlQuery prepare(const QString& sql) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            throw DbError(db::errorText(q));
        return q;
    }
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
    QSqlDatabase m_db;
    bool m_open = false;
};

const QString kInsertNine =
    QStringLiteral("INSERT INTO 学生表 (学业水平测试号, 学业水平测试副号, 姓名, 身份证号, 籍贯, 家庭住址, 联系电话, "
                   "中考成绩, 班级) VALUES (:t, :sub, :name, :id, :place, :addr, :tel, :score, :cls)");

bool tableExists(const QString& mainDatabase, const QString& name) {
    return !db::scalar(mainDatabase,
                       QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = :n"),
                       {{QStringLiteral(":n"), name}})
                .isNull();
}

void requireFile(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw DbError(texts::kFileMissing.arg(path));
}

} // namespace

ImportOutcome importDbf(const QString& mainDatabase, const QString& dbfPath, const ImportSink& sink) {
    // A path must name the folder as well as the table, as the source is a table of a folder.
    const QString native = QString(dbfPath).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!native.contains(QLatin1Char('/')))
        throw DbError(texts::kDbfNoFolder.arg(dbfPath));
    requireFile(native);
    DbfReader table = DbfReader::open(native);
    static const char* const kSource[] = {"水平测试号", "姓名",     "身份证号", "籍贯",
                                          "家庭住址",   "联系电话", "中考成绩", "班级"};
    int col[8];
    for (int i = 0; i < 8; ++i) {
        col[i] = table.fieldIndex(QString::fromUtf8(kSource[i]));
        if (col[i] < 0)
            throw DbError(texts::kDbfNoField.arg(QFileInfo(native).fileName(), QString::fromUtf8(kSource[i])));
    }
    if (!tableExists(mainDatabase, QStringLiteral("学生表")))
        db::execute(mainDatabase, schema::studentTableSql());

    ImportOutcome outcome;
    Writer w(mainDatabase);
    QSqlQuery insert = w.prepare(kInsertNine);
    const qint64 total = table.recordCount();
    QStringList v;
    while (table.next(v)) {
        auto val = [&](int i) -> QVariant {
            const QString& s = v[col[i]];
            return s.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text::trim(s));
        };
        const QString t = text::trim(v[col[0]]);
        insert.bindValue(QStringLiteral(":t"), val(0));
        insert.bindValue(QStringLiteral(":sub"),
                         v[col[0]].isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(subNumberOf(t)));
        insert.bindValue(QStringLiteral(":name"), val(1));
        insert.bindValue(QStringLiteral(":id"), val(2));
        insert.bindValue(QStringLiteral(":place"), val(3));
        insert.bindValue(QStringLiteral(":addr"), val(4));
        insert.bindValue(QStringLiteral(":tel"), val(5));
        insert.bindValue(QStringLiteral(":score"), val(6));
        QVariant cls(QMetaType(QMetaType::LongLong));
        if (!v[col[7]].isNull()) {
            try {
                cls = text::toInt(v[col[7]]);
            } catch (const DbError& e) {
                w.stopWith(e.message());
            }
        }
        insert.bindValue(QStringLiteral(":cls"), cls);
        if (!insert.exec())
            w.stopWith(db::errorText(insert));
        ++outcome.inserted;
        if (sink.progress && !sink.progress(table.position(), total)) {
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

ImportOutcome importExcel(const QString& mainDatabase, const QString& workbookPath, const ImportSink& sink) {
    requireFile(workbookPath);
    // Only the eight columns of the layout are read.
    std::unique_ptr<SheetReader> sheet = openWorkbook(workbookPath, 8);
    const int n = sheet->lastRow();
    auto memo = [&](qint64 row, const QString& t) {
        if (sink.memoLine)
            sink.memoLine(texts::rowLine(row, t));
    };
    if (sink.progressText)
        sink.progressText(texts::progressLine(n, 0));

    ImportOutcome outcome;
    Writer w(mainDatabase);
    QSqlQuery lookup = w.prepare(QStringLiteral("SELECT 学业水平测试号 FROM 学生表 WHERE 学业水平测试号 = :t"));
    QSqlQuery insert = w.prepare(kInsertNine);

    int pending = 0; // the row the reader gave last, not yet reached
    QStringList pendingCells;
    bool more = true;
    QStringList cells;
    for (int r = 2; r <= n; ++r) {
        if (sink.progressText)
            sink.progressText(texts::progressLine(n, r));
        // The reader gives only rows that hold cells; the rows between are blank.
        try {
            while (more && pending < r) {
                more = sheet->nextRow(pending, pendingCells);
                if (!more)
                    pending = n + 1;
            }
        } catch (const DbError& e) {
            w.stopWith(e.message(), e.code());
        }
        if (pending == r)
            cells = pendingCells;
        else
            cells.clear();
        auto c = [&](int i) { return i <= cells.size() ? text::trim(cells[i - 1]) : QString(); };
        const QString t = c(1);

        lookup.bindValue(QStringLiteral(":t"), t);
        if (!lookup.exec())
            w.stopWith(db::errorText(lookup));
        bool duplicate = false;
        while (lookup.next())
            duplicate = duplicate || text::trim(lookup.value(0).toString()) == t;
        lookup.finish();

        const QString name = c(2), cls = c(8), tel = c(6);
        const int tLength = text::gbkLength(t);
        const bool ok = !t.isEmpty() && !name.isEmpty() && tLength <= 15 && !cls.isEmpty() &&
                        text::gbkLength(tel) <= 28 && !duplicate;
        if (ok) {
            QString id = c(4);
            if (text::gbkLength(id) > 18) {
                id = left(id, 18);
                memo(r, texts::kIdCut);
            }
            long long classNumber = 0;
            try {
                classNumber = text::toInt(cls);
            } catch (const DbError& e) {
                w.stopWith(e.message());
            }
            insert.bindValue(QStringLiteral(":t"), t);
            insert.bindValue(QStringLiteral(":sub"), subNumberOf(t));
            insert.bindValue(QStringLiteral(":name"), name);
            insert.bindValue(QStringLiteral(":id"), id);
            insert.bindValue(QStringLiteral(":place"), c(3));
            insert.bindValue(QStringLiteral(":addr"), c(5));
            insert.bindValue(QStringLiteral(":tel"), tel);
            insert.bindValue(QStringLiteral(":score"), c(7));
            insert.bindValue(QStringLiteral(":cls"), classNumber);
            if (!insert.exec())
                w.stopWith(db::errorText(insert));
            ++outcome.inserted;
        } else {
            ++outcome.rejected;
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
