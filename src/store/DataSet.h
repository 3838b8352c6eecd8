#pragma once

#include "store/Db.h"

#include <QAbstractTableModel>
#include <QSqlQuery>
#include <QStringList>
#include <QVector>

// A result set with a cursor, as the windows' grids and handlers use it: it serves a grid as a
// model (rows fetched as the grid scrolls), keeps a current row that every attached grid and
// navigator follows, and reads fields of the current row as text. A set opened on one table is
// editable: cell edits, inserted rows and deletions are written to that table by rowid.
class DataSet : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSet(QObject* parent = nullptr);

    // A read-only result of any statement. Throws DbError; the set is then closed.
    void open(const QString& dbPath, const QString& sql, const db::Params& params = {});
    // The rows of one table, editable: "select * from <table> <clause>" with the rowid kept aside.
    void openTable(const QString& dbPath, const QString& table, const QString& clause = {},
                   const db::Params& params = {});
    void close();
    bool isActive() const { return m_active; }
    // Runs the statement again; the current row stays where it was, as far as the rows reach.
    void refresh();

    QString databasePath() const { return m_path; }
    QString table() const { return m_table; }
    QStringList columns() const { return m_columns; }
    int columnIndex(const QString& column) const;

    // Every row of the set (the rest is fetched).
    int recordCount();
    bool isEmpty() const { return m_rows.isEmpty(); }

    // The cursor. next() past the last row and prior() before the first leave it where it is and
    // set eof() / bof(), as a data set's cursor does. On a closed set they throw DbError.
    int current() const { return m_current; }
    void setCurrent(int row);
    void first();
    void next();
    void prior();
    void last();
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    // A field of the current row as text (empty when the set is empty or the field is NULL).
    QString field(const QString& column) const;
    QVariant value(int row, const QString& column) const;
    // Moves to the first row whose column equals the value (or begins with it); false when none.
    bool locate(const QString& column, const QString& value, bool partial = false);

    // Editing, for the grids and navigators.
    bool isEditable() const { return m_active && !m_table.isEmpty(); }
    bool hasPendingRow() const { return m_pending >= 0; }
    void insertPending(); // a new, unsaved row at the current position
    void post();          // writes the pending row
    void cancel();        // drops the pending row
    void deleteCurrent(); // deletes the current row from the table
    qlonglong rowId(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent = {}) const override;
    void fetchMore(const QModelIndex& parent = {}) override;

signals:
    void currentChanged(int row);
    void stateChanged();
    // An edit made through a grid that the engine refused; the grid shows it.
    void failed(const QString& message);

private:
    void start(const QString& dbPath, const QString& sql, const db::Params& params, const QString& table);
    void fetch(int upTo, bool announce);
    void ensureActive() const;
    void moveTo(int row);

    QString m_path, m_sql, m_table;
    db::Params m_params;
    QSqlQuery m_query;
    QStringList m_columns;
    QVector<QVector<QVariant>> m_rows;
    QVector<qlonglong> m_rowIds;
    bool m_active = false, m_atEnd = true, m_eof = true, m_bof = true;
    int m_current = -1, m_pending = -1;
};
