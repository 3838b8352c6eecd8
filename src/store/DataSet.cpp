#include "store/DataSet.h"

#include "base/DbError.h"

#include <QSqlRecord>

#include <climits>

namespace {
constexpr int kBatch = 256;
// An opening reads what a grid shows at once; the rest comes as it scrolls. Keeps reopening a
// list after each save cheap.
constexpr int kFirstBatch = 64;
const QString kRowId = QStringLiteral("__rowid");
} // namespace

DataSet::DataSet(QObject* parent) : QAbstractTableModel(parent) {}

void DataSet::open(const QString& dbPath, const QString& sql, const db::Params& params) {
    start(dbPath, sql, params, QString());
}

void DataSet::openTable(const QString& dbPath, const QString& table, const QString& clause, const db::Params& params) {
    QString sql = QStringLiteral("select rowid as %1, * from %2").arg(kRowId, table);
    if (!clause.isEmpty())
        sql += QLatin1Char(' ') + clause;
    start(dbPath, sql, params, table);
}

void DataSet::start(const QString& dbPath, const QString& sql, const db::Params& params, const QString& table) {
    beginResetModel();
    m_query = QSqlQuery();
    m_rows.clear();
    m_rowIds.clear();
    m_columns.clear();
    m_active = false;
    m_atEnd = true;
    m_current = -1;
    m_pending = -1;
    m_eof = m_bof = true;
    m_path = dbPath;
    m_sql = sql;
    m_params = params;
    m_table = table;
    try {
        m_query = db::run(dbPath, sql, params);
    } catch (...) {
        endResetModel();
        emit stateChanged();
        emit currentChanged(m_current);
        throw;
    }
    const QSqlRecord rec = m_query.record();
    for (int i = table.isEmpty() ? 0 : 1; i < rec.count(); ++i)
        m_columns << rec.fieldName(i);
    m_active = true;
    m_atEnd = false;
    fetch(kFirstBatch, false);
    endResetModel();
    m_current = m_rows.isEmpty() ? -1 : 0;
    m_eof = m_bof = m_rows.isEmpty();
    emit stateChanged();
    emit currentChanged(m_current);
}

void DataSet::fetch(int upTo, bool announce) {
    if (m_atEnd)
        return;
    const int offset = m_table.isEmpty() ? 0 : 1;
    const int n = static_cast<int>(m_columns.size());
    QVector<QVector<QVariant>> rows;
    QVector<qlonglong> ids;
    while (m_rows.size() + rows.size() < upTo) {
        if (!m_query.next()) {
            m_atEnd = true;
            // Done reading: the statement no longer holds the file.
            m_query.finish();
            break;
        }
        QVector<QVariant> row(n);
        for (int i = 0; i < n; ++i)
            row[i] = m_query.value(i + offset);
        rows.push_back(std::move(row));
        ids.push_back(offset ? m_query.value(0).toLongLong() : -1);
    }
    if (rows.isEmpty())
        return;
    const int before = static_cast<int>(m_rows.size());
    if (announce)
        beginInsertRows({}, before, before + static_cast<int>(rows.size()) - 1);
    m_rows += rows;
    m_rowIds += ids;
    if (announce)
        endInsertRows();
}

void DataSet::close() {
    beginResetModel();
    m_query = QSqlQuery();
    m_rows.clear();
    m_rowIds.clear();
    m_columns.clear();
    m_active = false;
    m_atEnd = true;
    m_current = -1;
    m_pending = -1;
    m_eof = m_bof = true;
    endResetModel();
    emit stateChanged();
    emit currentChanged(m_current);
}

void DataSet::refresh() {
    ensureActive();
    const int keep = m_current;
    start(m_path, m_sql, m_params, m_table);
    if (keep > 0 && !m_rows.isEmpty()) {
        fetch(keep + kBatch, true);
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

int DataSet::recordCount() {
    fetch(INT_MAX, true);
    return static_cast<int>(m_rows.size());
}

void DataSet::ensureActive() const {
    if (!m_active)
        throw DbError(QStringLiteral("无法对已关闭的数据集进行操作。"));
}

void DataSet::moveTo(int row) {
    if (row != m_current) {
        m_current = row;
        emit currentChanged(m_current);
    }
}

void DataSet::setCurrent(int row) {
    if (!m_active || row < 0)
        return;
    if (row >= m_rows.size()) {
        fetch(row + 1, true);
        if (row >= m_rows.size())
            return;
    }
    if (m_pending >= 0 && row != m_pending)
        post();
    m_eof = m_bof = false;
    moveTo(row);
}

void DataSet::first() {
    ensureActive();
    m_bof = true;
    m_eof = m_rows.isEmpty();
    if (!m_rows.isEmpty())
        moveTo(0);
}

void DataSet::next() {
    ensureActive();
    m_bof = false;
    if (m_rows.isEmpty()) {
        m_eof = true;
        return;
    }
    if (m_current + 1 >= m_rows.size())
        setCurrent(m_current + 1); // fetches on demand
    if (m_current + 1 < m_rows.size()) {
        moveTo(m_current + 1);
        m_eof = false;
    } else {
        m_eof = true;
    }
}

void DataSet::prior() {
    ensureActive();
    m_eof = false;
    if (m_current > 0) {
        moveTo(m_current - 1);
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
    if (!m_rows.isEmpty())
        moveTo(static_cast<int>(m_rows.size()) - 1);
}

QVariant DataSet::value(int row, const QString& column) const {
    const int c = columnIndex(column);
    if (row < 0 || row >= m_rows.size() || c < 0)
        return {};
    return m_rows[row][c];
}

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
    recordCount();
    for (int r = 0; r < m_rows.size(); ++r) {
        const QString v = m_rows[r][c].toString();
        if (partial ? v.startsWith(value) : v == value) {
            m_eof = m_bof = false;
            moveTo(r);
            return true;
        }
    }
    return false;
}

qlonglong DataSet::rowId(int row) const {
    return row >= 0 && row < m_rowIds.size() ? m_rowIds[row] : -1;
}

void DataSet::insertPending() {
    ensureActive();
    if (m_table.isEmpty() || m_pending >= 0)
        return;
    const int at = m_current < 0 ? 0 : m_current;
    beginInsertRows({}, at, at);
    m_rows.insert(at, QVector<QVariant>(m_columns.size()));
    m_rowIds.insert(at, -1);
    endInsertRows();
    m_pending = at;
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
        if (v.isNull())
            continue;
        cols << m_columns[c];
        marks << QStringLiteral(":v%1").arg(c);
        params.append({marks.last(), v});
    }
    const QString sql = cols.isEmpty() ? QStringLiteral("insert into %1 default values").arg(m_table)
                                       : QStringLiteral("insert into %1 (%2) values (%3)")
                                             .arg(m_table, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    QSqlQuery q = db::run(m_path, sql, params); // throws: the row stays pending
    m_rowIds[row] = q.lastInsertId().toLongLong();
    m_pending = -1;
    // Read the row back, so that defaults and the autonumber show.
    QSqlQuery back = db::run(m_path, QStringLiteral("select * from %1 where rowid=:r").arg(m_table),
                             {{QStringLiteral(":r"), m_rowIds[row]}});
    if (back.next())
        for (int c = 0; c < m_columns.size(); ++c)
            m_rows[row][c] = back.value(c);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit stateChanged();
}

void DataSet::cancel() {
    if (m_pending < 0)
        return;
    const int row = m_pending;
    m_pending = -1;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    m_rowIds.removeAt(row);
    endRemoveRows();
    m_current = -1;
    moveTo(m_rows.isEmpty() ? -1 : std::min<int>(row, static_cast<int>(m_rows.size()) - 1));
    emit stateChanged();
}

void DataSet::deleteCurrent() {
    ensureActive();
    if (m_table.isEmpty() || m_current < 0)
        return;
    if (m_current == m_pending) {
        cancel();
        return;
    }
    const int row = m_current;
    db::execute(m_path, QStringLiteral("delete from %1 where rowid=:r").arg(m_table),
                {{QStringLiteral(":r"), m_rowIds[row]}});
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    m_rowIds.removeAt(row);
    if (m_pending > row)
        --m_pending;
    endRemoveRows();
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
    if (v.typeId() == QMetaType::QByteArray)
        return role == Qt::DisplayRole ? QVariant(v.isNull() ? QString() : QStringLiteral("(BLOB)")) : QVariant();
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

bool DataSet::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !isEditable() || !index.isValid())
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
        db::execute(m_path, QStringLiteral("update %1 set %2=:v where rowid=:r").arg(m_table, m_columns[col]),
                    {{QStringLiteral(":v"), v}, {QStringLiteral(":r"), m_rowIds[row]}});
        QSqlQuery back =
            db::run(m_path, QStringLiteral("select %1 from %2 where rowid=:r").arg(m_columns[col], m_table),
                    {{QStringLiteral(":r"), m_rowIds[row]}});
        m_rows[row][col] = back.next() ? back.value(0) : v;
    } catch (const DbError& e) {
        emit failed(e.message());
        return false;
    }
    emit dataChanged(index, index);
    return true;
}

bool DataSet::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && m_active && !m_atEnd;
}

void DataSet::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || m_atEnd)
        return;
    fetch(static_cast<int>(m_rows.size()) + kBatch, true);
}
