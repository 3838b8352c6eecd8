/*
 * Stacks a navigator over a grid and hands both the same data set, so buttons and cells act on one
 * current row.
 */
#include "store/gui/DBListPanel.h"

#include "store/gui/DBGrid.h"
#include "store/gui/DBNavigator.h"

#include <QVBoxLayout>

DBListPanel::DBListPanel(const QString& navigatorName, const QString& gridName, QWidget* parent)
    : QWidget(parent), m_navigator(new DBNavigator(this)), m_grid(new DBGrid(this)) {
    m_navigator->setObjectName(navigatorName);
    m_grid->setObjectName(gridName);
    // The navigator opens and commits cell editors through the grid, which it cannot do without
    // this link.
    m_navigator->setGrid(m_grid);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(m_navigator);
    column->addWidget(m_grid, 1);
}

void DBListPanel::setDataSet(DataSet* set) {
    m_navigator->setDataSet(set);
    m_grid->setDataSet(set);
}

DataSet* DBListPanel::dataSet() const {
    return m_grid->dataSet();
}
