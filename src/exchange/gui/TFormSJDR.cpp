#include "exchange/gui/TFormSJDR.h"

#include "base/AppDir.h"
#include "base/Guard.h"
#include "base/MessageService.h"
#include "base/Text.h"
#include "exchange/media/AccessImport.h"
#include "exchange/media/PhotoTransfer.h"
#include "exchange/media/RegistrationImport.h"
#include "exchange/Texts.h"
#include "platform/FileDialogService.h"
#include "platform/gui/Named.h"
#include "store/Backup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace t = exchange::texts;

TFormSJDR::TFormSJDR(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormSJDR"));
    setWindowTitle(t::kImportCaption);
    resize(560, 470);

    RadioGroup1 = named(new QGroupBox(t::kImportGroup, this), "RadioGroup1");
    RadioButton1 = named(new QRadioButton(t::kDataImport, RadioGroup1), "RadioButton1");
    RadioButton2 = named(new QRadioButton(t::kPhotoImport, RadioGroup1), "RadioButton2");
    auto* radios = new QHBoxLayout(RadioGroup1);
    radios->addWidget(RadioButton1);
    radios->addWidget(RadioButton2);
    radios->addStretch();

    Label1 = named(new QLabel(t::kSourceType, this), "Label1");
    ComboBox1 = named(new QComboBox(this), "ComboBox1");
    // Because the box is editable, its text may be none of the three types; Button1Click and
    // runDataImport both compare it with them and return when nothing matches.
    ComboBox1->setEditable(true);
    ComboBox1->addItems({t::kTypeDbf, t::kTypeExcel, t::kTypeAccess});
    Button1 = named(new QPushButton(t::kSourceButton, this), "Button1");
    Edit1 = named(new QLineEdit(this), "Edit1");
    Button4 = named(new QPushButton(t::kPhotoButton, this), "Button4");
    Edit2 = named(new QLineEdit(this), "Edit2");
    Button2 = named(new QPushButton(t::kStartImport, this), "Button2");
    Button3 = named(new QPushButton(t::kQuit, this), "Button3");
    Button5 = named(new QPushButton(t::kCancelRun, this), "Button5");
    Button5->setEnabled(false);
    // In a QDialog push buttons are auto-default, so Enter typed in Edit1 or Edit2 would click one
    // of them.
    for (QPushButton* b : {Button1, Button2, Button3, Button4, Button5})
        b->setAutoDefault(false);
    Label2 = named(new QLabel(this), "Label2");
    Label2->setWordWrap(true);
    Label2->setFixedSize(520, 36);
    ProgressBar1 = named(new QProgressBar(this), "ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    Memo1 = named(new QPlainTextEdit(this), "Memo1");
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(ComboBox1, 0, 1);
    grid->addWidget(Button1, 1, 0);
    grid->addWidget(Edit1, 1, 1);
    grid->addWidget(Button4, 2, 0);
    grid->addWidget(Edit2, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button2);
    buttons->addWidget(Button5);
    buttons->addWidget(Button3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(RadioGroup1);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addWidget(Label2);
    layout->addWidget(ProgressBar1);
    layout->addWidget(Memo1, 1);

    // The handlers that show a file dialog or import run inside guarded; Button3 and Button5
    // merely close the window or set a flag and are connected directly.
    connect(Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { guarded([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, &TFormSJDR::Button3Click);
    connect(Button4, &QPushButton::clicked, this, [this] { guarded([this] { Button4Click(); }); });
    connect(Button5, &QPushButton::clicked, this, &TFormSJDR::Button5Click);
}

// A showing starts again from Excel with no source path, while Edit2 keeps its photo folder.
void TFormSJDR::showEvent(QShowEvent* event) {
    ComboBox1->setCurrentText(t::kTypeExcel);
    Edit1->clear();
    QDialog::showEvent(event);
}

void TFormSJDR::closeEvent(QCloseEvent* event) {
    // Closing during a run stops it after the row at hand; what was imported stays.
    m_cancel = true;
    QDialog::closeEvent(event);
}

void TFormSJDR::Button1Click() {
    const QString type = ComboBox1->currentText();
    QString filter;
    if (type == t::kTypeDbf)
        filter = t::kFilterDbf;
    else if (type == t::kTypeExcel)
        filter = t::kFilterExcel;
    else if (type == t::kTypeAccess)
        filter = t::kFilterAccess;
    else
        return;
    const QString path = fileDialogs().openFile(t::kSourceButton, filter);
    if (!path.isEmpty())
        Edit1->setText(path);
}

// One photo is picked but its folder is what counts: choosing /photos/a/001.jpg puts /photos/a/ in
// Edit2. An empty path leaves the old text.
void TFormSJDR::Button4Click() {
    const QString path = fileDialogs().openFile(t::kPhotoButton, t::kFilterJpg);
    if (!path.isEmpty())
        Edit2->setText(QFileInfo(path).absolutePath() + QLatin1Char('/'));
}

void TFormSJDR::Button3Click() {
    close();
}

void TFormSJDR::Button5Click() {
    m_cancel = true;
}

void TFormSJDR::setRunning(bool on) {
    m_running = on;
    // A second press while a run lets events through would start a run inside the run.
    Button1->setEnabled(!on);
    Button2->setEnabled(!on);
    Button4->setEnabled(!on);
    Button5->setEnabled(on);
    // Closing the idle window also sets m_cancel, so a new run clears it or it would stop at its
    // first step. The invalid timer makes that first step let events through at once.
    if (on) {
        m_cancel = false;
        m_sinceEvents.invalidate();
    }
}

bool TFormSJDR::step(qint64 done, qint64 total) {
    ProgressBar1->setValue(total > 0 ? int(done * 100 / total) : 100);
    // Events about fifty times a second: repainting a long message list at every row made a sheet
    // of rows already imported take ten times as long as importing it.
    if (!m_sinceEvents.isValid() || m_sinceEvents.elapsed() >= 50 || done >= total) {
        flushMemo();
        QApplication::processEvents();
        m_sinceEvents.start();
    }
    return !m_cancel;
}

void TFormSJDR::flushMemo() {
    if (!m_pendingLabel.isNull()) {
        Label2->setText(m_pendingLabel);
        m_pendingLabel = QString();
    }
    if (m_pendingMemo.isEmpty())
        return;
    Memo1->appendPlainText(m_pendingMemo.join(QLatin1Char('\n')));
    m_pendingMemo.clear();
}

void TFormSJDR::Button2Click() {
    if (m_running)
        return;
    Memo1->clear();
    ProgressBar1->setValue(0);
    setRunning(true);
    // Its destructor ends the run on an exception too; otherwise Button2 would stay disabled and
    // m_running would refuse later starts.
    struct Done {
        TFormSJDR* f;
        ~Done() { f->setRunning(false); }
    } done{this};
    // The progress line is the Excel import's: another import starts without the last one.
    Label2->clear();
    if (RadioButton1->isChecked())
        runDataImport(text::trim(Edit1->text()));
    if (RadioButton2->isChecked())
        runPhotoImport();
}

void TFormSJDR::runDataImport(const QString& path) {
    const QString type = ComboBox1->currentText();
    if (type != t::kTypeDbf && type != t::kTypeExcel && type != t::kTypeAccess)
        return;
    exchange::ImportSink sink;
    // Line by line, a sheet of rows already imported spent most of its time laying out the list.
    sink.memoLine = [this](const QString& line) { m_pendingMemo << line; };
    // The row label too: set and repainted at every row, it made the window ten times the verb.
    sink.progressText = [this](const QString& text) { m_pendingLabel = text; };
    sink.progress = [this](qint64 d, qint64 total) { return step(d, total); };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    exchange::ImportOutcome o;
    const bool ok = guarded([&] {
        // The lines so far are in the list before a final or error box shows.
        struct Flush {
            TFormSJDR* f;
            ~Flush() { f->flushMemo(); }
        } flush{this};
        const QString mainDb = appdir::mainDatabase();
        if (const backup::Made before = backup::beforeImport(); !before.file.isEmpty())
            m_pendingMemo << backup::backedUp(before);
        if (type == t::kTypeDbf)
            o = exchange::importDbf(mainDb, path, sink);
        else if (type == t::kTypeExcel)
            o = exchange::importExcel(mainDb, path, sink);
        else
            o = exchange::importAccess(mainDb, path, sink);
    });
    QApplication::restoreOverrideCursor();
    // A sheet of only its header never steps the bar; a finished import shows it full.
    if (ok && !o.cancelled)
        ProgressBar1->setValue(100);
    if (ok)
        messages().info(o.finalMessage);
}

// Has no guarded of its own: an exception passes to the one in the constructor's connection, and
// the Done object in Button2Click ends the run on the way. A cancelled import leaves the bar where
// it stopped.
void TFormSJDR::runPhotoImport() {
    exchange::PhotoSink sink;
    sink.memoLine = [this](const QString& line) { Memo1->appendPlainText(line); };
    sink.progress = [this](qint64 d, qint64 total) { return step(d, total); };
    Memo1->clear();
    if (!exchange::importPhotos(exchange::photoSourceFolder(Edit2->text()), appdir::photoDir(), sink).cancelled)
        ProgressBar1->setValue(100);
}
