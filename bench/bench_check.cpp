// Times the validation runs over an AppDir filled by gen_province, on a fresh copy of its database
// each pass, so that every pass meets the same names to fix:
//   - each run alone, runs 1 to 6 and runs 1 to 8 (what runs 7 and 8 add), in-process;
//   - the verb (`check`, its log printed to /dev/null) against the window's press of 开始校验 with
//     the same runs ticked, shown offscreen, interleaved pass by pass.
// Medians of the passes.
#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/MessageService.h"
#include "checking/CheckingVerbs.h"
#include "checking/ValidationRuns.h"
#include "checking/gui/TFormJY_CSBMB.h"
#include "store/Db.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Counts the log lines and drops their text, so a timed run includes no printing.
class CountingSink : public checking::LogSink {
public:
    void append(const QString&) override { ++lines; }
    long lines = 0;
};

// Sends messages to stderr and answers questions with No, since nobody is there to close a dialog
// and an open one would stall the run.
class Quiet : public MessageService {
public:
    void info(const QString& t) override { std::fprintf(stderr, "bench_check: %s\n", qPrintable(t)); }
    void box(const QString& t, const QString&) override { info(t); }
    void error(const QString& t) override { info(t); }
    Answer question(const QString&, const QString&, Buttons) override { return Answer::No; }
};

// Sorts its own copy. For an even count it takes the upper of the two middle values, so 1, 2, 3, 4
// gives 3. There must be at least one value.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs f once and returns the elapsed wall time in milliseconds.
template <class F> double timed(F&& f) {
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

// Prepares a temporary AppDir, measures the runs in-process unless --window-only is given, then
// compares the verb with the window. Returns 2 without --home and 1 when a DbError ends the
// measuring.
int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is constructed, so the variable must be set
    // before that. A value from the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Times the validation runs on a copy of DIR/data/CSBMK.mdb."));
    p.addHelpOption();
    p.addOption(
        {QStringLiteral("home"), QStringLiteral("The AppDir that gen_province filled."), QStringLiteral("DIR")});
    p.addOption({QStringLiteral("repeat"), QStringLiteral("Passes of each measurement (3)."), QStringLiteral("N"),
                 QStringLiteral("3")});
    p.addOption({QStringLiteral("window-only"), QStringLiteral("Only the verb against the window's press.")});
    p.process(app);
    if (!p.isSet(QStringLiteral("home"))) {
        std::fprintf(stderr, "bench_check: --home DIR is required\n");
        return 2;
    }
    const QString source = QDir(p.value(QStringLiteral("home"))).filePath(QStringLiteral("data/CSBMK.mdb"));
    // Text that is not a number converts to 0 and is raised to 1, which also gives median the
    // value it needs.
    const int repeat = std::max(1, p.value(QStringLiteral("repeat")).toInt());
    QTemporaryDir work;
    // The runs change names in the database, so they work under a temporary root and the source is
    // only copied from.
    appdir::setRoot(work.path());
    QDir(work.path()).mkpath(QStringLiteral("data"));
    QDir(work.path()).mkpath(QStringLiteral("photo"));
    const QString db = appdir::mainDatabase();
    Quiet quiet;
    setMessages(&quiet);

    // Connections are closed before the file under them is replaced, and the old copy is removed
    // first because QFile::copy does not overwrite.
    const auto fresh = [&] {
        db::closeAll();
        QFile::remove(db);
        if (!QFile::copy(source, db))
            throw DbError(QStringLiteral("cannot copy ") + source);
        db::connection(db); // opening the file is not part of a press
    };
    long lines = 0;
    // Times one run over a fresh copy; the copying stays outside the clock. The line count is left
    // in lines for the caller to print.
    const auto pass = [&](const checking::RunSelection& runs) {
        fresh();
        CountingSink sink;
        const double ms = timed([&] { checking::runChecks(db, runs, sink); });
        lines = sink.lines;
        return ms;
    };
    // Prints the median time of all passes, but the line count of the last one.
    const auto measure = [&](const char* what, const checking::RunSelection& runs) {
        std::vector<double> ms;
        for (int i = 0; i < repeat; ++i)
            ms.push_back(pass(runs));
        std::printf("%-34s %9.1f ms %8ld lines\n", what, median(ms), lines);
    };
    try {
        if (!p.isSet(QStringLiteral("window-only"))) {
            // Indexed by run number, so there must be a name for each of the kRunCount runs, in
            // the same order.
            const char* names[] = {
                "run 1 gender digit", "run 2 identity-card number", "run 3 duplicates",  "run 4 names (with fixes)",
                "run 5 length",       "run 6 continuity",           "run 7 check digit", "run 8 registered twice"};
            for (int r = 0; r < checking::kRunCount; ++r) {
                checking::RunSelection one{};
                one[r] = true;
                measure(names[r], one);
            }
            // Interleaved, so that both see the same state of the machine.
            std::vector<double> six, eight;
            for (int i = 0; i < repeat; ++i) {
                six.push_back(pass(checking::kDefaultRuns));
                eight.push_back(pass(checking::kAllRuns));
            }
            std::printf("runs 1 to 6 %9.1f ms, runs 1 to 8 %9.1f ms\n", median(six), median(eight));
            // The increase is relative to the shorter selection: medians of 200 and 250 ms give 25
            // %.
            std::printf("runs 7 and 8 add %.1f %% to runs 1 to 6 (medians %.1f / %.1f ms)\n",
                        100.0 * (median(eight) - median(six)) / median(six), median(eight), median(six));
        }

        std::FILE* devnull = std::fopen("/dev/null", "w");
        TFormJY_CSBMB form;
        // These boxes must select the same runs as a plain `check`, or the ratio at the end
        // compares different work.
        for (QCheckBox* box :
             {form.CheckBox1, form.CheckBox3, form.JY_CHQK, form.CheckBox8, form.CheckBox7, form.CheckBox4})
            box->setChecked(true);
        // Showing the window and handling its first events here keeps that cost out of the first
        // timed press.
        form.show();
        QApplication::processEvents();
        std::vector<double> verb, window;
        for (int i = 0; i < repeat; ++i) {
            fresh();
            verb.push_back(timed([&] { checking::checkCommand({QStringLiteral("check")}, devnull, devnull); }));
            fresh();
            // click() calls the connected slots before it returns, so the press is timed together
            // with the drawing it leaves pending.
            window.push_back(timed([&] {
                form.Button3->click();
                QApplication::processEvents(); // the memo's last block drawn
            }));
            lines = form.logLines().size();
            // The closing log line shows that the press ran to its end; without it the time would
            // stand for a partial run, so the benchmark stops.
            if (form.logLines().last() != QStringLiteral("校验学业水平测试报名数据结束！"))
                throw DbError(QStringLiteral("the press did not end"));
        }
        std::fclose(devnull);
        std::printf("verb `check`       %9.1f ms\nwindow's press     %9.1f ms  (%ld memo lines)\n"
                    "window / verb      %9.2f\n",
                    median(verb), median(window), lines, median(window) / median(verb));
    } catch (const DbError& e) {
        std::fprintf(stderr, "bench_check: %s\n", qPrintable(e.message()));
        return 1;
    }
    // Closes the database before the temporary folder that holds it is deleted on return.
    db::closeAll();
    return 0;
}
