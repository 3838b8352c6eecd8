/*
 * Builds a repeatable table of invented exam candidates and writes it as .xls, .xlsx or CSV.
 * registrationRows makes the rows, and the three writers read the same vector without changing it.
 * Both workbook writers keep each distinct text once and let cells refer to it by index: writeXls
 * collects the texts in a first pass, because they precede the sheet in its stream, while
 * writeXlsx gathers them as it writes the sheet. libgsf supplies the containers, and there each
 * child is closed before its parent and the output file last.
 */
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile-zip.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include "WorkbookGen.h"

#include "formats/NumberFormat.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QXmlStreamWriter>

#include <cstring>

namespace gen {

namespace {

// Names are drawn from these two strings by index, one QChar at a time, so each character must be
// a single UTF-16 unit. Changing the length of either changes the range of the draw, and with it
// the names a seed yields.
const QString kSurnames = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘");
const QString kGiven = QStringLiteral("伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉兰萍红鹏辉建国文斌宇浩然");

// Low byte first, as BIFF stores integers whatever the host's byte order: 0x0809 becomes 09 08.
// put32 builds on this, low half first.
void put16(QByteArray& b, quint16 v) {
    b.append(static_cast<char>(v & 0xFF));
    b.append(static_cast<char>(v >> 8));
}
void put32(QByteArray& b, quint32 v) {
    put16(b, static_cast<quint16>(v & 0xFFFF));
    put16(b, static_cast<quint16>(v >> 16));
}
// The length field has 16 bits and BIFF8 allows 8224 bytes of data in a record, so a caller with
// more has to split it, as the string table in writeXls does.
void record(QByteArray& s, quint16 type, const QByteArray& data) {
    put16(s, type);
    put16(s, static_cast<quint16>(data.size()));
    s += data;
}
// Gives the characters alone, without count or terminator; both callers write the count and the
// width flag themselves.
QByteArray utf16(const QString& t) {
    QByteArray b;
    for (QChar c : t)
        put16(b, c.unicode());
    return b;
}

} // namespace

// All random values come from one generator in a fixed order, which is what makes a seed
// repeatable. A draw added, removed or moved shifts the values after it and so changes the files
// made from the same seed.
std::vector<Row> registrationRows(int n, unsigned seed) {
    QRandomGenerator rng(seed);
    std::vector<Row> rows;
    rows.reserve(static_cast<size_t>(n) + 1);
    Row header;
    for (const char* h : {"学业水平测试号", "姓名", "籍贯", "身份证号", "家庭住址", "联系电话", "中考成绩", "班级"})
        header.push_back({QString::fromUtf8(h)});
    rows.push_back(header);
    QString previous;
    for (int i = 0; i < n; ++i) {
        // A school holds 2000 candidates, and both figures count from 1: i = 1999 gives school 1,
        // seq 2000, and i = 2000 gives school 2, seq 1. With gender 2 the latter becomes 263201
        // 0002 2 0001, 15 digits without the spaces.
        const int school = 1 + i / 2000, seq = 1 + i % 2000;
        const int gender = 1 + static_cast<int>(rng.bounded(2));
        QString t = QStringLiteral("263201%1%2%3")
                        .arg(school, 4, 10, QLatin1Char('0'))
                        .arg(gender)
                        .arg(seq, 4, 10, QLatin1Char('0'));
        // Indexes 99, 199 and so on take the number of the row before, but their other fields are
        // still drawn, so two different candidates share one number. previous is already set here,
        // since i is at least 99.
        if (i % 100 == 99)
            t = previous;
        previous = t;
        QString name(kSurnames[rng.bounded(static_cast<int>(kSurnames.size()))]);
        // m is drawn once, in the loop's initialiser, and gives one or two characters after the
        // surname. Drawn in the condition it would change from step to step.
        for (int k = 0, m = 1 + static_cast<int>(rng.bounded(2)); k < m; ++k)
            name += kGiven[rng.bounded(static_cast<int>(kGiven.size()))];
        // Six fixed digits, the year 2008 or 2009, four digits from 0101 to 1200 and four more
        // make 18. They stay text because a double cannot hold every 18-digit number exactly.
        const QString id = QStringLiteral("320102%1%2%3")
                               .arg(2008 + static_cast<int>(rng.bounded(2)))
                               .arg(101 + static_cast<int>(rng.bounded(1100)), 4, 10, QLatin1Char('0'))
                               .arg(static_cast<int>(rng.bounded(10000)), 4, 10, QLatin1Char('0'));
        const QString address = QStringLiteral("南京市鼓楼区中山路%1号").arg(1 + rng.bounded(999));
        Row r;
        r.push_back({t});
        r.push_back({name});
        r.push_back({QStringLiteral("江苏南京")});
        r.push_back({id});
        r.push_back({address});
        // Number cells leave the text empty and set isNumber. The first has eleven digits, the
        // second runs from 300 to 699.9 in tenths and the third from 1 to 46, so the writers meet
        // both whole and fractional values.
        r.push_back({{}, 13800000000.0 + rng.bounded(99999999), true});
        r.push_back({{}, 300 + rng.bounded(4000) / 10.0, true});
        r.push_back({{}, 1.0 + rng.bounded(46), true});
        rows.push_back(r);
    }
    return rows;
}

QStringList shown(const Row& r) {
    QStringList out;
    for (const Cell& c : r)
        out << (c.isNumber ? formats::generalText(c.number) : c.text);
    return out;
}

bool writeCsv(const QString& path, const std::vector<Row>& rows) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray out;
    for (const Row& r : rows) {
        QStringList cells = shown(r);
        // A comma or a quote puts the cell in quotes, with inner quotes doubled: a,"b becomes
        // "a,""b". The replacement changes c in place before the outer quotes are added, so those
        // are not doubled.
        for (QString& c : cells)
            if (c.contains(QLatin1Char(',')) || c.contains(QLatin1Char('"')))
                c = QLatin1Char('"') + c.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
        out += cells.join(QLatin1Char(',')).toUtf8();
        out += '\n';
    }
    return f.write(out) == out.size();
}

bool writeXls(const QString& path, const std::vector<Row>& rows) {
    // Shared strings in order of first use.
    QHash<QString, quint32> index;
    // A text's place in this list is the number index holds for it. total counts repeats as well,
    // since the string table's header needs both figures: a column with one text in all n rows
    // adds n to total but a single entry here.
    QStringList strings;
    quint32 total = 0;
    for (const Row& r : rows)
        for (const Cell& c : r)
            if (!c.isNumber) {
                ++total;
                if (!index.contains(c.text)) {
                    index.insert(c.text, static_cast<quint32>(strings.size()));
                    strings << c.text;
                }
            }

    QByteArray g; // workbook globals
    {
        // A BOF record opens each of the two substreams. 0x0600 marks BIFF8, and 0x0005 the
        // workbook globals, where the sheet further down has 0x0010.
        QByteArray bof;
        put16(bof, 0x0600);
        put16(bof, 0x0005);
        put16(bof, 0x0DBB);
        put16(bof, 0x07CC);
        put32(bof, 0);
        put32(bof, 0x0006);
        record(g, 0x0809, bof);
        QByteArray cp;
        put16(cp, 1200);
        record(g, 0x0042, cp);
        QByteArray dm;
        put16(dm, 0);
        record(g, 0x0022, dm);
        // Fifteen style formats, then one cell format at index 15, which is the index every cell
        // below cites. Bytes 4 and 5 make the difference: F5 FF is a style without a parent, 01 00
        // a cell format based on style 0. The number format stays 0, General.
        for (int i = 0; i < 16; ++i) {
            QByteArray xf(20, '\0');
            xf[4] = static_cast<char>(i == 15 ? 0x01 : 0xF5);
            xf[5] = static_cast<char>(i == 15 ? 0x00 : 0xFF);
            record(g, 0x00E0, xf);
        }
    }
    // Remembers where the sheet's entry begins, because the offset it must hold is known once the
    // globals are complete.
    const qsizetype boundSheetAt = g.size();
    {
        QByteArray bs;
        put32(bs, 0);      // the sheet's offset, set below
        bs.append('\0');   // visible
        bs.append('\0');   // a worksheet
        bs.append('\x02'); // two characters
        bs.append('\x01'); // in UTF-16
        bs += utf16(QStringLiteral("考生"));
        record(g, 0x0085, bs);
    }
    {
        // SST with CONTINUE records; a string that does not fit starts the next record.
        QByteArray cur;
        // The table opens with the count of text cells and the count of distinct texts. These 8
        // bytes count towards the first record's limit.
        put32(cur, total);
        put32(cur, static_cast<quint32>(strings.size()));
        quint16 type = 0x00FC;
        for (const QString& s : strings) {
            QByteArray item;
            put16(item, static_cast<quint16>(s.size()));
            // One unit above 0xFF makes the whole string two bytes a character; otherwise Latin-1
            // with one byte is enough. The flag byte tells the reader which, so 姓名 takes 2 + 1 + 4
            // = 7 bytes.
            bool wide = false;
            for (QChar c : s)
                wide = wide || c.unicode() > 0xFF;
            item.append(wide ? '\x01' : '\x00');
            if (wide)
                item += utf16(s);
            else
                item += s.toLatin1();
            // Strings are kept whole, so no flag byte has to be repeated at the start of a
            // CONTINUE record. It also means that each must fit a record by itself, up to 4110
            // characters at two bytes. After the first flush the type changes for the rest of the
            // table.
            if (cur.size() + item.size() > 8224) {
                record(g, type, cur);
                type = 0x003C;
                cur.clear();
            }
            cur += item;
        }
        // Writes what the loop left over. Without any text cell this is still a valid table,
        // holding two zero counts.
        record(g, type, cur);
    }
    record(g, 0x000A, {});

    QByteArray sh;
    {
        QByteArray bof;
        put16(bof, 0x0600);
        put16(bof, 0x0010);
        put16(bof, 0x0DBB);
        put16(bof, 0x07CC);
        put32(bof, 0);
        put32(bof, 0x0006);
        record(sh, 0x0809, bof);
        // The used area as first row, row after the last, first column and column after the last.
        // The 8 is fixed, so it matches rows of the eight columns that registrationRows makes.
        QByteArray dim;
        put32(dim, 0);
        put32(dim, static_cast<quint32>(rows.size()));
        put16(dim, 0);
        put16(dim, 8);
        put16(dim, 0);
        record(sh, 0x0200, dim);
        // Row numbers are stored in 16 bits, so the format ends at 65536 rows with the header
        // among them. Larger tables need the .xlsx or the CSV.
        for (size_t r = 0; r < rows.size(); ++r) {
            for (size_t c = 0; c < rows[r].size(); ++c) {
                const Cell& cell = rows[r][c];
                QByteArray d;
                put16(d, static_cast<quint16>(r));
                put16(d, static_cast<quint16>(c));
                put16(d, 15);
                if (cell.isNumber) {
                    const double v = cell.number;
                    if (v == static_cast<qint32>(v) && std::abs(v) < (1 << 29)) {
                        // An RK value keeps a 30-bit integer above two flag bits, of which 2 means
                        // integer: class 7 becomes 7 * 4 + 2 = 30.
                        put32(d, (static_cast<quint32>(static_cast<qint32>(v)) << 2) | 2);
                        record(sh, 0x027E, d); // RK
                    } else {
                        // A score such as 512.5 is not whole and goes out as its full 8-byte
                        // double. memcpy takes the bits without breaking the aliasing rules, and
                        // the low half is written first.
                        quint64 bits;
                        std::memcpy(&bits, &v, sizeof bits);
                        put32(d, static_cast<quint32>(bits));
                        put32(d, static_cast<quint32>(bits >> 32));
                        record(sh, 0x0203, d); // NUMBER
                    }
                } else {
                    // The first pass entered every text cell of the same rows, so the lookup
                    // always finds its text and the default of 0 never stands in for a missing
                    // one.
                    put32(d, index.value(cell.text));
                    record(sh, 0x00FD, d); // LABELSST
                }
            }
        }
        record(sh, 0x000A, {});
    }
    // The sheet is appended directly to the globals, so their final size is its offset; nothing
    // may be added to g after this. The field lies 4 bytes into the entry, behind type and length,
    // and is filled low byte first: 0x1234 becomes 34 12 00 00.
    const quint32 sheetAt = static_cast<quint32>(g.size());
    for (int i = 0; i < 4; ++i)
        g[boundSheetAt + 4 + i] = static_cast<char>((sheetAt >> (8 * i)) & 0xFF);
    const QByteArray stream = g + sh;

    gsf_init();
    GError* err = nullptr;
    GsfOutput* out = gsf_output_stdio_new(path.toLocal8Bit().constData(), &err);
    if (!out)
        return false;
    GsfOutfile* ole = gsf_outfile_msole_new(out);
    // Readers of BIFF8 look for the stream under exactly this name.
    GsfOutput* wb = gsf_outfile_new_child(ole, "Workbook", FALSE);
    const bool ok =
        gsf_output_write(wb, static_cast<size_t>(stream.size()), reinterpret_cast<const guint8*>(stream.constData()));
    gsf_output_close(wb);
    g_object_unref(wb);
    // Closing the container writes its directory and allocation tables, so the stream inside must
    // be finished first.
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    // The container may already have closed the file under it; the test avoids closing it twice.
    // The reference from gsf_output_stdio_new is still ours to drop.
    if (!gsf_output_is_closed(out))
        gsf_output_close(out);
    g_object_unref(out);
    return ok;
}

namespace {

// Opens, writes and closes one deflated file in the archive. The close comes before the next
// member is begun, as the zip writer handles one stream at a time.
bool writeMember(GsfOutfile* dir, const char* name, const QByteArray& data) {
    GsfOutput* m = gsf_outfile_new_child_full(dir, name, FALSE, "compression-level", GSF_ZIP_DEFLATED, nullptr);
    if (!m)
        return false;
    const bool ok =
        gsf_output_write(m, static_cast<size_t>(data.size()), reinterpret_cast<const guint8*>(data.constData()));
    gsf_output_close(m);
    g_object_unref(m);
    return ok;
}

// The caller owns the result and hands it to closeFolder after the last member, inner folders
// before outer ones.
GsfOutfile* folder(GsfOutfile* parent, const char* name) {
    return GSF_OUTFILE(gsf_outfile_new_child(parent, name, TRUE));
}

void closeFolder(GsfOutfile* f) {
    gsf_output_close(GSF_OUTPUT(f));
    g_object_unref(f);
}

} // namespace

bool writeXlsx(const QString& path, const std::vector<Row>& rows) {
    // Filled while the cells are written: a new text gets the next free index. The shared strings
    // part can therefore be built only after the sheet.
    QHash<QString, int> index;
    QStringList strings;
    QByteArray sheet;
    {
        QXmlStreamWriter w(&sheet);
        w.writeStartDocument();
        w.writeStartElement(QStringLiteral("worksheet"));
        w.writeDefaultNamespace(QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main"));
        w.writeEmptyElement(QStringLiteral("dimension"));
        w.writeAttribute(QStringLiteral("ref"), QStringLiteral("A1:H%1").arg(rows.size()));
        w.writeStartElement(QStringLiteral("sheetData"));
        for (size_t r = 0; r < rows.size(); ++r) {
            w.writeStartElement(QStringLiteral("row"));
            w.writeAttribute(QStringLiteral("r"), QString::number(r + 1));
            for (size_t c = 0; c < rows[r].size(); ++c) {
                const Cell& cell = rows[r][c];
                w.writeStartElement(QStringLiteral("c"));
                // References count rows from 1 and name the column with one letter, so the first
                // cell is A1. This holds for up to 26 columns.
                w.writeAttribute(QStringLiteral("r"),
                                 QString(QChar('A' + static_cast<int>(c))) + QString::number(r + 1));
                if (cell.isNumber) {
                    // 15 significant digits keep 512.3 as 512.3, without the noise of its binary
                    // form, and show an eleven-digit number in full instead of with an exponent.
                    w.writeTextElement(QStringLiteral("v"), QString::number(cell.number, 'g', 15));
                } else {
                    auto it = index.find(cell.text);
                    if (it == index.end()) {
                        it = index.insert(cell.text, static_cast<int>(strings.size()));
                        strings << cell.text;
                    }
                    // Marks the value as an index into the shared strings rather than a number. It
                    // has to precede the v element, since attributes can be added only while the
                    // start tag is open.
                    w.writeAttribute(QStringLiteral("t"), QStringLiteral("s"));
                    w.writeTextElement(QStringLiteral("v"), QString::number(it.value()));
                }
                w.writeEndElement();
            }
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndDocument();
    }
    QByteArray shared;
    {
        QXmlStreamWriter w(&shared);
        w.writeStartDocument();
        w.writeStartElement(QStringLiteral("sst"));
        w.writeDefaultNamespace(QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main"));
        w.writeAttribute(QStringLiteral("uniqueCount"), QString::number(strings.size()));
        for (const QString& s : strings) {
            w.writeStartElement(QStringLiteral("si"));
            w.writeTextElement(QStringLiteral("t"), s);
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndDocument();
    }
    // Cells carry no style attribute and so use format 0, the single one here, with number format
    // 0, General.
    const QByteArray styles =
        "<?xml version=\"1.0\"?><styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<cellXfs count=\"1\"><xf numFmtId=\"0\"/></cellXfs></styleSheet>";
    const QByteArray types =
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        // The parts' own types, without which LibreOffice takes the file for no workbook.
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
        "<Override PartName=\"/xl/sharedStrings.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/></Types>";
    const QByteArray rootRels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"xl/workbook.xml\"/></Relationships>";
    const QByteArray book =
        "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"考生\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    // The sheet's r:id in the workbook part is looked up here, so both must say rId1. Targets are
    // relative to the xl folder.
    const QByteArray bookRels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
        "Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
        "Target=\"styles.xml\"/></Relationships>";

    gsf_init();
    GError* err = nullptr;
    GsfOutput* out = gsf_output_stdio_new(path.toLocal8Bit().constData(), &err);
    if (!out)
        return false;
    GsfOutfile* zip = gsf_outfile_zip_new(out, &err);
    if (!zip) {
        g_object_unref(out);
        return false;
    }
    // After a failed write the && chains skip the remaining members, while the folders are still
    // opened and closed, so that every path from here releases its objects.
    bool ok = writeMember(zip, "[Content_Types].xml", types);
    GsfOutfile* rels = folder(zip, "_rels");
    ok = ok && writeMember(rels, ".rels", rootRels);
    closeFolder(rels);
    GsfOutfile* xl = folder(zip, "xl");
    ok = ok && writeMember(xl, "workbook.xml", book) && writeMember(xl, "styles.xml", styles) &&
         writeMember(xl, "sharedStrings.xml", shared);
    GsfOutfile* xlRels = folder(xl, "_rels");
    ok = ok && writeMember(xlRels, "workbook.xml.rels", bookRels);
    closeFolder(xlRels);
    GsfOutfile* ws = folder(xl, "worksheets");
    ok = ok && writeMember(ws, "sheet1.xml", sheet);
    closeFolder(ws);
    closeFolder(xl);
    // Closing the archive writes its central directory, without which the members cannot be found.
    gsf_output_close(GSF_OUTPUT(zip));
    g_object_unref(zip);
    if (!gsf_output_is_closed(out))
        gsf_output_close(out);
    g_object_unref(out);
    return ok;
}

} // namespace gen
