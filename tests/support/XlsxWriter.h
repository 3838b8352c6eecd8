/*
 * Builds a one-sheet .xlsx workbook in memory from rows of cells, and can write the bytes to a
 * file. workbook goes through the cells once to write the sheet, and on the way collects the
 * number formats they use. The stylesheet is written from that collection, so it has to come after
 * the sheet. Both parts then go, with the fixed parts that link them, to zip, which stores each
 * one under its checksum.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QXmlStreamWriter>

#include <map>
#include <vector>

// A small .xlsx writer for tests and benchmarks: one sheet of text, number and formatted blank
// cells, stored in a zip archive without compression. Only what the readers need to see.
namespace xlsxtest {

// The helpers below fill the fields by position, so their order matters. A default Cell is a Text
// cell with null text, which the sheet writer skips: it serves as a gap in a row.
struct Cell {
    enum Kind { Text, Number, Blank } kind = Text;
    QString text;
    double number = 0;
    QString format; // a number format code; empty: General
};

inline Cell str(const QString& t) {
    return {Cell::Text, t, 0, {}};
}
inline Cell number(double v, const QString& format = {}) {
    return {Cell::Number, {}, v, format};
}
// A blank cell has no value, only a style; the default format gives it one that differs from
// General.
inline Cell blank(const QString& format = QStringLiteral("0.00")) {
    return {Cell::Blank, {}, 0, format};
}

// The zip format's CRC-32, one table lookup per byte. The table is built on the first call and
// kept for later ones.
inline quint32 crc32(const QByteArray& data) {
    static quint32 table[256] = {};
    // Entry 0 is zero even in a finished table, so entry 1 is the one that tells whether it has
    // been built.
    if (table[1] == 0)
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            // Eight shifts, folding in the polynomial whenever a 1 bit drops out: for i = 128,
            // seven plain shifts leave 1 and the eighth gives 0xEDB88320.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    quint32 c = 0xFFFFFFFFu;
    for (const char ch : data)
        c = table[(c ^ static_cast<quint8>(ch)) & 0xFF] ^ (c >> 8);
    // The closing inversion undoes the starting value when there is no data, so an empty member
    // has checksum 0.
    return c ^ 0xFFFFFFFFu;
}

// A zip archive with stored members.
inline QByteArray zip(const std::vector<std::pair<QString, QByteArray>>& members) {
    // out takes each member's header and data, while central gathers the directory entries that
    // must follow the last member. Sizes and offsets are written in 32 bits and the member count
    // in 16, so the archive has to stay within those ranges.
    QByteArray out, central;
    // Zip numbers are little-endian, low byte first: 0x04034b50 comes out as 50 4B 03 04, the "PK"
    // mark of a member.
    auto u16 = [](QByteArray& b, quint16 v) {
        b.append(static_cast<char>(v & 0xFF));
        b.append(static_cast<char>(v >> 8));
    };
    auto u32 = [&](QByteArray& b, quint32 v) {
        u16(b, static_cast<quint16>(v & 0xFFFF));
        u16(b, static_cast<quint16>(v >> 16));
    };
    for (const auto& [name, data] : members) {
        const QByteArray n = name.toUtf8();
        const quint32 crc = crc32(data);
        // Taken before the header is written, because the directory entry must point at the header
        // and not at the data behind it.
        const quint32 offset = static_cast<quint32>(out.size());
        u32(out, 0x04034b50);
        u16(out, 20);
        u16(out, 0);
        u16(out, 0); // stored
        u16(out, 0);
        // The packed date 1 January 1980 (month 1 in the bits above day 1), with time 0 before it.
        // Being fixed, it makes equal members give equal archives.
        u16(out, 0x21);
        u32(out, crc);
        // The compressed and the uncompressed size, equal because the data is stored as it is.
        u32(out, static_cast<quint32>(data.size()));
        u32(out, static_cast<quint32>(data.size()));
        u16(out, static_cast<quint16>(n.size()));
        u16(out, 0);
        out += n;
        out += data;
        u32(central, 0x02014b50);
        u16(central, 20);
        u16(central, 20);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0x21);
        u32(central, crc);
        u32(central, static_cast<quint32>(data.size()));
        u32(central, static_cast<quint32>(data.size()));
        u16(central, static_cast<quint16>(n.size()));
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u32(central, 0);
        u32(central, offset);
        central += n;
    }
    // The end record needs the directory's start, so it is noted before the directory is appended.
    const quint32 centralAt = static_cast<quint32>(out.size());
    out += central;
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, static_cast<quint16>(members.size()));
    u16(out, static_cast<quint16>(members.size()));
    u32(out, static_cast<quint32>(central.size()));
    u32(out, centralAt);
    u16(out, 0);
    return out;
}

// Column letters for a column counted from 1. There is no zero digit, hence the c - 1: 26 gives Z,
// and 28 gives B, then A in front, so AB. For 0 the result is empty.
inline QString columnName(int col) {
    QString s;
    for (int c = col; c > 0; c = (c - 1) / 26)
        s.prepend(QChar('A' + (c - 1) % 26));
    return s;
}

// rows[r] is sheet row r+1; an empty row is left out of the sheet.
inline QByteArray workbook(const std::vector<std::vector<Cell>>& rows) {
    std::map<QString, int> formatIds; // code -> numFmtId
    std::vector<QString> customCodes;
    std::map<int, int> styleOfFormat; // numFmtId -> xf index
    // Index 0 is General and is there from the start, so a cell without a format needs no style
    // attribute.
    std::vector<int> xfFormats{0};
    // Turns a format code into the index of its cellXfs entry, adding the entry on first use. If
    // "0.00" comes first and "0.000" second, they get ids 2 and 164 and indexes 1 and 2; a later
    // "0.00" gets 1 again.
    auto styleFor = [&](const QString& code) {
        if (code.isEmpty())
            return 0;
        int id;
        // These three codes have built-in ids in the format, so they are not declared under
        // numFmts.
        if (code == QLatin1String("0"))
            id = 1;
        else if (code == QLatin1String("0.00"))
            id = 2;
        else if (code == QLatin1String("@"))
            id = 49;
        else {
            auto it = formatIds.find(code);
            if (it == formatIds.end()) {
                // Custom ids start at 164, above the built-in range. The id is 164 plus the code's
                // place in customCodes, and the numFmts loop below counts the same way.
                id = 164 + static_cast<int>(customCodes.size());
                formatIds[code] = id;
                customCodes.push_back(code);
            } else {
                id = it->second;
            }
        }
        auto s = styleOfFormat.find(id);
        if (s != styleOfFormat.end())
            return s->second;
        xfFormats.push_back(id);
        return styleOfFormat[id] = static_cast<int>(xfFormats.size()) - 1;
    };

    QByteArray sheet;
    {
        QXmlStreamWriter w(&sheet);
        w.writeStartDocument();
        w.writeStartElement(QStringLiteral("worksheet"));
        w.writeDefaultNamespace(QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main"));
        w.writeStartElement(QStringLiteral("sheetData"));
        for (size_t r = 0; r < rows.size(); ++r) {
            if (rows[r].empty())
                continue;
            w.writeStartElement(QStringLiteral("row"));
            // The explicit row number keeps later rows in place after a skipped one: with rows[1]
            // empty, rows[2] is still row 3.
            w.writeAttribute(QStringLiteral("r"), QString::number(r + 1));
            for (size_t c = 0; c < rows[r].size(); ++c) {
                const Cell& cell = rows[r][c];
                // Null text only: an empty but non-null string still makes a text cell. Later
                // cells keep their column, as their address comes from c.
                if (cell.kind == Cell::Text && cell.text.isNull())
                    continue;
                w.writeStartElement(QStringLiteral("c"));
                w.writeAttribute(QStringLiteral("r"), columnName(static_cast<int>(c) + 1) + QString::number(r + 1));
                const int s = styleFor(cell.format);
                if (s)
                    w.writeAttribute(QStringLiteral("s"), QString::number(s));
                if (cell.kind == Cell::Text) {
                    // Inline text sits in the cell itself, so the workbook needs no shared strings
                    // part.
                    w.writeAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
                    w.writeStartElement(QStringLiteral("is"));
                    w.writeStartElement(QStringLiteral("t"));
                    // Keeps leading and trailing spaces, which a reader may otherwise drop.
                    w.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
                    // XML has no U+0000: it goes in as Excel's escape of it.
                    w.writeCharacters(QString(cell.text).replace(QChar(0), QStringLiteral("_x0000_")));
                    w.writeEndElement();
                    w.writeEndElement();
                } else if (cell.kind == Cell::Number) {
                    // Seventeen significant digits bring back exactly the same double; 0.1 is
                    // written as 0.10000000000000001.
                    w.writeTextElement(QStringLiteral("v"), QString::number(cell.number, 'g', 17));
                }
                w.writeEndElement();
            }
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndDocument();
    }
    QByteArray styles;
    {
        QXmlStreamWriter w(&styles);
        w.writeStartDocument();
        w.writeStartElement(QStringLiteral("styleSheet"));
        w.writeDefaultNamespace(QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main"));
        w.writeStartElement(QStringLiteral("numFmts"));
        for (size_t i = 0; i < customCodes.size(); ++i) {
            w.writeStartElement(QStringLiteral("numFmt"));
            w.writeAttribute(QStringLiteral("numFmtId"), QString::number(164 + i));
            w.writeAttribute(QStringLiteral("formatCode"), customCodes[i]);
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("cellXfs"));
        // The order is what counts here: a cell's s attribute is the position of its xf in this
        // list.
        for (int id : xfFormats) {
            w.writeStartElement(QStringLiteral("xf"));
            w.writeAttribute(QStringLiteral("numFmtId"), QString::number(id));
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndDocument();
    }
    const QByteArray contentTypes =
        "<?xml version=\"1.0\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/></Types>";
    const QByteArray rootRels =
        "<?xml version=\"1.0\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"xl/workbook.xml\"/></Relationships>";
    const QByteArray book =
        "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
        "name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    // The workbook's sheet names rId1, which has to be an Id here. Targets are relative to xl/, so
    // worksheets/sheet1.xml means the member xl/worksheets/sheet1.xml.
    const QByteArray bookRels =
        "<?xml version=\"1.0\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
        "Target=\"styles.xml\"/></Relationships>";
    return zip({{QStringLiteral("[Content_Types].xml"), contentTypes},
                {QStringLiteral("_rels/.rels"), rootRels},
                {QStringLiteral("xl/workbook.xml"), book},
                {QStringLiteral("xl/_rels/workbook.xml.rels"), bookRels},
                {QStringLiteral("xl/worksheets/sheet1.xml"), sheet},
                {QStringLiteral("xl/styles.xml"), styles}});
}

// Replaces an existing file, and returns false if it cannot be opened or takes fewer bytes than
// given.
inline bool save(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace xlsxtest
