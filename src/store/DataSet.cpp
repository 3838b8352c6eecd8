/*
 * Keeps the rows of a query or a table in memory as a Qt table model with a current row, and
 * writes changes to a table back to the database. A query is read whole by open and cannot be
 * changed; openTable reads a table in pieces, each starting after the sort key of the last row
 * read. At most one inserted row is pending: it lives in memory until post writes it or it is
 * dropped, and cursor moves settle it first. Updates and deletes name the old values of the row,
 * so a row changed elsewhere is noticed instead of overwritten.
 */
#include "store/DataSet.h"
#include "store/Engine.h"

#include "base/DbError.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <climits>

const QString DataSet::kStale = QStringLiteral("该记录已被修改或删除，请刷新后重试。");

namespace {
// An opening reads what a grid shows at once, scrolling a screen more; reading everything (the
// last row, a count of rows) goes in larger pieces. Each piece is one short statement.
constexpr int kScreen = 64;
// The rows added each time a view scrolls to the end of what is read.
constexpr int kBatch = 128;
// The most one statement reads; kScreen is also the least. Reading a whole table therefore takes
// statements of up to 4096 rows.
constexpr int kBulk = 4096;
const QString kRowId = QStringLiteral("__rowid");

// Makes a name fit for SQL as an identifier; a quote inside it is doubled, so a"b becomes "a""b".
QString quoted(const QString& name) {
    QString n = name;
    return QLatin1Char('"') + n.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// In Qt 6 a QVariant that holds a null QString or QByteArray does not itself report null, so those
// two types are asked directly. An empty but non-null string counts as a value.
bool isNullValue(const QVariant& v) {
    if (v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString().isNull();
    case QMetaType::QByteArray:
        return v.toByteArray().isNull();
    default:
        return false;
    }
}

// Splits "where F order by a, b desc" at its top level (outside brackets and quotes) into F and
// the order terms. The clauses are the program's own; one it cannot read is a programming fault.
void splitClause(const QString& clause, QString& where, QStringList& order) {
    static const QRegularExpression orderBy(QStringLiteral("^order\\s+by\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    int depth = 0, at = -1;
    QChar quote;
    QList<int> commas;
    for (int i = 0; i < clause.size(); ++i) {
        const QChar c = clause[i];
        // Inside quotes only the same quote character ends the skipping. A doubled quote closes
        // and reopens at once, so the text after it is still skipped.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            --depth;
        } else if (depth == 0 && at < 0 && (i == 0 || !clause[i - 1].isLetterOrNumber()) &&
                   orderBy.match(clause.mid(i)).hasMatch()) {
            // Only the first match at the top level counts. The character before it may not be a
            // letter or digit, so a word that merely ends in "order" does not start the sort
            // terms.
            at = i;
        } else if (depth == 0 && at >= 0 && c == QLatin1Char(',')) {
            commas << i;
        }
    }
    where = (at < 0 ? clause : clause.left(at)).trimmed();
    // The clause "where a = 1 order by b, c desc" gives the condition "a = 1" and the terms "b"
    // and "c desc". A condition that does not begin with the word where is refused.
    if (!where.isEmpty()) {
        static const QRegularExpression whereWord(QStringLiteral("^where\\s+"),
                                                  QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = whereWord.match(where);
        if (!m.hasMatch())
            throw DbError(QStringLiteral("无法按键分段读取的条件：%1").arg(clause));
        where = where.mid(m.capturedLength()).trimmed();
    }
    if (at < 0)
        return;
    const int start = at + static_cast<int>(orderBy.match(clause.mid(at)).capturedLength());
    int from = start;
    // The end of the clause stands in for a last comma, so the loop cuts the final term like the
    // others.
    commas << static_cast<int>(clause.size());
    for (int c : commas) {
        order << clause.mid(from, c - from).trimmed();
        from = c + 1;
    }
}

} // namespace

DataSet::DataSet(QObject* parent) : QAbstractTableModel(parent) {}

// Empties the set without telling the views, so callers wrap it in a model reset. Setting m_atEnd
// makes fetch do nothing until openTable clears it. The text and parameters in m_sql and m_params
// are left alone, since refresh opens the set again from them.
void DataSet::reset(const QString& dbPath, const QString& table) {
    m_rows.clear();
    m_rowIds.clear();
    m_seen.clear();
    m_lastKey.clear();
    m_columns.clear();
    m_active = false;
    m_atEnd = true;
    m_current = -1;
    m_pending = -1;
    m_eof = m_bof = true;
    m_path = dbPath;
    m_table = table;
}

// Leaves m_table empty, which is what makes insertPending and deleteCurrent return at once for a
// query. A pending row of the earlier set is settled first; if posting it throws, that set stays
// open.
void DataSet::open(const QString& dbPath, const QString& sql, const db::Params& params) {
    settle();
    beginResetModel();
    reset(dbPath, QString());
    m_sql = sql;
    m_params = params;
    m_where.clear();
    m_order.clear();
    m_keyColumn.clear();
    try {
        QSqlQuery q = db::run(dbPath, sql, params);
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            m_columns << rec.fieldName(i);
        // Read whole: the statement is done before the call returns.
        while (q.next()) {
            QVector<QVariant> row(m_columns.size());
            for (int i = 0; i < m_columns.size(); ++i)
                row[i] = q.value(i);
            m_rows.push_back(std::move(row));
            m_rowIds.push_back(-1);
        }
        if (q.lastError().isValid())
            throw DbError(db::errorText(q));
    } catch (...) {
        // A failed reading leaves an empty, closed set. The model reset is still completed and the
        // listeners told before the error goes on, so that no view keeps indexes to vanished rows.
        reset(dbPath, QString());
        endResetModel();
        emit stateChanged();
        emit currentChanged(m_current);
        throw;
    }
    m_active = true;
    endResetModel();
    m_current = m_rows.isEmpty() ? -1 : 0;
    m_eof = m_bof = m_rows.isEmpty();
    emit stateChanged();
    // Emitted directly because moveTo is silent when the index does not change, as from -1 to -1
    // for an empty result.
    emit currentChanged(m_current);
}

void DataSet::openTable(const QString& dbPath, const QString& table, const QString& clause, const db::Params& params) {
    settle();
    QString where;
    QStringList terms;
    // Done before the reset, so a clause that cannot be split throws while the earlier rows are
    // still in place.
    splitClause(clause, where, terms);
    beginResetModel();
    reset(dbPath, table);
    m_sql = clause;
    m_params = params;
    m_where = where;
    m_order.clear();
    m_keyColumn.clear();
    try {
        // The table's own key, when it has one: rows are written back by it.
        QSqlQuery info = db::run(dbPath, db::dialect::keyColumnsSql(dbPath),
                                 {{QStringLiteral(":t"), table}});
        QStringList keys;
        QString type;
        while (info.next()) {
            keys << info.value(0).toString();
            type = info.value(1).toString();
        }
        // Drops the finished statement before the rows are read.
        info = QSqlQuery();
        // Only a single INTEGER key column is taken, because matchRow compares it with the stored
        // rowid, and in SQLite such a primary key is the rowid. With a composite or text key the
        // name stays empty and rowid is used.
        if (keys.size() == 1 && type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
            m_keyColumn = keys.first();
        static const QRegularExpression direction(QStringLiteral("\\s+(asc|desc)$"),
                                                  QRegularExpression::CaseInsensitiveOption);
        for (const QString& t : terms) {
            const QRegularExpressionMatch m = direction.match(t);
            Term term;
            // The term "b desc" becomes the expression b with desc set; a term without a direction
            // is kept whole and sorts ascending.
            term.expr = m.hasMatch() ? t.left(m.capturedStart()).trimmed() : t;
            term.desc = m.hasMatch() && m.captured(1).compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0;
            m_order << term;
        }
        // The order key must tell every row from the next: the rowid ends it unless the key does.
        const auto unique = [this](const QString& e) {
            return e.compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0 ||
                   (!m_keyColumn.isEmpty() && (e == m_keyColumn || e == quoted(m_keyColumn)));
        };
        // The added rowid takes the direction of the last term: "name desc" is read as name desc,
        // rowid desc. Without terms the order is rowid ascending.
        if (m_order.isEmpty() || !unique(m_order.last().expr))
            m_order << Term{QStringLiteral("rowid"), !m_order.isEmpty() && m_order.last().desc};
        m_active = true;
        m_atEnd = false;
        // Not announced, because the surrounding model reset already covers these rows.
        readTable(kScreen, false);
    } catch (...) {
        reset(dbPath, table);
        endResetModel();
        emit stateChanged();
        emit currentChanged(m_current);
        throw;
    }
    endResetModel();
    m_current = m_rows.isEmpty() ? -1 : 0;
    m_eof = m_bof = m_rows.isEmpty();
    emit stateChanged();
    emit currentChanged(m_current);
}

// Reads until upTo rows are held or the table ends. Each round runs one statement that asks for
// the rows after m_lastKey in sort order, instead of skipping a number of rows, so rows inserted
// or deleted before that point do not shift the next piece. The caller sets announce when views
// must be told of the insertion; inside a model reset it must be false.
void DataSet::readTable(int upTo, bool announce) {
    const int terms = static_cast<int>(m_order.size());
    // A key column or the rowid is never NULL.
    const auto neverNull = [this](const Term& t) {
        return t.expr.compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0 ||
               (!m_keyColumn.isEmpty() && (t.expr == m_keyColumn || t.expr == quoted(m_keyColumn)));
    };
    while (!m_atEnd && m_rows.size() < upTo) {
        // With 64 rows held and 66 wanted this reads 64 more, not 2; with INT_MAX wanted it reads
        // 4096.
        const int want = std::clamp<int>(upTo - static_cast<int>(m_rows.size()), kScreen, kBulk);
        db::Params params = m_params;
        int mark = 0;
        // Each use of a value gets a parameter name of its own, as one key value can occur in
        // several alternatives below.
        const auto bind = [&](const QVariant& v) {
            const QString name = QStringLiteral(":__p%1").arg(mark++);
            params.append({name, v});
            return name;
        };
        // Fixes the layout that the reading below relies on: column 0 is the rowid, then come the
        // n columns of the table, then one column for each sort term.
        QStringList select{QStringLiteral("rowid as %1").arg(kRowId), QStringLiteral("*")};
        QStringList order;
        for (int i = 0; i < terms; ++i) {
            select << QStringLiteral("(%1) as __k%2").arg(m_order[i].expr, QString::number(i));
            // NULL is the least value, as SQLite has it; the server has to be told.
            order << m_order[i].expr +
                         (m_order[i].desc ? QStringLiteral(" desc nulls last") : QStringLiteral(" asc nulls first"));
        }
        QStringList conditions;
        if (!m_where.isEmpty())
            conditions << QStringLiteral("(%1)").arg(m_where);
        if (!m_lastKey.isEmpty()) {
            // The rows after the last one read, in the order of the key; NULL sorts first.
            QStringList after;
            // Builds one alternative for each term: the terms before it equal, this one beyond.
            // After the row (Li, 7) in the order name, rowid the condition is name > Li, or name =
            // Li and rowid > 7.
            for (int i = 0; i < terms; ++i) {
                const Term& t = m_order[i];
                const QVariant& v = m_lastKey[i];
                const QString e = QStringLiteral("(%1)").arg(t.expr);
                // What counts as beyond depends on where NULL sorts. Ascending, every non-NULL
                // value follows a NULL; descending, nothing does, and the alternative is left out.
                // After a non-NULL value in descending order the NULLs are still to come, unless
                // the term can never be NULL.
                QString beyond;
                if (isNullValue(v))
                    beyond = t.desc ? QString() : e + QStringLiteral(" is not null");
                else if (!t.desc)
                    beyond = e + QStringLiteral(" > ") + bind(v);
                else if (neverNull(t))
                    beyond = e + QStringLiteral(" < ") + bind(v);
                else
                    beyond = QStringLiteral("(%1 < %2 or %1 is null)").arg(e, bind(v));
                if (beyond.isEmpty())
                    continue;
                // An equals sign never matches NULL, so an earlier term whose last value was NULL
                // is tested with "is null".
                QStringList all;
                for (int j = 0; j < i; ++j)
                    all << (isNullValue(m_lastKey[j])
                                ? QStringLiteral("(%1) is null").arg(m_order[j].expr)
                                : QStringLiteral("(%1) = %2").arg(m_order[j].expr, bind(m_lastKey[j])));
                all << beyond;
                after << QStringLiteral("(%1)").arg(all.join(QStringLiteral(" and ")));
            }
            if (after.isEmpty()) {
                m_atEnd = true;
                break;
            }
            conditions << QStringLiteral("(%1)").arg(after.join(QStringLiteral(" or ")));
        }
        QString sql = QStringLiteral("select %1 from %2").arg(select.join(QStringLiteral(", ")), quoted(m_table));
        if (!conditions.isEmpty())
            sql += QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
        sql += QStringLiteral(" order by %1 limit %2").arg(order.join(QStringLiteral(", ")), QString::number(want));

        QVector<QVector<QVariant>> rows;
        QVector<qlonglong> ids;
        int read = 0;
        {
            QSqlQuery q = db::run(m_path, sql, params);
            // What remains after the rowid and the sort terms is the number of table columns. The
            // names are taken from the record, so a table without rows still gets its columns.
            const int n = q.record().count() - 1 - terms;
            if (m_columns.isEmpty())
                for (int i = 1; i <= n; ++i)
                    m_columns << q.record().fieldName(i);
            while (q.next()) {
                ++read;
                const qlonglong id = q.value(0).toLongLong();
                // The key moves on even for a row that is skipped below; otherwise the next
                // statement would read the same rows again.
                m_lastKey.resize(terms);
                for (int i = 0; i < terms; ++i)
                    m_lastKey[i] = q.value(1 + n + i);
                // A row posted from this set may come again in its place of the order.
                if (m_seen.contains(id))
                    continue;
                QVector<QVariant> row(n);
                for (int i = 0; i < n; ++i)
                    row[i] = q.value(1 + i);
                rows.push_back(std::move(row));
                ids.push_back(id);
            }
            if (q.lastError().isValid())
                throw DbError(db::errorText(q));
        } // the statement ends here
        // Compares the rows read, not the rows kept: 64 read with one skipped is still a full
        // piece, and the table may go on.
        if (read < want)
            m_atEnd = true;
        if (rows.isEmpty())
            continue;
        const int before = static_cast<int>(m_rows.size());
        // The insertion must be announced with its exact size, hence the rows are collected first.
        // By now the statement has ended, so views that react do not do so while it is open.
        if (announce)
            beginInsertRows({}, before, before + static_cast<int>(rows.size()) - 1);
        m_rows += rows;
        m_rowIds += ids;
        for (qlonglong id : ids)
            m_seen.insert(id);
        if (announce)
            endInsertRows();
    }
}

// Does nothing on a closed set or a query, for which m_atEnd is already set.
void DataSet::fetch(int upTo, bool announce) {
    if (m_atEnd || !m_active)
        return;
    readTable(upTo, announce);
}

// Unlike opening another set, closing does not post a pending row: what was typed into it is
// discarded.
void DataSet::close() {
    beginResetModel();
    reset(QString(), QString());
    endResetModel();
    emit stateChanged();
    emit currentChanged(m_current);
}

void DataSet::refresh() {
    ensureActive();
    const int keep = m_current;
    // For a table m_sql holds the clause, for a query the full statement; m_table tells the two
    // apart.
    if (m_table.isEmpty())
        open(m_path, m_sql, m_params);
    else
        openTable(m_path, m_table, m_sql, m_params);
    if (keep > 0 && !m_rows.isEmpty()) {
        // Reads far enough to return to the former row index, not to the same record. If the
        // cursor was at 200 and only 150 rows are left, it lands on 149.
        fetch(keep + 1, true);
        m_eof = m_bof = false;
        moveTo(std::min<int>(keep, static_cast<int>(m_rows.size()) - 1));
    }
}

int DataSet::columnIndex(const QString& column) const {
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].compare(column, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Reads all remaining rows into memory and counts a pending one as well; count() does neither.
int DataSet::recordCount() {
    fetch(INT_MAX, true);
    return static_cast<int>(m_rows.size());
}

int DataSet::count() {
    ensureActive();
    // Once everything is read the rows in memory are enough, less the pending one. Before that the
    // database is asked, where a pending row does not exist yet.
    if (m_table.isEmpty() || m_atEnd)
        return static_cast<int>(m_rows.size()) - (m_pending >= 0 ? 1 : 0);
    QString sql = QStringLiteral("select count(*) from %1").arg(quoted(m_table));
    if (!m_where.isEmpty())
        sql += QStringLiteral(" where ") + m_where;
    return db::scalar(m_path, sql, m_params).toInt();
}

void DataSet::ensureActive() const {
    if (!m_active)
        throw DbError(QStringLiteral("无法对已关闭的数据集进行操作。"));
}

// Emits only when the index changes. Where another record takes over the same index, callers first
// set m_current to -1 so that the signal still goes out.
void DataSet::moveTo(int row) {
    if (row != m_current) {
        m_current = row;
        emit currentChanged(m_current);
    }
}

// An inserted row whose cells are all NULL counts as untouched and may be dropped without asking.
bool DataSet::pendingTouched() const {
    if (m_pending < 0)
        return false;
    for (const QVariant& v : m_rows[m_pending])
        if (!isNullValue(v))
            return true;
    return false;
}

void DataSet::dropPending() {
    const int row = m_pending;
    m_pending = -1;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    m_rowIds.removeAt(row);
    endRemoveRows();
    // Rows below the removed one move up by one. If the cursor was on it there is no current row,
    // and the caller has to place the cursor again.
    if (m_current == row)
        m_current = -1;
    else if (m_current > row)
        --m_current;
    emit stateChanged();
}

// Called before the cursor goes to row; returns the index that row has afterwards. With an
// untouched pending row at 2, target 5 becomes 4 and target 1 stays. A touched row is posted in
// place, so no index shifts.
int DataSet::leavePending(int row) {
    if (m_pending < 0 || row == m_pending)
        return row;
    if (pendingTouched()) {
        post(); // throws: the cursor stays on the row, which stays pending
        return row;
    }
    const int was = m_pending;
    dropPending();
    return row > was ? row - 1 : row;
}

// Settles the pending row before the whole set is replaced: it is posted if touched, otherwise
// dropped. If posting fails, the exception keeps the caller from going on.
void DataSet::settle() {
    if (m_pending < 0)
        return;
    if (pendingTouched()) {
        post();
        return;
    }
    const int was = m_pending;
    dropPending();
    moveTo(m_rows.isEmpty() ? -1 : std::min<int>(was, static_cast<int>(m_rows.size()) - 1));
}

void DataSet::setCurrent(int row) {
    if (!m_active || row < 0)
        return;
    // A row not read yet is fetched first; if the table ends before it, the cursor stays where it
    // is.
    if (row >= m_rows.size()) {
        fetch(row + 1, true);
        if (row >= m_rows.size())
            return;
    }
    row = leavePending(row);
    if (row < 0 || row >= m_rows.size())
        return;
    m_eof = m_bof = false;
    moveTo(row);
}

void DataSet::first() {
    ensureActive();
    m_bof = true;
    m_eof = m_rows.isEmpty();
    if (!m_rows.isEmpty()) {
        const int row = leavePending(0);
        if (!m_rows.isEmpty())
            moveTo(row);
        m_eof = m_rows.isEmpty(); // the one row may have been an untouched insert
    }
}

void DataSet::next() {
    ensureActive();
    m_bof = false;
    if (m_rows.isEmpty()) {
        m_eof = true;
        return;
    }
    // Holding m_current + 2 rows means that the next one exists. At index 63 with 64 rows held,
    // this reads a further piece.
    if (m_current + 1 >= m_rows.size())
        fetch(m_current + 2, true);
    if (m_current + 1 < m_rows.size()) {
        moveTo(leavePending(m_current + 1));
        m_eof = false;
    } else {
        // The end is reported only by a step past the last row, and the cursor stays on that row.
        // A loop that tests for the end after each step thus sees every row.
        m_eof = true;
    }
}

void DataSet::prior() {
    ensureActive();
    m_eof = false;
    if (m_current > 0) {
        moveTo(leavePending(m_current - 1));
        m_bof = false;
    } else {
        m_bof = true;
    }
}

void DataSet::last() {
    ensureActive();
    recordCount();
    m_eof = true;
    m_bof = m_rows.isEmpty();
    if (!m_rows.isEmpty()) {
        const int row = leavePending(static_cast<int>(m_rows.size()) - 1);
        moveTo(std::min<int>(row, static_cast<int>(m_rows.size()) - 1));
    }
}

QVariant DataSet::value(int row, const QString& column) const {
    const int c = columnIndex(column);
    if (row < 0 || row >= m_rows.size() || c < 0)
        return {};
    return m_rows[row][c];
}

// An unknown column throws only while the set has rows; on an empty or closed set, or without a
// current row, the result is an empty string.
QString DataSet::field(const QString& column) const {
    if (m_active && !m_rows.isEmpty() && columnIndex(column) < 0)
        throw DbError(QStringLiteral("找不到字段“%1”。").arg(column));
    return value(m_current, column).toString();
}

bool DataSet::locate(const QString& column, const QString& value, bool partial) {
    ensureActive();
    const int c = columnIndex(column);
    if (c < 0)
        throw DbError(QStringLiteral("找不到字段“%1”。").arg(column));
    // The whole set is read first, so a match far down is found. The comparison is case-sensitive,
    // the first match wins, and without one the cursor does not move.
    recordCount();
    for (int r = 0; r < m_rows.size(); ++r) {
        if (r == m_pending)
            continue;
        const QString v = m_rows[r][c].toString();
        if (partial ? v.startsWith(value) : v == value) {
            m_eof = m_bof = false;
            moveTo(leavePending(r));
            return true;
        }
    }
    return false;
}

qlonglong DataSet::rowId(int row) const {
    return row >= 0 && row < m_rowIds.size() ? m_rowIds[row] : -1;
}

// Builds a condition that finds the row only while its columns still hold the values that were
// read, and adds those values to params. Callers treat zero affected rows as changed or deleted
// elsewhere. The key column is left out of the comparison, as the first test already covers it.
QString DataSet::matchRow(int row, db::Params& params) const {
    QString sql = (m_keyColumn.isEmpty() ? QStringLiteral("rowid") : quoted(m_keyColumn)) + QStringLiteral(" = :__r");
    params.append({QStringLiteral(":__r"), m_rowIds[row]});
    for (int c = 0; c < m_columns.size(); ++c) {
        if (m_columns[c].compare(m_keyColumn, Qt::CaseInsensitive) == 0)
            continue;
        const QVariant& v = m_rows[row][c];
        const QString col = quoted(m_columns[c]);
        if (v.typeId() == QMetaType::QByteArray && v.toByteArray().isEmpty()) {
            // The driver reads an empty BLOB as NULL.
            sql += QStringLiteral(" and (%1 is null or %1 = x'')").arg(col);
        } else if (isNullValue(v)) {
            sql += QStringLiteral(" and %1 is null").arg(col);
        } else {
            const QString mark = QStringLiteral(":__o%1").arg(c);
            sql += QStringLiteral(" and %1 is %2").arg(col, mark);
            params.append({mark, v});
        }
    }
    return sql;
}

void DataSet::reloadAfterStale() {
    try {
        refresh();
    } catch (const DbError&) {
        // The notice that follows says what matters; a failed reading shows at the next action.
    }
}

void DataSet::insertPending() {
    ensureActive();
    if (m_table.isEmpty() || m_pending >= 0)
        return;
    // The new row goes in above the current one, or at the top when there is none.
    const int at = m_current < 0 ? 0 : m_current;
    beginInsertRows({}, at, at);
    m_rows.insert(at, QVector<QVariant>(m_columns.size()));
    m_rowIds.insert(at, -1);
    endInsertRows();
    m_pending = at;
    // The new row takes the index the cursor already had; without this, moveTo would see no change
    // and stay silent.
    m_current = -1;
    m_eof = m_bof = false;
    moveTo(at);
    emit stateChanged();
}

void DataSet::post() {
    if (m_pending < 0)
        return;
    const int row = m_pending;
    QStringList cols, marks;
    db::Params params;
    for (int c = 0; c < m_columns.size(); ++c) {
        const QVariant& v = m_rows[row][c];
        // Columns left NULL are not named in the insert, so the table's defaults apply to them. If
        // no column is left, the statement inserts defaults only.
        if (isNullValue(v))
            continue;
        cols << quoted(m_columns[c]);
        marks << QStringLiteral(":v%1").arg(c);
        params.append({marks.last(), v});
    }
    const QString sql = cols.isEmpty()
                            ? QStringLiteral("insert into %1 default values").arg(quoted(m_table))
                            : QStringLiteral("insert into %1 (%2) values (%3)")
                                  .arg(quoted(m_table), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    qlonglong id = -1;
    {
        QSqlQuery q = db::run(m_path, sql, params); // throws: the row stays pending
        id = q.lastInsertId().toLongLong();
    }
    m_rowIds[row] = id;
    // Later pieces may reach the new row in its sorted place; its id in m_seen keeps it from
    // appearing twice.
    m_seen.insert(id);
    m_pending = -1;
    // Read the row back, so that defaults and the autonumber show.
    {
        QSqlQuery back = db::run(m_path, QStringLiteral("select * from %1 where rowid=:r").arg(quoted(m_table)),
                                 {{QStringLiteral(":r"), id}});
        if (back.next())
            for (int c = 0; c < m_columns.size(); ++c)
                m_rows[row][c] = back.value(c);
    }
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit stateChanged();
}

void DataSet::cancel() {
    if (m_pending < 0)
        return;
    const int row = m_pending;
    dropPending();
    // The cursor takes the row that moved into the gap, or the last one if the dropped row was at
    // the end.
    moveTo(m_rows.isEmpty() ? -1 : std::min<int>(row, static_cast<int>(m_rows.size()) - 1));
}

void DataSet::deleteCurrent() {
    ensureActive();
    if (m_table.isEmpty() || m_current < 0)
        return;
    // A pending row is not in the database yet, so deleting it only drops it from memory.
    if (m_current == m_pending) {
        cancel();
        return;
    }
    const int row = m_current;
    db::Params params;
    const QString match = matchRow(row, params);
    // Zero rows deleted means that the record no longer matches what was read: the set is reloaded
    // before the error is thrown, and nothing is removed here.
    if (db::execute(m_path, QStringLiteral("delete from %1 where %2").arg(quoted(m_table), match), params) == 0) {
        reloadAfterStale();
        throw DbError(kStale);
    }
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    m_rowIds.removeAt(row);
    if (m_pending > row)
        --m_pending;
    endRemoveRows();
    // The following row now has the deleted row's index, so the cursor is cleared first to make
    // moveTo report the change.
    m_current = -1;
    moveTo(m_rows.isEmpty() ? -1 : std::min<int>(row, static_cast<int>(m_rows.size()) - 1));
    m_eof = m_bof = m_rows.isEmpty();
    emit stateChanged();
}

int DataSet::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int DataSet::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant DataSet::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const QVariant& v = m_rows[index.row()][index.column()];
    // Binary cells show a mark instead of their bytes and give an editor nothing; a NULL one shows
    // as empty.
    if (v.typeId() == QMetaType::QByteArray)
        return role == Qt::DisplayRole ? QVariant(isNullValue(v) ? QString() : QStringLiteral("(BLOB)")) : QVariant();
    // Editors get text whatever the stored type, so Qt opens a line editor and not, say, a spin
    // box for an integer.
    return role == Qt::EditRole ? QVariant(v.toString()) : v;
}

QVariant DataSet::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_columns.size() ? QVariant(m_columns[section]) : QVariant();
    return section == m_current ? QVariant(QStringLiteral("▶")) : QVariant(QString());
}

Qt::ItemFlags DataSet::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (isEditable() && index.isValid() && m_rows[index.row()][index.column()].typeId() != QMetaType::QByteArray)
        f |= Qt::ItemIsEditable;
    return f;
}

// A cell of the pending row changes only in memory, until post. In a stored row the one column is
// written at once. Errors leave through the failed signal, with true for a stale row, because the
// call comes from a view that handles no exceptions.
bool DataSet::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !isEditable() || !index.isValid() || index.row() >= m_rows.size())
        return false;
    const int row = index.row(), col = index.column();
    // A cleared cell is NULL, as a data-aware grid writes it.
    const QVariant v = value.toString().isEmpty() ? QVariant() : QVariant(value.toString());
    if (row == m_pending) {
        m_rows[row][col] = v;
        emit dataChanged(index, index);
        return true;
    }
    try {
        db::Params params{{QStringLiteral(":v"), v}};
        const QString match = matchRow(row, params);
        if (db::execute(
                m_path,
                QStringLiteral("update %1 set %2=:v where %3").arg(quoted(m_table), quoted(m_columns[col]), match),
                params) == 0) {
            reloadAfterStale();
            emit failed(kStale, true);
            return false;
        }
        // The database may store something other than what was typed: in SQLite, 007 in an INTEGER
        // column becomes 7. Reading it back keeps the old value in memory right for the next
        // matchRow.
        QSqlQuery back = db::run(
            m_path, QStringLiteral("select %1 from %2 where rowid=:r").arg(quoted(m_columns[col]), quoted(m_table)),
            {{QStringLiteral(":r"), m_rowIds[row]}});
        m_rows[row][col] = back.next() ? back.value(0) : v;
    } catch (const DbError& e) {
        emit failed(e.message(), false);
        return false;
    }
    emit dataChanged(index, index);
    return true;
}

// Views ask this when they are scrolled to the end of the rows; for a query the answer is no, as
// it was read whole.
bool DataSet::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && m_active && !m_atEnd && !m_table.isEmpty();
}

void DataSet::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || m_atEnd)
        return;
    try {
        fetch(static_cast<int>(m_rows.size()) + kBatch, true);
    } catch (const DbError& e) {
        // Scrolling has no handler of its own to end; the rows read so far stay.
        m_atEnd = true;
        // With m_atEnd set, canFetchMore answers no, so the view does not try again and repeat the
        // message. Opening the set again clears it.
        emit failed(e.message(), false);
    }
}
