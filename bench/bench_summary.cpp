// The registration summary of a province: time of summary::build and the peak memory.
//
//   bench_summary [--home DIR] [--candidates N] [--repeat R]
//
// Without --home a temporary AppDir is filled with N candidates (default 100000) in 100 schools of
// 10 counties. With --home DIR the MainDatabase there is used as it is, filled first only when its
// candidate table is empty; run it twice (fill, then measure) for a peak that is the summary's alone.

#include "base/AppDir.h"
#include "base/DbError.h"
#include "reports/Summary.h"
#include "store/Db.h"
#include "store/Schema.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// 10 counties of 10 schools, the candidates dealt out evenly, each school numbered from 0001 with
// mixed gender digits, one in 50 numbers left out (vacancies) and inserted in no particular order.
void fill(const QString& path, int candidates) {
    QSqlDatabase d = db::connection(path);
    d.transaction();
    QSqlQuery q(d);
    q.prepare(QStringLiteral("insert into 学生表 (学业水平测试号, 学业水平测试副号, 姓名, 身份证号, 性别, 籍贯, 班级) "
                             "values (?, ?, ?, ?, ?, ?, ?)"));
    std::vector<int> next(100, 1);
    for (int i = 0; i < candidates; ++i) {
        const int school = static_cast<int>((i * 37L) % 100);
        if (next[school] % 50 == 0)
            ++next[school];
        const int seq = next[school]++;
        const QString gender = (i % 3) ? QStringLiteral("1") : QStringLiteral("2");
        const QString unit = QStringLiteral("%1%2")
                                 .arg(school / 10 + 1, 4, 10, QLatin1Char('0'))
                                 .arg(school % 10 + 1, 4, 10, QLatin1Char('0'));
        const QString seqText = QStringLiteral("%1").arg(seq, 4, 10, QLatin1Char('0'));
        const QString number = QStringLiteral("21") + unit + gender + seqText;
        q.addBindValue(number);
        q.addBindValue(number.left(10) + number.right(4));
        q.addBindValue(QStringLiteral("考生%1").arg(i));
        q.addBindValue(QStringLiteral("37010220000101%1").arg(i % 10000, 4, 10, QLatin1Char('0')));
        q.addBindValue(gender);
        q.addBindValue(QStringLiteral("济南市历下区"));
        q.addBindValue(seq % 40 + 1);
        if (!q.exec())
            throw DbError(db::errorText(q));
    }
    d.commit();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({QStringLiteral("home"), QStringLiteral("AppDir to use"), QStringLiteral("DIR")});
    p.addOption({QStringLiteral("candidates"), QStringLiteral("candidates to fill in"), QStringLiteral("N"),
                 QStringLiteral("100000")});
    p.addOption({QStringLiteral("repeat"), QStringLiteral("timed builds"), QStringLiteral("R"), QStringLiteral("5")});
    p.process(app);

    QTemporaryDir tmp;
    appdir::setRoot(p.isSet(QStringLiteral("home")) ? p.value(QStringLiteral("home")) : tmp.path());
    try {
        schema::ensureAppDir();
        const QString path = appdir::mainDatabase();
        if (db::scalar(path, QStringLiteral("select count(*) from 学生表")).toInt() == 0) {
            const auto t0 = std::chrono::steady_clock::now();
            fill(path, p.value(QStringLiteral("candidates")).toInt());
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::printf("filled %d candidates in %.2f s (peak %ld KiB)\n",
                        p.value(QStringLiteral("candidates")).toInt(), s, peakKiB());
        }
        const int candidates = db::scalar(path, QStringLiteral("select count(*) from 学生表")).toInt();
        db::closeAll(); // the first build opens the file afresh
        const long before = peakKiB();

        std::vector<double> ms;
        int schools = 0;
        for (int r = 0; r < std::max(1, p.value(QStringLiteral("repeat")).toInt()); ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            const summary::Table t = summary::build(path);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            if (!t.complete())
                throw DbError(t.error);
            schools = static_cast<int>(t.rows.size());
        }
        const double first = ms.front();
        std::sort(ms.begin(), ms.end());
        std::printf("summary of %d schools, %d candidates: first %.1f ms, min %.1f ms, median %.1f ms, max %.1f ms "
                    "(%zu builds)\n",
                    schools, candidates, first, ms.front(), ms[ms.size() / 2], ms.back(), ms.size());
        std::printf("peak memory: %ld KiB before the builds, %ld KiB after\n", before, peakKiB());
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 1;
    }
    db::closeAll();
    return 0;
}
