/*
 * A small dialog chooses how the card reader is connected: by USB, or by a serial port with a baud
 * rate. Each showing by the program loads the stored choice into the widgets through FormShow. The
 * check box then switches the serial fields on or off, and Button1 writes the three settings and
 * closes the window. Button2 closes without writing. The widgets themselves hold the state between
 * these steps.
 */
#include "registration/gui/TFormPZ_DKQ.h"

#include "base/AppDir.h"
#include "base/Guard.h"
#include "base/Profile.h"
#include "registration/CardTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Returns the pointer it was given, with its type kept, so a widget can be created, named and
// assigned in one expression.
template <class T> T* named(T* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QComboBox* editableCombo(QWidget* parent, const char* name, const QStringList& items) {
    auto* c = named(new QComboBox(parent), name);
    // Has to come before setCompleter, which acts on the line edit that only an editable combo
    // has. Making the combo editable also installs a default completer, which is then removed.
    c->setEditable(true);
    // The typed text is the value: Enter neither matches it to an item nor adds one.
    c->setCompleter(nullptr);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(items);
    c->setCurrentIndex(0);
    return c;
}

} // namespace

TFormPZ_DKQ::TFormPZ_DKQ(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormPZ_DKQ"));
    setWindowTitle(cardtexts::kPortCaption);

    PageControl1 = named(new QTabWidget(this), "PageControl1");
    TabSheet1 = named(new QWidget(PageControl1), "TabSheet1");
    PageControl1->addTab(TabSheet1, cardtexts::kPortPage);

    Label1 = named(new QLabel(cardtexts::kPortLabel, TabSheet1), "Label1");
    QStringList ports;
    for (int n = 1; n <= 8; ++n)
        ports << QStringLiteral("COM%1").arg(n);
    // The list offers COM1 to COM8, but since the combo is editable a port such as COM12 can be
    // typed.
    ComboBox1 = editableCombo(TabSheet1, "ComboBox1", ports);
    Label2 = named(new QLabel(cardtexts::kBaudLabel, TabSheet1), "Label2");
    ComboBox2 = editableCombo(TabSheet1, "ComboBox2",
                              {QStringLiteral("9600"), QStringLiteral("38400"), QStringLiteral("115200")});
    CheckBox1 = named(new QCheckBox(cardtexts::kUsb, TabSheet1), "CheckBox1");
    Label1->setBuddy(ComboBox1);
    Label2->setBuddy(ComboBox2);

    auto* grid = new QGridLayout(TabSheet1);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(ComboBox1, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(ComboBox2, 1, 1);
    grid->addWidget(CheckBox1, 2, 1);
    grid->setRowStretch(3, 1);

    Button1 = named(new QPushButton(cardtexts::kSave, this), "Button1");
    Button2 = named(new QPushButton(cardtexts::kExit, this), "Button2");
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter in a combo would then
    // press one. With both switched off, Enter neither saves nor closes.
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addLayout(buttons);
    resize(300, 200);

    // toggled also fires when code changes the box, but only when its state really changes. The
    // box starts unchecked, so a first showing in serial mode emits nothing, which is why FormShow
    // calls setSerialEnabled itself.
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void TFormPZ_DKQ::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for instance on restoring a minimized
    // window. Loading the settings then would overwrite what the operator has typed but not saved.
    if (!event->spontaneous())
        FormShow();
}

void TFormPZ_DKQ::setSerialEnabled(bool on) {
    // The casts give the braced list a single element type; without them it could not be deduced
    // from QLabel and QComboBox pointers.
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(ComboBox1), static_cast<QWidget*>(Label2),
                       static_cast<QWidget*>(ComboBox2)})
        w->setEnabled(on);
}

void TFormPZ_DKQ::FormShow() {
    // The window opens on what setup.ini holds, so that 保存 at once keeps the reader where it is
    // (USB unless the file says COM); a key the file lacks leaves its combo's text as it was.
    const bool serial =
        settings::read(QStringLiteral("READER"), QStringLiteral("PORT"), QStringLiteral("USB")) == QLatin1String("COM");
    // The null default marks a missing key, which the isNull tests below rely on. The combos
    // outlive a showing, so with the key missing a later showing keeps the text last left there,
    // not the first item.
    const QString port = settings::read(QStringLiteral("COM"), QStringLiteral("port"), QString());
    // The key is spelled baund here and in Button1Click. The two have to match, or a saved rate
    // would not be read back.
    const QString baud = settings::read(QStringLiteral("COM"), QStringLiteral("baund"), QString());
    if (!port.isNull())
        ComboBox1->setEditText(port);
    if (!baud.isNull())
        ComboBox2->setEditText(baud);
    CheckBox1->setChecked(!serial);
    setSerialEnabled(serial);
}

// Checked means USB, so the serial fields are enabled exactly when the box is clear.
void TFormPZ_DKQ::CheckBox1Click() {
    setSerialEnabled(!CheckBox1->isChecked());
}

void TFormPZ_DKQ::Button1Click() {
    guarded([this] {
        // Port and rate are written for USB as well, so they are still there when the reader goes
        // back to a serial port.
        const QString kind = CheckBox1->isChecked() ? QStringLiteral("USB") : QStringLiteral("COM");
        // Written in this order, the two texts unchanged, as the operator left them; a file that
        // cannot be written is said so, not reported as saved.
        const bool written = settings::write(QStringLiteral("READER"), QStringLiteral("PORT"), kind) &&
                             settings::write(QStringLiteral("COM"), QStringLiteral("port"), ComboBox1->currentText()) &&
                             settings::write(QStringLiteral("COM"), QStringLiteral("baund"), ComboBox2->currentText());
        // The writes are chained with &&, so the first failure skips the rest, while keys written
        // before it keep their new values. The window stays open with the operator's entries so
        // that saving can be tried again.
        if (!written) {
            messages().error(cardtexts::kNotSaved.arg(appdir::settingsFile()));
            return;
        }
        messages().info(cardtexts::kSaved);
        close();
    });
}

void TFormPZ_DKQ::Button2Click() {
    // Nothing is written. The next showing loads the stored values again over any unsaved edits,
    // for the keys the file holds.
    close();
}
