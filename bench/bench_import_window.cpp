// The Excel import through its window (应届报名数据导入 → 数据导入, the window shown on the display
// QT_QPA_PLATFORM names, offscreen when unset) against `xcbm import` of the same file, each pass
// into a fresh copy of an empty main database, interleaved: medians and the ratio.
//   bench_import_window [--rows N] [--passes P] [--xcbm PATH]
#include "WorkbookGen.h"

#include "base/AppDir.h"
#include "base/MessageService.h"
#include "exchange/gui/TFormSJDR.h"
#include "store/Db.h"
#include "store/Schema.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Takes the place of message boxes, which would wait for a user in the middle of a timed click.
// Each call returns at once and leaves its text in last; errors also go to stderr.
class Quiet : public MessageService {
public:
    QString last;
    void info(const QString& t) override { last = t; }
    void box(const QString& t, const QString&) override { last = t; }
    void error(const QString& t) override {
        last = t;
        std::fprintf(stderr, "bench_import_window: %s\n", qPrintable(t));
    }
    // Questions are answered No without being recorded.
    Answer question(const QString&, const QString&, Buttons) override { return Answer::No; }
};

// Sorts its own copy; an even count gives the upper middle value, an empty vector 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication is constructed, as the platform plugin is chosen there. A set
    // DISPLAY or QT_QPA_PLATFORM is left to decide.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("The window's Excel import against `xcbm import` of the same file."));
    p.addHelpOption();
    p.addOption({QStringLiteral("rows"), QStringLiteral("Candidate rows (30000)."), QStringLiteral("N"),
                 QStringLiteral("30000")});
    p.addOption({QStringLiteral("passes"), QStringLiteral("Passes of each (5)."), QStringLiteral("N"),
                 QStringLiteral("5")});
    p.addOption({QStringLiteral("xcbm"), QStringLiteral("The program (the xcbm beside bench/)."), QStringLiteral("PATH")});
    p.process(app);
    const int rows = std::max(1, p.value(QStringLiteral("rows")).toInt());
    const int passes = std::max(1, p.value(QStringLiteral("passes")).toInt());
    // The default is resolved from this program's own directory, not from the current one.
    const QString xcbm = p.isSet(QStringLiteral("xcbm"))
                             ? p.value(QStringLiteral("xcbm"))
                             : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../xcbm"));

    QTemporaryDir work;
    appdir::setRoot(work.path());
    schema::ensureAppDir();
    db::closeAll();
    const QString empty = work.filePath(QStringLiteral("empty.db"));
    QFile::copy(appdir::mainDatabase(), empty);
    const QString book = work.filePath(QStringLiteral("students.xlsx"));
    if (!gen::writeXlsx(book, gen::registrationRows(rows))) {
        std::fprintf(stderr, "bench_import_window: cannot write %s\n", qPrintable(book));
        return 1;
    }
    // Replaces the main database itself, which the window and the xcbm process (through --home)
    // both use. The old file has to go first, since QFile::copy does not overwrite.
    const auto fresh = [&] {
        db::closeAll();
        QFile::remove(appdir::mainDatabase());
        QFile::copy(empty, appdir::mainDatabase());
    };

    // Declared before the form so that it outlives it, and installed before the form is built.
    Quiet quiet;
    setMessages(&quiet);
    TFormSJDR form;
    form.show();
    form.RadioButton1->click();
    // Handles the pending show and paint events now, so that they are not charged to the first
    // pass.
    QApplication::processEvents();
    std::vector<double> window, verb;
    for (int i = 0; i < passes; ++i) {
        fresh();
        // The form is filled in before the timer starts, so only the click and its redrawing are
        // measured.
        form.ComboBox1->setCurrentText(QStringLiteral("excel电子表格"));
        form.Edit1->setText(book);
        QElapsedTimer t;
        t.start();
        // click() emits its signal synchronously: a directly connected slot has finished when it
        // returns.
        form.Button2->click();
        QApplication::processEvents(); // the last lines and the full bar drawn
        window.push_back(t.nsecsElapsed() / 1e6);

        // Without a second fresh copy the command would meet the rows the window has just
        // imported.
        fresh();
        // Starting the process is part of the command's time. Its output goes to the null device,
        // while stderr stays readable for the failure message below.
        t.start();
        QProcess proc;
        proc.setStandardOutputFile(QProcess::nullDevice());
        proc.start(xcbm, {QStringLiteral("--home"), work.path(), QStringLiteral("import"), book});
        proc.waitForFinished(-1);
        verb.push_back(t.nsecsElapsed() / 1e6);
        if (proc.exitCode() != 0) {
            std::fprintf(stderr, "bench_import_window: xcbm import failed: %s\n", proc.readAllStandardError().constData());
            return 1;
        }
    }
    db::closeAll();
    // Uninstalls quiet while it still exists; it is a local of main.
    setMessages(nullptr);
    std::printf("%d rows, %d passes (%s), window's last message: %s\n", rows, passes,
                qPrintable(QGuiApplication::platformName()), qPrintable(quiet.last));
    // A ratio above 1 means the window is slower: 450 ms against 300 ms prints 1.50.
    std::printf("window's 数据导入   %9.1f ms\n`xcbm import`     %9.1f ms\nwindow / verb     %9.2f\n", median(window),
                median(verb), median(window) / median(verb));
    return 0;
}
