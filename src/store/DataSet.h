#pragma once

#include "store/Db.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QStringList>
#include <QVector>

// A result set with a cursor, as the windows' grids and handlers use it: it serves a grid as a
// model, keeps a current row that every attached grid and navigator follows, and reads fields of
// the current row as text. A set opened on one table is editable: cell edits, inserted rows and
// deletions are written to that table.
//
// Another program may use the same file, so no statement stays open between two calls: a table
// is read a screen at a time by its order key ("where key > last order by key limit n"), any
// other statement whole. A row is written back by its key and by the values it showed when read,
// so a row changed or deleted meanwhile is never overwritten nor taken for another one.
class DataSet : public QAbstractTableModel {
    Q_OBJECT
public:
    // The notice of a row that another window or program changed or deleted since it was read.
    static const QString kStale;

    explicit DataSet(QObject* parent = nullptr);

    // A read-only result of any statement, read whole. Throws DbError; the set is then closed.
    void open(const QString& dbPath, const QString& sql, const db::Params& params = {});
    // The rows of one table, editable: "select * from <table> <clause>", where the clause is an
    // optional "where ..." followed by an optional "order by ..." (rowid order without one).
    // An inserted row not yet written is posted when modified, dropped when untouched.
    void openTable(const QString& dbPath, const QString& table, const QString& clause = {},
                   const db::Params& params = {});
    void close();
    bool isActive() const { return m_active; }
    // Reads the rows again; the current row stays where it was, as far as the rows reach.
    void refresh();

    QString databasePath() const { return m_path; }
    QString table() const { return m_table; }
    QStringList columns() const { return m_columns; }
    int columnIndex(const QString& column) const;

    // Every row of the set (the rest is read).
    int recordCount();
    // How many rows the statement gives now, counted by the engine without reading them.
    int count();
    bool isEmpty() const { return m_rows.isEmpty(); }

    // The cursor. next() past the last row and prior() before the first leave it where it is and
    // set eof() / bof(), as a data set's cursor does. On a closed set they throw DbError. Leaving
    // an inserted row posts it when modified and drops it when untouched.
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
    // Posts a modified pending row, drops an untouched one (throws when the post is refused).
    void settle();
    // Deletes the current row from the table; throws DbError(kStale) after reading the rows
    // again when the row is no longer as it was read.
    void deleteCurrent();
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
    // An edit made through a grid that was not written; the grid shows it. reloaded: the row was
    // changed elsewhere and the rows were read again (the edit is void), otherwise the engine
    // refused the value.
    void failed(const QString& message, bool reloaded);

private:
    struct Term {
        QString expr;
        bool desc = false;
    };
    void reset(const QString& dbPath, const QString& table);
    void readTable(int upTo, bool announce);
    void fetch(int upTo, bool announce);
    void ensureActive() const;
    void moveTo(int row);
    // Settles a pending row before the cursor goes to row; returns where that row is now.
    int leavePending(int row);
    void dropPending();
    bool pendingTouched() const;
    // "<key> = :r and <column> is :o ..." for a row as it was read.
    QString matchRow(int row, db::Params& params) const;
    QString keyColumn() const { return m_keyColumn.isEmpty() ? QStringLiteral("rowid") : m_keyColumn; }
    void reloadAfterStale();

    QString m_path, m_sql, m_table, m_where;
    db::Params m_params;
    QList<Term> m_order;
    QString m_keyColumn; // the table's INTEGER PRIMARY KEY column, when it has one
    QStringList m_columns;
    QVector<QVector<QVariant>> m_rows;
    QVector<qlonglong> m_rowIds;
    QSet<qlonglong> m_seen;
    QVector<QVariant> m_lastKey; // order values of the last row read, then its rowid
    bool m_active = false, m_atEnd = true, m_eof = true, m_bof = true;
    int m_current = -1, m_pending = -1;
};
