// Times the registration list read a screen at a time by its key, on a generated province: the
// first screen after a save, and the walk to the last row (as the navigator's "last" does), each
// against the `sqlite3` tool reading the same rows whole in the same run (interleaved, medians).
//
//   build/bench/gen_province --home /tmp/prov --candidates 100000
//   build/bench/bench_list --home /tmp/prov [--repeat 9]
#include "base/AppDir.h"
#include "registration/Registration.h"
#include "store/DataSet.h"
#include "store/Db.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

template <class F> double timed(F&& f) {
    QElapsedTimer t;
    t.start();
    f();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The anchor: the sqlite3 tool reading the statement whole into nothing.
double sqliteTool(const QString& db, const QString& sql) {
    return timed([&] {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(QStringLiteral("sqlite3"), {db, sql});
        p.waitForFinished(-1);
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addOption({QStringLiteral("home"), QStringLiteral("the AppDir"), QStringLiteral("dir")});
    p.addOption({QStringLiteral("repeat"), QStringLiteral("passes"), QStringLiteral("n"), QStringLiteral("9")});
    p.process(app);
    appdir::setRoot(p.value(QStringLiteral("home")));
    const QString db = appdir::mainDatabase();
    const int repeat = std::max(1, p.value(QStringLiteral("repeat")).toInt());
    const QString whole = QStringLiteral("select rowid, * from 学生表 order by 序号 desc");
    const QString screen = whole + QStringLiteral(" limit 64");
    std::vector<double> first, firstTool, walk, walkTool;
    int rows = 0;
    for (int i = 0; i < repeat; ++i) {
        DataSet list;
        first.push_back(timed([&] { list.openTable(db, registration::kListTable, registration::kListClause); }));
        firstTool.push_back(sqliteTool(db, screen));
        walk.push_back(timed([&] { list.last(); }));
        rows = list.rowCount();
        walkTool.push_back(sqliteTool(db, whole));
    }
    std::printf("%d rows in %s\n", rows, qPrintable(db));
    std::printf("first screen   %8.2f ms   sqlite3 tool %8.2f ms   ratio %.2f\n", median(first), median(firstTool),
                median(first) / median(firstTool));
    std::printf("walk to last   %8.2f ms   sqlite3 tool %8.2f ms   ratio %.2f\n", median(walk), median(walkTool),
                median(walk) / median(walkTool));
    db::closeAll();
    return 0;
}
