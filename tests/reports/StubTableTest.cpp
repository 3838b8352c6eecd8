#include "reports/media/StubTable.h"
#include "QtPrinters.h"
#include "TempAppDir.h"
#include "base/DbError.h"
#include "base/Profile.h"
#include "platform/media/RecordingPrinterSurface.h"
#include "reports/Texts.h"
#include "reports/media/UnitMPrint.h"
#include "store/Db.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

using Item = RecordingPrinterSurface::Item;

// An unreadable file gives an empty array, which add would store as a candidate without a photo.
QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(XCBM_TEST_DATA "/access/") + QString::fromLatin1(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Uses the conversion the printing code offers, so expected and painted positions are rounded
// alike.
int px(long double mm) {
    return UnitMPrint::pixels(mm, 600);
}

class StubTableTest : public AppDirTest {
protected:
    // A candidate of school 00450 with sequence number n; photo bytes in the row when given.
    void add(int n, int klass = 1, const QVariant& photo = {}) {
        // For n = 1 the number is 091203004510001. Its first ten and last four digits make the
        // second number, 09120300450001, the one sub returns and the stub shows.
        const QString tn = QStringLiteral("09120300451%1").arg(n, 4, 10, QLatin1Char('0'));
        db::execute(mainDb(),
                    "insert into 学生表 (学业水平测试号, 学业水平测试副号, 姓名, 身份证号, 班级, 电子照片) "
                    "values (:t, :s, :n, :i, :k, :p)",
                    {{":t", tn},
                     {":s", tn.left(10) + tn.right(4)},
                     {":n", QStringLiteral("考生%1").arg(n)},
                     {":i", QStringLiteral("3701022008010%1").arg(n, 5, 10, QLatin1Char('0'))},
                     {":k", klass},
                     {":p", photo}});
    }
    QString sub(int n) const { return QStringLiteral("0912030045%1").arg(n, 4, 10, QLatin1Char('0')); }

    // Prints the whole table of candidates with the exam area from the settings, and hands back
    // the surface with what was painted on it.
    RecordingPrinterSurface printAll(const stubs::Offsets& o = {}, stubs::Printed* done = nullptr) {
        RecordingPrinterSurface printer;
        const stubs::Printed d = stubs::print(printer, mainDb(), stubs::candidates(mainDb(), {}), o, stubs::examArea());
        if (done)
            *done = d;
        return printer;
    }
    // Keeps the order of painting, so tests can address the items by index.
    static QList<Item> all(const RecordingPrinterSurface& p, Item::Kind kind) {
        QList<Item> out;
        for (const Item& i : p.items)
            if (i.kind == kind)
                out << i;
        return out;
    }
};

// A printer whose face sets a digit 0.6 em wide (wider than 宋体's half em), and whose printable
// area has margins of 4.2 mm at each side, as a laser printer's.
class WidePrinter : public RecordingPrinterSurface {
public:
    int textWidth(const QString& text) const override {
        // The added half rounds to the nearest pixel. Eighteen digits at 10 points and 600 dpi: 18
        // * 0.6 * 10 * 600 / 72 = 900 pixels, about 38 mm.
        return static_cast<int>(text.size() * 0.6L * fontSize() * dpiX() / 72 + 0.5L);
    }
    // 210 - 8.4 = 201.6 mm by 297 - 8.4 = 288.6 mm, the limits the offset cases below are measured
    // against.
    QSize printableSize() const override { return {px(210 - 2 * 4.2L), px(297 - 2 * 4.2L)}; }
};

} // namespace

TEST_F(StubTableTest, TheIdentityNumberFitsItsStub) {
    add(1);
    WidePrinter p;
    stubs::print(p, mainDb(), stubs::candidates(mainDb(), {}), {}, {});
    const Item* id = p.findText(QStringLiteral("370102200801000001"));
    ASSERT_TRUE(id);
    // 18 digits at 10 points would be 38 mm; the stub leaves 33 mm from the number's start.
    EXPECT_LT(id->size, 10);
    // A point of size costs 18 * 0.6 * 25.4 / 72 = 3.81 mm of width, so 33 mm allow at most about
    // 8.66 points.
    EXPECT_LE(18 * 0.6L * id->size * 25.4L / 72, 33.0L) << id->size;
    // Fourteen digits at 10 points take about 29.6 mm, less than the 33 available, so shrinking is
    // decided text by text.
    EXPECT_EQ(p.findText(QStringLiteral("09120300450001"))->size, 10) << "a text that fits keeps its size";
}

struct OffsetCase {
    const char* name;
    int x, y;
    QString refusal; // empty: printed
};

void PrintTo(const OffsetCase& c, std::ostream* os) {
    *os << c.name;
}

// The accepted range follows from the outermost items. Across, 5 - 5 = 0 still lies on the area
// and 199 + 2 = 201 stays within 201.6, while 3 would reach 202. Down, 7 - 7 = 0 and 283.5 + 5 =
// 288.5 fit, while 6 would reach 289.5. So -5 to 2 and -7 to 5 are printed, and the refusal names
// the range that was exceeded.
class StubOffsets : public StubTableTest, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(StubOffsets, AnOffsetThatPushesThePageOffThePrintableAreaIsRefusedBeforePrinting) {
    for (int n = 1; n <= 30; ++n)
        add(n);
    WidePrinter p;
    QString error;
    try {
        stubs::print(p, mainDb(), stubs::candidates(mainDb(), {}), {GetParam().x, GetParam().y}, {});
    } catch (const DbError& e) {
        error = e.message();
    }
    EXPECT_EQ(error, GetParam().refusal);
    EXPECT_EQ(p.items.isEmpty(), !GetParam().refusal.isEmpty()) << "nothing printed when refused";
}

// A full page. Across: the legend starts 5 mm in, the last stub's identity number (8 points)
// ends at 196.5 mm of 201.6; down: the title's top at 7 mm (the area starts at 0 here), the last
// line's foot at 283.5 mm of 288.6.
INSTANTIATE_TEST_SUITE_P(
    Table, StubOffsets,
    ::testing::Values(OffsetCase{"None", 0, 0, {}}, OffsetCase{"AcrossFive", 5, 0, {}},
                      OffsetCase{"LeastBoth", -5, -7, {}}, OffsetCase{"AcrossAndDown", 5, 5, {}},
                      OffsetCase{"PastRightEdge", 6, 0, reports::offsetOff(reports::kAcross, 6, -5, 5)},
                      OffsetCase{"PastLeftEdge", -6, 0, reports::offsetOff(reports::kAcross, -6, -5, 5)},
                      OffsetCase{"PastFoot", 0, 6, reports::offsetOff(reports::kDown, 6, -7, 5)},
                      OffsetCase{"PastTop", 0, -8, reports::offsetOff(reports::kDown, -8, -7, 5)}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// A laser printer's A4 margins of 18 points across and 36 points down (6.35 and 12.7 mm): the
// title at 7 mm lies above its printable area, the last row's foot below it.
class MarginPrinter : public WidePrinter {
public:
    MarginPrinter() : WidePrinter() {}
    int topOffset() const override { return px(12.7L); }
    QSize printableSize() const override { return {px(210 - 2 * 6.35L), px(297 - 2 * 12.7L)}; }
};

} // namespace

// The range was worked out for a full page even when two stubs were printed, so a printer with
// wide margins refused every offset ("纵向偏移最大为0毫米，最小为6毫米"): what is printed is measured.
TEST_F(StubTableTest, TheOffsetsThatFitAreThoseOfWhatIsPrinted) {
    add(1);
    add(2);
    MarginPrinter p;
    const QList<stubs::Candidate> two = stubs::candidates(mainDb(), {});
    try {
        stubs::print(p, mainDb(), two, {0, 0}, {});
        ADD_FAILURE() << "the title above the printable area was printed";
    } catch (const DbError& e) {
        // The title's top at 7 mm needs 6 more; the second row is not printed, so 225 mm are left below.
        EXPECT_EQ(e.message(), reports::offsetOff(reports::kDown, 0, 6, 225));
    }
    EXPECT_TRUE(p.items.isEmpty());
    const stubs::Printed done = stubs::print(p, mainDb(), two, {0, 6}, {});
    EXPECT_EQ(done.stubs, 2);
    EXPECT_EQ(done.warning, "");
}

// A full page on that printer fits at no offset: it is printed with a warning naming what falls
// outside, rather than refused.
TEST_F(StubTableTest, WhenNoOffsetFitsThePageIsPrintedWithAWarningNamingWhatFallsOutside) {
    for (int n = 1; n <= 30; ++n)
        add(n);
    const QList<stubs::Candidate> all = stubs::candidates(mainDb(), {});
    MarginPrinter p;
    stubs::Printed done = stubs::print(p, mainDb(), all, {0, 0}, {});
    EXPECT_EQ(done.stubs, 30);
    EXPECT_FALSE(p.items.isEmpty());
    EXPECT_EQ(done.warning,
              reports::offsetsCannotFit({reports::kPartTitle + reports::outsideBy(reports::kEdgeTop, 6),
                                         reports::kPartHeader + reports::outsideBy(reports::kEdgeTop, 1)}));
    // Down 6 mm the title is in and the last row's foot (its legend's too) 5.2 mm below the area.
    MarginPrinter q;
    done = stubs::print(q, mainDb(), all, {0, 6}, {});
    EXPECT_EQ(done.warning,
              reports::offsetsCannotFit({reports::kPartLegend + reports::outsideBy(reports::kEdgeBottom, 6),
                                         reports::kPartStubs + reports::outsideBy(reports::kEdgeBottom, 6)}));
    // An offset across that pushes the page off while another would not is still refused.
    MarginPrinter r;
    EXPECT_THROW(stubs::print(r, mainDb(), all, {20, 0}, {}), DbError);
    EXPECT_TRUE(r.items.isEmpty());
}

// The measure is of what print() places: every text (as wide as the printer sets it, one em high)
// and box lies within it, and it reaches each of its edges.
TEST_F(StubTableTest, TheMeasureIsThatOfWhatIsPlaced) {
    for (int n = 1; n <= 37; ++n)
        add(n);
    const QList<stubs::Candidate> all = stubs::candidates(mainDb(), {});
    WidePrinter p;
    const stubs::Extent m = stubs::measure(p, all, {QStringLiteral("某考区"), QStringLiteral("0101")}).whole();
    stubs::print(p, mainDb(), all, {}, {QStringLiteral("某考区"), QStringLiteral("0101")});
    long double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    const long double mm = 25.4L / 600;
    for (const Item& i : p.items) {
        if (i.kind == Item::Text) {
            WidePrinter measuring;
            measuring.setFontSize(i.size);
            const long double x = i.at.x() * mm, y = i.at.y() * mm;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x + measuring.textWidth(i.text) * mm);
            bottom = std::max(bottom, y + i.size * 25.4L / 72);
        } else if (i.kind == Item::Line) {
            for (const QPoint& q : {i.at, i.to}) {
                left = std::min(left, q.x() * mm);
                right = std::max(right, q.x() * mm);
                top = std::min(top, q.y() * mm);
                bottom = std::max(bottom, q.y() * mm);
            }
        }
    }
    // Pixels are whole: within one of the measure's millimetres.
    EXPECT_NEAR(double(left), double(m.left), 0.1);
    EXPECT_NEAR(double(top), double(m.top), 0.1);
    EXPECT_NEAR(double(right), double(m.right), 0.1);
    EXPECT_NEAR(double(bottom), double(m.bottom), 0.1);
}

TEST_F(StubTableTest, FirstCellOfAPage) {
    add(1);
    const RecordingPrinterSurface p = printAll();
    // Origin (-3, -3): the box spans 22 to 40 mm across and 18 to 42 mm down, outlined without a photo.
    const QList<Item> lines = all(p, Item::Line);
    ASSERT_EQ(lines.size(), 4);
    // The far edges are sums of converted lengths. Each conversion gives whole pixels, so
    // converting 40 or 42 mm in one go could come out a pixel different.
    const int left = px(22), top = px(18), right = left + px(18), bottom = top + px(24);
    // The outline is drawn clockwise from the top left corner, each line starting where the
    // previous one ended.
    EXPECT_EQ(lines[0].at, QPoint(left, top));
    EXPECT_EQ(lines[0].to, QPoint(right, top));
    EXPECT_EQ(lines[1].to, QPoint(right, bottom));
    EXPECT_EQ(lines[2].to, QPoint(left, bottom));
    EXPECT_EQ(lines[3].to, QPoint(left, top));
    EXPECT_EQ(p.findText("无照片")->at, QPoint(px(25), px(26)));
    EXPECT_EQ(p.findText("01")->at, QPoint(px(28), px(43)));
    EXPECT_EQ(p.findText("370102200801000001")->at, QPoint(px(22), px(47)));
    EXPECT_EQ(p.findText("考生1")->at, QPoint(px(22), px(51)));
    EXPECT_EQ(p.findText(sub(1))->at, QPoint(px(22), px(55)));
    EXPECT_EQ(p.findText("青岚省普通高中2009年6月学业水平测试考场存根表")->at, QPoint(px(57), px(7)));
    // No exam area is set in the settings, so the name and code stay empty while their labels are
    // still printed.
    EXPECT_EQ(p.findText("考区名称：，考区代码：，考场序号：001")->at, QPoint(px(5), px(12)));
    EXPECT_EQ(p.findText("电子照片")->at, QPoint(px(5), px(25)));
    EXPECT_EQ(p.findText("准考证号")->at, QPoint(px(5), px(55)));
}

TEST_F(StubTableTest, FontsOfTheElementsAndBackTo宋体) {
    add(1);
    const RecordingPrinterSurface p = printAll();
    // The label of a row and the value beside it need not share a font: 座位序号 and the seat 01 are
    // both in 黑体, as 姓名 and the name are both in 隶书, but the rest falls to 宋体.
    const struct {
        const char* text;
        const char* font;
        int size;
    } expected[] = {{"无照片", "宋体", 10},   {"01", "黑体", 10},      {"考生1", "隶书", 10},
                    {"座位序号", "黑体", 10}, {"姓名", "隶书", 10},    {"身份证号", "宋体", 10},
                    {"准考证号", "宋体", 10}, {"电子照片", "宋体", 10}};
    for (const auto& e : expected) {
        const Item* i = p.findText(QString::fromUtf8(e.text));
        ASSERT_TRUE(i) << e.text;
        EXPECT_EQ(i->font, QString::fromUtf8(e.font)) << e.text;
        EXPECT_EQ(i->size, e.size) << e.text;
    }
    const Item* title = p.findText("青岚省普通高中2009年6月学业水平测试考场存根表");
    EXPECT_EQ(title->font, "黑体");
    EXPECT_EQ(title->size, 12);
    // The surface must be left with 宋体 selected, whatever font the last element used.
    EXPECT_EQ(p.fontName(), "宋体");
}

TEST_F(StubTableTest, OffsetsMovePhotosAndTextsAlike) {
    add(1, 1, fixture("photo_small.jpg"));
    // Five millimetres to the right and two up: the box moves from 22, 18 to 27, 16 and the number
    // from 22, 55 to 27, 53. Its size stays 18 by 24.
    const RecordingPrinterSurface p = printAll({5, -2});
    const QList<Item> pictures = all(p, Item::Picture);
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures[0].box, QRect(px(27), px(16), px(18), px(24)));
    EXPECT_EQ(p.findText(sub(1))->at, QPoint(px(27), px(53)));
    EXPECT_EQ(p.findText("青岚省普通高中2009年6月学业水平测试考场存根表")->at, QPoint(px(62), px(5)));
    EXPECT_EQ(p.findText("准考证号")->at, QPoint(px(10), px(53)));
    // A picture takes the place of the words for a missing photo.
    EXPECT_EQ(p.findText("无照片"), nullptr);
}

TEST_F(StubTableTest, TheTopOffsetMovesTheBoxWithTheTexts) {
    add(1);
    // The third argument is the top offset in pixels. It is subtracted from vertical positions and
    // leaves the horizontal ones alone, for lines and texts alike.
    RecordingPrinterSurface p(600, 600, 100);
    stubs::print(p, mainDb(), stubs::candidates(mainDb(), {}), {}, {});
    EXPECT_EQ(all(p, Item::Line)[0].at, QPoint(px(22), px(18) - 100));
    EXPECT_EQ(p.findText(sub(1))->at, QPoint(px(22), px(55) - 100));
}

TEST_F(StubTableTest, ThirtyToARoomAndAPage) {
    for (int n = 1; n <= 31; ++n)
        add(n);
    stubs::Printed done;
    const RecordingPrinterSurface p = printAll({}, &done);
    EXPECT_EQ(done.stubs, 31);
    EXPECT_EQ(done.pages, 2);
    EXPECT_EQ(p.pages, 2);
    // The 30th fills the last cell of page 1 (column 4, row 5), the 31st opens page 2 as seat 01.
    const Item* last = p.findText(sub(30));
    EXPECT_EQ(last->page, 1);
    // Index 29 lies in column 29 % 5 = 4 and row 29 / 5 = 5, which puts the number at 4 * 36 + 22
    // = 166 mm across and 5 * 45 + 55 = 280 mm down.
    EXPECT_EQ(last->at, QPoint(px(4 * 36 + 22), px(5 * 45 + 55)));
    const Item* next = p.findText(sub(31));
    EXPECT_EQ(next->page, 2);
    EXPECT_EQ(next->at, QPoint(px(22), px(55)));
    EXPECT_EQ(p.texts().count("青岚省普通高中2009年6月学业水平测试考场存根表"), 2);
    EXPECT_TRUE(p.texts().contains("考区名称：，考区代码：，考场序号：002"));
    EXPECT_EQ(p.texts().count("准考证号"), 7); // six rows, then one
    EXPECT_EQ(p.texts().count("30"), 1);
    // Seats count anew in each room, so 01 appears on both pages and 30 just on the full one.
    EXPECT_EQ(p.texts().count("01"), 2);
}

TEST_F(StubTableTest, PhotoFromTheRowElseTheFileElseAnEmptyBox) {
    add(1, 1, fixture("photo_small.jpg"));
    add(2);
    // Bytes that are no picture leave the box empty and are reported under the candidate's number,
    // unlike an absent photo, which is not reported.
    add(3, 1, QByteArray("NOT A JPEG"));
    add(4, 1, QByteArray()); // an empty value counts as none
    // The file is looked up by the shorter number, in the photo folder of the application's home.
    QFile::copy(QStringLiteral(XCBM_TEST_DATA "/access/photo_medium.jpg"), home.file("photo/" + sub(2) + ".jpg"));
    stubs::Printed done;
    const RecordingPrinterSurface p = printAll({}, &done);
    const QList<Item> pictures = all(p, Item::Picture);
    ASSERT_EQ(pictures.size(), 2);
    EXPECT_EQ(pictures[0].box.left(), px(22));
    EXPECT_EQ(pictures[1].box.left(), px(36 + 22));
    // Candidates 3 and 4 have the empty box.
    EXPECT_EQ(p.texts().count("无照片"), 2);
    EXPECT_EQ(done.unreadablePhotos, QStringList{sub(3)});
}

TEST_F(StubTableTest, HeaderNamesTheExamAreaOfTheSettings) {
    // The two values are written under EXAM and exam and must both reach the header, so the
    // section's case makes no difference.
    settings::write("EXAM", "areaName", "城关区");
    settings::write("exam", "AREACODE", "0102");
    add(1);
    EXPECT_TRUE(printAll().texts().contains("考区名称：城关区，考区代码：0102，考场序号：001"));
}

TEST_F(StubTableTest, Selections) {
    // Inserted out of order, so the expected lists show the sorting of the query and not the order
    // of insertion.
    add(3, 2);
    add(1, 2);
    add(2, 1);
    auto subs = [&](const stubs::Selection& s) {
        QStringList out;
        for (const stubs::Candidate& c : stubs::candidates(mainDb(), s))
            out << c.subNumber.right(4);
        return out;
    };
    EXPECT_EQ(subs({}), (QStringList{"0002", "0001", "0003"})); // by class, then SubNumber
    // Blanks around the class are ignored.
    EXPECT_EQ(subs({stubs::Scope::Class, " 2 ", {}, {}}), (QStringList{"0001", "0003"}));
    // Both ends belong to the range, and it runs across classes: 0002 is in class 1, 0003 in class
    // 2. A range given backwards selects nobody and is no error.
    EXPECT_EQ(subs({stubs::Scope::Range, {}, sub(2), sub(3)}), (QStringList{"0002", "0003"}));
    EXPECT_TRUE(subs({stubs::Scope::Range, {}, sub(3), sub(1)}).isEmpty());
    // A class that is not a number is refused with an error instead of selecting nobody, and so is
    // an offset that is not a number.
    EXPECT_THROW(subs({stubs::Scope::Class, "二", {}, {}}), DbError);
    EXPECT_THROW(stubs::parseOffsets("1", "x"), DbError);
    EXPECT_EQ(stubs::parseOffsets(" -2", "5").x, -2);
}

// One order on both engines: a candidate without a class first (as SQLite sorts NULL), and two of
// one SubNumber in the order they were registered, whichever of them was changed last (the server
// keeps a changed row at the end of its table).
TEST_F(StubTableTest, WithoutAClassFirstAndOneSubNumberInTheOrderOfRegistration) {
    add(1, 2);
    add(1, 2);
    add(2, 1);
    db::execute(mainDb(), "update 学生表 set 班级=NULL where 序号=(select max(序号) from 学生表)");
    db::execute(mainDb(), "update 学生表 set 姓名='考生一' where 序号=(select min(序号) from 学生表)");
    auto keys = [&](const stubs::Selection& s) {
        QStringList out;
        for (const stubs::Candidate& c : stubs::candidates(mainDb(), s))
            out << c.name + QLatin1Char('/') + c.subNumber.right(4);
        return out;
    };
    EXPECT_EQ(keys({}), (QStringList{"考生2/0002", "考生一/0001", "考生1/0001"}));
    EXPECT_EQ(keys({stubs::Scope::Class, "2", {}, {}}), (QStringList{"考生一/0001", "考生1/0001"}));
    EXPECT_EQ(keys({stubs::Scope::Range, {}, sub(1), sub(2)}),
              (QStringList{"考生2/0002", "考生一/0001", "考生1/0001"}));
}

TEST_F(StubTableTest, AnEmptySelectionPrintsNothing) {
    stubs::Printed done;
    const RecordingPrinterSurface p = printAll({}, &done);
    // Not even a title or the row labels are painted.
    EXPECT_TRUE(p.items.isEmpty());
    EXPECT_EQ(done.stubs, 0);
}

TEST(StubPlaces, SeatShowsTheLastTwoCharacters) {
    EXPECT_EQ(stubs::seatShown("0123"), "23");
    // A text shorter than two characters is shown as it stands; seatText and roomText do pad, to
    // two and three digits.
    EXPECT_EQ(stubs::seatShown("7"), "7");
    EXPECT_EQ(stubs::seatText(7), "07");
    EXPECT_EQ(stubs::roomText(12), "012");
    // The index counts from 0: 36 / 30 = 1 makes room 2, and the remainder 6 makes seat 7. Within
    // the page 6 % 5 = 1 and 6 / 5 = 1 give column and row, which count from 0 while room and seat
    // count from 1.
    const stubs::Place p = stubs::place(36); // the 37th: room 2, seat 7, second row
    EXPECT_EQ(p.room, 2);
    EXPECT_EQ(p.seat, 7);
    EXPECT_EQ(p.column, 1);
    EXPECT_EQ(p.row, 1);
}

TEST_F(StubTableTest, PdfHoldsTheTextsAndAPagePerRoom) {
    // Odd numbers carry a photo and even ones a null value, so pages with both kinds of box are
    // written.
    for (int n = 1; n <= 31; ++n)
        add(n, 1, n % 2 ? QVariant(fixture("photo_small.jpg")) : QVariant());
    const QString pdf = home.file("stubs.pdf");
    const stubs::Printed done = stubs::writePdf(pdf, mainDb(), {}, {});
    EXPECT_EQ(done.pages, 2);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QProcess p;
    p.start(pdftotext, {pdf, "-"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString textOut = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(textOut.contains(sub(1)));
    EXPECT_TRUE(textOut.contains(sub(31)));
    EXPECT_TRUE(textOut.contains("考生31"));
    EXPECT_TRUE(textOut.contains("考场序号：002"));
    EXPECT_EQ(textOut.count(QChar(0x0C)), 2); // a form feed ends each page
}

// The printed page was right and the text layer not: a name with a character beyond the BMP
// extracted as its first character alone, and an identity number ending in X, set small enough to
// fit, as the X alone.
TEST_F(StubTableTest, PdfTextHoldsNamesBeyondTheBmpAndIdentityNumbersEndingInX) {
    add(1);
    add(2);
    add(3);
    const QString beyond = QString::fromUtf8("李\xF0\xA0\x80\x80"), longer = QString::fromUtf8("\xF0\xAA\x9A\xB2明");
    db::execute(mainDb(), "update 学生表 set 姓名 = :n, 身份证号 = '37010220080101123X' where 学业水平测试副号 = :s",
                {{":n", beyond}, {":s", sub(1)}});
    db::execute(mainDb(), "update 学生表 set 姓名 = :n, 身份证号 = '11010519491231002X' where 学业水平测试副号 = :s",
                {{":n", longer}, {":s", sub(2)}});
    const QString pdf = home.file("stubs.pdf");
    stubs::writePdf(pdf, mainDb(), {}, {});
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QProcess p;
    p.start(pdftotext, {pdf, "-"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), "") << "the update is read without complaint";
    for (const QString& t : {beyond, longer, QStringLiteral("37010220080101123X"), QStringLiteral("11010519491231002X"),
                             QStringLiteral("370102200801000003"), QStringLiteral("考生3")})
        EXPECT_TRUE(text.contains(t)) << t.toStdString() << " in\n" << text.toStdString();
}

namespace {

// Object numbers whose cross-reference entry does not point at "N 0 obj": PDF readers mend a wrong
// table silently (and slowly), so only a look at the table itself shows it.
QList<int> misplacedObjects(const QByteArray& pdf) {
    // The last startxref counts, and the number after its nine letters is the byte position of the
    // table.
    const qsizetype sx = pdf.lastIndexOf("startxref");
    const qsizetype xref = pdf.mid(sx + 9, 24).trimmed().split('\n').value(0).toLongLong();
    const QList<QByteArray> head = pdf.mid(xref, 64).split('\n');
    const int count = head.value(1).split(' ').value(1).toInt();
    // The table opens with two lines, the word xref and then first object and count, each ended by
    // one newline. For "xref" and "0 12" the entries start 4 + 4 + 2 = 10 bytes in. The index of
    // an entry is taken as its object number, which holds for a single section starting at 0.
    const qsizetype first = xref + head.value(0).size() + head.value(1).size() + 2;
    QList<int> wrong;
    for (int i = 0; i < count; ++i) {
        const QByteArray e = pdf.mid(first + qsizetype(i) * 20, 20);
        // An entry is 20 bytes long: a ten-digit offset, a blank, a five-digit generation, a
        // blank, and at index 17 an n for an object in use. Free entries, marked f, point at no
        // object and are passed over.
        if (e.size() == 20 && e[17] == 'n' &&
            !pdf.mid(e.left(10).toLongLong()).startsWith(QByteArray::number(i) + " 0 obj"))
            wrong << i;
    }
    // Without this a table that could not be read would yield an empty list and pass for a correct
    // one.
    if (count == 0)
        wrong << -1;
    return wrong;
}

} // namespace

// The photos go into the PDF as they are: their own JPEG bytes, not decoded and compressed again.
TEST_F(StubTableTest, PdfEmbedsEachPhotoAsItIs) {
    const QByteArray small = fixture("photo_small.jpg"), medium = fixture("photo_medium.jpg");
    // A picture with a single colour component, to show that grey photos stay grey in the PDF.
    QImage grey(40, 50, QImage::Format_Grayscale8);
    grey.fill(90);
    QByteArray greyBytes;
    {
        QBuffer b(&greyBytes);
        b.open(QIODevice::WriteOnly);
        ASSERT_TRUE(grey.save(&b, "JPEG"));
    }
    add(1, 1, small);
    add(2);
    add(3, 1, QByteArray("NOT A JPEG"));
    add(4, 1, greyBytes);
    QFile::copy(QStringLiteral(XCBM_TEST_DATA "/access/photo_medium.jpg"), home.file("photo/" + sub(2) + ".jpg"));
    const QString pdf = home.file("stubs.pdf");
    const stubs::Printed done = stubs::writePdf(pdf, mainDb(), {}, {});
    EXPECT_EQ(done.unreadablePhotos, QStringList{sub(3)});
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    for (const QByteArray& photo : {small, medium, greyBytes})
        EXPECT_GE(bytes.indexOf(photo), 0) << "a photo was not embedded as it is";
    EXPECT_EQ(misplacedObjects(bytes), QList<int>());
    const QString pdfimages = QStandardPaths::findExecutable("pdfimages");
    if (pdfimages.isEmpty())
        GTEST_SKIP() << "pdfimages (poppler-utils) is not installed";
    QProcess p;
    p.start(pdfimages, {"-list", pdf});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    // page num type width height color comp bpc enc ...
    QStringList images;
    // The first two lines are the heading and a rule. The columns used are width, height, color
    // and enc; the size check drops the empty piece after the last newline.
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n').mid(2)) {
        const QStringList c = line.simplified().split(' ');
        if (c.size() > 8)
            images << c[3] + "x" + c[4] + " " + c[5] + " " + c[8];
    }
    // Three pictures for four candidates, in their order: the third has no readable photo and adds
    // none.
    EXPECT_EQ(images, QStringList({"16x16 rgb jpeg", "90x120 rgb jpeg", "40x50 gray jpeg"}));
    // Poppler reports damage it finds in a PDF on standard error, even when it can still list the
    // pictures.
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).isEmpty());
}

TEST_F(StubTableTest, AFailedPdfReplacesNoFile) {
    const QString pdf = home.file("stubs.pdf");
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    // Closing writes the old bytes to disk before writePdf meets the same path.
    f.close();
    // With the table gone, reading the candidates fails with a DbError, and the file already at
    // the path must keep its content.
    db::execute(mainDb(), "drop table 学生表");
    EXPECT_THROW(stubs::writePdf(pdf, mainDb(), {}, {}), DbError);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old");
}
