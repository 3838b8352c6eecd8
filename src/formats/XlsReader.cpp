// The BIFF8 records of an .xls workbook: the globals (formats, cell styles, date system, shared
// strings, sheet list) and the cells of the first worksheet. Every read is bounds-checked; a record
// that does not fit its stream ends the reading with a message, never a crash.
#include "formats/GsfFiles.h"
#include "formats/NumberFormat.h"
#include "formats/Texts.h"
#include "formats/Workbook.h"

#include "base/DbError.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace formats {

namespace {

// Record ids as they stand in the type word of a record header. The walkers pass over a record of
// another type by its length, so an id not handled loses that record's data but not the position
// in the stream.
enum : quint16 {
    kBof = 0x0809,
    kEof = 0x000A,
    kFilePass = 0x002F,
    kDateMode = 0x0022,
    kFormat = 0x041E,
    kXf = 0x00E0,
    kBoundSheet = 0x0085,
    kSst = 0x00FC,
    kContinue = 0x003C,
    kDimensions = 0x0200,
    kLabelSst = 0x00FD,
    kLabel = 0x0204,
    kRString = 0x00D6,
    kNumber = 0x0203,
    kRk = 0x027E,
    kMulRk = 0x00BD,
    kBlank = 0x0201,
    kMulBlank = 0x00BE,
    kBoolErr = 0x0205,
    kFormula = 0x0006,
    // The FORMULA ids of BIFF3 and BIFF4, which some writers give in BIFF8 streams too.
    kFormula3 = 0x0206,
    kFormula4 = 0x0406,
    kString = 0x0207,
    kShrFmla = 0x04BC,
    kArray = 0x0221,
    kTable = 0x0236,
};

constexpr qint64 kMaxStream = qint64(1) << 30;

// Fills the %1 of the message with what is wrong. The file's name is left out, because
// openWorkbook and nextRow put it in front. Being noreturn, it lets callers go on after a failed
// check without a return of their own.
[[noreturn]] void damaged(const QString& what) {
    throw DbError(texts::kDamagedWorkbook.arg(what));
}

// The casts to quint8 matter where char is signed: a byte 0xFF would widen to -1 and set all the
// high bits. The bytes E8 03 give 0x03E8 = 1000. The caller makes sure that two bytes are there.
quint16 u16(const char* p) {
    return static_cast<quint16>(static_cast<quint8>(p[0]) | (static_cast<quint8>(p[1]) << 8));
}
quint32 u32(const char* p) {
    return static_cast<quint32>(u16(p)) | (static_cast<quint32>(u16(p + 2)) << 16);
}
// Builds the bits from the last byte down, so the little-endian value comes out right whatever the
// host's byte order, and copies them because the position in the stream need not be aligned for a
// double.
double f64(const char* p) {
    quint64 bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | static_cast<quint8>(p[i]);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// A number packed in 32 bits. Bit 1 tells a signed 30-bit integer from the upper 30 bits of a
// double, and bit 0 asks for a division by 100. 0x0000C0E7 has both bits set: 0xC0E7 >> 2 = 12345,
// shown as 123.45. 0x3FF00000 has neither and is the double 1.0.
double rkValue(quint32 rk) {
    double v;
    if (rk & 2) {
        v = static_cast<double>(static_cast<qint32>(rk) >> 2);
    } else {
        const quint64 bits = static_cast<quint64>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 1) ? v / 100.0 : v;
}

// Where a record lies in the stream; the data itself is not copied. Callers that want to start
// further into the data move dataOffset forward and shorten length by the same amount.
struct Record {
    quint16 type = 0;
    qint64 offset = 0; // of the header
    qint64 dataOffset = 0;
    int length = 0;
};

// Walks the records of a stream from an offset.
class RecordCursor {
public:
    // Keeps a reference to the stream, which must outlive the cursor. The offset need not be
    // valid: one beyond the end makes the first next() return false.
    RecordCursor(const QByteArray& s, qint64 at) : m_s(s), m_pos(at) {}
    bool next(Record& r) {
        // Fewer than four bytes left cannot hold a header and count as the end. A header whose
        // data runs past the stream is damage and throws, so a record that next() returned can be
        // read up to its length without another check.
        if (m_pos + 4 > m_s.size())
            return false;
        r.offset = m_pos;
        r.type = u16(m_s.constData() + m_pos);
        r.length = u16(m_s.constData() + m_pos + 2);
        r.dataOffset = m_pos + 4;
        if (r.dataOffset + r.length > m_s.size())
            damaged(QStringLiteral("第 %1 字节处的记录超出数据流").arg(m_pos));
        m_pos = r.dataOffset + r.length;
        return true;
    }
    // The type of the record that follows, without moving; 0 at the end.
    quint16 peekType() const { return m_pos + 4 <= m_s.size() ? u16(m_s.constData() + m_pos) : 0; }
    qint64 pos() const { return m_pos; }

private:
    const QByteArray& m_s;
    qint64 m_pos;
};

// The data of a record and the CONTINUE records after it, read as one run. Character data that
// crosses into a CONTINUE starts there with a new option byte (compressed or UTF-16). A string
// whose count runs past the end of the run is taken as far as it goes, as Excel and LibreOffice
// take it (writers that count the bytes of UTF-16 claim twice the characters there are); what
// would follow it (rich-text runs, phonetic data) is then missing too and is not looked for.
class ContinuedReader {
public:
    ContinuedReader(const QByteArray& s, const Record& first) : m_s(s) {
        m_segments.push_back({first.dataOffset, first.length});
        // The search starts where the first record's data ends. This still holds for a record
        // whose start was moved forward, as long as its length was shortened to match.
        RecordCursor c(s, first.dataOffset + first.length);
        Record r;
        while (c.peekType() == kContinue && c.next(r))
            m_segments.push_back({r.dataOffset, r.length});
    }
    bool atEnd() const {
        // Works on copies of the position, so asking does not move the reader. Empty segments are
        // passed over, so a trailing CONTINUE without data still counts as the end.
        size_t seg = m_seg;
        qint64 off = m_off;
        while (seg < m_segments.size() && off >= m_segments[seg].second) {
            ++seg;
            off = 0;
        }
        return seg >= m_segments.size();
    }
    quint8 byte() {
        // A loop and not a single step, since a CONTINUE record may be empty. The move to the next
        // segment is made before a read and not after one, which lets chars() see the boundary
        // itself and take the option byte there.
        while (m_seg < m_segments.size() && m_off >= m_segments[m_seg].second) {
            ++m_seg;
            m_off = 0;
        }
        if (m_seg >= m_segments.size())
            damaged(QStringLiteral("字符串表在记录末尾中断"));
        return static_cast<quint8>(m_s[m_segments[m_seg].first + m_off++]);
    }
    quint16 word() {
        // Read as two single bytes, so a number split between two records is still put together.
        // Unlike chars(), no option byte is expected at the boundary.
        const quint16 lo = byte();
        return static_cast<quint16>(lo | (byte() << 8));
    }
    quint32 dword() {
        const quint32 lo = word();
        return lo | (static_cast<quint32>(word()) << 16);
    }
    void skip(qint64 n) {
        while (n > 0) {
            while (m_seg < m_segments.size() && m_off >= m_segments[m_seg].second) {
                ++m_seg;
                m_off = 0;
            }
            // Running out is not an error here: what is skipped is formatting or phonetic data,
            // and the characters before it have already been read.
            if (m_seg >= m_segments.size())
                return;
            const qint64 step = std::min<qint64>(n, m_segments[m_seg].second - m_off);
            m_off += step;
            n -= step;
        }
    }
    // cch characters, compressed (one byte each) or not; a CONTINUE boundary brings a new option byte.
    void chars(int cch, bool high, QString& out) {
        out.reserve(out.size() + cch);
        while (cch > 0) {
            // The boundary is handled only while characters are still wanted. When a string ends
            // exactly at the end of a segment, the next segment begins with the next string's own
            // header, and taking an option byte there would shift everything after it.
            if (m_seg < m_segments.size() && m_off >= m_segments[m_seg].second) {
                ++m_seg;
                m_off = 0;
                if (m_seg >= m_segments.size())
                    return;
                // An empty CONTINUE has no option byte to read; the next round moves on to the
                // segment after it.
                if (m_segments[m_seg].second == 0)
                    continue;
                // Bit 0 of the new option byte replaces the width used so far, so one string may
                // begin with one byte per character and go on with two. Reading resumes at offset
                // 1, after that byte.
                high = (static_cast<quint8>(m_s[m_segments[m_seg].first]) & 1) != 0;
                m_off = 1;
                continue;
            }
            if (m_seg >= m_segments.size())
                return;
            const qint64 left = m_segments[m_seg].second - m_off;
            const char* p = m_s.constData() + m_segments[m_seg].first + m_off;
            if (high) {
                // Only whole characters are taken from this segment: with 7 bytes left and 5
                // characters wanted, n is 3 and one byte remains. That odd byte gives n = 0 in the
                // next round, which is damage if another segment follows.
                const int n = static_cast<int>(std::min<qint64>(cch, left / 2));
                if (n == 0) {
                    if (m_seg + 1 >= m_segments.size())
                        return; // half a character at the very end
                    damaged(QStringLiteral("字符串在记录末尾中断"));
                }
                for (int i = 0; i < n; ++i)
                    out.append(QChar(u16(p + 2 * i)));
                m_off += 2 * n;
                cch -= n;
            } else {
                const int n = static_cast<int>(std::min<qint64>(cch, left));
                out.append(QString::fromLatin1(p, n));
                m_off += n;
                cch -= n;
            }
        }
    }

private:
    const QByteArray& m_s;
    std::vector<std::pair<qint64, qint64>> m_segments;
    size_t m_seg = 0;
    qint64 m_off = 0;
};

// An XLUnicodeString (16-bit count) or, with shortCount, a ShortXLUnicodeString.
QString unicodeString(ContinuedReader& r, bool shortCount = false) {
    const int cch = shortCount ? r.byte() : r.word();
    // Bit 0 of the flags gives the character width, bit 3 announces formatting runs and bit 2
    // phonetic data. Both sizes stand before the characters, in this order, while the data they
    // measure stands after them.
    const quint8 flags = r.byte();
    QString s;
    int runs = 0;
    qint32 ext = 0;
    if (flags & 8)
        runs = r.word();
    if (flags & 4)
        ext = static_cast<qint32>(r.dword());
    r.chars(cch, flags & 1, s);
    // Each run takes 4 bytes. The runs and the phonetic data must be passed over although they are
    // not used, because in the shared string table the next string starts right behind them.
    if (runs)
        r.skip(qint64(runs) * 4);
    if (ext > 0)
        r.skip(ext);
    return s;
}

// Stale: a formula whose stored result contradicts it (shown empty, reported by staleColumns()).
enum class CellKind : quint8 { Blank, Number, Shared, Text, Bool, Error, Stale };

// Whether a formula's tokens (BIFF8 parsed expression) end in a text: a string constant or the
// & operator, parentheses and spacing after it aside. False for tokens it does not know.
bool isTextFormula(const char* p, int n) {
    // i walks the tokens and last holds the latest one that bears on the result. The tokens are in
    // postfix order, so the last operator is the outermost. ="A"&"B" is stored as 17 01 00 41, 17
    // 01 00 42, 08: the walk ends with last = 0x08, a text.
    int i = 0, last = -1;
    while (i < n) {
        const quint8 t = static_cast<quint8>(p[i]);
        // Operand tokens come in three classes that differ only in bits 5 and 6. Folding them onto
        // 0x20 to 0x3F lets one case serve all three: 0x44 and 0x64 both become 0x24.
        const quint8 base = t >= 0x20 ? static_cast<quint8>((t & 0x1F) | 0x20) : t;
        int size = -1;
        if (base >= 0x03 && base <= 0x16)
            size = 1; // operators, parenthesis, missing argument
        else if (base == 0x17)
            size = i + 2 < n ? 3 + (p[i + 2] & 1 ? 2 : 1) * static_cast<quint8>(p[i + 1]) : -1;
        else if (base == 0x19) {
            // Spacing, jumps and sums: they say nothing of the result. A choose has a jump table.
            if (i + 4 > n)
                return false;
            const quint8 kind = static_cast<quint8>(p[i + 1]);
            size = 4;
            // The jump table of a choose has one 16-bit entry more than its count: for a count of
            // 3 the token takes 4 + 2 * 4 = 12 bytes.
            if (kind & 0x04)
                size += 2 * ((static_cast<quint8>(p[i + 2]) | static_cast<quint8>(p[i + 3]) << 8) + 1);
            i += size;
            continue;
        } else if (base == 0x1C || base == 0x1D)
            size = 2;
        else if (base == 0x1E)
            size = 3;
        else if (base == 0x1F)
            size = 9;
        else if (base == 0x01 || base == 0x02)
            size = 5;
        else
            switch (base) {
            // Sizes of the operand tokens, their id byte included: a cell reference (0x24) takes 1
            // + 2 for the row + 2 for the column = 5 bytes, and an area (0x25) takes 9. A wrong
            // size would make the walk read operand bytes as tokens.
            case 0x20:
                size = 8;
                break;
            case 0x21:
            case 0x29:
            case 0x2E:
            case 0x2F:
                size = 3;
                break;
            case 0x22:
                size = 4;
                break;
            case 0x23:
            case 0x24:
            case 0x2A:
            case 0x2C:
                size = 5;
                break;
            case 0x25:
            case 0x2B:
            case 0x2D:
                size = 9;
                break;
            case 0x26:
            case 0x27:
            case 0x28:
                size = 7;
                break;
            case 0x39:
            case 0x3A:
            case 0x3C:
                size = 7;
                break;
            case 0x3B:
            case 0x3D:
                size = 11;
                break;
            default:
                return false;
            }
        if (size <= 0 || i + size > n)
            return false;
        if (base != 0x15) // a parenthesis keeps the kind of what it holds
            last = base;
        i += size;
    }
    // Only the & operator and a string constant count. A formula ending in a function call gives
    // false even if the function returns text, so a number stored for it is kept and not reported
    // as stale.
    return last == 0x08 || last == 0x17;
}

// One cell, kept small because a sheet may have very many. Row and column are 0-based. The kind
// tells which union member holds: number for Number, sst for Shared, record for Text. Text is
// looked up only when its row is read.
struct CellRef {
    quint32 row;
    quint16 col;
    quint16 xf;
    CellKind kind;
    quint8 small; // bool or error code
    union {
        double number;
        quint32 sst;
        qint64 record; // offset of the LABEL or STRING record
    };
};

QString errorText(quint8 code) {
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    case 0x2A:
        return QStringLiteral("#N/A");
    default:
        return QStringLiteral("#N/A");
    }
}

class XlsReader final : public SheetReader {
public:
    XlsReader(const QByteArray& file, int columnLimit) : m_columnLimit(columnLimit) {
        // The container is needed only while its stream is fetched; from then on all offsets refer
        // to m_stream. An encrypted .xlsx is also a compound file, which is why the missing stream
        // is checked against the names of the encryption streams before the file is called no
        // workbook.
        OleFile ole(file);
        // Excel 5.0/95 names its stream "Book"; some writers of BIFF8 do too (the BOF's version
        // tells the two apart).
        if (!ole.read(QStringLiteral("Workbook"), m_stream, kMaxStream) &&
            !ole.read(QStringLiteral("Book"), m_stream, kMaxStream)) {
            const QStringList names = ole.names();
            auto has = [&](const char* n) {
                return std::any_of(names.begin(), names.end(), [&](const QString& s) {
                    return s.compare(QLatin1String(n), Qt::CaseInsensitive) == 0;
                });
            };
            if (has("EncryptedPackage") || has("EncryptionInfo"))
                throw DbError(texts::kEncrypted);
            throw DbError(texts::kNotWorkbook);
        }
        // The globals must come first: readSheet needs the sheet's offset from them and checks
        // each shared-string index against the table they fill.
        readGlobals();
        readSheet();
    }

    int lastRow() const override { return m_lastRow; }
    const std::vector<int>& staleColumns() const override { return m_stale; }

    bool readRow(int& row, QStringList& cells) override {
        if (m_next >= m_cells.size())
            return false;
        // m_cells is sorted by row and column here, so the cells of a row stand together and the
        // last one has the highest column. Rows without a kept cell are not returned, and row
        // numbers may therefore jump.
        const quint32 r = m_cells[m_next].row;
        size_t end = m_next;
        while (end < m_cells.size() && m_cells[end].row == r)
            ++end;
        const int width = m_cells[end - 1].col + 1;
        cells.clear();
        cells.reserve(width);
        for (int i = 0; i < width; ++i)
            cells.append(QString());
        // Both lists describe only the row being returned, so they are emptied before it is
        // filled. The reference handed out by staleColumns() shows the new row's columns after
        // this call.
        m_stale.clear();
        m_numbers.clear();
        for (size_t i = m_next; i < end; ++i) {
            // When a file gives the same cell twice, the later record overwrites the earlier one's
            // text.
            cells[m_cells[i].col] = display(m_cells[i]);
            if (m_cells[i].kind == CellKind::Number)
                setNumber(m_cells[i].col + 1, m_cells[i].number);
            if (m_cells[i].kind == CellKind::Stale)
                m_stale.push_back(m_cells[i].col + 1);
        }
        m_next = end;
        row = static_cast<int>(r) + 1;
        return true;
    }

private:
    void readGlobals() {
        // The globals are the first substream. The walk stops at its EOF record, so the records of
        // the sheets behind it are not taken for global ones.
        RecordCursor c(m_stream, 0);
        Record r;
        if (!c.next(r) || r.type != kBof || r.length < 4)
            throw DbError(texts::kNotWorkbook);
        // The version decides here and not the stream's name, so a "Book" stream holding BIFF8 is
        // read and one of an older version is refused.
        const quint16 version = u16(m_stream.constData() + r.dataOffset);
        if (version != 0x0600)
            throw DbError(texts::kNotBiff8);
        while (c.next(r)) {
            const char* d = m_stream.constData() + r.dataOffset;
            switch (r.type) {
            case kEof:
                return;
            case kFilePass:
                throw DbError(texts::kEncrypted);
            case kDateMode:
                if (r.length >= 2)
                    m_date1904 = u16(d) == 1;
                break;
            case kFormat: {
                if (r.length < 5)
                    damaged(QStringLiteral("数字格式记录过短"));
                const int id = u16(d);
                // The format code is a string behind the 2-byte id. Moving the start and
                // shortening the length together keeps the record's end in place, where
                // ContinuedReader looks for CONTINUE records.
                Record inner = r;
                inner.dataOffset += 2;
                inner.length -= 2;
                ContinuedReader cr(m_stream, inner);
                m_formatCodes[id] = unicodeString(cr);
                break;
            }
            case kXf:
                if (r.length < 4)
                    damaged(QStringLiteral("单元格格式记录过短"));
                // A cell names its style by the position of the XF record, so every XF must add
                // one entry, in file order. Leaving one out would give all later styles the wrong
                // number format.
                m_xfFormat.push_back(u16(d + 2));
                break;
            case kBoundSheet:
                if (r.length < 8)
                    damaged(QStringLiteral("工作表记录过短"));
                // Takes the first entry of type 0, a worksheet; chart sheets and other types are
                // passed over. If there is none, the offset stays -1 and readSheet reports it.
                if (m_sheetOffset < 0 && static_cast<quint8>(d[5]) == 0)
                    m_sheetOffset = u32(d);
                break;
            case kSst:
                readSst(r);
                break;
            default:
                break;
            }
        }
        damaged(QStringLiteral("全局记录缺少结束记录"));
    }

    void readSst(const Record& r) {
        if (r.length < 8)
            damaged(QStringLiteral("字符串表过短"));
        // The first four bytes count the uses of strings in the workbook, the next four the
        // distinct strings stored here. Only the second count matters for reading.
        const quint32 unique = u32(m_stream.constData() + r.dataOffset + 4);
        Record inner = r;
        inner.dataOffset += 8;
        inner.length -= 8;
        ContinuedReader cr(m_stream, inner);
        // The count is not trusted: a string needs at least three bytes.
        m_sstStart.reserve(std::min<qint64>(unique, m_stream.size() / 3) + 1);
        // All strings go into one pool, with their start positions beside it. "ab", "" and "c"
        // give the pool "abc" and the starts 0, 2, 2, and the closing entry after the loop adds 3.
        // String i then runs from start i to start i + 1. A table with fewer strings than
        // announced ends the loop early.
        for (quint32 i = 0; i < unique && !cr.atEnd(); ++i) {
            m_sstStart.push_back(static_cast<quint32>(m_sstPool.size()));
            QString s = unicodeString(cr);
            m_sstPool += s;
        }
        m_sstStart.push_back(static_cast<quint32>(m_sstPool.size()));
    }

    void addCell(CellRef c) {
        // Counted before the column limit is applied, so that lastRow() covers cells that are not
        // kept.
        m_lastRow = std::max<int>(m_lastRow, static_cast<int>(c.row) + 1);
        if (m_columnLimit > 0 && c.col >= m_columnLimit)
            return;
        // Notes whether the cells arrive in strictly ascending order. A repeated cell also clears
        // the flag.
        if (!m_cells.empty()) {
            const CellRef& b = m_cells.back();
            if (c.row < b.row || (c.row == b.row && c.col <= b.col))
                m_sorted = false;
        }
        m_cells.push_back(c);
    }

    CellRef cell(const char* d, CellKind kind) {
        CellRef c{};
        c.row = u16(d);
        c.col = u16(d + 2);
        c.xf = u16(d + 4);
        c.kind = kind;
        return c;
    }

    void readSheet() {
        if (m_sheetOffset < 0)
            throw DbError(texts::kNoWorksheet);
        // The offset comes from the file. If it lies past the end or does not point at a BOF
        // record, the check below refuses it.
        RecordCursor c(m_stream, m_sheetOffset);
        Record r;
        if (!c.next(r) || r.type != kBof)
            damaged(QStringLiteral("工作表的起始位置无效"));
        // Counts open BOF records. The sheet's own BOF makes 1 and an embedded chart raises it to
        // 2; only the EOF that brings it back to 0 ends the sheet. Cells are taken at depth 1
        // alone.
        int depth = 1;
        while (depth > 0) {
            if (!c.next(r))
                damaged(QStringLiteral("工作表缺少结束记录"));
            const char* d = m_stream.constData() + r.dataOffset;
            if (r.type == kBof) {
                ++depth; // an embedded chart: its records are not cells of the sheet
                continue;
            }
            if (r.type == kEof) {
                --depth;
                continue;
            }
            if (depth > 1)
                continue;
            // Each case calls this before it reads fixed offsets of d. Without it a short record
            // would let the reads run on into the next record.
            auto need = [&](int n) {
                if (r.length < n)
                    damaged(QStringLiteral("第 %1 字节处的单元格记录过短").arg(r.offset));
            };
            switch (r.type) {
            case kNumber: {
                need(14);
                CellRef x = cell(d, CellKind::Number);
                x.number = f64(d + 6);
                addCell(x);
                break;
            }
            case kRk: {
                need(10);
                CellRef x = cell(d, CellKind::Number);
                x.number = rkValue(u32(d + 6));
                addCell(x);
                break;
            }
            case kMulRk: {
                need(6);
                // The record is 4 bytes of row and first column, 6 bytes for each cell (style and
                // packed number) and 2 bytes for the last column. A length of 18 gives (18 - 6) /
                // 6 = 2 cells. The count comes from the length; the stored last column is not
                // used.
                const int n = (r.length - 6) / 6;
                const quint16 row = u16(d), first = u16(d + 2);
                for (int i = 0; i < n; ++i) {
                    CellRef x{};
                    x.row = row;
                    // The column is kept in 16 bits, so 65535 + 1 wraps to 0. A column smaller
                    // than the first shows this and ends the record.
                    x.col = static_cast<quint16>(first + i);
                    if (x.col < first)
                        break;
                    x.xf = u16(d + 4 + 6 * i);
                    x.kind = CellKind::Number;
                    x.number = rkValue(u32(d + 6 + 6 * i));
                    addCell(x);
                }
                break;
            }
            case kBlank:
                need(6);
                addCell(cell(d, CellKind::Blank));
                break;
            case kMulBlank: {
                need(6);
                // As in MULRK, but with only the 2-byte style for each cell: a length of 10 gives
                // (10 - 6) / 2 = 2 blanks. They hold no text but count for lastRow() and for the
                // width of the row.
                const int n = (r.length - 6) / 2;
                const quint16 row = u16(d), first = u16(d + 2);
                for (int i = 0; i < n; ++i) {
                    CellRef x{};
                    x.row = row;
                    x.col = static_cast<quint16>(first + i);
                    if (x.col < first)
                        break;
                    x.xf = u16(d + 4 + 2 * i);
                    x.kind = CellKind::Blank;
                    addCell(x);
                }
                break;
            }
            case kLabelSst: {
                need(10);
                CellRef x = cell(d, CellKind::Shared);
                x.sst = u32(d + 6);
                // The table has one start more than it has strings, and display() reads entry sst
                // + 1. With 3 strings there are 4 starts, so index 2 passes and 3 is refused. The
                // cast to a wider type keeps 0xFFFFFFFF + 1 from wrapping to 0.
                if (qsizetype(x.sst) + 1 >= qsizetype(m_sstStart.size()))
                    damaged(QStringLiteral("单元格引用了不存在的共享字符串 %1").arg(x.sst));
                addCell(x);
                break;
            }
            case kLabel:
            case kRString: {
                need(9);
                CellRef x = cell(d, CellKind::Text);
                x.record = r.offset;
                addCell(x);
                break;
            }
            case kBoolErr: {
                need(8);
                // Byte 7 tells an error code from a truth value, and byte 6 holds either one.
                CellRef x = cell(d, d[7] ? CellKind::Error : CellKind::Bool);
                x.small = static_cast<quint8>(d[6]);
                addCell(x);
                break;
            }
            case kFormula:
            case kFormula3:
            case kFormula4: {
                // The result stands where it stands in every BIFF; the tokens' length follows four
                // bytes later in BIFF5 and 8 than in BIFF3 and 4, whose layout a record of the old
                // ids may keep.
                need(r.type == kFormula ? 20 : 16);
                // Starts as a number; the branches below change the kind when the stored result is
                // something else.
                CellRef x = cell(d, CellKind::Number);
                const char* v = d + 6;
                int cce = 0, tokens = 0;
                // The BIFF8 layout is tried first and may have data behind the tokens, hence <=.
                // The older layout must fill the record exactly, which keeps a chance value at
                // offset 16 from being taken for a length. If neither fits, cce stays 0 and the
                // formula is not judged to be a text.
                if (r.length >= 22 && 22 + u16(d + 20) <= r.length) {
                    cce = u16(d + 20);
                    tokens = 22;
                } else if (r.type != kFormula && r.length >= 18 && 18 + u16(d + 16) == r.length) {
                    cce = u16(d + 16);
                    tokens = 18;
                }
                const bool textFormula = cce > 0 && isTextFormula(d + tokens, cce);
                // Two bytes of 0xFF at the top would make the double a NaN, so the format uses
                // them to mark a result that is not a number. Byte 0 then gives its type and byte
                // 2 the value of a truth value or an error.
                if (static_cast<quint8>(v[6]) == 0xFF && static_cast<quint8>(v[7]) == 0xFF) {
                    switch (static_cast<quint8>(v[0])) {
                    case 0: {
                        // The text result stands in the STRING record after the formula.
                        RecordCursor after(m_stream, c.pos());
                        Record s;
                        bool found = false;
                        // A second cursor looks ahead, so the main loop's position does not
                        // change. Only the shared-formula, array and table records may stand
                        // between the formula and its STRING; a different record means that the
                        // text is missing.
                        while (after.next(s)) {
                            if (s.type == kShrFmla || s.type == kArray || s.type == kTable)
                                continue;
                            found = s.type == kString;
                            break;
                        }
                        if (found) {
                            x.kind = CellKind::Text;
                            x.record = s.offset;
                        } else {
                            // A text result announced and never given.
                            x.kind = CellKind::Stale;
                        }
                        break;
                    }
                    case 1:
                        x.kind = CellKind::Bool;
                        x.small = static_cast<quint8>(v[2]);
                        break;
                    case 2:
                        x.kind = CellKind::Error;
                        x.small = static_cast<quint8>(v[2]);
                        break;
                    default:
                        x.kind = CellKind::Blank; // an empty text
                        break;
                    }
                } else if (textFormula) {
                    // A number stored for a text formula: the writer did not calculate it
                    // (LibreOffice's conversion stores 0 for ="江苏"&"无锡").
                    x.kind = CellKind::Stale;
                } else {
                    x.number = f64(v);
                }
                addCell(x);
                break;
            }
            default:
                break;
            }
        }
        // Files normally store cells in order, and then no sort is needed. The sort must be
        // stable: cells with the same row and column keep their file order, on which readRow
        // relies to let the later one win.
        if (!m_sorted)
            std::stable_sort(m_cells.begin(), m_cells.end(), [](const CellRef& a, const CellRef& b) {
                return a.row != b.row ? a.row < b.row : a.col < b.col;
            });
    }

    const NumberFormat& formatOf(quint16 xf) {
        // A style index beyond the XF records falls back to format number 0.
        const int id = xf < m_xfFormat.size() ? m_xfFormat[xf] : 0;
        // Formats are built on first use and kept by format number, since many styles share one.
        // References into an unordered_map stay valid when more entries are added, so the returned
        // reference holds.
        auto it = m_formats.find(id);
        if (it != m_formats.end())
            return it->second;
        return m_formats.emplace(id, NumberFormat(NumberFormat::codeFor(id, m_formatCodes))).first->second;
    }

    QString textAt(qint64 recordOffset) {
        RecordCursor c(m_stream, recordOffset);
        Record r;
        // The result needs no check: the offset was noted while readSheet walked the same stream,
        // so a complete record is known to stand there.
        c.next(r);
        Record inner = r;
        // LABEL and RSTRING begin with 6 bytes of row, column and style before the string; a
        // STRING record holds the string alone.
        if (r.type != kString) {
            inner.dataOffset += 6;
            inner.length -= 6;
        }
        ContinuedReader cr(m_stream, inner);
        return unicodeString(cr);
    }

    QString display(const CellRef& c) {
        switch (c.kind) {
        case CellKind::Blank:
        case CellKind::Stale:
            return QString();
        case CellKind::Number:
            return formatOf(c.xf).number(c.number, m_date1904);
        case CellKind::Shared:
            // The index was checked in readSheet, so both starts exist. The text still passes
            // through the cell's format, which may add literals around it.
            return formatOf(c.xf).text(
                m_sstPool.mid(m_sstStart[c.sst], static_cast<qsizetype>(m_sstStart[c.sst + 1] - m_sstStart[c.sst])));
        case CellKind::Text:
            return formatOf(c.xf).text(textAt(c.record));
        case CellKind::Bool:
            // Truth values and errors are shown with fixed texts; the cell's number format is not
            // applied to them.
            return c.small ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        case CellKind::Error:
            return errorText(c.small);
        }
        return QString();
    }

    // Must stay unchanged as long as the reader lives, because the text cells keep offsets into it
    // and are decoded row by row.
    QByteArray m_stream;
    int m_columnLimit;
    bool m_date1904 = false;
    qint64 m_sheetOffset = -1;
    // Format number by XF index.
    std::vector<quint16> m_xfFormat;
    std::unordered_map<int, QString> m_formatCodes;
    std::unordered_map<int, NumberFormat> m_formats;
    QString m_sstPool;
    std::vector<quint32> m_sstStart;
    std::vector<CellRef> m_cells;
    bool m_sorted = true;
    // Index in m_cells of the first cell not yet returned; it advances by whole rows.
    size_t m_next = 0;
    int m_lastRow = 0;
    std::vector<int> m_stale;
};

} // namespace

// The constructor reads the globals and the sheet at once, so damage to the records shows here.
// Text kept in the cell's own LABEL or STRING record is decoded later, and damage inside it is
// thrown by nextRow.
std::unique_ptr<SheetReader> openXls(const QByteArray& bytes, int columnLimit) {
    return std::make_unique<XlsReader>(bytes, columnLimit);
}

} // namespace formats
