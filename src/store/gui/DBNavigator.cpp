/*
 * Turns a row of buttons into calls on a DataSet, and on the grid where a cell editor is involved.
 * The set's stateChanged and currentChanged signals lead to updateState(), which enables just the
 * buttons that make sense at that moment. A press goes through click(), which runs the action
 * inside guarded() and then refreshes the buttons. The grid is optional: without one, Edit does
 * nothing and Insert adds a row without opening an editor.
 */
#include "store/gui/DBNavigator.h"

#include "base/Guard.h"
#include "store/DataSet.h"
#include "store/gui/DBGrid.h"

#include <QHBoxLayout>

namespace {
struct Face {
    const char* name;
    const char* glyph;
    const char* tip;
};
// The entries must stand in the order of DBNavigator::Button, because the constructor uses one
// number as table index, button index and action.
constexpr Face kFaces[DBNavigator::Count] = {
    {"nbFirst", "|◀", "第一条"}, {"nbPrior", "◀", "上一条"}, {"nbNext", "▶", "下一条"}, {"nbLast", "▶|", "最后一条"},
    {"nbInsert", "+", "插入"},   {"nbDelete", "−", "删除"},  {"nbEdit", "▲", "编辑"},   {"nbPost", "✔", "保存"},
    {"nbCancel", "✘", "取消"},   {"nbRefresh", "↻", "刷新"},
};
} // namespace

DBNavigator::DBNavigator(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int b = 0; b < Count; ++b) {
        auto* t = new QToolButton(this);
        t->setObjectName(QString::fromLatin1(kFaces[b].name));
        t->setText(QString::fromUtf8(kFaces[b].glyph));
        t->setToolTip(QString::fromUtf8(kFaces[b].tip));
        t->setMinimumWidth(28);
        row->addWidget(t);
        m_buttons[b] = t;
        connect(t, &QToolButton::clicked, this, [this, b] { click(static_cast<Button>(b)); });
    }
    row->addStretch();
    updateState();
}

void DBNavigator::setDataSet(DataSet* set) {
    if (m_set)
        disconnect(m_set, nullptr, this, nullptr);
    m_set = set;
    if (set) {
        connect(set, &DataSet::stateChanged, this, &DBNavigator::updateState);
        connect(set, &DataSet::currentChanged, this, &DBNavigator::updateState);
    }
    updateState();
}

void DBNavigator::updateState() {
    const bool active = m_set && m_set->isActive();
    const bool editable = active && m_set->isEditable();
    const bool rows = active && !m_set->isEmpty();
    const bool pending = active && m_set->hasPendingRow();
    for (Button b : {First, Prior, Next, Last})
        m_buttons[b]->setEnabled(rows);
    // Insert is off while a row is pending, so a second one cannot be started from here before the
    // first is posted or cancelled.
    m_buttons[Insert]->setEnabled(editable && !pending);
    m_buttons[Delete]->setEnabled(editable && rows);
    m_buttons[Edit]->setEnabled(editable && rows);
    m_buttons[Post]->setEnabled(pending);
    m_buttons[Cancel]->setEnabled(pending);
    m_buttons[Refresh]->setEnabled(active);
}

void DBNavigator::click(Button b) {
    // click() is public and can be called without a button, so the enabled state alone does not
    // protect a missing or inactive set.
    if (!m_set || !m_set->isActive())
        return;
    guarded([&] {
        switch (b) {
        case First:
            m_set->first();
            break;
        case Prior:
            m_set->prior();
            break;
        case Next:
            m_set->next();
            break;
        case Last:
            m_set->last();
            break;
        case Insert:
            m_set->insertPending();
            // editCurrent() opens the set's current row, so the insertion has to come first.
            if (m_grid)
                m_grid->editCurrent();
            break;
        case Delete:
            if (m_set->current() >= 0 && confirmRecordDelete())
                m_set->deleteCurrent();
            break;
        case Edit:
            if (m_grid)
                m_grid->editCurrent();
            break;
        case Post:
            // Text still in an open editor has not reached the row yet; it is committed before
            // post() writes the row.
            if (m_grid)
                m_grid->commitEditor();
            m_set->post();
            break;
        case Cancel:
            m_set->cancel();
            break;
        case Refresh:
            m_set->refresh();
            break;
        case Count:
            break;
        }
    });
    // Reached after a failed action too, so the buttons show the state it left behind.
    updateState();
}
