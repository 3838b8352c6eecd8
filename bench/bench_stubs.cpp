// The stub table as a PDF: stubs::writePdf of N candidates with photos, against an anchor that
// places the same pictures and texts with Qt alone (the same PDF writer at 600 dpi, the same fonts,
// the same JPEG decoding, the positions given), without the selection, the photo look-up and the
// millimetre layout. Rounds alternate; the figure is the ratio of the medians.
//
//   bench_stubs [--candidates N] [--rounds R] [--fill DIR]

#include "base/AppDir.h"
#include "platform/media/PaintedSurface.h"
#include "platform/media/RecordingPrinterSurface.h"
#include "reports/media/StubTable.h"
#include "store/Db.h"
#include "store/Schema.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A 168 x 240 photo, different for every candidate, as the photo window saves them (JPEG 80).
QByteArray photoOf(int i) {
    QImage img(168, 240, QImage::Format_RGB888);
    img.fill(QColor::fromHsv(i * 7 % 360, 90, 230));
    QPainter p(&img);
    p.setBrush(QColor::fromHsv(i * 13 % 360, 160, 120));
    p.drawEllipse(34, 30 + i % 20, 100, 130);
    p.drawText(10, 230, QString::number(i));
    p.end();
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPEG", 80);
    return bytes;
}

void fill(const QString& path, int n) {
    QSqlDatabase d = db::connection(path);
    d.transaction();
    QSqlQuery q(d);
    q.prepare(QStringLiteral("insert into 学生表 (学业水平测试号, 学业水平测试副号, 姓名, 身份证号, 班级, 电子照片) "
                             "values (?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < n; ++i) {
        // Sequence numbers have four digits: past 9,999 the candidates go to the next school.
        const QString tn = QStringLiteral("091203%1%2%3")
                               .arg(45 + i / 9999, 4, 10, QLatin1Char('0'))
                               .arg(1 + i % 2)
                               .arg(i % 9999 + 1, 4, 10, QLatin1Char('0'));
        q.addBindValue(tn);
        q.addBindValue(tn.left(10) + tn.right(4));
        q.addBindValue(QStringLiteral("考生%1").arg(i));
        q.addBindValue(QStringLiteral("3701022008%1").arg(i, 8, 10, QLatin1Char('0')));
        q.addBindValue(1 + i / 50);
        q.addBindValue(photoOf(i));
        q.exec();
    }
    d.commit();
}

// What the anchor places: every text and picture of the table, in order, with its page.
struct Placement {
    RecordingPrinterSurface::Item item;
    QByteArray jpeg;
};

double anchor(const std::vector<Placement>& list, const QString& out) {
    const auto t0 = Clock::now();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(600);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        QPainter painter(&writer);
        int page = 1;
        for (const Placement& p : list) {
            const auto& i = p.item;
            if (i.page != page) {
                writer.newPage();
                page = i.page;
            }
            if (i.kind == RecordingPrinterSurface::Item::Picture) {
                painter.drawImage(i.box, QImage::fromData(p.jpeg, "JPEG"));
            } else if (i.kind == RecordingPrinterSurface::Item::Line) {
                painter.drawLine(i.at, i.to);
            } else {
                QFont f(i.font);
                f.setPointSize(i.size);
                painter.setFont(f);
                painter.drawText(QPoint(i.at.x(), i.at.y() + QFontMetrics(f, &writer).ascent()), i.text);
            }
        }
    }
    QFile f(out);
    f.open(QIODevice::WriteOnly);
    f.write(buffer.data());
    f.close();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({"candidates", "Candidates with photos (1000).", "N", "1000"});
    p.addOption({"rounds", "Rounds of each (7).", "R", "7"});
    p.addOption({"fill", "Only write the candidates into the AppDir DIR, for bench/stubs.sh.", "DIR"});
    p.process(app);
    const int n = p.value("candidates").toInt();
    const int rounds = std::max(1, p.value("rounds").toInt());
    if (p.isSet("fill")) {
        appdir::setRoot(p.value("fill"));
        schema::ensureAppDir();
        fill(appdir::mainDatabase(), n);
        db::closeAll();
        return 0;
    }

    QTemporaryDir dir;
    appdir::setRoot(dir.path());
    schema::ensureAppDir();
    const QString mainDb = appdir::mainDatabase();
    fill(mainDb, n);

    // The anchor's input: the placements of the same table and each candidate's photo bytes.
    RecordingPrinterSurface recorder;
    const QList<stubs::Candidate> list = stubs::candidates(mainDb, {});
    stubs::print(recorder, mainDb, list, {}, {});
    std::vector<Placement> placements;
    int picture = 0;
    for (const auto& item : recorder.items) {
        Placement pl{item, {}};
        if (item.kind == RecordingPrinterSurface::Item::Picture)
            pl.jpeg = db::scalar(mainDb, "select 电子照片 from 学生表 where 序号=:k", {{":k", list[picture++].key}})
                          .toByteArray();
        placements.push_back(pl);
    }

    std::vector<double> ours, theirs;
    const QString pdfA = dir.filePath("stubs.pdf"), pdfB = dir.filePath("anchor.pdf");
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        stubs::writePdf(pdfA, mainDb, {}, {});
        ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        theirs.push_back(anchor(placements, pdfB));
    }
    const double a = median(ours), b = median(theirs);
    std::printf("stub PDF of %d candidates with photos (%d pictures, %lld placements), %d rounds\n", n, picture,
                static_cast<long long>(placements.size()), rounds);
    std::printf("  stubs::writePdf   median %.3f s  (%lld bytes)\n", a, static_cast<long long>(QFile(pdfA).size()));
    std::printf("  Qt anchor         median %.3f s  (%lld bytes)\n", b, static_cast<long long>(QFile(pdfB).size()));
    std::printf("  ratio %.2f (target < 3)\n", a / b);
    db::closeAll();
    return 0;
}
