#pragma once

#include "CaptureFixture.h"
#include "capture/Texts.h"
#include "capture/gui/TFormZPCJ.h"
#include "capture/gui/TFormZPSZ.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/gui/VideoView.h"
#include "store/DataSet.h"
#include "store/TData.h"
#include "store/gui/DBGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>

namespace {

namespace t = capture::texts;

// The photo window in a fresh AppDir with a synthetic camera that delivers pictures only when told,
// the data module bound, and the size window attached; messages recorded.
class ZPCJTest : public AppDirTest {
protected:
    void SetUp() override {
        cam.running = false;
        setCamera(&cam);
        data = std::make_unique<TData>();
        w = std::make_unique<TFormZPCJ>();
        size = std::make_unique<TFormZPSZ>();
        size->setPhotoWindow(w.get());
        w->setSizeWindow(size.get());
        w->bindData(data.get());
    }
    void TearDown() override {
        size.reset();
        w.reset();
        data.reset();
        setCamera(nullptr);
    }

    // Shows the window (its show handler runs) and makes it the active window.
    void open() {
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    // Picks the device in the list as the operator does, and lets one picture arrive.
    void pick(int index = 0, bool deliver = true) {
        w->cbsb->setCurrentIndex(index);
        emit w->cbsb->activated(index);
        if (deliver)
            cam.deliver();
    }
    void key(int k, QWidget* to = nullptr) {
        QWidget* target = to ? to : QApplication::focusWidget();
        QTest::keyClick(target ? target : w.get(), static_cast<Qt::Key>(k));
    }

    // Twelve candidates of school 1203 0045 (six in class 1, six in class 2) in 学生表, two in 补考表
    // and one of another school.
    void fillSchool() {
        const QStringList names = {"张伟", "王芳", "李娜", "刘洋", "陈静", "杨磊",
                                   "赵敏", "黄超", "周杰", "吴艳", "徐强", "孙丽"};
        // Inserted out of order: the roster sorts by class, then SubNumber.
        for (int i = names.size(); i >= 1; --i)
            addCandidate("学生表", QStringLiteral("2412030045%1").arg(i, 4, 10, QLatin1Char('0')), names[i - 1],
                         (i - 1) / 6 + 1);
        addCandidate("学生表", "24120300460001", "外校", 1);
        addCandidate("补考表", "24120300450102", "补二", 3);
        addCandidate("补考表", "24120300450101", "补一", 3);
    }
    void load(bool makeup = false) {
        (makeup ? w->RadioButton2 : w->RadioButton1)->setChecked(true);
        w->Edit1->setText("1203");
        w->Edit2->setText("0045");
        emit w->Edit2->returnPressed();
    }
    static QString sub(int i) { return QStringLiteral("2412030045%1").arg(i, 4, 10, QLatin1Char('0')); }
    QString photo(const QString& subNumber) const { return home.file("photo/" + subNumber + ".jpg"); }
    DataSet& roster() { return *data->QR1; }

    SyntheticCamera cam;
    RecordingMessages msgs;
    std::unique_ptr<TData> data;
    std::unique_ptr<TFormZPCJ> w;
    std::unique_ptr<TFormZPSZ> size;
};

} // namespace
