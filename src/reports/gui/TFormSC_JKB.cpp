/*
 * Shows the per-school summary in a read-only grid that is filled when the button is pressed. The
 * constructor sets up the grid's look, showEvent gives it headings and column widths, and
 * Button1Click builds the table and copies its cells through setCell. Rows that were built are
 * shown even if the build ended early, and the messages come after them.
 */
#include "reports/gui/TFormSC_JKB.h"

#include "base/AppDir.h"
#include "base/Guard.h"
#include "reports/Summary.h"
#include "reports/Texts.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TFormSC_JKB::TFormSC_JKB(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormSC_JKB"));
    setWindowTitle(reports::kSummaryCaption);
    resize(460, 520);
    // The designer's size is the smallest; enlarged, the grid shows more schools.
    setMinimumSize(460, 520);
    setSizeGripEnabled(true);

    Button1 = new QPushButton(reports::kSummaryButton, this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAutoDefault(false);

    // The heading row is the grid's fixed row: the horizontal header, drawn bold and centred.
    SGrid1 = new QTableWidget(1, summary::kColumns, this);
    SGrid1->setObjectName(QStringLiteral("SGrid1"));
    SGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    SGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SGrid1->verticalHeader()->hide(); // no fixed column
    // Rows one text line high, as a string grid draws them.
    const int line = SGrid1->fontMetrics().height() + 6;
    // A header does not take a default section size below its minimum, so the minimum is lowered
    // first: with a minimum of 30 and a line of 20 it becomes 20. A smaller minimum stays.
    SGrid1->verticalHeader()->setMinimumSectionSize(std::min(line, SGrid1->verticalHeader()->minimumSectionSize()));
    SGrid1->verticalHeader()->setDefaultSectionSize(line);
    QHeaderView* heading = SGrid1->horizontalHeader();
    heading->setSectionResizeMode(QHeaderView::Fixed);
    heading->setSectionsClickable(false);
    heading->setHighlightSections(false);
    heading->setDefaultAlignment(Qt::AlignCenter);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Button1, 0, Qt::AlignLeft);
    layout->addWidget(SGrid1, 1);

    connect(Button1, &QPushButton::clicked, this, &TFormSC_JKB::Button1Click);
}

// Runs at each showing. The table owns its heading items and deletes the old one when a new one is
// set, so repeated showings do not pile them up.
void TFormSC_JKB::showEvent(QShowEvent* event) {
    SGrid1->setColumnCount(summary::kColumns);
    for (int c = 0; c < summary::kColumns; ++c) {
        SGrid1->setColumnWidth(c, reports::kSummaryWidths[c]);
        auto* item = new QTableWidgetItem(reports::kSummaryHeadings[c]);
        QFont bold = SGrid1->horizontalHeader()->font();
        bold.setBold(true);
        item->setFont(bold);
        item->setTextAlignment(Qt::AlignCenter);
        SGrid1->setHorizontalHeaderItem(c, item);
    }
    QDialog::showEvent(event);
}

void TFormSC_JKB::setCell(int row, int column, const QString& text) {
    QTableWidgetItem* item = SGrid1->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        // Without the editable flag the cell can be selected but not typed into. From setItem on
        // the table owns the item, and later fillings only change its text.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        SGrid1->setItem(row, column, item);
    }
    item->setText(text);
}

void TFormSC_JKB::Button1Click() {
    const summary::Table table = summary::build(appdir::mainDatabase());
    // With -1 the list of schools failed: the grid keeps what it showed and only the error
    // appears.
    if (table.schools >= 0) {
        // Room for every school; rows past an error keep their earlier content or stay empty.
        SGrid1->setRowCount(table.schools);
        for (int r = 0; r < table.rows.size(); ++r)
            for (int c = 0; c < summary::kColumns; ++c)
                setCell(r, c, table.rows[r][c]);
        // The unfinished school goes right below the complete ones: after 3 rows, a partial of 2
        // cells fills columns 0 and 1 of row index 3.
        for (int c = 0; c < table.partial.size(); ++c)
            setCell(static_cast<int>(table.rows.size()), c, table.partial[c]);
    }
    if (!table.complete())
        messages().error(table.error);
    if (table.withoutNumber > 0)
        messages().info(reports::withoutNumber(table.withoutNumber));
}
