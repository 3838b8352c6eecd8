#include "registration/gui/TFormSJLR.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/Guard.h"
#include "base/Text.h"
#include "platform/CardReader.h"
#include "platform/gui/TypingLimit.h"
#include "registration/CardRecord.h"
#include "registration/Registration.h"
#include "registration/Texts.h"
#include "store/DataSet.h"
#include "store/gui/DBGrid.h"
#include "store/gui/DBListPanel.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

using namespace registration;

namespace {

// Telephone boxes, left to right.
constexpr int kPhoneOrder[] = {38, 37, 36, 26, 35, 34, 33, 32, 31, 30, 28, 29};
constexpr int kFirstId = 6, kLastId = 23;

QStringList classItems() {
    QStringList items;
    for (int c = 1; c <= texts::kClasses; ++c)
        items << QString::number(c);
    return items;
}

QLabel* label(QWidget* parent, const QString& caption) {
    return new QLabel(caption, parent);
}

// Each box trimmed, then joined in order.
QString joined(const QList<QLineEdit*>& boxes) {
    QString all;
    for (const QLineEdit* b : boxes)
        all += text::trim(b->text());
    return all;
}

} // namespace

template <class F> void TFormSJLR::handler(F&& f) {
    struct Busy {
        int& n;
        explicit Busy(int& c) : n(c) { ++n; }
        ~Busy() { --n; }
    } busy(m_busy);
    guarded(std::forward<F>(f));
}

TFormSJLR::TFormSJLR(QWidget* parent) : QDialog(parent), m_wait([](int ms) { QThread::msleep(ms); }) {
    setObjectName(QStringLiteral("FormSJLR"));
    setWindowTitle(texts::kCaption);
    resize(820, 640);

    ADOQuery4 = new DataSet(this);
    ADOQuery4->setObjectName(QStringLiteral("ADOQuery4"));
    ADOQuery5 = new DataSet(this);
    ADOQuery5->setObjectName(QStringLiteral("ADOQuery5"));

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->addTab(buildEntryPage(), texts::kEntryPage);
    PageControl1->addTab(buildPoolPage(), texts::kPoolPage);
    // The first opening shows the pool page: ranges are set before registration starts.
    PageControl1->setCurrentIndex(1);
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(4, 4, 4, 4);
    all->addWidget(PageControl1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TFormSJLR::Timer1Timer);
    Timer1->start();
}

QLineEdit* TFormSJLR::edit(QWidget* parent, int number, int limit) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QStringLiteral("Edit%1").arg(number));
    if (limit > 0)
        limitTyping(e, limit);
    m_edits.insert(number, e);
    return e;
}

QComboBox* TFormSJLR::combo(QWidget* parent, const char* name, const QStringList& items, const QString& text) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    // The typed text is the value: no completion, and Enter adds no item.
    c->setCompleter(nullptr);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(items);
    c->setEditText(text);
    return c;
}

QPushButton* TFormSJLR::button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Enter moves between boxes; it never presses a button.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

void TFormSJLR::moveOnAt(QLineEdit* from, int length, QWidget* to) {
    connect(from, &QLineEdit::textChanged, this, [length, to](const QString& t) {
        if (text::gbkLength(text::trim(t)) == length)
            to->setFocus();
    });
}

void TFormSJLR::moveOnEnter(QWidget* from, QWidget* to) {
    m_enterMoves.insert(from, to);
    from->installEventFilter(this);
}

QWidget* TFormSJLR::buildEntryPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);

    // Year, county, school, gender and sequence side by side, each under its heading.
    auto* number = new QGridLayout;
    number->setHorizontalSpacing(4);
    number->setVerticalSpacing(0);
    const QString headings[] = {texts::kYearHeading, texts::kCountyHeading, texts::kSchoolHeading,
                                texts::kGenderHeading, texts::kSequenceHeading};
    for (int i = 0; i < 5; ++i)
        number->addWidget(label(page, headings[i]), 0, i, Qt::AlignHCenter);
    Edit1 = edit(page, 1, 2);
    Edit2 = edit(page, 2, 4);
    Edit3 = edit(page, 3, 4);
    ComboBox1 = combo(page, "ComboBox1", {texts::kMale, texts::kFemale}, texts::kMale);
    Edit4 = edit(page, 4, 4);
    Button4 = button(page, "Button4", texts::kLargestButton);
    Edit1->setFixedWidth(36);
    for (QWidget* w : {static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Edit3), static_cast<QWidget*>(Edit4)})
        w->setFixedWidth(56);
    ComboBox1->setFixedWidth(56);
    number->addWidget(Edit1, 1, 0);
    number->addWidget(Edit2, 1, 1);
    number->addWidget(Edit3, 1, 2);
    number->addWidget(ComboBox1, 1, 3);
    number->addWidget(Edit4, 1, 4);
    number->addWidget(Button4, 1, 5);
    number->setColumnStretch(6, 1);
    grid->addWidget(label(page, texts::kTestNumberLabel), 0, 0, Qt::AlignBottom);
    grid->addLayout(number, 0, 1, 1, 3);

    ComboBox4 = combo(page, "ComboBox4", classItems(), QStringLiteral("1"));
    ComboBox4->setFixedWidth(70);
    Edit5 = edit(page, 5);
    grid->addWidget(label(page, texts::kClassLabel), 1, 0);
    grid->addWidget(ComboBox4, 1, 1, Qt::AlignLeft);
    grid->addWidget(label(page, texts::kNameLabel), 1, 2);
    grid->addWidget(Edit5, 1, 3);

    auto* ids = new QHBoxLayout;
    ids->setSpacing(1);
    for (int n = kFirstId; n <= kLastId; ++n) {
        QLineEdit* b = edit(page, n, 1);
        b->setFixedWidth(24);
        b->setAlignment(Qt::AlignCenter);
        ids->addWidget(b);
        m_idBoxes << b;
    }
    ids->addStretch();
    grid->addWidget(label(page, texts::kIdLabel), 2, 0);
    grid->addLayout(ids, 2, 1, 1, 3);

    Edit24 = edit(page, 24);
    Edit25 = edit(page, 25);
    grid->addWidget(label(page, texts::kNativeLabel), 3, 0);
    grid->addWidget(Edit24, 3, 1);
    grid->addWidget(label(page, texts::kAddressLabel), 3, 2);
    grid->addWidget(Edit25, 3, 3);

    auto* phones = new QHBoxLayout;
    phones->setSpacing(1);
    for (int n : kPhoneOrder) {
        QLineEdit* b = edit(page, n, 1);
        b->setFixedWidth(24);
        b->setAlignment(Qt::AlignCenter);
        phones->addWidget(b);
        m_phoneBoxes << b;
    }
    phones->addStretch();
    Edit27 = edit(page, 27);
    grid->addWidget(label(page, texts::kPhoneLabel), 4, 0);
    grid->addLayout(phones, 4, 1);
    grid->addWidget(label(page, texts::kScoreLabel), 4, 2);
    grid->addWidget(Edit27, 4, 3);

    Edit42 = edit(page, 42);
    ComboBox3 = combo(page, "ComboBox3", texts::kStatusWords, QString());
    auto* remark = new QHBoxLayout;
    remark->addWidget(Edit42, 1);
    remark->addWidget(ComboBox3);
    grid->addWidget(label(page, texts::kRemarkLabel), 5, 0);
    grid->addLayout(remark, 5, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    auto* buttons = new QHBoxLayout;
    Button8 = button(page, "Button8", texts::kReadCardButton);
    Button9 = button(page, "Button9", texts::kAutoReadButton);
    Label13 = new QLabel(page);
    Label13->setObjectName(QStringLiteral("Label13"));
    QPalette red = Label13->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label13->setPalette(red);
    Button1 = button(page, "Button1", texts::kSaveButton);
    Button3 = button(page, "Button3", texts::kRefillButton);
    Button2 = button(page, "Button2", texts::kCloseButton);
    buttons->addWidget(Button8);
    buttons->addWidget(Button9);
    buttons->addWidget(Label13, 1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button3);
    buttons->addWidget(Button2);

    m_list = new DBListPanel(QStringLiteral("DBNavigator1"), QStringLiteral("DBGrid1"), page);

    auto* column = new QVBoxLayout(page);
    column->addLayout(grid);
    column->addLayout(buttons);
    column->addWidget(m_list, 1);

    // Focus moves: by length as the text changes (also when the program fills a box), and by Enter.
    moveOnAt(Edit1, 2, Edit2);
    moveOnAt(Edit2, 4, Edit3);
    for (int i = 0; i + 1 < m_idBoxes.size(); ++i)
        moveOnAt(m_idBoxes[i], 1, m_idBoxes[i + 1]);
    moveOnAt(m_idBoxes.last(), 1, Edit24);
    for (int i = 0; i + 1 < m_phoneBoxes.size(); ++i)
        moveOnAt(m_phoneBoxes[i], 1, m_phoneBoxes[i + 1]);
    moveOnAt(m_phoneBoxes.last(), 1, Edit27);
    moveOnEnter(Edit4, Edit5);
    moveOnEnter(Edit5, m_idBoxes.first());
    moveOnEnter(Edit24, Edit25);
    moveOnEnter(Edit25, m_phoneBoxes.first());
    moveOnEnter(m_phoneBoxes.last(), Edit27);

    // The operator's own changes of the combos; the program's settings of their texts do nothing.
    connect(ComboBox1, &QComboBox::activated, this, [this] { Edit4->setFocus(); });
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, [this] { Edit4->setFocus(); });
    connect(ComboBox3, &QComboBox::activated, this, [this] { Edit42->setText(ComboBox3->currentText()); });
    connect(ComboBox3->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) { Edit42->setText(t); });
    // Qt activates an editable combo again when its text is left (editingFinished): on a click on
    // 保存 or 读二代身份证 that search changed the number and saved it in one step. The typed text
    // has had its search already.
    connect(ComboBox4, &QComboBox::activated, this, [this] {
        const QWidget* f = QApplication::focusWidget();
        if (f == ComboBox4 || f == ComboBox4->lineEdit())
            ComboBox4Change();
    });
    connect(ComboBox4->lineEdit(), &QLineEdit::textEdited, this, &TFormSJLR::ComboBox4Change);

    connect(Button1, &QPushButton::clicked, this, &TFormSJLR::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFormSJLR::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TFormSJLR::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TFormSJLR::Button4Click);
    connect(Button8, &QPushButton::clicked, this, &TFormSJLR::Button8Click);
    connect(Button9, &QPushButton::clicked, this, &TFormSJLR::Button9Click);
    return page;
}

QWidget* TFormSJLR::buildPoolPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet2"));
    auto* row = new QHBoxLayout;
    ComboBox2 = combo(page, "ComboBox2", classItems(), QStringLiteral("1"));
    ComboBox2->setFixedWidth(70);
    row->addWidget(label(page, texts::kClassLabel));
    row->addWidget(ComboBox2);
    row->addSpacing(12);
    const QString captions[] = {texts::kCountyHeading, texts::kSchoolHeading, texts::kRangeStartLabel,
                                texts::kRangeEndLabel};
    const int numbers[] = {39, 40, 41, 43};
    QLineEdit** boxes[] = {&Edit39, &Edit40, &Edit41, &Edit43};
    for (int i = 0; i < 4; ++i) {
        row->addWidget(label(page, captions[i]));
        *boxes[i] = edit(page, numbers[i], 4);
        (*boxes[i])->setFixedWidth(56);
        row->addWidget(*boxes[i]);
    }
    Button5 = button(page, "Button5", texts::kAddRangeButton);
    row->addSpacing(12);
    row->addWidget(Button5);
    row->addStretch();

    m_poolList = new DBListPanel(QStringLiteral("DBNavigator2"), QStringLiteral("DBGrid2"), page);
    auto* column = new QVBoxLayout(page);
    column->addLayout(row);
    column->addWidget(m_poolList, 1);

    moveOnAt(Edit39, 4, Edit40);
    // Enter walks the range boxes and presses the button from the last.
    moveOnEnter(Edit41, Edit43);
    moveOnEnter(Edit43, Button5);
    m_enterPresses.insert(Edit43);
    connect(ComboBox2, &QComboBox::activated, this, &TFormSJLR::ComboBox2Change);
    connect(ComboBox2->lineEdit(), &QLineEdit::textEdited, this, &TFormSJLR::ComboBox2Change);
    connect(Button5, &QPushButton::clicked, this, &TFormSJLR::Button5Click);
    return page;
}

QLineEdit* TFormSJLR::box(int number) const {
    return m_edits.value(number);
}

void TFormSJLR::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TFormSJLR::FormShow() {
    m_port = readerPortFromSettings(m_port);
    // The captions never say more than is so: reopened on the entry page while they say automatic
    // reading is on, it goes on; on the pool page it is off, and so are the captions.
    const bool captionSaysOn = Button9->text() == texts::kStopAutoReadButton;
    m_autoReading = captionSaysOn && PageControl1->currentIndex() == 0;
    if (captionSaysOn && !m_autoReading) {
        Button8->setEnabled(true);
        Button9->setText(texts::kAutoReadButton);
        Label13->clear();
    }
    Edit1->setEnabled(true);
    ComboBox3->setEditText(QStringLiteral("  "));
    // Resumed reading saves the next card at once with the number in the box, which belongs to the
    // class it was started for: that class stays.
    if (!m_autoReading)
        ComboBox4->setEditText(QStringLiteral("1"));
    // The operator goes on where the entry needs something: the first empty code, else the name.
    if (PageControl1->currentIndex() == 0) {
        QWidget* focus = Edit5;
        for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4})
            if (e->text().isEmpty()) {
                focus = e;
                break;
            }
        focus->setFocus();
    } else {
        Edit39->setFocus();
    }
}

void TFormSJLR::keyPressEvent(QKeyEvent* event) {
    // No default button and no closing by Escape: Enter only moves between boxes.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

bool TFormSJLR::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (QWidget* to = m_enterMoves.value(watched)) {
                to->setFocus();
                if (m_enterPresses.contains(watched))
                    if (auto* b = qobject_cast<QPushButton*>(to))
                        b->click();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormSJLR::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Back at the window (another desk may have saved the number on show meanwhile); not while a
    // handler's own box gives the focus back.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_busy == 0)
        refreshOffer();
}

void TFormSJLR::refreshOffer() {
    if (m_offered.isEmpty() || Edit4->text() != m_offered || Edit2->text().isEmpty() || Edit3->text().isEmpty())
        return;
    // Quietly: a refusal here would raise a box at every return to the window; the save tells.
    try {
        const auto n = refreshedOffer(appdir::mainDatabase(), Edit2->text(), Edit3->text(),
                                      classNumber(ComboBox4->currentText()), m_offered);
        if (n && *n != m_offered)
            offer(*n);
    } catch (const DbError&) {
    }
}

bool TFormSJLR::save() {
    // A row inserted in the list and left open is written (or dropped) before the list is read
    // again; when it is refused, this save writes nothing either.
    ADOQuery4->settle();
    Entry e;
    e.year = Edit1->text();
    e.county = Edit2->text();
    e.school = Edit3->text();
    e.gender = ComboBox1->currentText();
    e.sequence = Edit4->text();
    e.name = Edit5->text();
    e.idNumber = joined(m_idBoxes);
    e.nativePlace = Edit24->text();
    e.address = Edit25->text();
    e.phone = joined(m_phoneBoxes);
    e.score = Edit27->text();
    e.classText = ComboBox4->currentText();
    e.remark = Edit42->text();
    // The pool's offer, as the window made it, may have been taken by another desk meanwhile.
    if (!m_offered.isEmpty() && Edit4->text() == m_offered)
        e.source = NumberSource::Offered;
    const QString shown = text::trim(Edit4->text());
    SaveResult r;
    try {
        r = saveCandidate(appdir::mainDatabase(), e);
    } catch (const DbError& err) {
        // Nothing was written and the fields stay for 保存 once the fault is mended: the box says
        // whose they are. An outcome that could not be told names the candidate itself, and cannot
        // say that nothing was saved.
        if (err.kind() == DbError::Kind::OutcomeUnknown)
            throw;
        throw err.reworded(texts::notSaved(text::trim(e.name), e.idNumber, engine::forOperator(err.message()),
                                           err.kind() == DbError::Kind::ConnectionLost));
    }
    if (!r.saved()) {
        messages().info(r.missing);
        // The operator goes on at the box to fill: a missing one, or the number that is taken.
        const QHash<QString, QLineEdit*> boxes = {{texts::kNoYear, Edit1},
                                                  {texts::kNoCounty, Edit2},
                                                  {texts::kNoSchool, Edit3},
                                                  {texts::kNoSequence, Edit4},
                                                  {texts::kNoName, Edit5}};
        boxes.value(r.missing, Edit4)->setFocus();
        return false;
    }
    // Whenever the number saved is not the one the operator saw.
    if (!r.moved.isEmpty())
        messages().info(r.moved);
    else if (r.testNumber.right(4) != shown)
        messages().info(texts::numberMoved(r.testNumber.right(4), r.testNumber));
    if (!r.settled.isEmpty())
        messages().info(r.settled);
    if (r.classEnded)
        messages().info(r.message);
    else
        offer(r.next);
    // The candidate that stopped automatic reading is saved now.
    if (!m_stopNote.isEmpty() && Label13->text() == m_stopNote)
        Label13->clear();
    m_list->setDataSet(ADOQuery4);
    ADOQuery4->openTable(appdir::mainDatabase(), kListTable, kListClause);
    emptyFields(5);
    Edit42->clear();
    return true;
}

void TFormSJLR::offer(const QString& sequence) {
    m_offered = sequence;
    Edit4->setText(sequence);
}

void TFormSJLR::emptyFields(int from) {
    for (auto it = m_edits.lowerBound(from); it != m_edits.end() && it.key() <= 38; ++it)
        it.value()->clear();
}

void TFormSJLR::Button1Click() {
    handler([this] {
        // The next candidate of the class begins with the name.
        if (save())
            Edit5->setFocus();
    });
}

void TFormSJLR::Button2Click() {
    close();
}

void TFormSJLR::Button3Click() {
    emptyFields(4);
}

void TFormSJLR::Button4Click() {
    handler([this] {
        const LargestResult r = largestNumberPlusOne(appdir::mainDatabase(), Edit2->text(), Edit3->text());
        if (!r.missing.isEmpty()) {
            messages().info(r.missing);
            (r.missing == texts::kNoCounty ? Edit2 : Edit3)->setFocus();
        } else
            Edit4->setText(r.next);
    });
}

void TFormSJLR::ComboBox4Change() {
    handler([this] {
        const QString cls = ComboBox4->currentText();
        // A box emptied on the way to another class has nothing to look for yet.
        if (text::trim(cls).isEmpty())
            return;
        if (const auto n = firstFreeNumber(appdir::mainDatabase(), Edit2->text(), Edit3->text(), classNumber(cls)))
            offer(*n);
    });
}

void TFormSJLR::showPoolList() {
    m_poolList->setDataSet(ADOQuery5);
    ADOQuery5->openTable(appdir::mainDatabase(), kPoolTable, kPoolClause,
                         {{QStringLiteral(":bj"), classNumber(ComboBox2->currentText())}});
}

void TFormSJLR::Button5Click() {
    handler([this] {
        const RangeResult r = addRange(appdir::mainDatabase(), Edit39->text(), Edit40->text(), Edit41->text(),
                                       Edit43->text(), ComboBox2->currentText());
        if (!r.missing.isEmpty()) {
            messages().info(r.missing);
            (r.missing == texts::kNoCounty ? Edit39 : Edit40)->setFocus();
            return;
        }
        showPoolList();
        // A range ending before its start adds nothing and says nothing.
        if (r.inserted + r.already > 0)
            messages().info(texts::rangeSetAside(r.inserted, r.already, text::trim(ComboBox2->currentText()),
                                                 text::trim(Edit39->text()), text::trim(Edit40->text())));
    });
}

void TFormSJLR::ComboBox2Change() {
    handler([this] {
        if (text::trim(ComboBox2->currentText()).isEmpty())
            return;
        showPoolList();
    });
}

void TFormSJLR::stopAutoReading(const QString& name) {
    m_autoReading = false;
    Button8->setEnabled(true);
    Button9->setText(texts::kAutoReadButton);
    m_stopNote = texts::autoStopped(name);
    Label13->setText(m_stopNote);
    Label13->repaint(); // the box that follows holds the thread
}

bool TFormSJLR::readCard(bool automatic) {
    m_cardNote.clear();
    CardReader& reader = cardReader();
    unsigned char found[256] = {};
    switch (reader.startFindIDCard(m_port, found, 1)) {
    case CardReader::kNoCard:
        messages().info(texts::kFindFailed);
        m_wait(300);
        return false;
    case CardReader::kTimeout:
        messages().info(texts::kTimeout);
        return false;
    case CardReader::kCardFound:
        break;
    default:
        return false;
    }
    unsigned char selected[256] = {};
    if (reader.selectIDCard(m_port, selected, 1) != CardReader::kOk) {
        messages().info(texts::kReadFailed);
        return false;
    }
    // One byte more than the longest record, so that a full record always ends in a zero.
    unsigned char record[257] = {};
    unsigned char photo[1025] = {};
    unsigned int recordLength = 0, photoLength = 0;
    if (reader.readBaseMsg(m_port, record, &recordLength, photo, &photoLength, 1) != CardReader::kOk) {
        messages().info(texts::kReadFailed);
        return false;
    }
    // A length beyond the buffer would read past it.
    const CardRecord card = parseCardRecord(record, std::min(recordLength, 256u));
    Edit5->setText(card.name);
    ComboBox1->setEditText(card.genderCode == QLatin1String("1") ? texts::kMale : texts::kFemale);
    Edit25->setText(card.address);
    // A cut address is told in the status line, not in a box, so that automatic reading goes on.
    if (card.addressCut) {
        m_cardNote = texts::kAddressCut;
        Label13->setText(m_cardNote);
    } else if (Label13->text() == texts::kAddressCut) {
        Label13->clear();
    }
    for (int i = 0; i < m_idBoxes.size(); ++i)
        m_idBoxes[i]->setText(text::charAt(card.idNumber, i + 1));
    // A card read automatically and not saved stops the reading: the next card would replace its
    // fields, and a real card may be lifted by then.
    bool saved = false;
    try {
        Edit24->setText(nativePlace(appdir::regionDatabase(), card.idNumber));
        saved = save();
    } catch (const DbError& err) {
        if (!automatic)
            throw;
        stopAutoReading(card.name);
        throw err.reworded(err.message() + QLatin1Char('\n') + texts::kAutoStoppedBox);
    } catch (...) {
        if (automatic)
            stopAutoReading(card.name);
        throw;
    }
    if (!saved) {
        if (automatic)
            stopAutoReading(card.name);
        return false;
    }
    // Filling the IdNumber boxes walked the focus to 籍贯: the next candidate begins with the name.
    Edit5->setFocus();
    return true;
}

void TFormSJLR::Button8Click() {
    handler([this] {
        QString why;
        if (!cardReader().available(&why)) {
            messages().error(why); // an error, with the error icon
            return;
        }
        readCard();
    });
}

void TFormSJLR::Button9Click() {
    handler([this] {
        if (m_autoReading && Button9->text() == texts::kStopAutoReadButton) {
            m_autoReading = false;
            Button8->setEnabled(true);
            Button9->setText(texts::kAutoReadButton);
            Label13->clear();
            return;
        }
        m_autoReading = true;
        Button8->setEnabled(false);
        Button9->setText(texts::kStopAutoReadButton);
        Button9->setEnabled(true);
        Label13->setText(texts::kAutoWaitingSwipe);
        // Otherwise the operator would wait for cards that can never be read.
        QString why;
        if (!cardReader().available(&why))
            messages().error(why);
    });
}

void TFormSJLR::Timer1Timer() {
    // Not while a handler of this window runs (its message may be open), nor while another modal
    // box or a list edit is on top of the open window: a read and save then would stack boxes or
    // reset the list under the operator's hands.
    if (m_busy > 0)
        return;
    // Automatic reading belongs to the entry page of the open window; the reader is asked at every
    // tick all the same, open or not.
    const bool entryShown = isVisible() && PageControl1->currentIndex() == 0;
    if (entryShown) {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this)
            return;
        if (m_list->grid()->isEditing() || ADOQuery4->hasPendingRow())
            return;
    }
    if (!cardReader().available())
        return;
    handler([this, entryShown] {
        unsigned char found[256] = {};
        const int code = cardReader().startFindIDCard(m_port, found, 1);
        if (code != CardReader::kNoCard && m_autoReading && entryShown)
            OnAppMessage();
    });
}

void TFormSJLR::OnAppMessage() {
    if (!m_autoReading || Edit4->text().isEmpty())
        return;
    handler([this] {
        const auto status = [this](const QString& t) {
            Label13->setText(t);
            Label13->repaint(); // the reader calls hold the thread
        };
        unsigned char found[256] = {};
        if (cardReader().startFindIDCard(m_port, found, 1) == CardReader::kNoCard) {
            status(texts::kAutoWaitingRead);
            m_wait(300);
            return;
        }
        status(texts::kCardVerified);
        guarded([this] { readCard(true); });
        // A card that was not saved stopped the reading, and the status line says so.
        if (m_autoReading)
            status(m_cardNote.isEmpty() ? texts::kAutoWaitingRead : m_cardNote + texts::kAutoWaitingRead);
    });
}
