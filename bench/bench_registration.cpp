// Times the registration window's two hot paths on a generated province: a save (insert, advance
// within the class pool, list reopened) and a class change (first-free search over a class of
// fifty numbers, all in use, so the search runs to the end). Both through the logic alone and
// through the window, shown offscreen, with its repaint.
//
//   build/bench/gen_province --home /tmp/prov --candidates 100000
//   build/bench/bench_registration --home /tmp/prov
//
// The saves add candidates to a school of their own (county 1299), so the run can be repeated.
#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/MessageService.h"
#include "registration/Registration.h"
#include "registration/gui/TFormSJLR.h"
#include "store/DataSet.h"
#include "store/Db.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Stands in for the message boxes, which would otherwise hold up an unattended run. It keeps the
// last text and counts the calls, and the measurements treat any count above 0 as a failure.
// Questions are answered No and not counted.
class Quiet : public MessageService {
public:
    void info(const QString& t) override { last = t, ++count; }
    void box(const QString& t, const QString&) override { last = t, ++count; }
    void error(const QString& t) override { last = t, ++count; }
    Answer question(const QString&, const QString&, Buttons) override { return Answer::No; }
    QString last;
    int count = 0;
};

struct Stats {
    double median, p90, max;
};

// Sorts its own copy and picks by position: with 200 values the median is index 100 and p90 index
// 180, counted from 0. The index is capped at the last value. The list must not be empty.
Stats stats(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
    return {at(0.5), at(0.9), ms.back()};
}

void report(const char* what, const std::vector<double>& ms) {
    const Stats s = stats(ms);
    std::printf("%-44s n=%4zu  median %7.3f ms  p90 %7.3f ms  max %7.3f ms\n", what, ms.size(), s.median, s.p90, s.max);
}

// Wall time in milliseconds. An exception from f passes straight through, so a failed run leaves
// no figure behind.
template <class F> double timed(F&& f) {
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

// Builds the n-th candidate of a school. The sequence is n padded to four digits, 7 giving 0007;
// odd numbers are 男 and even ones 女. The ID number is the same for all, so only the sequence,
// gender and name vary.
registration::Entry entry(const QString& school, int n) {
    registration::Entry e;
    e.year = QStringLiteral("24");
    e.county = QStringLiteral("1299");
    e.school = school;
    e.gender = (n % 2) ? QStringLiteral("男") : QStringLiteral("女");
    e.sequence = QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
    e.name = QStringLiteral("测试%1").arg(n);
    e.idNumber = QStringLiteral("370102200801011234");
    e.nativePlace = QStringLiteral("山东省济南市历下区");
    e.address = QStringLiteral("青岚市文化路3号");
    e.phone = QStringLiteral("13800000000");
    e.score = QStringLiteral("600");
    e.classText = QStringLiteral("1");
    return e;
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which chooses its platform plugin when it is constructed.
    // A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Times the registration save and class change."));
    p.addHelpOption();
    p.addOption({QStringLiteral("home"), QStringLiteral("An AppDir filled by gen_province."), QStringLiteral("DIR")});
    p.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each measurement (200)."), QStringLiteral("N"),
                 QStringLiteral("200")});
    p.process(app);
    if (!p.isSet(QStringLiteral("home"))) {
        // Exit code 2 stands for a missing option or database, 1 for a measurement that failed.
        std::fprintf(stderr, "bench_registration: --home DIR is required (fill it with gen_province)\n");
        return 2;
    }
    // Text that is not a number converts to 0 and becomes 10. The upper limit keeps the sequence
    // numbers, up to runs + 1, within four digits.
    const int runs = std::clamp(p.value(QStringLiteral("runs")).toInt(), 10, 4000);
    appdir::setRoot(p.value(QStringLiteral("home")));
    const QString dbPath = appdir::mainDatabase();
    if (!QFileInfo::exists(dbPath)) {
        std::fprintf(stderr, "bench_registration: %s is missing; run gen_province first\n", qPrintable(dbPath));
        return 2;
    }
    Quiet quiet;
    setMessages(&quiet);
    try {
        const int candidates = db::scalar(dbPath, QStringLiteral("select count(*) from 学生表")).toInt();
        std::printf("%d candidates in %s\n", candidates, qPrintable(dbPath));
        // Each run uses two schools of its own, with a pool long enough for every save.
        const int runNo =
            db::scalar(dbPath, QStringLiteral("select count(distinct 学校代码) from 顺序号 where 县区代码='1299'"))
                .toInt();
        // With 4 schools already in the pool of county 1299, this run takes 0005 and 0006. One is
        // for the saves through the logic and one for those through the window, so neither uses up
        // the other's numbers.
        const QString logicSchool = QStringLiteral("%1").arg(runNo + 1, 4, 10, QLatin1Char('0'));
        const QString windowSchool = QStringLiteral("%1").arg(runNo + 2, 4, 10, QLatin1Char('0'));
        // The range goes one past the number of saves, so the last save still has a number to
        // advance to and does not end the class.
        for (const QString& s : {logicSchool, windowSchool})
            registration::addRange(dbPath, QStringLiteral("1299"), s, QStringLiteral("1"), QString::number(runs + 1),
                                   QStringLiteral("1"));

        // Logic: insert, advance, list reopened as the window's list is.
        {
            // One DataSet is opened again after each save, so the time includes letting go of the
            // previous list.
            DataSet list;
            std::vector<double> ms;
            for (int n = 1; n <= runs; ++n) {
                // The entry is built before the timer starts.
                const auto e = entry(logicSchool, n);
                ms.push_back(timed([&] {
                    // An ended class or a refused save would be quicker or slower than a normal
                    // one, so it stops the bench and is not timed as a save.
                    const auto r = registration::saveCandidate(dbPath, e);
                    if (r.classEnded || !r.saved())
                        throw DbError(QStringLiteral("unexpected end of the class pool"));
                    list.openTable(dbPath, registration::kListTable, registration::kListClause);
                }));
            }
            report("save (logic: insert, advance, list)", ms);
        }
        {
            std::vector<double> ms;
            for (int n = 0; n < runs; ++n)
                ms.push_back(timed([&] {
                    // A free number would let the search stop early and make the figure
                    // meaningless, so finding one is an error. The generated province must
                    // therefore have this class full.
                    if (registration::firstFreeNumber(dbPath, QStringLiteral("1201"), QStringLiteral("0001"), 1))
                        throw DbError(QStringLiteral("class 1 of 1201/0001 should be full"));
                }));
            report("class change (logic: 50 numbers, all used)", ms);
        }

        // The window, shown offscreen on its entry page; each timing includes the repaint.
        TFormSJLR window;
        // Stopped so that its ticks do not run inside processEvents and add to the repaint times.
        window.findChild<QTimer*>(QStringLiteral("Timer1"))->stop();
        window.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(0);
        window.show();
        // Handles the events of the first showing here, so they do not fall into the first save's
        // time.
        QApplication::processEvents();
        // The fields are found by object name, Edit1, Edit2 and so on. The names must match the
        // form, as findChild returns null for one that does not exist.
        const auto edit = [&](int n) { return window.findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(n)); };
        auto* cls = window.findChild<QComboBox*>(QStringLiteral("ComboBox4"));
        edit(1)->setText(QStringLiteral("24"));
        edit(2)->setText(QStringLiteral("1299"));
        edit(3)->setText(windowSchool);
        // Set only once: the loop below never fills in the sequence again and relies on the window
        // to move on to the next number after each save.
        edit(4)->setText(QStringLiteral("0001"));
        cls->setEditText(QStringLiteral("1"));
        {
            std::vector<double> ms, handlerMs, paintMs;
            for (int n = 1; n <= runs; ++n) {
                edit(5)->setText(QStringLiteral("窗口%1").arg(n));
                const QString id = QStringLiteral("370102200801011234");
                // The ID number has one field for each character, Edit6 to Edit23: the first
                // character, 3, goes into Edit6 and the last, 4, into Edit23.
                for (int i = 0; i < 18; ++i)
                    edit(6 + i)->setText(id.mid(i, 1));
                edit(25)->setText(QStringLiteral("青岚市文化路3号"));
                // The handler is called directly, so no mouse event is timed. What it leaves in
                // the event queue is handled and timed separately in the next line.
                const double a = timed([&] { window.Button1Click(); });
                const double b = timed([&] { QApplication::processEvents(); });
                handlerMs.push_back(a);
                paintMs.push_back(b);
                // The sum is kept for each save, because the median of the sums is not in general
                // the sum of the two medians.
                ms.push_back(a + b);
                // Checked after every save: a message from the window means the save did not go
                // through as expected, and its text becomes the error.
                if (quiet.count)
                    throw DbError(QStringLiteral("the window said: ") + quiet.last);
            }
            report("save (window: Button1Click)", handlerMs);
            report("save (window: repaint that follows)", paintMs);
            report("save (window: Button1Click and repaint)", ms);
        }
        {
            // Moves the window from the school just filled to the one whose class of 50 numbers is
            // all used, the same class as in the logic measurement.
            edit(2)->setText(QStringLiteral("1201"));
            edit(3)->setText(QStringLiteral("0001"));
            std::vector<double> ms;
            for (int n = 0; n < runs; ++n) {
                // Starts with 2, since the field still holds 1 from the saves, and then
                // alternates, so every pass really changes the class.
                cls->setEditText(n % 2 ? QStringLiteral("1") : QStringLiteral("2"));
                ms.push_back(timed([&] {
                    // Search and repaint are timed together here, unlike the saves, where each has
                    // its own figure.
                    window.ComboBox4Change();
                    QApplication::processEvents();
                }));
            }
            report("class change (window: 50 numbers, all used)", ms);
        }
        // Covers the class changes, whose loop does not look at the messages itself.
        if (quiet.count)
            throw DbError(QStringLiteral("the window said: ") + quiet.last);
    } catch (const DbError& e) {
        std::fprintf(stderr, "bench_registration: %s\n", qPrintable(e.message()));
        return 1;
    }
    // The window was destroyed at the end of the try block, so nothing of it can still report to
    // quiet when the pointer is taken back, before quiet itself goes.
    setMessages(nullptr);
    return 0;
}
