#pragma once

#include <QToolButton>
#include <QWidget>

class DataSet;
class DBGrid;

// The record navigator: first, prior, next, last, insert, delete, edit, post, cancel, refresh.
class DBNavigator : public QWidget {
    Q_OBJECT
public:
    enum Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh, Count };

    explicit DBNavigator(QWidget* parent = nullptr);
    void setDataSet(DataSet* set);
    // The grid whose current cell "edit" opens.
    void setGrid(DBGrid* grid) { m_grid = grid; }
    DataSet* dataSet() const { return m_set; }
    QToolButton* button(Button b) const { return m_buttons[b]; }
    void click(Button b);

private:
    void updateState();

    DataSet* m_set = nullptr;
    DBGrid* m_grid = nullptr;
    QToolButton* m_buttons[Count] = {};
};
