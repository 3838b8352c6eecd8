/*
 * Lets the user build the make-up table and page through one school's rows. The caption of BitBtn1
 * carries the state: FormShow sets it from what 补考表 holds, BitBtn1Click turns it back into append
 * or replace, and after makeup::generate FormShow sets it again. Button2Click opens ADOQuery2 on
 * the rows of the typed school, and DBGrid1 and DBNavigator1 both work on that one data set. A
 * generation therefore also has to refresh ADOQuery2 when it is open.
 */
#include "makeup/gui/TFormBKBM.h"

#include "base/AppDir.h"
#include "base/Guard.h"
#include "base/MessageService.h"
#include "base/Text.h"
#include "makeup/Makeup.h"
#include "makeup/Texts.h"
#include "store/Rights.h"
#include "store/DataSet.h"
#include "store/gui/DBGrid.h"
#include "store/gui/DBNavigator.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormBKBM::TFormBKBM(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormBKBM"));
    setWindowTitle(makeup::kMakeupCaption);
    resize(760, 520);

    auto* panel1 = new QFrame(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    BitBtn1 = new QPushButton(panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter typed in Edit1
    // could start a generation.
    BitBtn1->setAutoDefault(false);
    Label1 = new QLabel(makeup::kSchoolLabel, panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFixedWidth(120);
    Label2 = new QLabel(makeup::kSchoolNote, panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    Button2 = new QPushButton(makeup::kShowSchool, panel1);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setAutoDefault(false);

    auto* top = new QVBoxLayout(panel1);
    top->addWidget(BitBtn1);
    auto* school = new QHBoxLayout;
    school->addWidget(Label1);
    school->addWidget(Edit1);
    school->addWidget(Label2);
    school->addStretch(1);
    school->addWidget(Button2);
    top->addLayout(school);

    auto* panel2 = new QFrame(this);
    panel2->setObjectName(QStringLiteral("Panel2"));
    ADOQuery2 = new DataSet(this);
    ADOQuery2->setObjectName(QStringLiteral("ADOQuery2"));
    DBGrid1 = new DBGrid(panel2);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setDataSet(ADOQuery2);
    // Filled by hand only, so empty at first: wide enough for the SubNumber typed into it.
    DBGrid1->setColumnSample(QStringLiteral("原测试副号"), QStringLiteral("00000000000000"));
    DBNavigator1 = new DBNavigator(panel2);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->setDataSet(ADOQuery2);
    DBNavigator1->setGrid(DBGrid1);
    // The hints are indexed by button number: kNavigatorHints needs an entry for every value below
    // Count, in the order of the enum.
    for (int b = 0; b < DBNavigator::Count; ++b)
        DBNavigator1->button(static_cast<DBNavigator::Button>(b))->setToolTip(makeup::kNavigatorHints[b]);
    auto* bottom = new QVBoxLayout(panel2);
    bottom->addWidget(DBGrid1, 1);
    bottom->addWidget(DBNavigator1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel1);
    layout->addWidget(panel2, 1);

    // makeup::generate and makeup::filled throw DbError, and Qt does not support exceptions
    // leaving a slot, so the clicks run inside guarded.
    connect(BitBtn1, &QPushButton::clicked, this, [this] { guarded([this] { BitBtn1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { guarded([this] { Button2Click(); }); });
}

// Reads the table's state again at each show, before the base class handles the event. Until the
// first show BitBtn1 has no caption, and a click on it would do nothing.
void TFormBKBM::showEvent(QShowEvent* event) {
    guarded([this] { FormShow(); });
    QDialog::showEvent(event);
}

// The text set here is also what BitBtn1Click compares, so it must stay exactly one of the two
// captions of makeup::captionFor.
void TFormBKBM::FormShow() {
    const bool isFilled = makeup::filled(appdir::mainDatabase());
    BitBtn1->setText(makeup::captionFor(isFilled));
    BitBtn1->setStyleSheet(isFilled ? QStringLiteral("color: red;") : QStringLiteral("color: blue;"));
}

void TFormBKBM::BitBtn1Click() {
    // The path follows the caption, exactly as it reads.
    const QString caption = BitBtn1->text();
    makeup::Path path;
    if (caption == makeup::kEmptyCaption)
        path = makeup::Path::Append;
    else if (caption == makeup::kFilledCaption)
        path = makeup::Path::Replace;
    else
        return;
    // Building and replacing need different rights; the check comes before the question and before
    // anything is written.
    rights::require(path == makeup::Path::Replace ? rights::Right::ReplaceMakeup : rights::Right::BuildMakeup);
    // Hand edits in the grid are lost on replacing: asked first, with 否 as the default.
    if (path == makeup::Path::Replace &&
        messages().question(makeup::kAskReplace + backup::beforeQuestion(), makeup::kConfirmCaption, MessageService::Buttons::YesNo,
                            MessageService::Answer::No) != MessageService::Answer::Yes)
        return;
    // Counts candidates, not subjects: one with "D" in both 语文等第 and 数学等第 adds one row, so 1 to
    // the number.
    const int rows = makeup::generate(appdir::mainDatabase(), path);
    // The caption follows the table again, so a second press replaces instead of appending twice.
    FormShow();
    // The grid shows the rows as they are now, not the ones just replaced.
    if (ADOQuery2->isActive())
        ADOQuery2->refresh();
    messages().info(makeup::generated(rows));
}

// Shows the rows whose SubNumber has the typed code as characters 3 to 10: 33010203 finds
// 12330102030001. The comparison is for equality, so the first digits of a code do not find its
// school.
void TFormBKBM::Button2Click() {
    const QString code = text::trim(Edit1->text());
    if (code.isEmpty()) {
        messages().info(makeup::kNoSchool);
        return;
    }
    // Reached only with a code: an empty one returns above and leaves the rows shown before in the
    // grid.
    ADOQuery2->close();
    const makeup::Clause c = makeup::schoolClause(code);
    // The code travels as the bound value :dw in c.params and never becomes part of the SQL text.
    ADOQuery2->openTable(appdir::mainDatabase(), QStringLiteral("补考表"), c.sql, c.params);
}
