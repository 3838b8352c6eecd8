#include "platform/media/PdfImages.h"

#include <QIODevice>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pdfimages {

// Walks the marker segments from the start of the file to the first frame header, without decoding
// anything. Truncated or malformed input, and frames of other kinds, give nullopt.
std::optional<Shape> jpegShape(const QByteArray& bytes) {
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return std::nullopt;
    qsizetype at = 2;
    while (at + 4 <= n) {
        if (b[at] != 0xFF)
            return std::nullopt;
        const uchar marker = b[at + 1];
        if (marker == 0xFF) { // fill byte
            // One byte only: the second 0xFF may itself be the prefix of the real marker.
            ++at;
            continue;
        }
        // These markers stand alone, with no length field after them, so reading one would take
        // the next segment's bytes for a length.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // end of image or start of scan before any frame
            return std::nullopt;
        // The length is big-endian and counts its own two bytes but not the marker, so 2 is the
        // smallest valid value and the next segment starts at 2 + length: bytes 00 10 give 16, a
        // step of 18.
        const int length = (b[at + 2] << 8) | b[at + 3];
        if (length < 2 || at + 2 + length > n)
            return std::nullopt;
        // C4, C8 and CC lie in the range of the frame markers but are not frame headers; they are
        // stepped over like other segments.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // A frame header: only Huffman-coded baseline (C0), extended (C1) and progressive (C2)
            // frames, which PDF readers decode.
            if (marker > 0xC2 || length < 8)
                return std::nullopt;
            const uchar* f = b + at + 4;
            const int precision = f[0];
            const int height = (f[1] << 8) | f[2], width = (f[3] << 8) | f[4], components = f[5];
            // The header holds 8 bytes up to the component count, then 3 for each component: at
            // least 11 for grey, 17 for colour.
            if (precision != 8 || width <= 0 || height <= 0 || (components != 1 && components != 3) ||
                length < 8 + 3 * components)
                return std::nullopt;
            return Shape{width, height, components};
        }
        at += 2 + length;
    }
    return std::nullopt;
}

// The entry is recorded only after the whole photo is written. A failed write may leave bytes
// behind, but no entry points to them and the next photo is appended after them.
bool Spool::add(const QByteArray& jpeg, const Shape& shape) {
    if (!m_file.isOpen() && !m_file.open())
        return false;
    const qint64 at = m_file.size();
    if (!m_file.seek(at) || m_file.write(jpeg) != jpeg.size())
        return false;
    m_entries.push_back({at, jpeg.size(), shape});
    return true;
}

namespace {

struct Object {
    int number;
    qint64 offset;
};

bool fail(QString* why, const QString& text) {
    if (why)
        *why = text;
    return false;
}

// Whether an object is an image object of a stand-in.
bool isStandIn(const QByteArray& object) {
    // Only the text before the stream is searched, so image data cannot match by chance.
    const qsizetype dictEnd = object.indexOf("stream");
    if (dictEnd < 0)
        return false;
    const QByteArrayView dict(object.constData(), dictEnd);
    const QByteArray size = QByteArray::number(kStandInSize);
    // The newline closes the number: with a size of 1, "/Width 1\n" does not match "/Width 10\n".
    return dict.contains("/Subtype /Image") && dict.contains("/Width " + size + "\n") &&
           dict.contains("/Height " + size + "\n");
}

// May return fewer bytes than asked for, or none; callers check the size or the content.
QByteArray readAt(QIODevice& d, qint64 at, qint64 n) {
    if (!d.seek(at))
        return {};
    return d.read(n);
}

} // namespace

bool embed(QIODevice& pdf, Spool& spool, QIODevice& out, QString* why, const std::function<void(QByteArray&)>& mend) {
    const QString unreadable = QStringLiteral("PDF 文件的结构不是预期的样子");
    const qint64 size = pdf.size();
    const qint64 tailAt = std::max<qint64>(0, size - 1024);
    const QByteArray tail = readAt(pdf, tailAt, size - tailAt);
    const qsizetype sxIn = tail.lastIndexOf("startxref");
    if (sxIn < 0)
        return fail(why, unreadable);
    const qint64 sx = tailAt + sxIn;
    bool ok = false;
    // Skips the 9 characters of "startxref" and takes the first line after it.
    const qint64 xref = tail.mid(sxIn + 9, 24).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    if (!ok || xref <= 0 || xref >= sx)
        return fail(why, unreadable);
    // The table and the trailer: one subsection "0 N" of fixed 20-byte entries, as Qt writes it.
    const QByteArray table = readAt(pdf, xref, sx - xref);
    if (!table.startsWith("xref\n"))
        return fail(why, unreadable);
    qint64 at = 5;
    const qint64 lineEnd = table.indexOf('\n', at);
    if (lineEnd < 0)
        return fail(why, unreadable);
    const QList<QByteArray> head = table.mid(at, lineEnd - at).trimmed().split(' ');
    const int first = head.value(0).toInt(), count = head.value(1).toInt();
    at = lineEnd + 1;
    // This bound is what lets entry() index the table without checks of its own.
    if (head.size() != 2 || first != 0 || count <= 0 || at + qint64(count) * 20 > table.size())
        return fail(why, unreadable);
    // The entries are read where they stand in the table: a copy of each would cost a province's
    // table megabytes.
    const char* const entries = table.constData() + at;
    // The views point into table, which must stay alive and unchanged until the new table is
    // written.
    const auto entry = [&](int i) { return QByteArrayView(entries + qint64(i) * 20, 20); };
    QList<Object> objects;
    objects.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QByteArrayView e = entry(i);
        if (e[17] != 'n' && e[17] != 'f')
            return fail(why, unreadable);
        if (e[17] == 'n')
            objects.push_back({i, e.first(10).toLongLong()});
    }
    const QByteArray trailer = table.mid(at + qint64(count) * 20);
    // Objects carry no length here: each one ends where the next begins, and the last ends at the
    // table. That needs file order, not number order.
    std::sort(objects.begin(), objects.end(), [](const Object& a, const Object& b) { return a.offset < b.offset; });
    if (objects.isEmpty() || objects.front().offset <= 0 || objects.back().offset >= xref)
        return fail(why, unreadable);

    QList<qint64> newOffset(count, 0);
    qint64 written = 0;
    // Counts what has gone out, so written is the offset of the next byte, relative to where out
    // stood at the start.
    const auto put = [&](const char* data, qint64 n) {
        if (out.write(data, n) != n)
            return false;
        written += n;
        return true;
    };
    const QString notWritten = QStringLiteral("写入失败");
    const QByteArray header = readAt(pdf, 0, objects.front().offset);
    if (header.size() != objects.front().offset)
        return fail(why, unreadable);
    if (!put(header.constData(), header.size()))
        return fail(why, notWritten);
    qsizetype photo = 0;
    for (qsizetype k = 0; k < objects.size(); ++k) {
        const qint64 from = objects[k].offset, to = k + 1 < objects.size() ? objects[k + 1].offset : xref;
        // Must come before the object's first put().
        newOffset[objects[k].number] = written;
        QByteArray object = readAt(pdf, from, to - from);
        if (object.size() != to - from)
            return fail(why, unreadable);
        if (!isStandIn(object)) {
            if (mend)
                mend(object);
            if (!put(object.constData(), object.size()))
                return fail(why, notWritten);
            continue;
        }
        // By now out already holds part of the copy, so on failure its content is incomplete.
        if (photo >= spool.m_entries.size())
            return fail(why, QStringLiteral("照片与占位图的数目不符"));
        const Spool::Entry& e = spool.m_entries[photo++];
        if (!spool.m_file.seek(e.offset))
            return fail(why, spool.m_file.errorString());
        const QByteArray jpeg = spool.m_file.read(e.length);
        if (jpeg.size() != e.length)
            return fail(why, spool.m_file.errorString());
        // The object keeps its number, so references to it from the pages stay valid; size, colour
        // space and length come from the photo.
        const QByteArray dict =
            QByteArray::number(objects[k].number) + " 0 obj\n<<\n/Type /XObject\n/Subtype /Image\n/Width " +
            QByteArray::number(e.shape.width) + "\n/Height " + QByteArray::number(e.shape.height) +
            "\n/BitsPerComponent 8\n/ColorSpace " + (e.shape.components == 1 ? "/DeviceGray" : "/DeviceRGB") +
            "\n/Length " + QByteArray::number(jpeg.size()) + "\n/Filter /DCTDecode\n>>\nstream\n";
        static const QByteArray end("\nendstream\nendobj\n");
        if (!put(dict.constData(), dict.size()) || !put(jpeg.constData(), jpeg.size()) ||
            !put(end.constData(), end.size()))
            return fail(why, notWritten);
    }
    // Photos left over mean the pairing cannot be relied on either.
    if (photo != spool.m_entries.size())
        return fail(why, QStringLiteral("照片与占位图的数目不符"));

    const qint64 newXref = written;
    const QByteArray tableHead = "xref\n0 " + QByteArray::number(count) + "\n";
    if (!put(tableHead.constData(), tableHead.size()))
        return fail(why, notWritten);
    // Goes by object number again, as the table requires. Free entries are copied unchanged;
    // entries in use get only their first 10 bytes replaced, so offset 1234 becomes "0000001234".
    for (int i = 0; i < count; ++i) {
        char line[20];
        const QByteArrayView e = entry(i);
        std::memcpy(line, e.data(), 20);
        if (e[17] == 'n') {
            // Larger than the field because snprintf adds a terminating zero, which must not reach
            // the 20-byte entry.
            char digits[24];
            std::snprintf(digits, sizeof digits, "%010lld", static_cast<long long>(newOffset[i]));
            std::memcpy(line, digits, 10);
        }
        if (!put(line, 20))
            return fail(why, notWritten);
    }
    // The trailer as it was, then where the table now is.
    const QByteArray ending = trailer + "startxref\n" + QByteArray::number(newXref) + "\n%%EOF\n";
    if (!put(ending.constData(), ending.size()))
        return fail(why, notWritten);
    return true;
}

} // namespace pdfimages
