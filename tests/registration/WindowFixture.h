/*
 * Drives a live TFormSJLR for tests: SetUp builds a window per test, the lookup helpers reach its
 * controls by object name, the fill helpers put an entry on the form, and pool and candidate seed
 * the tables behind it. The keys agree across the helpers: fillCodes enters county 1203 and school
 * 0045, which pool and candidate also write by default, so seeded rows and the filled form meet on
 * the same school.
 */
#pragma once

#include "registration/gui/TFormSJLR.h"
#include "store/Db.h"

#include "Recorder.h"
#include "TempAppDir.h"

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <memory>

// The registration window in a fresh AppDir, its timer stopped so that each test drives the ticks,
// its waits recorded instead of slept.
class SJLRTest : public AppDirTest {
protected:
    void SetUp() override {
        w = std::make_unique<TFormSJLR>();
        w->findChild<QTimer*>(QStringLiteral("Timer1"))->stop();
        w->setWait([this](int ms) { waits << ms; });
    }
    // Members are destroyed in reverse order, so waits would go before w. Resetting the window
    // here keeps the list its wait handler appends to alive for as long as the window is.
    void TearDown() override { w.reset(); }

    // A missing control is reported as a test failure under its name and comes back as null; the
    // test itself runs on.
    template <class T = QLineEdit> T* c(const QString& name) {
        T* x = w->findChild<T*>(name);
        if (!x)
            ADD_FAILURE() << "no control " << name.toStdString();
        return x;
    }
    QLineEdit* e(int n) { return c(QStringLiteral("Edit%1").arg(n)); }
    QComboBox* combo(int n) { return c<QComboBox>(QStringLiteral("ComboBox%1").arg(n)); }
    QTabWidget* pages() { return c<QTabWidget>(QStringLiteral("PageControl1")); }

    // Shows the window (its show handler runs) with the given page and makes it the active window.
    void open(int page = 0) {
        // The page is chosen before the window is shown, so the show handler already finds it
        // current.
        pages()->setCurrentIndex(page);
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    QWidget* focused() const { return QApplication::focusWidget(); }

    // Chinese text as an input method commits it.
    static void commit(QWidget* target, const QString& text) {
        QInputMethodEvent ev;
        ev.setCommitString(text);
        QApplication::sendEvent(target, &ev);
    }

    void fillCodes(const QString& sequence = QStringLiteral("0001"), const QString& cls = QStringLiteral("3")) {
        e(1)->setText(QStringLiteral("09"));
        e(2)->setText(QStringLiteral("1203"));
        e(3)->setText(QStringLiteral("0045"));
        combo(1)->setEditText(QStringLiteral("女"));
        e(4)->setText(sequence);
        combo(4)->setEditText(cls);
    }
    void fillPerson() {
        e(5)->setText(QStringLiteral("李娜"));
        const QString id = QStringLiteral("37010220080101123X");
        // One character to a box, Edit6 to Edit23: i = 17 puts the final X into Edit23.
        for (int i = 0; i < 18; ++i)
            e(6 + i)->setText(id.mid(i, 1));
        e(24)->setText(QStringLiteral("山东省济南市历下区"));
        e(25)->setText(QStringLiteral("青岚市文化路3号"));
        // The phone boxes are not numbered in the order of the digits. The list maps position to
        // box: the fourth digit, a 0, goes to Edit26.
        const int phones[] = {38, 37, 36, 26, 35, 34, 33, 32, 31, 30, 28, 29};
        const QString phone = QStringLiteral("138000012345");
        for (int i = 0; i < 12; ++i)
            e(phones[i])->setText(phone.mid(i, 1));
        e(27)->setText(QStringLiteral("612"));
        e(42)->setText(QStringLiteral("省外转入"));
    }

    // Both ends of the range are inserted, padded to four digits (7 becomes 0007); from above to
    // inserts nothing.
    void pool(int classNo, int from, int to, const QString& school = QStringLiteral("0045")) {
        for (int n = from; n <= to; ++n)
            db::execute(mainDb(),
                        QStringLiteral("insert into 顺序号 (县区代码,学校代码,顺序号,班级) values ('1203',:s,:n,:b)"),
                        {{QStringLiteral(":s"), school},
                         {QStringLiteral(":n"), QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'))},
                         {QStringLiteral(":b"), classNo}});
    }
    void candidate(const QString& sequence, const QString& school = QStringLiteral("0045")) {
        // With sequence 0001 this gives 091203004510001; the second number leaves out its eleventh
        // digit, the 1, and becomes 09120300450001.
        const QString tn = QStringLiteral("091203") + school + QStringLiteral("1") + sequence;
        db::execute(
            mainDb(),
            QStringLiteral("insert into 学生表 (学业水平测试号,学业水平测试副号,姓名,班级) values (:t,:s,'某',1)"),
            {{QStringLiteral(":t"), tn}, {QStringLiteral(":s"), tn.left(10) + tn.right(4)}});
    }
    int rows(const QString& table = QStringLiteral("学生表")) {
        return db::scalar(mainDb(), QStringLiteral("select count(*) from ") + table).toInt();
    }

    RecordingMessages msgs;
    std::unique_ptr<TFormSJLR> w;
    QList<int> waits;
};
