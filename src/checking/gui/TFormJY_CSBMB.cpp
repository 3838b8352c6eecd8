#include "checking/gui/TFormJY_CSBMB.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/Files.h"
#include "base/Guard.h"
#include "base/Text.h"
#include "checking/Lookup.h"
#include "checking/Texts.h"
#include "checking/ValidationRuns.h"
#include "platform/FileDialogService.h"
#include "store/DataSet.h"
#include "store/gui/DBGrid.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>

namespace t = checking::texts;

namespace {

// The designer's geometry of the window, its grid and its log.
constexpr int kWidth = 1000, kHeight = 650;
constexpr int kGridLeft = 320, kGridTop = 220, kGridWidth = 672, kGridHeight = 210;
constexpr int kMemoTop = 438, kMemoHeight = 204;

template <class W> W* make(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel* label(QWidget* parent, const char* name, const QString& caption, int x, int y, int w) {
    QLabel* l = make<QLabel>(parent, name, x, y, w, 22);
    l->setText(caption);
    return l;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& caption, int x, int y) {
    QCheckBox* c = make<QCheckBox>(parent, name, x, y, 200, 24);
    c->setText(caption);
    return c;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, int x, int y, int w) {
    QPushButton* b = make<QPushButton>(parent, name, x, y, w, 28);
    b->setText(caption);
    b->setAutoDefault(false);
    return b;
}

// The window's memo as the runs' sink. The log takes each line at once; the memo takes them in
// blocks, and events go through every 50 ms (at once on the first row, so that the press shows
// its first lines), which keeps the window alive without making a long run slower.
class MemoSink : public checking::LogSink {
public:
    MemoSink(QStringList& log, QPlainTextEdit* memo) : m_log(log), m_memo(memo) {}
    void append(const QString& line) override {
        m_log << line;
        m_pending << line;
    }
    bool breakDue() override {
        // The clock is read every 256 rows only.
        if (--m_countdown > 0)
            return false;
        m_countdown = 256;
        return !m_clock.isValid() || m_clock.elapsed() >= 50;
    }
    bool pauses() const override { return true; }
    void takeBreak() override {
        flush();
        QCoreApplication::processEvents();
        m_clock.start();
    }
    // The memo's document pays per paragraph, so sixteen lines go into one, separated by line
    // separators: they show, scroll, copy and read back (toPlainText) as the lines they are.
    void flush() {
        if (m_pending.isEmpty())
            return;
        QString block;
        for (qsizetype i = 0; i < m_pending.size(); ++i) {
            if (i > 0)
                block += i % 16 == 0 ? QChar(u'\n') : QChar(QChar::LineSeparator);
            block += m_pending[i];
        }
        m_memo->appendPlainText(block);
        m_pending.clear();
    }

private:
    QStringList& m_log;
    QPlainTextEdit* m_memo;
    QStringList m_pending;
    QElapsedTimer m_clock;
    int m_countdown = 1;
};

} // namespace

TFormJY_CSBMB::TFormJY_CSBMB(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormJY_CSBMB"));
    setWindowTitle(t::kCaption);
    // The designer's size is the smallest; the window may be enlarged.
    resize(kWidth, kHeight);
    setMinimumSize(kWidth, kHeight);
    setSizeGripEnabled(true);

    GroupBox1 = make<QGroupBox>(this, "GroupBox1", 8, 8, 300, 152);
    GroupBox1->setTitle(t::kLookupGroup);
    label(GroupBox1, "Label1", t::kSubNumberLabel, 10, 28, 128);
    Edit1 = make<QLineEdit>(GroupBox1, "Edit1", 138, 28, 152, 24);
    label(GroupBox1, "Label2", t::kCountyLabel, 10, 58, 128);
    Edit3 = make<QLineEdit>(GroupBox1, "Edit3", 138, 58, 152, 24);
    label(GroupBox1, "Label3", t::kSchoolLabel, 10, 88, 128);
    Edit4 = make<QLineEdit>(GroupBox1, "Edit4", 138, 88, 152, 24);
    Button1 = button(GroupBox1, "Button1", t::kLookupButton, 138, 118, 152);
    Label12 = label(GroupBox1, "Label12", QString(), 10, 121, 126);

    GroupBox2 = make<QGroupBox>(this, "GroupBox2", 8, 168, 300, 360);
    GroupBox2->setTitle(t::kCheckGroup);
    CheckBox1 = checkBox(GroupBox2, "CheckBox1", t::kGenderBox, 16, 28);
    CheckBox3 = checkBox(GroupBox2, "CheckBox3", t::kIdNumberBox, 16, 58);
    JY_CHQK = checkBox(GroupBox2, "JY_CHQK", t::kDuplicatesBox, 16, 88);
    CheckBox8 = checkBox(GroupBox2, "CheckBox8", t::kNamesBox, 16, 118);
    CheckBox2 = checkBox(GroupBox2, "CheckBox2", t::kDeleteBlanksBox, 40, 146);
    CheckBox7 = checkBox(GroupBox2, "CheckBox7", t::kLengthBox, 16, 176);
    CheckBox4 = checkBox(GroupBox2, "CheckBox4", t::kContinuityBox, 16, 206);
    CheckBox9 = checkBox(GroupBox2, "CheckBox9", t::kCheckDigitBox, 16, 236);
    CheckBox10 = checkBox(GroupBox2, "CheckBox10", t::kTwiceBox, 16, 266);
    Button3 = button(GroupBox2, "Button3", t::kStartButton, 16, 310, 128);
    Button4 = button(GroupBox2, "Button4", t::kSaveLogButton, 156, 310, 128);

    Panel1 = make<QFrame>(this, "Panel1", 320, 8, 672, 205);
    Panel1->setFrameShape(QFrame::StyledPanel);
    const struct {
        const char* label;
        const QString& caption;
        const char* edit;
        QLineEdit*& field;
    } fields[] = {
        {"Label6", t::kTestNumberLabel, "Edit24", Edit24}, {"Label7", t::kClassLabel, "Edit5", Edit5},
        {"Label8", t::kNameLabel, "Edit6", Edit6},         {"Label9", t::kIdNumberLabel, "Edit25", Edit25},
        {"Label10", t::kNativePlaceLabel, "Edit2", Edit2}, {"Label11", t::kRemarkLabel, "Edit42", Edit42},
    };
    int y = 10;
    for (const auto& f : fields) {
        label(Panel1, f.label, f.caption, 8, y, 112);
        f.field = make<QLineEdit>(Panel1, f.edit, 120, y, 400, 24);
        y += 32;
    }
    Image1 = make<QLabel>(Panel1, "Image1", 672 - 129 - 8, 10, 129, 185);
    // Drawn at its own size from the top-left corner: a larger picture shows its top-left part.
    Image1->setScaledContents(false);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label5 = make<QLabel>(Panel1, "Label5", 672 - 129 - 8, 10, 129, 185);
    Label5->setText(t::kNoPhoto);
    Label5->setAlignment(Qt::AlignCenter);
    QFont song;
    song.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
    song.setPixelSize(40);
    song.setBold(true);
    Label5->setFont(song);
    QPalette black = Label5->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    Label5->setPalette(black);
    Label5->raise();

    ADOQuery3 = new DataSet(this);
    ADOQuery3->setObjectName(QStringLiteral("ADOQuery3"));
    DBGrid1 = make<DBGrid>(this, "DBGrid1", kGridLeft, kGridTop, kGridWidth, kGridHeight);
    DBGrid1->setDataSet(ADOQuery3);

    Memo1 = make<QPlainTextEdit>(this, "Memo1", kGridLeft, kMemoTop, kGridWidth, kMemoHeight);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The log is what the office files: the operator reads and saves it, but does not edit it.
    Memo1->setReadOnly(true);
    Memo1->setUndoRedoEnabled(false);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(DBGrid1, &DBGrid::cellClicked, this, [this] { DBGrid1CellClick(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(CheckBox8, &QCheckBox::toggled, this, [this] { CheckBox8Click(); });
}

void TFormJY_CSBMB::Button1Click() {
    const lookup::Selection s{text::trim(Edit1->text()), text::trim(Edit3->text()), text::trim(Edit4->text())};
    if (const QString refusal = lookup::refusal(s); !refusal.isEmpty()) {
        messages().info(refusal);
        // The operator goes on at the box to fill: the SubNumber when nothing is given, else the county.
        (refusal == checking::texts::kNoCounty ? Edit3 : Edit1)->setFocus();
        return;
    }
    guarded([&] {
        const lookup::Clause c = lookup::clause(s);
        ADOQuery3->close();
        ADOQuery3->openTable(appdir::mainDatabase(), QStringLiteral("学生表"), c.sql, c.params);
        Label12->setText(t::lookupCount(ADOQuery3->count()));
        ADOQuery3->first();
        showRow();
    });
}

void TFormJY_CSBMB::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const int wider = std::max(0, width() - kWidth), taller = std::max(0, height() - kHeight);
    DBGrid1->setGeometry(kGridLeft, kGridTop, kGridWidth + wider, kGridHeight + taller / 2);
    Memo1->setGeometry(kGridLeft, kMemoTop + taller / 2, kGridWidth + wider, kMemoHeight + taller - taller / 2);
}

void TFormJY_CSBMB::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The grid has read the lookup again as it was shown (children are shown first): the count
    // follows it.
    if (!event->spontaneous() && ADOQuery3->isActive())
        guarded([this] { Label12->setText(t::lookupCount(ADOQuery3->count())); });
}

void TFormJY_CSBMB::DBGrid1CellClick() {
    guarded([this] { showRow(); });
}

void TFormJY_CSBMB::showRow() {
    Edit24->setText(ADOQuery3->field(QStringLiteral("学业水平测试号")));
    Edit6->setText(ADOQuery3->field(QStringLiteral("姓名")));
    Edit25->setText(ADOQuery3->field(QStringLiteral("身份证号")));
    Edit2->setText(ADOQuery3->field(QStringLiteral("籍贯")));
    Edit42->setText(ADOQuery3->field(QStringLiteral("备注")));
    Edit5->setText(ADOQuery3->field(QStringLiteral("班级")));
    showPhoto(lookup::photoPath(ADOQuery3->field(QStringLiteral("学业水平测试副号"))));
}

void TFormJY_CSBMB::showPhoto(const QString& path) {
    Image1->clear();
    Label5->show();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QImage picture = reader.read();
    // A file that is no picture leaves the box blank rather than beside the wrong candidate.
    if (picture.isNull())
        throw DbError(t::kNotAPicture.arg(QFileInfo(path).absoluteFilePath(), files::pictureReason(reader.error())));
    Label5->hide();
    Image1->setPixmap(QPixmap::fromImage(picture));
}

void TFormJY_CSBMB::Button3Click() {
    // The runs let events through; a second press meanwhile would start over inside the first.
    if (m_checking)
        return;
    m_checking = true;
    m_log.clear();
    Memo1->clear();
    const checking::RunSelection runs = {CheckBox1->isChecked(), CheckBox3->isChecked(), JY_CHQK->isChecked(),
                                         CheckBox8->isChecked(), CheckBox7->isChecked(), CheckBox4->isChecked(),
                                         CheckBox9->isChecked(), CheckBox10->isChecked()};
    MemoSink sink(m_log, Memo1);
    guarded([&] {
        // The lines so far are shown before an error's box.
        try {
            checking::runChecks(appdir::mainDatabase(), runs, sink);
        } catch (...) {
            sink.flush();
            throw;
        }
        sink.flush();
    });
    m_checking = false;
}

void TFormJY_CSBMB::Button4Click() {
    const QString path = fileDialogs().saveFile(t::kSaveLogButton, t::kLogFilter, t::kLogSuffix);
    if (path.isEmpty())
        return;
    guarded([&] { checking::saveLog(path, m_log); });
}

void TFormJY_CSBMB::CheckBox8Click() {
    CheckBox2->setChecked(CheckBox8->isChecked());
}
