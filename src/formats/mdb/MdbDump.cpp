#include "MdbDump.h"

#include <mdbtools.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>

namespace mdbdump {

namespace {

// Cell kinds on the wire; formats/AccessFrames.h reads the same numbers.
enum : unsigned char { kNull = 0, kText = 1, kInteger = 2, kDouble = 3, kBytes = 4, kOle = 5 };

void putU32(std::string& s, std::uint32_t v) {
    char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
    s.append(b, 4);
}

void putBytes(std::string& s, const void* data, std::size_t n) {
    putU32(s, static_cast<std::uint32_t>(n));
    s.append(static_cast<const char*>(data), n);
}

void putInteger(std::string& s, std::int64_t v) {
    s.push_back(char(kInteger));
    char b[8];
    std::memcpy(b, &v, 8);
    s.append(b, 8);
}

void putDouble(std::string& s, double v) {
    s.push_back(char(kDouble));
    char b[8];
    std::memcpy(b, &v, 8);
    s.append(b, 8);
}

std::uint32_t u32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xc0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(char(0xe0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(char(0x80 | (c & 0x3f)));
    } else {
        out.push_back(char(0xf0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(char(0x80 | (c & 0x3f)));
    }
}

// UTF-16LE to UTF-8: a pair of surrogates is one character; a lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(const std::vector<std::uint16_t>& u) {
    std::string out;
    out.reserve(u.size() * 3);
    for (std::size_t i = 0; i < u.size(); ++i) {
        std::uint32_t c = u[i];
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < u.size() && u[i + 1] >= 0xdc00 && u[i + 1] < 0xe000) {
            c = 0x10000 + ((c - 0xd800) << 10) + (u[i + 1] - 0xdc00);
            ++i;
        } else if (c >= 0xd800 && c < 0xe000) {
            c = 0xfffd;
        }
        appendUtf8(out, c);
    }
    return out;
}

// Jet 4 text: UTF-16LE, or "Unicode compression" (FF FE, then runs of one byte per Latin-1
// character and of two bytes per character, switched by a 00 byte).
std::string jet4Text(const unsigned char* p, std::size_t n) {
    std::vector<std::uint16_t> u;
    if (n >= 2 && p[0] == 0xff && p[1] == 0xfe) {
        bool compressed = true;
        std::size_t i = 2;
        u.reserve(n);
        while (i < n) {
            if (p[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                u.push_back(p[i++]);
            } else if (i + 1 < n) {
                u.push_back(std::uint16_t(p[i] | p[i + 1] << 8));
                i += 2;
            } else {
                break; // a lone byte at the end of an uncompressed run
            }
        }
    } else {
        u.reserve(n / 2);
        for (std::size_t i = 0; i + 1 < n; i += 2)
            u.push_back(std::uint16_t(p[i] | p[i + 1] << 8));
    }
    return utf16ToUtf8(u);
}

// Jet 3 text is in the code page the handle's converter was opened with.
std::string jet3Text(MdbHandle* mdb, const unsigned char* p, std::size_t n) {
    std::vector<char> dest(n * 3 + 16);
    const int len = mdb_unicode2ascii(mdb, reinterpret_cast<const char*>(p), n, dest.data(), dest.size() - 1);
    return std::string(dest.data(), len > 0 ? std::size_t(len) : 0);
}

std::string textOf(MdbHandle* mdb, const unsigned char* p, std::size_t n) {
    return IS_JET3(mdb) ? jet3Text(mdb, p, n) : jet4Text(p, n);
}

struct Damaged {
    std::string what;
};

// A memo or OLE value: a 12-byte head in the row (length and flags, then the page and row of the
// data), the data inline after it, on one long-value row, or on a chain of them. Every read is
// bounded by the declared length and maxValue, and a chain that comes back to a row it passed is
// refused: a damaged file must not make the reading loop or grow without end.
std::string longValue(MdbHandle* mdb, const unsigned char* field, std::size_t siz, std::size_t maxValue) {
    if (siz < MDB_MEMO_OVERHEAD)
        throw Damaged{"a long value shorter than its head"};
    unsigned char head[MDB_MEMO_OVERHEAD];
    std::memcpy(head, field, MDB_MEMO_OVERHEAD);
    const std::uint32_t word = u32(head);
    const std::size_t declared = word & 0x3fffffff;
    if (declared > maxValue)
        throw Damaged{"a long value of " + std::to_string(declared) + " bytes"};
    std::string out;
    if (word & 0x80000000u) {
        out.assign(reinterpret_cast<const char*>(field) + MDB_MEMO_OVERHEAD, siz - MDB_MEMO_OVERHEAD);
        if (out.size() > declared)
            out.resize(declared);
        return out;
    }
    const std::size_t pageSize = std::size_t(mdb->fmt->pg_size);
    std::uint32_t pgRow = u32(head + 4);
    if (word & 0x40000000u) {
        void* buf = nullptr;
        int off = 0;
        std::size_t len = 0;
        if (mdb_find_pg_row(mdb, int(pgRow), &buf, &off, &len) != 0 || off < 0 || std::size_t(off) + len > pageSize)
            throw Damaged{"a long value whose page cannot be read"};
        if (len < declared)
            throw Damaged{"a long value shorter than it says"};
        out.assign(static_cast<const char*>(buf) + off, declared);
        return out;
    }
    if (word & 0xc0000000u)
        throw Damaged{"a long value of an unknown kind"};
    std::set<std::uint32_t> seen;
    while (pgRow != 0) {
        if (!seen.insert(pgRow).second)
            throw Damaged{"a long-value chain that loops"};
        void* buf = nullptr;
        int off = 0;
        std::size_t len = 0;
        if (mdb_find_pg_row(mdb, int(pgRow), &buf, &off, &len) != 0 || off < 0 || std::size_t(off) + len > pageSize ||
            len < 4)
            throw Damaged{"a long-value chain that breaks off"};
        const unsigned char* p = static_cast<const unsigned char*>(buf) + off;
        if (out.size() + (len - 4) > declared)
            throw Damaged{"a long-value chain longer than its value"};
        out.append(reinterpret_cast<const char*>(p) + 4, len - 4);
        pgRow = u32(p);
    }
    // A chain that ends before its value does (pages of a file cut short read as the end).
    if (out.size() != declared)
        throw Damaged{"a long-value chain shorter than its value"};
    return out;
}

MdbCatalogEntry* findTable(MdbHandle* mdb, const std::string& name) {
    if (!mdb->catalog)
        return nullptr;
    for (unsigned i = 0; i < mdb->catalog->len; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (e->object_type == MDB_TABLE && name == e->object_name)
            return e;
    }
    for (unsigned i = 0; i < mdb->catalog->len; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (e->object_type == MDB_TABLE && g_ascii_strcasecmp(name.c_str(), e->object_name) == 0)
            return e;
    }
    return nullptr;
}

// One cell of a cracked row into the frame. The field must lie inside the row.
void putCell(MdbHandle* mdb, MdbColumn* col, const MdbField& f, int rowStart, int rowEnd, std::size_t maxValue,
             std::string& s) {
    if (col->col_type == MDB_BOOL) { // the value is the null bit itself
        putInteger(s, f.is_null ? 0 : 1);
        return;
    }
    if (f.is_null) {
        s.push_back(char(kNull));
        return;
    }
    if (f.siz < 0 || f.start < rowStart || f.start + f.siz > rowEnd)
        throw Damaged{"a value outside its row"};
    const unsigned char* p = mdb->pg_buf + f.start;
    const std::size_t n = std::size_t(f.siz);
    auto need = [&](std::size_t bytes) {
        if (n < bytes)
            throw Damaged{"a value shorter than its type"};
    };
    switch (col->col_type) {
    case MDB_BYTE:
        need(1);
        putInteger(s, p[0]);
        break;
    case MDB_INT:
        need(2);
        putInteger(s, std::int16_t(p[0] | p[1] << 8));
        break;
    case MDB_LONGINT:
    case MDB_COMPLEX:
        need(4);
        putInteger(s, std::int32_t(u32(p)));
        break;
    case MDB_MONEY: {
        need(8);
        std::int64_t v;
        std::memcpy(&v, p, 8);
        putDouble(s, double(v) / 10000.0);
        break;
    }
    case MDB_FLOAT: {
        need(4);
        float v;
        std::memcpy(&v, p, 4);
        putDouble(s, v);
        break;
    }
    case MDB_DOUBLE:
    case MDB_DATETIME: {
        need(8);
        double v;
        std::memcpy(&v, p, 8);
        putDouble(s, v);
        break;
    }
    case MDB_NUMERIC: {
        need(17);
        char* t = mdb_numeric_to_string(mdb, f.start, col->col_scale, col->col_prec);
        s.push_back(char(kText));
        putBytes(s, t, std::strlen(t));
        g_free(t);
        break;
    }
    case MDB_TEXT: {
        const std::string t = textOf(mdb, p, n);
        s.push_back(char(kText));
        putBytes(s, t.data(), t.size());
        break;
    }
    case MDB_MEMO: {
        const std::string raw = longValue(mdb, p, n, maxValue);
        const std::string t = textOf(mdb, reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
        s.push_back(char(kText));
        putBytes(s, t.data(), t.size());
        break;
    }
    case MDB_OLE: {
        const std::string raw = longValue(mdb, p, n, maxValue);
        s.push_back(char(kOle));
        putBytes(s, raw.data(), raw.size());
        break;
    }
    case MDB_REPID: {
        need(16);
        char* t = mdb_uuid_to_string(mdb->pg_buf, f.start);
        s.push_back(char(kText));
        putBytes(s, t, std::strlen(t));
        g_free(t);
        break;
    }
    default:
        s.push_back(char(kBytes));
        putBytes(s, p, n);
        break;
    }
}

// The catalogue is a table too (MSysObjects, on page 2); libmdb walks it through its usage map
// without looking whether there is one.
bool catalogueSound(MdbHandle* mdb) {
    MdbCatalogEntry entry{};
    entry.mdb = mdb;
    entry.object_type = MDB_TABLE;
    entry.table_pg = 2;
    std::strcpy(entry.object_name, "MSysObjects");
    MdbTableDef* t = mdb_read_table(&entry);
    if (!t)
        return false;
    const bool sound = t->usage_map && t->map_sz >= 1;
    mdb_free_tabledef(t);
    return sound;
}

bool readCatalogue(MdbHandle* mdb, Writer& w) {
    if (!catalogueSound(mdb) || !mdb_read_catalog(mdb, MDB_TABLE)) {
        w.frame('E', "damaged: the catalogue cannot be read");
        return false;
    }
    return true;
}

} // namespace

void Writer::frame(char type, const std::string& payload) {
    m_buf.push_back(type);
    putU32(m_buf, static_cast<std::uint32_t>(payload.size()));
    m_buf += payload;
    if (m_buf.size() > (1u << 16))
        flush();
}

void Writer::flush() {
    if (!m_buf.empty() && m_out)
        std::fwrite(m_buf.data(), 1, m_buf.size(), m_out);
    m_buf.clear();
    if (m_out)
        std::fflush(m_out);
}

bool looksLikeAccess(const unsigned char* head, std::size_t size) {
    if (size < 19 || head[0] != 0 || head[1] != 1 || head[2] != 0 || head[3] != 0)
        return false;
    return std::memcmp(head + 4, "Standard Jet DB", 15) == 0 || std::memcmp(head + 4, "Standard ACE DB", 15) == 0;
}

void useUtf16(MdbHandle* mdb) {
    if (IS_JET3(mdb))
        return;
    if (mdb->iconv_in != (iconv_t)-1)
        iconv_close(mdb->iconv_in);
    mdb->iconv_in = iconv_open("UTF-8", "UTF-16LE");
}

bool listTables(MdbHandle* mdb, Writer& w) {
    if (!readCatalogue(mdb, w))
        return false;
    for (unsigned i = 0; i < mdb->catalog->len; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (e->object_type == MDB_TABLE && mdb_is_user_table(e))
            w.frame('T', e->object_name);
    }
    w.frame('Z', {});
    return true;
}

bool dumpRows(MdbHandle* mdb, const std::string& tableName, const std::vector<std::string>& wanted,
              std::size_t maxValue, Writer& w) {
    if (!readCatalogue(mdb, w))
        return false;
    MdbCatalogEntry* entry = findTable(mdb, tableName);
    if (!entry) {
        w.frame('E', "no table " + tableName);
        return false;
    }
    MdbTableDef* table = mdb_read_table(entry);
    if (!table) {
        w.frame('E', "the table cannot be read");
        return false;
    }
    std::unique_ptr<MdbTableDef, void (*)(MdbTableDef*)> guard(table, mdb_free_tabledef);
    if (!mdb_read_columns(table) || table->num_cols == 0 || table->num_cols > MDB_MAX_COLS) {
        w.frame('E', "the columns cannot be read");
        return false;
    }
    // libmdb walks the pages of a table through its usage map and trusts it to be there.
    if (!table->usage_map || table->map_sz < 1) {
        w.frame('E', "damaged: a table without its usage map");
        return false;
    }
    // Every page the usage map names must lie in the file: libmdb ends a table silently at a page it
    // cannot read, and a file cut short would give fewer rows as if that were all.
    {
        std::FILE* f = mdb->f->stream;
        const long here = std::ftell(f);
        std::fseek(f, 0, SEEK_END);
        const long bytes = std::ftell(f);
        std::fseek(f, here, SEEK_SET);
        const long pageSize = long(mdb->fmt->pg_size);
        if (bytes <= 0 || bytes % pageSize != 0) {
            w.frame('E', "damaged: a file cut short");
            return false;
        }
        const long pages = bytes / pageSize;
        guint32 pg = 0;
        for (long n = 0;; ++n) {
            const gint32 next = mdb_map_find_next(mdb, table->usage_map, unsigned(table->map_sz), pg);
            if (next <= 0)
                break; // the end, or a map libmdb does not know (it then scans the file)
            if (next >= pages || guint32(next) <= pg || n > pages) {
                w.frame('E', "damaged: a usage map naming pages outside the file");
                return false;
            }
            pg = guint32(next);
        }
    }
    // Columns the helper cannot decode: a type libmdb does not know (Date/Time Extended and later
    // types), or a calculated column (Access 2010 on), whose stored value libmdb reads wrong. Such
    // a column is left out when all columns are read, and refused by name when it is asked for.
    auto unreadable = [](MdbColumn* col) -> std::string {
        if (mdb_col_get_prop(col, "Expression"))
            return "calculated";
        switch (col->col_type) {
        case MDB_BOOL:
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT:
        case MDB_MONEY:
        case MDB_FLOAT:
        case MDB_DOUBLE:
        case MDB_DATETIME:
        case MDB_BINARY:
        case MDB_TEXT:
        case MDB_OLE:
        case MDB_MEMO:
        case MDB_REPID:
        case MDB_NUMERIC:
        case MDB_COMPLEX:
            return {};
        default: {
            char buf[16];
            std::snprintf(buf, sizeof buf, "type %d", col->col_type & 0xFF);
            return buf;
        }
        }
    };
    // A type the helper does not know (Large Number, Date/Time Extended, and numbers newer
    // versions of Access give, 0x46 and 0x47 among them) is a column to leave out or to refuse by
    // name: libmdb takes a row apart by each column's size and fixedness, not by its type. Only a
    // type 0 is no column at all: a definition zeroed by damage.
    for (unsigned i = 0; i < table->num_cols; ++i) {
        const int type = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i))->col_type;
        if (type < MDB_BOOL) {
            w.frame('E', "damaged: a column of an unknown type");
            return false;
        }
    }
    // Which table column each output column is.
    std::vector<unsigned> pick;
    std::string names;
    if (wanted.empty()) {
        for (unsigned i = 0; i < table->num_cols; ++i) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
            if (const std::string why = unreadable(col); !why.empty()) {
                // Said before the columns, so that a reader that needs every column can refuse.
                std::string payload = col->name;
                payload.push_back('\0');
                w.frame('U', payload + why);
                continue;
            }
            pick.push_back(i);
            putBytes(names, col->name, std::strlen(col->name));
        }
    } else {
        for (const std::string& want : wanted) {
            unsigned found = table->num_cols;
            for (unsigned i = 0; i < table->num_cols && found == table->num_cols; ++i)
                if (want == static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i))->name)
                    found = i;
            for (unsigned i = 0; i < table->num_cols && found == table->num_cols; ++i)
                if (g_ascii_strcasecmp(want.c_str(),
                                       static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i))->name) == 0)
                    found = i;
            if (found == table->num_cols) {
                w.frame('E', "no column " + want);
                return false;
            }
            if (const std::string why = unreadable(static_cast<MdbColumn*>(g_ptr_array_index(table->columns, found)));
                !why.empty()) {
                // The payload: the column's name, a NUL, and why.
                std::string payload = "unreadable column " + want;
                payload.push_back('\0');
                w.frame('E', payload + why);
                return false;
            }
            pick.push_back(found);
            putBytes(names, want.data(), want.size());
        }
    }
    w.frame('C', names);

    std::vector<MdbField> fields(table->num_cols);
    const int pageSize = int(mdb->fmt->pg_size);
    mdb_rewind_table(table);
    std::string row;
    try {
        while (mdb_read_next_dpg(table)) {
            const int rows = mdb_get_int16(mdb->pg_buf, mdb->fmt->row_count_offset);
            if (rows < 0 || rows > 1000)
                throw Damaged{"a data page with " + std::to_string(rows) + " rows"};
            for (int r = 0; r < rows; ++r) {
                int start = 0;
                std::size_t size = 0;
                if (mdb_find_row(mdb, r, &start, &size) != 0 || size == 0)
                    continue;
                if (start & 0x4000) // deleted
                    continue;
                start &= 0x1fff;
                if (start + int(size) > pageSize)
                    throw Damaged{"a row outside its page"};
                const int n = mdb_crack_row(table, start, size, fields.data());
                if (n < 0)
                    throw Damaged{"a row that cannot be taken apart"};
                row.clear();
                putU32(row, static_cast<std::uint32_t>(pick.size()));
                for (unsigned c : pick) {
                    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
                    putCell(mdb, col, fields[c], start, start + int(size), maxValue, row);
                }
                w.frame('R', row);
            }
        }
    } catch (const Damaged& d) {
        w.frame('E', "damaged: " + d.what);
        return false;
    }
    w.frame('Z', {});
    return true;
}

} // namespace mdbdump
