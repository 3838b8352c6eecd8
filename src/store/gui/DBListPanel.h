#pragma once

#include <QWidget>

class DataSet;
class DBGrid;
class DBNavigator;

// A record navigator above a data-aware grid, both bound to one data set: the editable list of a
// window. The two keep the window's designer names (DBNavigator1, DBGrid1, ...).
class DBListPanel : public QWidget {
    Q_OBJECT
public:
    DBListPanel(const QString& navigatorName, const QString& gridName, QWidget* parent = nullptr);
    // Binds navigator and grid to the set (nullptr unbinds them).
    void setDataSet(DataSet* set);
    DataSet* dataSet() const;
    DBNavigator* navigator() const { return m_navigator; }
    DBGrid* grid() const { return m_grid; }

private:
    DBNavigator* m_navigator;
    DBGrid* m_grid;
};
