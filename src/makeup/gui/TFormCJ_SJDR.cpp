/*
 * Imports a score file into 成绩表, or empties that table first. Button1Click only puts a path into
 * Edit1, which can also be typed by hand. Button2Click decides by the table's state: with rows
 * present it offers to clear them and stops, and only a later press, finding the table empty, goes
 * on to scores::import. ComboBox1 has to read exactly makeup::kAccessType for an import.
 */
#include "makeup/gui/TFormCJ_SJDR.h"

#include "base/AppDir.h"
#include "base/Guard.h"
#include "base/MessageService.h"
#include "base/Text.h"
#include "makeup/Texts.h"
#include "makeup/media/ScoreImport.h"
#include "platform/FileDialogService.h"
#include "store/Rights.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Makes the dialog's three buttons. Auto-default is off so that Enter in Edit1 neither opens the
// file dialog nor starts an import.
QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace

TFormCJ_SJDR::TFormCJ_SJDR(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormCJ_SJDR"));
    setWindowTitle(makeup::kScoreCaption);
    resize(520, 300);

    Label1 = new QLabel(QStringLiteral("数据库类型："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    // Text typed into the box is not added to its list, yet it counts: the handlers compare
    // currentText, whether picked or typed.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->addItem(makeup::kAccessType);
    // Starts with no type chosen, since adding the first item may select it; until one is given,
    // Button2Click imports nothing.
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QString());
    Button1 = button(this, "Button1", QStringLiteral("数据库位置:"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Button2 = button(this, "Button2", QStringLiteral("开始导入"));
    Button3 = button(this, "Button3", QStringLiteral("退出"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(QString());

    auto* g = new QGridLayout(this);
    g->addWidget(Label1, 0, 0);
    g->addWidget(ComboBox1, 0, 1);
    g->addWidget(Button1, 1, 0);
    g->addWidget(Edit1, 1, 1, 1, 2);
    g->addWidget(Button2, 0, 2);
    g->addWidget(Memo1, 2, 0, 1, 3);
    g->addWidget(Button3, 3, 2);
    g->setColumnStretch(1, 1);

    connect(Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { guarded([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, &TFormCJ_SJDR::Button3Click);
}

// The filter is set once the Access type is chosen and then stays, even if the type is changed
// later; before that it is empty. A cancelled dialog returns an empty path, and Edit1 keeps what
// it had.
void TFormCJ_SJDR::Button1Click() {
    if (ComboBox1->currentText() == makeup::kAccessType)
        m_filter = makeup::kScoreFilter;
    const QString path = fileDialogs().openFile(makeup::kChooseScoreFile, m_filter);
    if (!path.isEmpty())
        Edit1->setText(path);
}

void TFormCJ_SJDR::Button2Click() {
    Memo1->clear();
    const QString mainDb = appdir::mainDatabase();
    // Checked before the type and the path, so emptying the table needs neither of them filled in.
    if (scores::hasRows(mainDb)) {
        rights::require(rights::Right::ClearScores);
        // Emptying destroys the grades: Enter must not do it.
        if (messages().question(makeup::kAskClear + backup::beforeQuestion(), makeup::kConfirmCaption, MessageService::Buttons::YesNoCancel,
                                MessageService::Answer::No) == MessageService::Answer::Yes) {
            scores::clear(mainDb);
            messages().info(makeup::kCleared);
        }
        // Ends the press whatever the answer was: clearing never runs straight into an import.
        return;
    }
    if (ComboBox1->currentText() != makeup::kAccessType)
        return;
    rights::require(rights::Right::ImportScores);
    // If the import throws, the line below is skipped, and Memo1, cleared at the start, does not
    // report a finished import.
    scores::import(mainDb, text::trim(Edit1->text()));
    Memo1->appendPlainText(makeup::kImported);
}

void TFormCJ_SJDR::Button3Click() {
    close();
}
