#include "exchange/gui/TFormSJDC.h"

#include "base/AppDir.h"
#include "base/Guard.h"
#include "base/MessageService.h"
#include "base/Text.h"
#include "exchange/RegistrationExport.h"
#include "exchange/Texts.h"
#include "exchange/media/PhotoTransfer.h"
#include "platform/FileDialogService.h"
#include "platform/gui/Named.h"

#include <QDir>

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace t = exchange::texts;

TFormSJDC::TFormSJDC(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormSJDC"));
    setWindowTitle(t::kExportCaption);
    resize(440, 300);

    RadioGroup1 = named(new QGroupBox(t::kExamGroup, this), "RadioGroup1");
    // Radio buttons under one parent exclude each other. Neither is checked here, so Button1
    // starts nothing until the operator picks a type.
    RadioButton1 = named(new QRadioButton(t::kRegular, RadioGroup1), "RadioButton1");
    RadioButton2 = named(new QRadioButton(t::kMakeup, RadioGroup1), "RadioButton2");
    auto* radios = new QHBoxLayout(RadioGroup1);
    radios->addWidget(RadioButton1);
    radios->addWidget(RadioButton2);
    radios->addStretch();

    Label1 = named(new QLabel(t::kCountyLabel, this), "Label1");
    Edit1 = named(new QLineEdit(this), "Edit1");
    // This caps the length only: a shorter or blank code still reaches the export, and by the rule
    // in Label3 a blank school code means the whole county.
    Edit1->setMaxLength(4);
    Label2 = named(new QLabel(t::kSchoolLabel, this), "Label2");
    Edit2 = named(new QLineEdit(this), "Edit2");
    Edit2->setMaxLength(4);
    Label3 = named(new QLabel(t::kScopeRule, this), "Label3");
    QFont bold = Label3->font();
    bold.setBold(true);
    Label3->setFont(bold);
    Label3->setStyleSheet(QStringLiteral("color: red;"));
    Button1 = named(new QPushButton(t::kDataExport, this), "Button1");
    Button2 = named(new QPushButton(t::kPhotoExport, this), "Button2");
    Button3 = named(new QPushButton(t::kCancelRun, this), "Button3");
    Button3->setEnabled(false);
    // Push buttons in a QDialog are auto-default, so Enter in a code field would otherwise press
    // one of them.
    for (QPushButton* b : {Button1, Button2, Button3})
        b->setAutoDefault(false);
    ProgressBar1 = named(new QProgressBar(this), "ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(Edit2, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(RadioGroup1);
    layout->addLayout(grid);
    layout->addWidget(Label3);
    layout->addLayout(buttons);
    layout->addWidget(ProgressBar1);
    layout->addStretch();

    // An exception must not leave a Qt slot, hence the guard around both jobs. Button3Click only
    // sets a flag and is connected directly.
    connect(Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { guarded([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, &TFormSJDC::Button3Click);
}

// Closing during a run also requests a cancel; the job learns of it at its next step.
void TFormSJDC::closeEvent(QCloseEvent* event) {
    m_cancel = true;
    QDialog::closeEvent(event);
}

void TFormSJDC::Button3Click() {
    m_cancel = true;
}

// The cancel flag is cleared only at a start, so a request left from an earlier run or close
// cannot stop the new one, and one made during this run stays set to its end.
void TFormSJDC::setRunning(bool on) {
    m_running = on;
    Button1->setEnabled(!on);
    Button2->setEnabled(!on);
    Button3->setEnabled(on);
    if (on)
        m_cancel = false;
}

// Integer percentage: 37 of 250 gives 3700 / 250 = 14; a total of 0 counts as full and avoids a
// division by zero. Clicks on Button3 arrive only inside processEvents, so m_cancel is read after
// it. Returning false asks the job to stop.
bool TFormSJDC::step(qint64 done, qint64 total) {
    ProgressBar1->setValue(total > 0 ? int(done * 100 / total) : 100);
    QApplication::processEvents();
    return !m_cancel;
}

void TFormSJDC::Button1Click() {
    if (m_running)
        return;
    if (RadioButton1->isChecked())
        exportData(false);
    if (RadioButton2->isChecked())
        exportData(true);
}

void TFormSJDC::exportData(bool makeup) {
    const QString c = text::trim(Edit1->text());
    const QString s = text::trim(Edit2->text());
    const exchange::ExamType type = makeup ? exchange::ExamType::Makeup : exchange::ExamType::Regular;
    const QString path = fileDialogs().saveFile(t::kDataExport, t::kFilterExport, QStringLiteral("mdb"),
                                                exchange::proposedExportName(type, c, s));
    // A cancelled dialog ends the export: no file is written anywhere.
    if (path.isEmpty())
        return;
    ProgressBar1->setValue(0);
    setRunning(true);
    // Ends the running state on every way out, an exception included. It acts when the function
    // returns, so the export buttons stay disabled while the closing message is open.
    struct Done {
        TFormSJDC* f;
        ~Done() { f->setRunning(false); }
    } done{this};
    QApplication::setOverrideCursor(Qt::WaitCursor);
    exchange::ExportOutcome o;
    // The result tells whether the export ran through; if not, the outcome is unfilled and its
    // message is not shown.
    const bool ok = guarded([&] {
        o = exchange::exportRegistration(appdir::mainDatabase(), type, c, s, path,
                                         [this](qint64 d, qint64 total) { return step(d, total); });
    });
    QApplication::restoreOverrideCursor();
    // A scope without rows or photos never steps the bar; a finished export shows it full.
    if (ok && !o.cancelled)
        ProgressBar1->setValue(100);
    if (ok)
        messages().info(o.finalMessage);
}

void TFormSJDC::Button2Click() {
    if (m_running)
        return;
    const QStringList photos = exchange::photoFiles(appdir::photoDir());
    if (photos.isEmpty())
        return;
    // The target is a folder: a folder dialog, opened in the home folder (a save dialog wanted a file
    // name before its button would take the folder).
    const QString target = fileDialogs().directory(t::kPhotoExport, QDir::homePath());
    // A cancelled dialog copies nothing.
    if (target.isEmpty())
        return;
    ProgressBar1->setValue(0);
    setRunning(true);
    struct Done {
        TFormSJDC* f;
        ~Done() { f->setRunning(false); }
    } done{this};
    exchange::PhotoSink sink;
    sink.progress = [this](qint64 d, qint64 total) { return step(d, total); };
    const exchange::PhotoOutcome o =
        exchange::exportPhotos(appdir::photoDir(), text::trim(Edit1->text()), text::trim(Edit2->text()), target, sink);
    if (!o.cancelled)
        ProgressBar1->setValue(100);
    if (!o.failures.isEmpty()) {
        QStringList shown = o.failures.mid(0, t::kPhotoFailuresShown);
        if (o.failures.size() > shown.size())
            shown << t::morePhotoFailures(o.failures.size() - shown.size());
        messages().info(t::photoExportFailures(o.copied, o.failures.size()) + QLatin1Char('\n') +
                        shown.join(QLatin1Char('\n')));
    } else if (o.cancelled)
        messages().info(t::photoExportCancelled(o.copied));
    else
        messages().info(t::kPhotoExportDone);
}
