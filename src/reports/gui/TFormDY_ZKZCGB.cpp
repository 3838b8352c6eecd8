/*
 * Builds a fixed-size dialog whose radio buttons and boxes describe one choice of candidates, then
 * shows that choice in a grid or prints it. selection() is the one place that reads the choice,
 * and both button handlers go through it. Browsing runs the query into ADOQueryKCBPB, which feeds
 * DBGrid1, and puts the row count in Label3. Printing refreshes the grid the same way, fetches the
 * candidates again as a plain list and gives the print service a callback that draws them. While
 * it draws, Label3 and Image1 show the progress.
 */
#include "reports/gui/TFormDY_ZKZCGB.h"

#include "base/AppDir.h"
#include "base/Guard.h"
#include "base/Libraries.h"
#include "platform/media/PrintService.h"
#include "reports/Texts.h"
#include "reports/media/StubTable.h"
#include "store/DataSet.h"
#include "store/gui/DBGrid.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QLineEdit* edit(QWidget* parent, const char* name, int maxLength, int width) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(maxLength);
    e->setFixedWidth(width);
    return e;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default, so without this Enter in a text box could click
    // one of them, and Button4 prints.
    b->setAutoDefault(false);
    return b;
}

QRadioButton* radio(QWidget* parent, const char* name, const QString& caption) {
    auto* r = new QRadioButton(caption, parent);
    r->setObjectName(QString::fromLatin1(name));
    return r;
}

} // namespace

TFormDY_ZKZCGB::TFormDY_ZKZCGB(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormDY_ZKZCGB"));
    setWindowTitle(reports::kStubCaption);
    setFixedSize(678, 470);

    auto* group = new QGroupBox(QStringLiteral("打印校对信息表"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    RadioButtonQBDY = radio(group, "RadioButtonQBDY", QStringLiteral("全部打印"));
    RadioButton1 = radio(group, "RadioButton1", QStringLiteral("班级打印"));
    RadioButton2 = radio(group, "RadioButton2", QStringLiteral("范围打印"));
    RadioButtonQBDY->setChecked(true);
    // The group is exclusive: checking one button unchecks the others, so selection() can test
    // them one after another.
    auto* radios = new QButtonGroup(this);
    radios->addButton(RadioButtonQBDY);
    radios->addButton(RadioButton1);
    radios->addButton(RadioButton2);

    ComboBox4 = new QComboBox(group);
    ComboBox4->setObjectName(QStringLiteral("ComboBox4"));
    // A class beyond the listed 1 to 40 can be typed; NoInsert keeps typed text out of the list.
    ComboBox4->setEditable(true);
    ComboBox4->setInsertPolicy(QComboBox::NoInsert);
    for (int i = 1; i <= 40; ++i)
        ComboBox4->addItem(QString::number(i));
    ComboBox4->setFixedWidth(60);
    // RadioButtonQBDY was checked before toggled is connected, so RadioButton1Click has not run
    // and the closed state is set by hand.
    ComboBox4->setEnabled(false);
    EditQSHM = edit(group, "EditQSHM", 14, 130);
    EditJSHM = edit(group, "EditJSHM", 14, 130);

    auto* g = new QGridLayout(group);
    g->addWidget(RadioButtonQBDY, 0, 0);
    g->addWidget(RadioButton1, 1, 0);
    g->addWidget(new QLabel(QStringLiteral("班级："), group), 1, 1);
    g->addWidget(ComboBox4, 1, 2, Qt::AlignLeft);
    g->addWidget(RadioButton2, 2, 0);
    g->addWidget(new QLabel(QStringLiteral("起始号"), group), 2, 1);
    g->addWidget(EditQSHM, 2, 2);
    g->addWidget(new QLabel(QStringLiteral("结束号"), group), 2, 3);
    g->addWidget(EditJSHM, 2, 4);
    g->setColumnStretch(5, 1);

    Button1 = button(this, "Button1", QStringLiteral("浏览信息"));
    Button4 = button(this, "Button4", QStringLiteral("打印校对信息表"));
    // Two characters hold at most 99, or -9 with a sign, so the window offers a narrower span of
    // offsets than the command line does.
    EditX = edit(this, "EditX", 2, 40);
    EditY = edit(this, "EditY", 2, 40);
    EditX->setText(QStringLiteral("0"));
    EditY->setText(QStringLiteral("0"));

    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setMinimumWidth(120);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(126, 182);
    Image1->setFrameShape(QFrame::Box);
    // The photo is stretched to fill the label, whatever its own proportions.
    Image1->setScaledContents(true);

    ADOQueryKCBPB = new DataSet(this);
    ADOQueryKCBPB->setObjectName(QStringLiteral("ADOQueryKCBPB"));
    DBGrid1 = new DBGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setDataSet(ADOQueryKCBPB);

    auto* offsets = new QHBoxLayout;
    offsets->addWidget(new QLabel(QStringLiteral("横向偏移"), this));
    offsets->addWidget(EditX);
    offsets->addSpacing(12);
    offsets->addWidget(new QLabel(QStringLiteral("纵向偏移"), this));
    offsets->addWidget(EditY);
    offsets->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button4);
    buttons->addSpacing(12);
    buttons->addWidget(Label3);
    buttons->addStretch(1);

    auto* left = new QVBoxLayout;
    left->addWidget(group);
    left->addLayout(offsets);
    left->addLayout(buttons);
    auto* top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addWidget(Image1, 0, Qt::AlignTop);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(DBGrid1, 1);

    connect(Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });
    connect(Button4, &QPushButton::clicked, this, [this] { guarded([this] { Button4Click(); }); });
    // Every radio button decides whether the class box is open.
    for (QRadioButton* r : {RadioButtonQBDY, RadioButton1, RadioButton2})
        connect(r, &QRadioButton::toggled, this, [this] { RadioButton1Click(); });
}

// A change of choice emits toggled twice, for the button left and the button taken. Reading
// RadioButton1 itself instead of the sender makes the second call repeat the same result.
void TFormDY_ZKZCGB::RadioButton1Click() {
    ComboBox4->setEnabled(RadioButton1->isChecked());
}

// With RadioButtonQBDY checked, s keeps its default values. The texts are passed on as typed: the
// statement builder turns the class into a number and trims the ends of the range.
stubs::Selection TFormDY_ZKZCGB::selection() const {
    stubs::Selection s;
    if (RadioButton1->isChecked()) {
        s.scope = stubs::Scope::Class;
        s.classText = ComboBox4->currentText();
    } else if (RadioButton2->isChecked()) {
        s.scope = stubs::Scope::Range;
        s.from = EditQSHM->text();
        s.to = EditJSHM->text();
    }
    return s;
}

int TFormDY_ZKZCGB::runSelection() {
    // Closed before the statement is built, so that a class text that makes statement() throw does
    // not leave the previous choice's rows in the grid.
    ADOQueryKCBPB->close();
    const stubs::Statement st = stubs::statement(selection());
    ADOQueryKCBPB->open(appdir::mainDatabase(), st.sql, st.params);
    ADOQueryKCBPB->first();
    return ADOQueryKCBPB->recordCount();
}

void TFormDY_ZKZCGB::Button1Click() {
    // The query runs before the label is touched: if it throws, the earlier text stays.
    Label3->setText(reports::stubTotal(runSelection()));
}

void TFormDY_ZKZCGB::showPhoto(const QImage& image) {
    // A candidate without a picture empties the label, or the previous candidate's photo would
    // stand beside the new count.
    if (image.isNull())
        Image1->clear();
    else
        Image1->setPixmap(QPixmap::fromImage(image));
}

void TFormDY_ZKZCGB::Button4Click() {
    Image1->clear();
    // Offsets that are no whole numbers end the press before any job starts.
    const stubs::Offsets offsets = stubs::parseOffsets(EditX->text(), EditY->text());
    // Only the grid is wanted here, so the row count is dropped. The list below comes from a
    // second query, but both are built by the same function from the same boxes, so rows and order
    // follow the same rules.
    runSelection();
    const QString dbPath = appdir::mainDatabase();
    const QList<stubs::Candidate> list = stubs::candidates(dbPath, selection());
    const stubs::Area area = stubs::examArea();
    // The printing stack (Qt Print Support, CUPS) loads for the first print, not at start.
    PrintService* service = printService();
    if (!service) {
        QString why;
        // symbol() gives an untyped pointer. The compiler cannot check the cast, so PreviewService
        // must match the signature of the function in the library.
        const auto preview =
            reinterpret_cast<PreviewService>(libraries::symbol(libraries::Library::Printing, kPreviewService, &why));
        if (!preview)
            throw DbError(why);
        service = preview();
    }
    QStringList unreadable;
    QString warning;
    // The callback holds references to locals of this method, so it must not be called after run()
    // has returned. The messages below read what it left behind.
    service->run(this, reports::kStubCaption, [&](PrinterSurface& printer) {
        const stubs::Printed done =
            stubs::print(printer, dbPath, list, offsets, area, [this](int n, int total, const QImage& photo) {
                Label3->setText(reports::stubProgress(n, total));
                showPhoto(photo);
                // Lets the label and photo repaint inside the loop. User input is held back
                // meanwhile, so a second click on Button4 cannot start a print within this one.
                QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            });
        // Assigned rather than appended: if the callback runs again, its result replaces the
        // earlier one and no candidate is named twice.
        unreadable = done.unreadablePhotos;
        warning = done.warning;
    });
    if (!warning.isEmpty())
        messages().info(warning);
    if (!unreadable.isEmpty())
        messages().info(reports::unreadablePhotos(unreadable));
}
