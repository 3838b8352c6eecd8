#pragma once

#include "store/Db.h"

#include <QImage>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

class PrinterSurface;

// The exam-room stub table: candidates of 学生表 selected by all, one class or a SubNumber range,
// split into exam rooms of 30 in selection order. A room fills one page: 5 stubs in a row, 6 rows,
// the title and header at the top, a legend at the start of every row.
namespace stubs {

enum class Scope { All, Class, Range };

struct Selection {
    Scope scope = Scope::All;
    QString classText; // 班级打印: the class as typed
    QString from, to;  // 范围打印: the SubNumber range, compared as text
};

struct Statement {
    QString sql;
    db::Params params;
};
// The selection over every column of 学生表. Throws DbError when the class text is no whole number.
Statement statement(const Selection& s);

// What a stub needs of a candidate; the photo bytes are read when the stub is printed.
struct Candidate {
    qlonglong key = 0; // 序号
    QString subNumber, name, idNumber;
};
// The selected candidates, read whole. Throws DbError.
QList<Candidate> candidates(const QString& dbPath, const Selection& s);

// Whole millimetres added to every horizontal and vertical position. Throws DbError when either
// text is no whole number.
struct Offsets {
    int x = 0, y = 0;
};
Offsets parseOffsets(const QString& x, const QString& y);

// The exam area of the header, from setup.ini [EXAM] areaName and areaCode (empty by default).
struct Area {
    QString name, code;
};
Area examArea();

inline constexpr int kRoomSize = 30;
inline constexpr int kPerRow = 5;

// Where the candidate with the 0-based running number index of the selection goes.
struct Place {
    int room;   // from 1
    int seat;   // from 1, within the room
    int column; // 0 to 4
    int row;    // 0 to 5
};
Place place(int index);
QString roomText(int room); // "001"
QString seatText(int seat); // "01"
// The last two characters of a 座位号, as the stub prints it.
QString seatShown(const QString& seatNumber);

// The cell origin in millimetres.
inline long double cellX(int column, const Offsets& o) {
    return column * 36.0L - 3 + o.x;
}
inline long double cellY(int row, const Offsets& o) {
    return row * 45.0L - 3 + o.y;
}
// A stub runs from 22 mm to 58 mm of its cell (the photo box's left edge to the next one's); the
// identity number starts at 25 mm and is set small enough to end within it.
inline constexpr long double kIdStart = 25, kStubEnd = 58;
// The point size, from 10 down, at which the text fits its millimetres on this printer.
int fittedSize(const PrinterSurface& printer, const QString& text, long double mm, int size = 10);

// Where what the stubs of a list place lies at no offset, in millimetres: across from the printable
// area's left edge, down from the paper's top; each part of the page (title, header, legend,
// stubs) apart, texts as wide as the printer sets them and one em high.
struct Extent {
    long double left = 0, top = 0, right = 0, bottom = 0;
    void add(const Extent& e);
};
struct Measured {
    QList<QPair<QString, Extent>> parts; // in the order of reports::kPart*, those placed only
    bool empty() const { return parts.isEmpty(); }
    Extent whole() const;
};
Measured measure(const PrinterSurface& printer, const QList<Candidate>& list, const Area& area);

// The offsets against what is printed. An offset that pushes it off the printable area is refused
// (refusal names the largest and smallest offset that fit) where some offset fits; where none fits
// across or down, it is printed as it stands, and warning names what falls outside and by how much.
struct OffsetCheck {
    QString refusal, warning;
};
OffsetCheck checkOffsets(const PrinterSurface& printer, const Measured& measured, const Offsets& offsets);

// The photo box of a stub at a cell origin, in printer pixels of the printable area.
QRect photoBox(const PrinterSurface& printer, long double x0, long double y0);

// The picture of a candidate: the bytes of 电子照片 when the column holds any, else the photo file
// of the SubNumber. Null when there is none; unreadable is set when the one found is no JPEG.
QImage photo(const QString& dbPath, const Candidate& c, bool* unreadable = nullptr);

// Told after every stub; lets a window show progress and the photo printed last.
using Progress = std::function<void(int done, int total, const QImage& photo)>;

struct Printed {
    int stubs = 0;
    int pages = 0;
    // SubNumbers whose photo is no JPEG: printed as "无照片".
    QStringList unreadablePhotos;
    // No offset keeps the table inside the printable area: what falls outside (checkOffsets).
    QString warning;
};

// Prints the stubs of the candidates on an open print job. Throws DbError on an error of the
// engine (the stubs printed before it stay on the page), and before anything is printed when the
// offsets would push what is printed off the printable area while others would not.
Printed print(PrinterSurface& printer, const QString& dbPath, const QList<Candidate>& list, const Offsets& offsets,
              const Area& area, const Progress& progress = {});

// Writes the stub table as a PDF at 600 dpi on A4, text kept as text. The file is replaced only when
// the whole table is written. Needs a GUI application (fonts). Throws DbError.
Printed writePdf(const QString& pdfPath, const QString& dbPath, const Selection& s, const Offsets& offsets,
                 const Progress& progress = {});

// Printing on a CUPS queue needs Qt Print Support and libcups, which live in the print library: a verb
// reaches it through that library's exported function of this name, of type PrintOnQueue.
inline constexpr const char* kPrintOnQueue = "xcbm_print_stubs_on_queue";
struct QueueJob {
    QString printer; // the queue; empty: the default queue
    QString dbPath;
    Selection selection;
    Offsets offsets;
};
struct QueueOutcome {
    Printed printed;
    QString printer; // the queue the job went to
    QString error;   // empty when the job was handed to the queue whole
    QString waiting; // the queue is stopped: why, and that the job waits there
};
using PrintOnQueue = void (*)(const QueueJob& job, QueueOutcome& outcome);

} // namespace stubs
