#include "reports/media/StubTable.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/Files.h"
#include "base/Profile.h"
#include "base/Text.h"
#include "platform/media/PaintedSurface.h"
#include "platform/media/PdfImages.h"
#include "platform/media/PdfText.h"
#include "reports/Texts.h"
#include "reports/media/UnitMPrint.h"
#include "store/Engine.h"
#include "store/Transaction.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSqlQuery>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace stubs {

namespace {

// Candidates of one SubNumber in the order they were registered, on either engine.
const QString kOrderAll = QStringLiteral(" ORDER BY 班级,学业水平测试副号 ASC,序号");

Statement statementOf(const Selection& s, const QString& columns) {
    const QString select = QStringLiteral("SELECT %1 FROM 学生表").arg(columns);
    switch (s.scope) {
    case Scope::All:
        return {select + kOrderAll, {}};
    case Scope::Class:
        return {select + QStringLiteral(" WHERE 班级=:bj ORDER BY 学业水平测试副号 ASC,序号"),
                {{QStringLiteral(":bj"), text::toInt(s.classText)}}};
    case Scope::Range:
        return {select + QStringLiteral(" WHERE (学业水平测试副号>=:minKCXH) AND (学业水平测试副号<=:maxKCXH)") +
                    kOrderAll,
                {{QStringLiteral(":minKCXH"), text::trim(s.from)}, {QStringLiteral(":maxKCXH"), text::trim(s.to)}}};
    }
    return {select + kOrderAll, {}};
}

QString photoFile(const QString& subNumber) {
    const QString sub = text::trim(subNumber);
    // No SubNumber names no photo, and none that would lead out of the photo folder.
    if (sub.isEmpty() || sub.contains(QLatin1Char('/')) || sub.contains(QLatin1Char('\\')) || sub.contains(QChar(0)) ||
        sub == QLatin1String("..") || sub == QLatin1String("."))
        return {};
    return appdir::photoDir() + QLatin1Char('/') + sub + QStringLiteral(".jpg");
}

void font(PrinterSurface& p, const QString& name) {
    p.setFontName(name);
}

// Text in a font other than 宋体; the canvas goes back to 宋体 afterwards.
void textIn(PrinterSurface& p, const QString& fontName, const QString& t, int size, long double x, long double y) {
    font(p, fontName);
    UnitMPrint::PrintTextMM(p, t, size, x, y);
    font(p, reports::kFontSong);
}

} // namespace

Statement statement(const Selection& s) {
    return statementOf(s, QStringLiteral("*"));
}

QList<Candidate> candidates(const QString& dbPath, const Selection& s) {
    const Statement st = statementOf(s, QStringLiteral("序号, 学业水平测试副号, 姓名, 身份证号"));
    QSqlQuery q = db::run(dbPath, st.sql, st.params);
    QList<Candidate> list;
    while (q.next())
        list << Candidate{q.value(0).toLongLong(), text::trim(q.value(1).toString()), text::trim(q.value(2).toString()),
                          text::trim(q.value(3).toString())};
    q.finish();
    return list;
}

Offsets parseOffsets(const QString& x, const QString& y) {
    return {static_cast<int>(text::toInt(x)), static_cast<int>(text::toInt(y))};
}

int fittedSize(const PrinterSurface& printer, const QString& text, long double mm, int size) {
    // A copy of the canvas's state is not at hand: measure on the printer and give its size back.
    auto& p = const_cast<PrinterSurface&>(printer);
    const int was = p.fontSize();
    const long double room = mm * printer.dpiX() / 25.4L;
    int s = size;
    for (; s > 6; --s) {
        p.setFontSize(s);
        if (p.textWidth(text) <= room)
            break;
    }
    p.setFontSize(was);
    return s;
}

void Extent::add(const Extent& e) {
    left = std::min(left, e.left);
    top = std::min(top, e.top);
    right = std::max(right, e.right);
    bottom = std::max(bottom, e.bottom);
}

Extent Measured::whole() const {
    Extent w = parts.value(0).second;
    for (const auto& p : parts)
        w.add(p.second);
    return w;
}

Measured measure(const PrinterSurface& printer, const QList<Candidate>& list, const Area& area) {
    // The places and fonts of print(), element by element; a test holds the two to the same page.
    auto& p = const_cast<PrinterSurface&>(printer);
    const QString wasName = p.fontName();
    const int wasSize = p.fontSize();
    QMap<QString, Extent> parts;
    const auto put = [&](const QString& part, const Extent& e) {
        const auto it = parts.find(part);
        if (it == parts.end())
            parts.insert(part, e);
        else
            it->add(e);
    };
    const auto text = [&](const QString& part, const QString& fontName, int size, const QString& t, long double x,
                          long double y) {
        p.setFontName(fontName);
        p.setFontSize(size);
        const long double width = p.textWidth(t) * 25.4L / printer.dpiX();
        put(part, {x, y, x + width, y + size * 25.4L / 72});
    };
    using namespace reports;
    for (int i = 0; i < int(list.size()); ++i) {
        const Candidate& c = list[i];
        const Place at = stubs::place(i);
        const long double x0 = cellX(at.column, {}), y0 = cellY(at.row, {});
        put(kPartStubs, {x0 + 25, y0 + 21, x0 + 25 + 18, y0 + 21 + 24});
        text(kPartStubs, kFontHei, 10, seatShown(seatText(at.seat)), x0 + 31, y0 + 46);
        text(kPartStubs, kFontSong, fittedSize(p, c.idNumber, kStubEnd - kIdStart), c.idNumber, x0 + kIdStart, y0 + 50);
        text(kPartStubs, kFontLi, 10, c.name, x0 + 25, y0 + 54);
        text(kPartStubs, kFontSong, 10, c.subNumber, x0 + 25, y0 + 58);
        if (at.seat == 1) {
            text(kPartTitle, kFontHei, 12, kStubTitle, x0 + 60, y0 + 10);
            text(kPartHeader, kFontHei, 12, stubHeader(area.name, area.code, roomText(at.room)), x0 + 8, y0 + 15);
        }
        if (at.column == 0) {
            text(kPartLegend, kFontSong, 10, kLegendPhoto, x0 + 8, y0 + 28);
            text(kPartLegend, kFontHei, 10, kLegendSeat, x0 + 8, y0 + 46);
            text(kPartLegend, kFontSong, 10, kLegendId, x0 + 8, y0 + 50);
            text(kPartLegend, kFontLi, 10, kLegendName, x0 + 8, y0 + 54);
            text(kPartLegend, kFontSong, 10, kLegendNumber, x0 + 8, y0 + 58);
        }
    }
    p.setFontName(wasName);
    p.setFontSize(wasSize);
    Measured m;
    for (const QString& part : {kPartTitle, kPartHeader, kPartLegend, kPartStubs})
        if (parts.contains(part))
            m.parts.append({part, parts.value(part)});
    return m;
}

OffsetCheck checkOffsets(const PrinterSurface& printer, const Measured& measured, const Offsets& o) {
    OffsetCheck check;
    if (measured.empty())
        return check;
    const QSize area = printer.printableSize();
    // The printable area in millimetres: across from its own left edge, down from the paper's top.
    const long double width = area.width() * 25.4L / printer.dpiX();
    const long double top = printer.topOffset() * 25.4L / printer.dpiY();
    const long double bottom = top + area.height() * 25.4L / printer.dpiY();
    const Extent w = measured.whole();
    // Whole millimetres, as the boxes take them.
    const int minX = static_cast<int>(std::ceil(-w.left)), maxX = static_cast<int>(std::floor(width - w.right));
    const int minY = static_cast<int>(std::ceil(top - w.top)), maxY = static_cast<int>(std::floor(bottom - w.bottom));
    if (minX <= maxX && (o.x < minX || o.x > maxX)) {
        check.refusal = reports::offsetOff(reports::kAcross, o.x, minX, maxX);
        return check;
    }
    if (minY <= maxY && (o.y < minY || o.y > maxY)) {
        check.refusal = reports::offsetOff(reports::kDown, o.y, minY, maxY);
        return check;
    }
    if (minX <= maxX && minY <= maxY)
        return check;
    // No offset holds it all: printed as it stands, with what falls outside named.
    QStringList outside;
    const auto over = [](long double mm) { return static_cast<int>(std::ceil(mm - 1e-9L)); };
    for (const auto& [part, e] : measured.parts) {
        const long double l = e.left + o.x, r = e.right + o.x, t = e.top + o.y, b = e.bottom + o.y;
        QStringList sides;
        if (t < top)
            sides << reports::outsideBy(reports::kEdgeTop, over(top - t));
        if (b > bottom)
            sides << reports::outsideBy(reports::kEdgeBottom, over(b - bottom));
        if (l < 0)
            sides << reports::outsideBy(reports::kEdgeLeft, over(-l));
        if (r > width)
            sides << reports::outsideBy(reports::kEdgeRight, over(r - width));
        if (!sides.isEmpty())
            outside << part + sides.join(QStringLiteral("、"));
    }
    check.warning = reports::offsetsCannotFit(outside);
    return check;
}

Area examArea() {
    return {settings::read(QStringLiteral("EXAM"), QStringLiteral("areaName"), QString()),
            settings::read(QStringLiteral("EXAM"), QStringLiteral("areaCode"), QString())};
}

Place place(int index) {
    const int k = index % kRoomSize;
    return {index / kRoomSize + 1, k + 1, k % kPerRow, k / kPerRow};
}

QString roomText(int room) {
    return QStringLiteral("%1").arg(room, 3, 10, QLatin1Char('0'));
}

QString seatText(int seat) {
    return QStringLiteral("%1").arg(seat, 2, 10, QLatin1Char('0'));
}

QString seatShown(const QString& seatNumber) {
    return seatNumber.right(2);
}

QRect photoBox(const PrinterSurface& printer, long double x0, long double y0) {
    const int dx = UnitMPrint::PrinterDpiX(printer), dy = UnitMPrint::PrinterDpiY(printer);
    return QRect(UnitMPrint::pixels(x0 + 25, dx),
                 UnitMPrint::pixels(y0 + 21, dy) - UnitMPrint::PrinterTopOffset(printer), UnitMPrint::pixels(18, dx),
                 UnitMPrint::pixels(24, dy));
}

// The photos' JPEG bytes, one candidate after another through one prepared statement: the column's,
// or the photo folder's file. A table of a province is read once, row by row: SQLite's page cache
// is kept small meanwhile, since no page is read twice (the default cache would hold 2 MB of photos
// for nothing).
class PhotoReader {
public:
    explicit PhotoReader(const QString& dbPath) : m_path(dbPath), m_cache(dbPath), m_query(db::connection(dbPath)) {
        db::prepare(m_query, dbPath, QStringLiteral("SELECT 电子照片 FROM 学生表 WHERE 序号=:k"));
    }
    ~PhotoReader() { m_query = QSqlQuery(); }
    PhotoReader(const PhotoReader&) = delete;
    PhotoReader& operator=(const PhotoReader&) = delete;

    // Empty when there is none (or, with unreadable set, when the file cannot be read).
    QByteArray bytes(const Candidate& c, bool* unreadable) {
        *unreadable = false;
        m_query.bindValue(QStringLiteral(":k"), c.key);
        db::exec(m_query, m_path);
        QByteArray bytes = m_query.next() ? m_query.value(0).toByteArray() : QByteArray();
        m_query.finish();
        if (!bytes.isEmpty())
            return bytes;
        const QString file = photoFile(c.subNumber);
        if (file.isEmpty())
            return {};
        QFile f(file);
        if (!f.exists())
            return {};
        if (!files::openForReading(f).isEmpty()) {
            *unreadable = true;
            return {};
        }
        return f.readAll();
    }

private:
    QString m_path;
    store::SmallPageCache m_cache;
    QSqlQuery m_query;
};

// The surface of the PDF file: each photo whose frame a PDF reader decodes goes in as it is
// (pdfimages), painted meanwhile as a one-pixel stand-in; others are decoded as on a printer.
QImage photo(const QString& dbPath, const Candidate& c, bool* unreadable) {
    bool cannotRead = false;
    const QByteArray bytes = PhotoReader(dbPath).bytes(c, &cannotRead);
    const QImage img = bytes.isEmpty() ? QImage() : QImage::fromData(bytes, "JPEG");
    if (unreadable)
        *unreadable = cannotRead || (!bytes.isEmpty() && img.isNull());
    return img;
}

class PdfSurface : public PaintedSurface {
public:
    using PaintedSurface::PaintedSurface;
    bool jpeg(const QRect& box, const QByteArray& bytes, QImage* decoded) override {
        const std::optional<pdfimages::Shape> shape = pdfimages::jpegShape(bytes);
        if (!shape || decoded)
            return PaintedSurface::jpeg(box, bytes, decoded);
        if (!spool.add(bytes, *shape))
            throw DbError(QStringLiteral("无法写入临时文件：%1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        QImage standIn(pdfimages::kStandInSize, pdfimages::kStandInSize, QImage::Format_RGB888);
        standIn.fill(Qt::white);
        picture(box, standIn);
        return true;
    }
    pdfimages::Spool spool;
};

Printed print(PrinterSurface& p, const QString& dbPath, const QList<Candidate>& list, const Offsets& o,
              const Area& area, const Progress& progress) {
    using reports::kFontHei;
    using reports::kFontLi;
    using reports::kFontSong;
    const OffsetCheck check = checkOffsets(p, measure(p, list, area), o);
    if (!check.refusal.isEmpty())
        throw DbError(check.refusal);
    Printed done;
    done.warning = check.warning;
    done.pages = 1;
    font(p, kFontSong);
    PhotoReader photos(dbPath);
    const int total = static_cast<int>(list.size());
    for (int i = 0; i < total; ++i) {
        const Candidate& c = list[i];
        const Place at = place(i);
        if (i > 0 && at.seat == 1) {
            p.newPage();
            ++done.pages;
        }
        const long double x0 = cellX(at.column, o), y0 = cellY(at.row, o);

        const QRect box = photoBox(p, x0, y0);
        bool unreadable = false;
        const QByteArray bytes = photos.bytes(c, &unreadable);
        QImage picture;
        const bool placed = !bytes.isEmpty() && p.jpeg(box, bytes, progress ? &picture : nullptr);
        if (unreadable || (!bytes.isEmpty() && !placed))
            done.unreadablePhotos << c.subNumber;
        if (!placed) {
            // The outline: top, right, bottom and left edge.
            const QPoint tl(box.left(), box.top()), tr(box.left() + box.width(), box.top()),
                br(box.left() + box.width(), box.top() + box.height()), bl(box.left(), box.top() + box.height());
            p.line(tl, tr);
            p.line(tr, br);
            p.line(br, bl);
            p.line(bl, tl);
            UnitMPrint::PrintTextMM(p, reports::kNoPhoto, 10, x0 + 28, y0 + 29);
        }

        textIn(p, kFontHei, seatShown(seatText(at.seat)), 10, x0 + 31, y0 + 46);
        // 18 digits at 10 points run past the stub in a face wider than 宋体.
        UnitMPrint::PrintTextMM(p, c.idNumber, fittedSize(p, c.idNumber, kStubEnd - kIdStart), x0 + kIdStart, y0 + 50);
        textIn(p, kFontLi, c.name, 10, x0 + 25, y0 + 54);
        UnitMPrint::PrintTextMM(p, c.subNumber, 10, x0 + 25, y0 + 58);

        if (at.seat == 1) {
            textIn(p, kFontHei, reports::kStubTitle, 12, x0 + 60, y0 + 10);
            textIn(p, kFontHei, reports::stubHeader(area.name, area.code, roomText(at.room)), 12, x0 + 8, y0 + 15);
        }
        if (at.column == 0) {
            UnitMPrint::PrintTextMM(p, reports::kLegendPhoto, 10, x0 + 8, y0 + 28);
            textIn(p, kFontHei, reports::kLegendSeat, 10, x0 + 8, y0 + 46);
            UnitMPrint::PrintTextMM(p, reports::kLegendId, 10, x0 + 8, y0 + 50);
            textIn(p, kFontLi, reports::kLegendName, 10, x0 + 8, y0 + 54);
            UnitMPrint::PrintTextMM(p, reports::kLegendNumber, 10, x0 + 8, y0 + 58);
        }
        ++done.stubs;
        if (progress)
            progress(i + 1, total, picture);
    }
    return done;
}

Printed writePdf(const QString& pdfPath, const QString& dbPath, const Selection& s, const Offsets& offsets,
                 const Progress& progress) {
    const QList<Candidate> list = candidates(dbPath, s);
    const Area area = examArea();
    const auto cannotWrite = [&](const QString& why) {
        return DbError(QStringLiteral("无法写入文件“%1”：%2").arg(pdfPath, why));
    };
    // Written beside the target and renamed over it once whole, so that a failure replaces no file;
    // a target that is a pipe, a device or a folder is refused.
    files::SafeFile out(pdfPath);
    QFile file;
    if (!out.open() || !file.open(out.handle(), QIODevice::ReadWrite, QFileDevice::DontCloseHandle))
        throw cannotWrite(out.errorText());
    // A failed write shows in the painter as a page that cannot begin: the file's reason is the one to give.
    const auto writeFailed = [&] { return cannotWrite(files::writeFailure(out.handle())); };
    Printed done;
    // The pages are painted into a working file with stand-ins for the photos (a few hundred bytes
    // a stub), then written out with the photos' own bytes in their places.
    QTemporaryFile pagesFile;
    if (!pagesFile.open())
        throw cannotWrite(pagesFile.errorString());
    const auto workFailed = [&] {
        return DbError(QStringLiteral("无法写入临时文件“%1”：%2").arg(pagesFile.fileName(), pagesFile.errorString()));
    };
    std::unique_ptr<PdfSurface> surface;
    {
        QPdfWriter writer(&pagesFile);
        writer.setResolution(600);
        writer.setCreator(QStringLiteral("xcbm"));
        writer.setTitle(reports::kStubCaption);
        // A PDF page has no unprintable border: the whole A4 sheet is the printable area.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        QPainter painter;
        if (!painter.begin(&writer))
            throw workFailed();
        try {
            surface = std::make_unique<PdfSurface>(writer, painter);
            done = print(*surface, dbPath, list, offsets, area, progress);
        } catch (...) {
            painter.end();
            if (pagesFile.error() != QFile::NoError)
                throw workFailed();
            throw;
        }
        painter.end();
    }
    if (pagesFile.error() != QFile::NoError || !pagesFile.flush())
        throw workFailed();
    QString why;
    // The radicals are mended object by object on the way out: no pass of its own over the file.
    if (!pdfimages::embed(pagesFile, surface->spool, file, &why,
                          [](QByteArray& object) { pdftext::unifyRadicals(object); })) {
        if (file.error() != QFile::NoError)
            throw writeFailed();
        throw cannotWrite(why);
    }
    // Names the text layer cannot give from Qt's maps are added to them.
    if (file.error() != QFile::NoError || !file.flush() || !pdftext::nameBeyondBmp(file, surface->drawn()))
        throw writeFailed();
    file.close();
    if (!out.commit())
        throw cannotWrite(out.errorText());
    return done;
}

} // namespace stubs
