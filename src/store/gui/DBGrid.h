#pragma once

#include <QHash>
#include <QString>

#include <QTableView>

class DataSet;
class RetypingDelegate;

// Asks the question of a data-aware grid before a row is deleted; true for OK.
bool confirmRecordDelete();

// A data-aware grid: shows a data set, follows and moves its current row, and writes edits through
// it. A refused edit reaches the standard error box and its cell opens again with the text typed;
// an edit of a row changed elsewhere says so and the grid shows the rows read again.
class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget* parent = nullptr);
    void setDataSet(DataSet* set);
    DataSet* dataSet() const { return m_set; }
    // A column that stays wide enough for the sample text, however short the values read so far
    // (a column filled by hand, empty until then).
    void setColumnSample(const QString& column, const QString& sample);
    // Opens the editor on the current cell (the navigator's "edit").
    void editCurrent();
    // Writes an open cell editor's text through, as leaving the cell does.
    void commitEditor();
    // A cell editor is open.
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }

protected:
    // Insert inserts a row, Ctrl+Delete deletes the current one after asking, Escape drops an
    // inserted row not yet written, as a data-aware grid's keys do.
    void keyPressEvent(QKeyEvent* event) override;
    // Shown again (its window opened, its page chosen): the rows are read again, since other
    // windows and programs may have changed them meanwhile.
    void showEvent(QShowEvent* event) override;

signals:
    // A click on a cell, after the data set moved to its row.
    void cellClicked(int row, int column);

private:
    void followDataSet(int row);
    void fitColumns();
    void editFailed(const QString& message, bool reloaded);

    DataSet* m_set = nullptr;
    RetypingDelegate* m_delegate;
    bool m_syncing = false;
    QHash<QString, QString> m_samples;
};
