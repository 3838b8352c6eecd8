// Times the validation runs one by one and as one press over an AppDir filled by gen_province,
// on a copy of its database each time, so that every pass meets the same names to fix.
#include "base/AppDir.h"
#include "base/DbError.h"
#include "checking/ValidationRuns.h"
#include "store/Db.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

class CountingSink : public checking::LogSink {
public:
    void append(const QString&) override { ++lines; }
    long lines = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Times the validation runs on a copy of DIR/data/CSBMK.mdb."));
    p.addHelpOption();
    p.addOption(
        {QStringLiteral("home"), QStringLiteral("The AppDir that gen_province filled."), QStringLiteral("DIR")});
    p.addOption({QStringLiteral("repeat"), QStringLiteral("Passes of each measurement (3)."), QStringLiteral("N"),
                 QStringLiteral("3")});
    p.process(app);
    if (!p.isSet(QStringLiteral("home"))) {
        std::fprintf(stderr, "bench_check: --home DIR is required\n");
        return 2;
    }
    const QString source = QDir(p.value(QStringLiteral("home"))).filePath(QStringLiteral("data/CSBMK.mdb"));
    const int repeat = std::max(1, p.value(QStringLiteral("repeat")).toInt());
    QTemporaryDir work;
    appdir::setRoot(work.path());
    QDir(work.path()).mkpath(QStringLiteral("data"));
    const QString db = appdir::mainDatabase();

    const auto fresh = [&] {
        db::closeAll();
        QFile::remove(db);
        if (!QFile::copy(source, db))
            throw DbError(QStringLiteral("cannot copy ") + source);
    };
    const auto measure = [&](const char* what, const checking::RunSelection& runs) {
        double best = 1e9;
        long lines = 0;
        for (int i = 0; i < repeat; ++i) {
            fresh();
            db::connection(db); // opening the file is not part of a press
            CountingSink sink;
            QElapsedTimer t;
            t.start();
            checking::runChecks(db, runs, sink);
            best = std::min(best, t.nsecsElapsed() / 1e6);
            lines = sink.lines;
        }
        std::printf("%-28s %9.1f ms %8ld lines\n", what, best, lines);
    };
    try {
        const char* names[] = {
            "run 1 gender digit", "run 2 identity-card number", "run 3 duplicates",  "run 4 names (with fixes)",
            "run 5 length",       "run 6 continuity",           "run 7 check digit", "run 8 registered twice"};
        for (int r = 0; r < checking::kRunCount; ++r) {
            checking::RunSelection one{};
            one[r] = true;
            measure(names[r], one);
        }
        measure("runs 1 to 6", checking::kDefaultRuns);
        measure("runs 1 to 8", checking::kAllRuns);
    } catch (const DbError& e) {
        std::fprintf(stderr, "bench_check: %s\n", qPrintable(e.message()));
        return 1;
    }
    db::closeAll();
    return 0;
}
