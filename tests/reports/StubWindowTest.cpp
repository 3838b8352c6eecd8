/*
 * Drives the stub printing window through its widgets on a database of three candidates, with
 * every print job caught by a recording print service instead of a printer. A button click runs
 * the window's own code, and the tests then read labels, message lists and recorded texts. The
 * fixture's rows are fixed, so the counts and numbers expected in the tests follow from them.
 */
#include "reports/gui/TFormDY_ZKZCGB.h"

#include "QtPrinters.h"
#include "Recorder.h"
#include "TempAppDir.h"
#include "platform/media/PrintService.h"
#include "platform/media/RecordingPrinterSurface.h"
#include "store/DataSet.h"
#include "store/Db.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Runs each job on a recording printer, as a preview that is then printed would.
class RecordingPrints : public PrintService {
public:
    // The service is registered for the whole process, so the destructor must unregister it before
    // the object is gone.
    RecordingPrints() { setPrintService(this); }
    ~RecordingPrints() override { setPrintService(nullptr); }
    void run(QWidget*, const QString& title, const PrintJob& job) override {
        titles << title;
        // The printer is added before the job runs, so an empty list proves that no job was
        // started at all. A later run may move the elements, so a reference into the vector holds
        // only until then.
        printers.emplace_back();
        job(printers.back());
    }
    QStringList titles;
    std::vector<RecordingPrinterSurface> printers;
};

class StubWindowTest : public AppDirTest {
protected:
    void SetUp() override {
        QFile photo(QStringLiteral(XCBM_TEST_DATA "/access/photo_small.jpg"));
        ASSERT_TRUE(photo.open(QIODevice::ReadOnly));
        const QByteArray jpeg = photo.readAll();
        // Candidates 1 and 2 are in class 1 without a photo, candidate 3 in class 2 with one. For
        // n = 1 the two numbers are 091203004510001 and 09120300450001.
        for (int n = 1; n <= 3; ++n)
            db::execute(mainDb(),
                        "insert into 学生表 (学业水平测试号, 学业水平测试副号, 姓名, 班级, 电子照片) values (:t, :s, "
                        ":n, :k, :p)",
                        {{":t", QStringLiteral("09120300451000%1").arg(n)},
                         {":s", QStringLiteral("0912030045000%1").arg(n)},
                         {":n", QStringLiteral("考生%1").arg(n)},
                         {":k", n == 3 ? 2 : 1},
                         {":p", n == 3 ? QVariant(jpeg) : QVariant()}});
    }
    RecordingMessages messages;
    // Declared before the form, so the service is in place when the form is built and outlives it.
    RecordingPrints prints;
    TFormDY_ZKZCGB form;
};

} // namespace

TEST_F(StubWindowTest, BrowsesAndPrintsTheSelection) {
    form.show();
    EXPECT_EQ(form.windowTitle(), "打印准考证存根表");
    EXPECT_EQ(form.size(), QSize(678, 470));
    EXPECT_TRUE(form.RadioButtonQBDY->isChecked());
    EXPECT_FALSE(form.ComboBox4->isEnabled());
    EXPECT_EQ(form.EditX->text(), "0");
    form.Button1->click();
    EXPECT_EQ(form.Label3->text(), "学生总数：3");
    EXPECT_EQ(form.ADOQueryKCBPB->recordCount(), 3);
    EXPECT_TRUE(form.ADOQueryKCBPB->columns().contains("电子照片"));

    // The offset moves the text right: 27 mm / 25.4 * 600 = 637.8, rounded to 638; without it 22
    // mm would give 520.
    form.EditX->setText("5");
    form.Button4->click();
    ASSERT_EQ(prints.printers.size(), 1u);
    EXPECT_EQ(prints.titles, QStringList{"打印准考证存根表"});
    const RecordingPrinterSurface& p = prints.printers[0];
    EXPECT_EQ(p.findText("09120300450001")->at.x(), 638); // (22 + 5) mm at 600 dpi
    EXPECT_EQ(p.texts().count("无照片"), 2);
    EXPECT_EQ(form.Label3->text(), "人数：3/3");
    // The last stub, class 2's candidate, had a photo: it stays in the picture box.
    EXPECT_FALSE(form.Image1->pixmap().isNull());
    EXPECT_TRUE(messages.all.isEmpty());
}

TEST_F(StubWindowTest, ClassAndRangeSelections) {
    form.RadioButton1->click();
    EXPECT_TRUE(form.ComboBox4->isEnabled());
    form.ComboBox4->setEditText("2");
    form.Button1->click();
    EXPECT_EQ(form.Label3->text(), "学生总数：1");
    // A class that is no numeral brings one error message.
    form.ComboBox4->setEditText("二");
    form.Button1->click();
    EXPECT_EQ(messages.errors.size(), 1);
    EXPECT_TRUE(prints.printers.empty());

    form.RadioButton2->click();
    EXPECT_FALSE(form.ComboBox4->isEnabled());
    // Both ends of the range count: 2 to 3 selects two candidates. Button4 is clicked without
    // Button1 first, so printing must make the selection itself.
    form.EditQSHM->setText("09120300450002");
    form.EditJSHM->setText("09120300450003");
    form.Button4->click();
    ASSERT_EQ(prints.printers.size(), 1u);
    EXPECT_TRUE(prints.printers[0].texts().contains("09120300450002"));
    EXPECT_FALSE(prints.printers[0].texts().contains("09120300450001"));
    EXPECT_EQ(form.Label3->text(), "人数：2/2");
}

TEST_F(StubWindowTest, AnOffsetThatIsNoNumberStartsNoJob) {
    form.EditY->setText("a");
    form.Button4->click();
    ASSERT_EQ(messages.errors.size(), 1);
    EXPECT_TRUE(messages.errors[0].contains("“a”不是整数")) << messages.errors[0].toStdString();
    EXPECT_TRUE(prints.printers.empty());
}
