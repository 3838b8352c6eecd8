/*
 * Shows the candidates of one school in a grid beside four text fields, and lets the operator
 * change or delete a candidate or read its history. Grid, navigator, arrow keys and fields share
 * the QR1 set handed over by bindData(), so a list can be loaded only after that call, and the
 * set's current row decides what fillFields() shows. An edit runs from Button2Click, which enables
 * the ticked fields and keeps the number in m_key, to Button3Click, which saves under that key.
 * browse() ends an edit, also when the current row changes. Handlers do their database work inside
 * guarded(), where the helpers' exceptions end up.
 */
#include "checking/gui/TFormSJXG.h"

#include "base/AppDir.h"
#include "base/Guard.h"
#include "base/Text.h"
#include "checking/Modification.h"
#include "checking/ModificationTexts.h"
#include "store/DataSet.h"
#include "store/History.h"
#include "store/TData.h"
#include "store/gui/DBGrid.h"
#include "store/gui/DBNavigator.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Typing limits of the TestNumber and IdNumber fields.
constexpr int kTestNumberLength = 15;
// Both limits are used when the fields are made and again at every fill, because setLimited() may
// have widened a field for the row before.
constexpr int kIdNumberLength = 18;

// The parent owns the new widget, here and in edit() and label(), so nothing in this class deletes
// one.
QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Enter belongs to the fields (Enter in the school code shows the school), never to a button.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

QLineEdit* edit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

QLabel* label(QWidget* parent, const char* name, const QString& caption) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// A stored value longer than the typing limit is shown whole (the limit acts on typing only).
void setLimited(QLineEdit* e, int limit, const QString& value) {
    // The limit is set before the text because QLineEdit cuts a text to the limit in force. With a
    // limit of 15, a stored value of 20 characters raises it to 20; a following value of 10 brings
    // it back to 15.
    e->setMaxLength(std::max<int>(limit, static_cast<int>(value.size())));
    e->setText(value);
}

} // namespace

// The order of construction matters: field() and choice() read the member pointers, so the edits
// and check boxes must exist before the loops that use them, and everything browse() touches must
// exist before it is called at the end.
TFormSJXG::TFormSJXG(QWidget* parent) : QDialog(parent) {
    using namespace modification;
    setObjectName(QStringLiteral("FormSJXG"));
    setWindowTitle(kCaption);
    resize(960, 560);

    auto* panel1 = new QFrame(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    auto* left = new QVBoxLayout(panel1);
    left->setContentsMargins(4, 4, 4, 4);
    Grid = new DBGrid(panel1);
    Grid->setObjectName(QStringLiteral("Grid"));
    DBNavigator1 = new DBNavigator(panel1);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->setGrid(Grid);
    left->addWidget(Grid, 1);
    left->addWidget(DBNavigator1);

    auto* panel2 = new QFrame(this);
    panel2->setObjectName(QStringLiteral("Panel2"));
    panel2->setFixedWidth(300);
    auto* right = new QGridLayout(panel2);
    // A label takes the current row and the widget beside it advances the counter, so a new pair
    // keeps its place as long as only the second call has row++.
    int row = 0;
    Edit1 = edit(panel2, "Edit1");
    Edit2 = edit(panel2, "Edit2");
    right->addWidget(label(panel2, "Label1", kCountyLabel), row, 0);
    right->addWidget(Edit1, row++, 1);
    right->addWidget(label(panel2, "Label2", kSchoolLabel), row, 0);
    right->addWidget(Edit2, row++, 1);
    Button1 = button(panel2, "Button1", kShowButton);
    right->addWidget(Button1, row++, 1);

    GroupBox1 = new QGroupBox(kChoiceGroup, panel2);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* choices = new QGridLayout(GroupBox1);
    CheckBox1 = new QCheckBox(QStringLiteral("学业水平测试号"), GroupBox1);
    CheckBox2 = new QCheckBox(QStringLiteral("姓名"), GroupBox1);
    CheckBox3 = new QCheckBox(QStringLiteral("身份证号"), GroupBox1);
    CheckBox4 = new QCheckBox(QStringLiteral("籍贯"), GroupBox1);
    const char* boxNames[] = {"CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4"};
    for (int f = 0; f < FieldCount; ++f) {
        choice(f)->setObjectName(QString::fromLatin1(boxNames[f]));
        // Fills two columns row by row: f = 0 and 1 go to row 0, f = 2 and 3 to row 1.
        choices->addWidget(choice(f), f / 2, f % 2);
    }
    right->addWidget(GroupBox1, row++, 0, 1, 2);

    Edit3 = edit(panel2, "Edit3");
    Edit3->setMaxLength(kTestNumberLength);
    Edit4 = edit(panel2, "Edit4");
    Edit5 = edit(panel2, "Edit5");
    Edit5->setMaxLength(kIdNumberLength);
    Edit6 = edit(panel2, "Edit6");
    // Captions and object names are matched to the fields by index alone, so they must keep the
    // order that field() uses.
    const QString captions[] = {kTestNumberLabel, kNameLabel, kIdNumberLabel, kNativePlaceLabel};
    const char* labelNames[] = {"Label3", "Label4", "Label5", "Label6"};
    for (int f = 0; f < FieldCount; ++f) {
        right->addWidget(label(panel2, labelNames[f], captions[f]), row, 0);
        right->addWidget(field(f), row++, 1);
    }

    auto* buttons = new QHBoxLayout;
    Button2 = button(panel2, "Button2", kEditButton);
    Button3 = button(panel2, "Button3", kSaveButton);
    Button5 = button(panel2, "Button5", kDeleteButton);
    Button4 = button(panel2, "Button4", kExitButton);
    Button6 = button(panel2, "Button6", kHistoryButton);
    for (QPushButton* b : {Button2, Button3, Button5, Button6, Button4})
        buttons->addWidget(b);
    right->addLayout(buttons, row++, 0, 1, 2);
    // An empty row takes all spare height, which keeps the controls together at the top and Label7
    // at the bottom.
    right->setRowStretch(row++, 1);
    Label7 = label(panel2, "Label7", QString());
    right->addWidget(Label7, row++, 0, 1, 2);

    auto* top = new QHBoxLayout(this);
    // Only the grid's side has a stretch factor; the right panel has a fixed width, so a wider
    // window gives its gain to the grid.
    top->addWidget(panel1, 1);
    top->addWidget(panel2);

    connect(Button1, &QPushButton::clicked, this, &TFormSJXG::Button1Click);
    connect(Edit2, &QLineEdit::returnPressed, this, &TFormSJXG::Button1Click); // Edit2KeyPress
    connect(Grid, &DBGrid::cellClicked, this, &TFormSJXG::GridCellClick);
    connect(Button2, &QPushButton::clicked, this, &TFormSJXG::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TFormSJXG::Button3Click);
    connect(Button5, &QPushButton::clicked, this, &TFormSJXG::Button5Click);
    connect(Button4, &QPushButton::clicked, this, &TFormSJXG::Button4Click);
    connect(Button6, &QPushButton::clicked, this, &TFormSJXG::Button6Click);

    // FormCreate
    browse();
    // The window sees the arrow keys before its focused control, but only while it is active.
    qApp->installEventFilter(this);
}

// The filter hangs on the application and not on this window, so it is taken off here while the
// members it reads still exist.
TFormSJXG::~TFormSJXG() {
    qApp->removeEventFilter(this);
}

// The window does not take over the data object. Null is accepted: grid and navigator are then
// left without a set, and loading or moving by arrow key raises the closed-set error.
void TFormSJXG::bindData(TData* data) {
    m_data = data;
    DataSet* set = data ? data->QR1 : nullptr;
    Grid->setDataSet(set);
    DBNavigator1->setDataSet(set);
    if (set)
        // Another row ends an edit, so that texts of one row are never saved into another.
        connect(set, &DataSet::currentChanged, this, [this] {
            if (m_editing)
                browse();
        });
}

// Turns a column index into its edit. The index is the one used for modification::kColumns,
// Change::chosen and Change::texts, so the order here and in choice() must change together with
// those. There is no range check; callers stay between 0 and FieldCount - 1.
QLineEdit* TFormSJXG::field(int f) const {
    QLineEdit* const fields[] = {Edit3, Edit4, Edit5, Edit6};
    return fields[f];
}

QCheckBox* TFormSJXG::choice(int f) const {
    QCheckBox* const boxes[] = {CheckBox1, CheckBox2, CheckBox3, CheckBox4};
    return boxes[f];
}

// Ends an edit without touching the texts or the ticks. Disabled fields can still be filled by the
// program, and typedSomething() skips them, so after this call nothing counts as typed.
void TFormSJXG::browse() {
    for (int f = 0; f < modification::FieldCount; ++f)
        field(f)->setEnabled(false);
    Button3->setEnabled(false);
    m_key.clear();
    m_editing = false;
}

// A spontaneous show comes from the window system, for example when a minimised window is
// restored; the count is not taken again then. An exception must not leave a Qt event handler,
// hence guarded().
void TFormSJXG::showEvent(QShowEvent* event) {
    browse();
    QDialog::showEvent(event);
    // The grid has read its rows again as it was shown (children are shown first): the count
    // follows them.
    if (!event->spontaneous() && m_data && m_data->QR1->isActive())
        guarded([this] { Label7->setText(modification::kCountPrefix + QString::number(m_data->QR1->recordCount())); });
}

// Refreshes the set as it was opened, so the codes now in Edit1 and Edit2 play no part, unlike in
// loadSchool(). With no open list it does nothing. Errors pass to the caller, which must be inside
// guarded().
void TFormSJXG::rereadList() {
    if (!m_data || !m_data->QR1->isActive())
        return;
    m_data->QR1->refresh();
    Label7->setText(modification::kCountPrefix + QString::number(m_data->QR1->recordCount()));
}

// As a filter on the application this sees the events of every object, so it first sorts out all
// but key presses while this window is active. While a message box is the active window, its arrow
// keys pass through untouched.
bool TFormSJXG::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || QApplication::activeWindow() != this)
        return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down)
        return QDialog::eventFilter(watched, event);
    // The order counts: typedSomething() compares with the current row, so it must be asked before
    // the move, and fillFields() must come after it. When the operator declines, the row stays,
    // and the arrow is still swallowed.
    guarded([&] {
        if (!m_data)
            throw DbError(QStringLiteral("无法对已关闭的数据集进行操作。"));
        // Another row ends an edit: what was typed into the fields is not thrown away unasked.
        if (m_editing && typedSomething() &&
            messages().question(modification::kLeaveEditQuestion, modification::kConfirmCaption,
                                MessageService::Buttons::YesNo,
                                MessageService::Answer::No) != MessageService::Answer::Yes)
            return;
        // What is typed in a cell belongs to its row before the row is left.
        Grid->commitEditor();
        if (key == Qt::Key_Down)
            m_data->QR1->next();
        else
            m_data->QR1->prior();
        fillFields();
    });
    return true; // handled: no control receives the arrow
}

// Compares the enabled fields with the current row exactly as typed, without trimming: a stored
// "A" against "A " counts as typed, although saving would trim the blank. Without a set the fields
// are compared with empty texts.
bool TFormSJXG::typedSomething() const {
    const DataSet* set = m_data ? m_data->QR1 : nullptr;
    for (int f = 0; f < modification::FieldCount; ++f)
        if (field(f)->isEnabled() &&
            field(f)->text() != (set ? set->field(QString::fromUtf8(modification::kColumns[f])) : QString()))
            return true;
    return false;
}

// Copies the current row into the fields, enabled or not; without a set they become empty. Only
// the two fields with a typing limit go through setLimited().
void TFormSJXG::fillFields() {
    const DataSet* set = m_data ? m_data->QR1 : nullptr;
    const auto value = [set](int f) {
        return set ? set->field(QString::fromUtf8(modification::kColumns[f])) : QString();
    };
    // Read all four first: a missing column ends the fill before any field changed.
    const QString values[] = {value(0), value(1), value(2), value(3)};
    setLimited(Edit3, kTestNumberLength, values[0]);
    Edit4->setText(values[1]);
    setLimited(Edit5, kIdNumberLength, values[2]);
    Edit6->setText(values[3]);
}

// Opens the list for the codes as they stand in the boxes now, then sets the count and goes to the
// first row. The fields are left alone, so a caller that wants them to follow calls fillFields()
// itself. It throws, so it belongs inside guarded().
void TFormSJXG::loadSchool() {
    if (!m_data)
        throw DbError(QStringLiteral("无法对已关闭的数据集进行操作。"));
    modification::showSchool(*m_data->QR1, appdir::mainDatabase(), text::trim(Edit1->text()),
                             text::trim(Edit2->text()));
    Label7->setText(modification::kCountPrefix + QString::number(m_data->QR1->recordCount()));
    m_data->QR1->first();
}

// Also runs on Enter in Edit2. Only the first missing code is reported, and codes of blanks alone
// count as missing. If loading throws, the fields are not refilled.
void TFormSJXG::Button1Click() {
    guarded([this] {
        if (text::trim(Edit1->text()).isEmpty()) {
            messages().info(modification::kCountyEmpty);
            Edit1->setFocus(); // the operator goes on at the missing code
            return;
        }
        if (text::trim(Edit2->text()).isEmpty()) {
            messages().info(modification::kSchoolEmpty);
            Edit2->setFocus();
            return;
        }
        loadSchool();
        fillFields();
    });
}

void TFormSJXG::GridCellClick() {
    guarded([this] { fillFields(); });
}

// A field opens only if its box is ticked at this press; ticking a box later does not enable its
// field until the next press.
void TFormSJXG::Button2Click() {
    bool any = false;
    for (int f = 0; f < modification::FieldCount; ++f) {
        field(f)->setEnabled(choice(f)->isChecked());
        any = any || choice(f)->isChecked();
    }
    if (!any)
        return;
    // The number is kept apart because Edit3 may itself be typed over. If it shows 123 and becomes
    // 124, the key stays 123 and still finds the row, while 124 is the new text.
    m_key = text::trim(Edit3->text());
    m_editing = true;
    Button3->setEnabled(true);
}

void TFormSJXG::Button3Click() {
    using namespace modification;
    // The steps run from harmless to final: collect the texts, ask about shared numbers, save,
    // report, reload. A return or an exception before browse() leaves the edit open with
    // everything typed.
    guarded([this] {
        Change change;
        for (int f = 0; f < FieldCount; ++f) {
            change.chosen[f] = choice(f)->isChecked();
            change.texts[f] = text::trim(field(f)->text());
        }
        // With no box ticked there is nothing to write, so this stops before the database is
        // asked.
        if (!change.any()) {
            messages().info(kNothingChosen);
            return;
        }
        // A copy is needed because browse() clears m_key before notChanged() puts the number into
        // its message. A count of 0 or 1 goes on without a question; a count of 3 asks first.
        const QString key = m_key;
        // Rows that share the number would all take one candidate's texts: only when the operator says
        // so, and not by Enter alone.
        if (const int found = count(appdir::mainDatabase(), key);
            found > 1 && messages().question(changeSeveralQuestion(key, found), kConfirmCaption,
                                             MessageService::Buttons::YesNo,
                                             MessageService::Answer::No) != MessageService::Answer::Yes)
            return;
        // A refused update throws here: fields, 保存 and the key stay for another try.
        const SaveResult result = save(appdir::mainDatabase(), appdir::photoDir(), key, change);
        // The edit ends once save() has returned, even when no row was changed, and before the
        // list is loaded again.
        browse();
        messages().info(result.rows > 0 ? kChanged : notChanged(key));
        // Photo results come after the result for the rows. A completed rename is silent; each
        // other outcome gets its own box, so one save may show several.
        for (const PhotoMove& p : result.photos) {
            switch (p.outcome) {
            case PhotoMove::Renamed:
                break;
            case PhotoMove::NameTaken:
                messages().info(photoNameTaken(p.from, p.to));
                break;
            case PhotoMove::Shared:
                messages().info(photoShared(p.from));
                break;
            case PhotoMove::Failed:
                messages().info(photoRenameFailed(p.from, p.to));
                break;
            }
        }
        // The list again from its first row; the fields keep what they show.
        loadSchool();
    });
}

// Works from the number in Edit3 and needs no open edit.
void TFormSJXG::Button5Click() {
    using namespace modification;
    guarded([this] {
        const QString testNumber = text::trim(Edit3->text());
        // The count only chooses the wording: 3 names the several rows, while 0 and 1 both get the
        // single question. A number without a row is therefore still asked about and then reported
        // as not deleted.
        const int found = count(appdir::mainDatabase(), testNumber);
        const QString question = found > 1 ? deleteSeveralQuestion(testNumber, found) : deleteQuestion(testNumber);
        // 否 is the default: Enter alone must not delete the candidate.
        if (messages().question(question, kConfirmCaption, MessageService::Buttons::YesNo,
                                MessageService::Answer::No) != MessageService::Answer::Yes)
            return;
        // The message goes by the rows really removed and not by the earlier count, since the
        // table may have changed while the question stood open: 0, 1 and more each have their own
        // text.
        const int rows = remove(appdir::mainDatabase(), testNumber);
        messages().info(rows == 0 ? notDeleted(testNumber) : rows == 1 ? kDeleted : deletedSeveral(rows));
        // The list and its count without the deleted row; the fields keep what they show.
        rereadList();
    });
}

void TFormSJXG::Button4Click() {
    close();
}

// Only reads, so it asks no confirmation and leaves a running edit as it is. An empty number is
// refused before the history is consulted.
void TFormSJXG::Button6Click() {
    using namespace modification;
    const QString testNumber = text::trim(Edit3->text());
    if (testNumber.isEmpty()) {
        messages().info(kNoCandidateChosen);
        return;
    }
    guarded([&] {
        // Where no history is kept the operator is told so, which keeps that case apart from a
        // candidate who merely has no entries.
        if (!history::kept()) {
            messages().box(history::kOnFiles, kHistoryCaption);
            return;
        }
        // All entries go into one box, one line each; an empty list gets its own sentence instead
        // of a blank box.
        const QList<history::Entry> entries = history::forCandidate(testNumber);
        messages().box(entries.isEmpty() ? history::nothingFor(testNumber)
                                         : history::lines(entries).join(QLatin1Char('\n')),
                       kHistoryCaption);
    });
}
