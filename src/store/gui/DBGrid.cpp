#include "store/gui/DBGrid.h"

#include "base/EngineMessages.h"
#include "base/Guard.h"
#include "store/DataSet.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaProperty>
#include <QShowEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>

namespace {

// The indicator column left of the rows: one fixed width. The table's own header measures the
// header of every row it holds after each reopening, which costs more than painting the rows.
class IndicatorHeader : public QHeaderView {
public:
    explicit IndicatorHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {
        setSectionsClickable(true);
        setHighlightSections(true);
    }
    // The width comes from one glyph and the margins, so it does not depend on how many rows there
    // are or on their header texts.
    QSize sizeHint() const override {
        const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
        const int width = fontMetrics().horizontalAdvance(QStringLiteral("▶")) + 2 * margin + 4;
        return {std::max(width, minimumWidth()), defaultSectionSize()};
    }
};

} // namespace

// Knows the cell and text of the edit being written, and opens an editor once with a given text in
// place of the cell's value: a refused value is typed again, not lost.
// The grid whose editor is being written, while it is: one data set may stand in several grids
// (the data module's query in the photo and the modification windows), and only this one tells
// of a refused edit.
static const QObject* g_writingGrid = nullptr;

class RetypingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Arms the next opening only; it must be called before edit(), which fills the editor through
    // setEditorData().
    void retype(const QString& text) { m_text = text, m_once = true; }
    // During setModelData only: the cell and the text being written.
    QPersistentModelIndex writing() const { return m_writing; }
    QString written() const { return m_written; }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (!m_once)
            return QStyledItemDelegate::setEditorData(editor, index);
        m_once = false;
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setText(m_text);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        const QMetaProperty user = editor->metaObject()->userProperty();
        m_written = user.isValid() ? user.read(editor).toString() : QString();
        m_writing = index;
        const QObject* before = g_writingGrid;
        g_writingGrid = parent();
        QStyledItemDelegate::setModelData(editor, model, index);
        g_writingGrid = before;
        m_writing = QPersistentModelIndex();
    }

private:
    QString m_text;
    mutable bool m_once = false;
    mutable QPersistentModelIndex m_writing;
    mutable QString m_written;
};

bool confirmRecordDelete() {
    // 取消 is the default: Enter alone must not delete the row.
    return messages().question(QStringLiteral("删除记录吗？"), QStringLiteral("确认"), MessageService::Buttons::OkCancel,
                               MessageService::Answer::Cancel) == MessageService::Answer::Ok;
}

DBGrid::DBGrid(QWidget* parent) : QTableView(parent), m_delegate(new RetypingDelegate(this)) {
    setItemDelegate(m_delegate);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setVerticalHeader(new IndicatorHeader(this));
    // Rows one text line high (the style's own default is about two).
    const int line = fontMetrics().height() + 6;
    // A section cannot be smaller than the minimum, so the minimum is lowered before the default
    // size is set. With a line of 20 and a minimum of 24 it becomes 20; with a minimum of 18 it
    // stays 18.
    verticalHeader()->setMinimumSectionSize(std::min(line, verticalHeader()->minimumSectionSize()));
    verticalHeader()->setDefaultSectionSize(line);
    verticalHeader()->setMinimumWidth(16);
    // A click on the row that is already current raises no currentRowChanged, so the click sets
    // the row itself before cellClicked goes out.
    connect(this, &QTableView::clicked, this, [this](const QModelIndex& i) {
        if (!m_set || !i.isValid())
            return;
        guarded([&] {
            m_set->setCurrent(i.row());
            emit cellClicked(i.row(), i.column());
        });
    });
}

void DBGrid::setDataSet(DataSet* set) {
    if (m_set == set)
        return;
    if (m_set)
        disconnect(m_set, nullptr, this, nullptr);
    m_set = set;
    // setModel() gives the view a new selection model, so the connection to currentRowChanged has
    // to be made after it, and again for each set.
    setModel(set);
    if (!set)
        return;
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& now) {
        // Moves that followDataSet() makes came from the data set and must not be sent back to it.
        if (m_syncing || !now.isValid())
            return;
        guarded([&] { m_set->setCurrent(now.row()); });
    });
    connect(set, &DataSet::currentChanged, this, &DBGrid::followDataSet);
    // A reset drops the view's current cell, so the row is taken from the data set again once the
    // columns are fitted.
    connect(set, &QAbstractItemModel::modelReset, this, [this] {
        fitColumns();
        followDataSet(m_set->current());
    });
    connect(set, &DataSet::failed, this, &DBGrid::editFailed);
    fitColumns();
    followDataSet(set->current());
}

void DBGrid::fitColumns() {
    // Wide enough for the rows read so far (a TestNumber shows whole), never wider than a third of
    // the grid.
    resizeColumnsToContents();
    // A viewport 900 wide caps columns at 300; one 240 wide would give 80, so the floor of 120
    // applies.
    const int most = std::max(120, viewport()->width() / 3);
    for (int c = 0; c < horizontalHeader()->count(); ++c)
        if (columnWidth(c) > most)
            setColumnWidth(c, most);
    if (!m_set)
        return;
    // Samples are applied after the cap and may exceed it. A sample whose column the present set
    // lacks is kept for a later set.
    for (auto it = m_samples.cbegin(); it != m_samples.cend(); ++it) {
        const int c = m_set->columnIndex(it.key());
        if (c < 0)
            continue;
        // The text's width and the cell's margins, as the contents are measured.
        const int wanted =
            fontMetrics().horizontalAdvance(it.value()) + 3 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 8;
        if (columnWidth(c) < wanted)
            setColumnWidth(c, wanted);
    }
}

// A second sample for the same column replaces the first; every later fit applies it again.
void DBGrid::setColumnSample(const QString& column, const QString& sample) {
    m_samples.insert(column, sample);
    fitColumns();
}

// A row outside the set, such as a negative one, leaves the selection as it is.
void DBGrid::followDataSet(int row) {
    if (!m_set || row < 0 || row >= m_set->rowCount())
        return;
    m_syncing = true;
    // The column is kept, so stepping through the rows stays in the same field.
    const int col = currentIndex().isValid() ? currentIndex().column() : 0;
    const QModelIndex i = m_set->index(row, col);
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    scrollTo(i);
    m_syncing = false;
    viewport()->update();
    verticalHeader()->viewport()->update();
}

void DBGrid::editCurrent() {
    if (!m_set || m_set->current() < 0)
        return;
    // The row comes from the data set and the column from the grid, the first column when no cell
    // is current.
    const int col = currentIndex().isValid() ? currentIndex().column() : 0;
    const QModelIndex i = m_set->index(m_set->current(), col);
    setCurrentIndex(i);
    edit(i);
}

void DBGrid::commitEditor() {
    if (state() != QAbstractItemView::EditingState)
        return;
    // The open editor is recognised as the focused widget inside the viewport. Its text is
    // committed before it is closed, since closing alone writes nothing.
    if (QWidget* editor = QApplication::focusWidget(); editor && viewport()->isAncestorOf(editor)) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void DBGrid::editFailed(const QString& message, bool reloaded) {
    // Every grid of the data set hears of it: the one that wrote tells, or with no writer (a
    // failed reading) the one on screen.
    if (g_writingGrid ? g_writingGrid != this : !isVisible())
        return;
    const QPersistentModelIndex cell = reloaded ? QPersistentModelIndex() : m_delegate->writing();
    const QString typed = m_delegate->written();
    // After the view is done with the editor: the box, then the cell again with what was typed.
    QTimer::singleShot(0, this, [this, message, cell, typed] {
        messages().error(engine::forOperator(message));
        if (!cell.isValid() || m_set != cell.model())
            return;
        setCurrentIndex(cell);
        m_delegate->retype(typed);
        edit(cell);
    });
}

void DBGrid::showEvent(QShowEvent* event) {
    QTableView::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window is restored,
    // and do not read the rows again.
    if (!event->spontaneous() && m_set && m_set->isActive())
        guarded([this] { m_set->refresh(); });
}

void DBGrid::keyPressEvent(QKeyEvent* event) {
    // While a cell editor is open these keys keep their ordinary meaning.
    if (m_set && m_set->isActive() && state() != QAbstractItemView::EditingState) {
        // The keypad modifier is accepted so that Insert on the numeric keypad works too.
        const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
        if (event->key() == Qt::Key_Insert && plain && m_set->isEditable() && !m_set->hasPendingRow()) {
            guarded([&] {
                m_set->insertPending();
                editCurrent();
            });
            return;
        }
        if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier) && m_set->isEditable()) {
            if (m_set->current() >= 0 && confirmRecordDelete())
                guarded([&] { m_set->deleteCurrent(); });
            // The key is consumed even when the question is declined or there is no current row.
            return;
        }
        if (event->key() == Qt::Key_Escape && m_set->hasPendingRow()) {
            m_set->cancel();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}
