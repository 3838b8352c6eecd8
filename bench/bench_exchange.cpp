// Data exchange at office size, each side by side with its anchor in the same run, interleaved,
// medians of several passes:
//   Access import of 50,000 rows (with photos)  vs  mdb-export of the same table into a new SQLite file
//   export of a county of 20,000 rows           vs  sqlite3 copying the same rows into an attached file
//   photo import and export of 10,000 files     vs  cp
// bench_exchange [--rows N] [--export-rows N] [--photos N] [--repeat R]
#include "base/AppDir.h"
#include "exchange/media/AccessImport.h"
#include "exchange/media/PhotoTransfer.h"
#include "exchange/RegistrationExport.h"
#include "store/Db.h"
#include "store/Schema.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The macro must be a string literal, as it is joined to the path at compile time. The fixtures
// are thus found from any working directory.
const QString kFixture = QStringLiteral(XCBM_SOURCE_DIR "/tests/data/access/registration_jet4.mdb");
const QString kPhoto = QStringLiteral(XCBM_SOURCE_DIR "/tests/data/access/photo_small.jpg");

// Wall-clock time, so a child process that f waits for is counted in full.
double seconds(const std::function<void()>& f) {
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

// Takes a copy to sort, so the caller's order survives. It needs at least one value; five give the
// third smallest, and an even number gives the upper of the two in the middle.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Waits without a time limit, since large inputs may take long. A failure is reported on stderr
// but does not stop the run, and the time spent still enters the medians, so a figure counts only
// if no such message appeared.
void runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
}

// A Jet 4 file of about n rows: the fixture's data page repeated, its usage map marked unknown so
// that every reader finds the pages by scanning (no tool here writes Jet files).
QString bigAccess(const QString& dir, int rows) {
    QFile in(kFixture);
    in.open(QIODevice::ReadOnly);
    QByteArray d = in.readAll();
    // Jet 4 pages have 4096 bytes, and a first byte of 1 marks a data page. The number searched
    // for picks the page that holds the fixture's candidates; if several match, the last is used.
    const int P = 4096;
    int dataPage = -1;
    for (int i = 0; i < d.size() / P; ++i)
        if (d[i * P] == 1 && d.mid(i * P, P).contains("09120300450003"))
            dataPage = i;
    const QByteArray page = d.mid(dataPage * P, P);
    // A data page names its table's definition page from byte 4 on. That page points to the usage
    // map at byte 55: one byte for the row, then three for the page, so 03 05 00 00 means row 3 of
    // page 5.
    const int owner = quint8(page[4]) | quint8(page[5]) << 8;
    const uint mapRow = quint8(d[owner * P + 55]) | quint8(d[owner * P + 56]) << 8 | quint8(d[owner * P + 57]) << 16;
    const int mapPage = int(mapRow >> 8), row = int(mapRow & 0xff);
    // Row offsets start at byte 14 of the page, two bytes each, so row 3 has its offset in bytes
    // 20 and 21. The mask removes the flag bits above the offset.
    const int start = (quint8(d[mapPage * P + 14 + 2 * row]) | quint8(d[mapPage * P + 15 + 2 * row]) << 8) & 0x1fff;
    d[mapPage * P + start] = 2;
    // Counts five rows to a page, with the original as the first copy: 50,000 rows need 9,999 more
    // pages. Other numbers are rounded up, so 12 rows give three pages with 15.
    for (int copies = 1; copies * 5 < rows; ++copies)
        d += page;
    const QString path = dir + QStringLiteral("/big.mdb");
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(d);
    return path;
}

void fillMain(const QString& path, int county, int other) {
    schema::createMainDatabase(path);
    QSqlDatabase d = db::connection(path);
    // One transaction for all rows, as a commit for each would make the filling very slow.
    d.transaction();
    QSqlQuery q(d);
    q.prepare(
        QStringLiteral("INSERT INTO 学生表 (学业水平测试号, 学业水平测试副号, 姓名, 身份证号, 性别, 籍贯, 家庭住址, "
                       "联系电话, 中考成绩, 班级, 备注) VALUES (?, ?, ' 王小明 ', '370102200801010011', '1', "
                       "'山东济南', '青岚省城关区解放路12号', '13912345678', '512.5', 3, '')"));
    // The first rows belong to county 1203, the others to 1204, so that the export has something
    // to leave out. For i = 123 the number is 09 1203 0023 10001, and the second number drops its
    // eleventh digit: 09120300230001. Numbers stay distinct up to a million rows in a county.
    for (int i = 0; i < county + other; ++i) {
        const QString t = QStringLiteral("09%1%2%3")
                              .arg(i < county ? QStringLiteral("1203") : QStringLiteral("1204"))
                              .arg(i % 100, 4, 10, QLatin1Char('0'))
                              .arg(10000 + i / 100 % 10000, 5, 10, QLatin1Char('0'));
        q.addBindValue(t);
        q.addBindValue(t.left(10) + t.right(4));
        q.exec();
    }
    d.commit();
    // The query and then the handle let go of the connection before it is closed, because Qt
    // expects neither to be in use when a connection is removed.
    q = QSqlQuery();
    d = QSqlDatabase();
    db::close(path);
}

// The ratio is our time over the anchor's, so a figure above 1 means that ours is slower.
void report(const char* what, double ours, double anchor, const char* anchorName) {
    std::printf("%-34s %8.3f s   %-30s %8.3f s   ratio %.2f\n", what, ours, anchorName, anchor, ours / anchor);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addOption({QStringLiteral("rows"), QStringLiteral("Access rows"), QStringLiteral("N"), QStringLiteral("50000")});
    p.addOption(
        {QStringLiteral("export-rows"), QStringLiteral("county rows"), QStringLiteral("N"), QStringLiteral("20000")});
    p.addOption(
        {QStringLiteral("photos"), QStringLiteral("photo files"), QStringLiteral("N"), QStringLiteral("10000")});
    p.addOption({QStringLiteral("repeat"), QStringLiteral("passes"), QStringLiteral("R"), QStringLiteral("5")});
    p.process(app);
    // Has to be at least 1, as the medians need a value.
    const int repeat = p.value(QStringLiteral("repeat")).toInt();
    QTemporaryDir work;
    const QString w = work.path();

    // Access import.
    const QString big = bigAccess(w, p.value(QStringLiteral("rows")).toInt());
    std::vector<double> ours, anchor;
    qint64 imported = 0;
    for (int i = 0; i < repeat; ++i) {
        // The anchor writes what it reads: the table made as mdbtools gives it, and its rows (photos
        // included) put into a new SQLite file in one transaction.
        const QString anchorDb = w + QStringLiteral("/anchor.db");
        QFile::remove(anchorDb);
        // The shell gets the two paths as $0 and $1 instead of having them pasted into the script,
        // so spaces in them do no harm. The first sqlite3 creates the table, and the second runs
        // only if that succeeded.
        anchor.push_back(seconds([&] {
            runTool(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("mdb-schema \"$0\" sqlite -T 学生表 | sqlite3 \"$1\" && { echo 'BEGIN;'; "
                                    "mdb-export -I sqlite -b hex \"$0\" 学生表; echo 'COMMIT;'; } | sqlite3 \"$1\""),
                     big, anchorDb});
        }));
        const QString mainDb = w + QStringLiteral("/import.db");
        QFile::remove(mainDb);
        schema::createMainDatabase(mainDb);
        // Creating the main database stays outside our time, whereas the anchor's includes making
        // its table. The count kept for the report is that of the last pass.
        ours.push_back(seconds([&] { imported = exchange::importAccess(mainDb, big).inserted; }));
        db::close(mainDb);
    }
    std::printf("Access import: %lld rows\n", imported);
    report("importAccess", median(ours), median(anchor), "mdb-export | sqlite3");

    // Export of a county.
    const int county = p.value(QStringLiteral("export-rows")).toInt();
    const QString mainDb = w + QStringLiteral("/main.db");
    // As many rows of another county as of the wanted one, so both sides have to filter out half
    // of the table.
    fillMain(mainDb, county, county);
    QString anchorSql = schema::studentTableSql(QStringLiteral("e.学生表"));
    const QString cols =
        QStringLiteral("学业水平测试号, 学业水平测试副号, 姓名, 身份证号, 性别, 籍贯, 家庭住址, 联系电话, "
                       "中考成绩, 班级, 备注");
    ours.clear();
    anchor.clear();
    for (int i = 0; i < repeat; ++i) {
        const QString a = w + QStringLiteral("/anchor.db"), o = w + QStringLiteral("/export.db");
        QFile::remove(a);
        QFile::remove(o);
        // The target table is made from the program's own table definition, so both sides write
        // the same columns. %3 appears twice to keep the column order equal in INSERT and SELECT.
        anchor.push_back(seconds([&] {
            runTool(QStringLiteral("sqlite3"),
                    {mainDb, QStringLiteral("ATTACH '%1' AS e; %2; INSERT INTO e.学生表 (%3) SELECT %3 FROM 学生表 "
                                            "WHERE substr(学业水平测试号,3,4) = '1203';")
                                 .arg(a, anchorSql, cols)});
        }));
        ours.push_back(seconds(
            [&] { exchange::exportRegistration(mainDb, exchange::ExamType::Regular, QStringLiteral("1203"), {}, o); }));
    }
    std::printf("Export: %d rows of the county\n", county);
    report("exportRegistration", median(ours), median(anchor), "sqlite3 INSERT..SELECT");

    // Photos.
    const int photos = p.value(QStringLiteral("photos")).toInt();
    const QString src = w + QStringLiteral("/src");
    QDir().mkpath(src);
    // Names run from 09120300450000 upwards. Their third to sixth digits are 1203, the county that
    // exportPhotos is asked for below.
    for (int i = 0; i < photos; ++i)
        QFile::copy(kPhoto, src + QStringLiteral("/09120300%1.jpg").arg(450000 + i, 6, 10, QLatin1Char('0')));
    std::vector<double> ie, ia, ee, ea;
    for (int i = 0; i < repeat; ++i) {
        const QString dst = w + QStringLiteral("/dst");
        // Run before each of the four timed copies and outside their time, so that none finds
        // files left by the one before.
        auto fresh = [&] {
            QDir(dst).removeRecursively();
            QDir().mkpath(dst);
        };
        // The shell is needed to expand *.jpg; source and target again arrive as $0 and $1.
        const QStringList cpArgs{QStringLiteral("-c"), QStringLiteral("cp \"$0\"/*.jpg \"$1\"/"), src, dst};
        fresh();
        ia.push_back(seconds([&] { runTool(QStringLiteral("sh"), cpArgs); }));
        fresh();
        ie.push_back(seconds([&] { exchange::importPhotos(src + QLatin1Char('/'), dst); }));
        fresh();
        ea.push_back(seconds([&] { runTool(QStringLiteral("sh"), cpArgs); }));
        fresh();
        ee.push_back(seconds([&] { exchange::exportPhotos(src, QStringLiteral("1203"), {}, dst); }));
    }
    std::printf("Photos: %d files of %lld bytes\n", photos, QFile(kPhoto).size());
    report("importPhotos", median(ie), median(ia), "cp");
    report("exportPhotos", median(ee), median(ea), "cp");
    return 0;
}
