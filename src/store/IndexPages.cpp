#include "store/IndexPages.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace db::pages {

namespace {

using Byte = unsigned char;

unsigned get2(const Byte* p) { return (unsigned{p[0]} << 8) | p[1]; }
std::uint32_t get4(const Byte* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The format's variable-length integer at p, read no further than end: its length, 0 when cut off.
int varint(const Byte* p, const Byte* end, std::uint64_t& v) {
    v = 0;
    for (int i = 0; i < 8; ++i) {
        if (p + i >= end)
            return 0;
        v = (v << 7) | (p[i] & 0x7F);
        if ((p[i] & 0x80) == 0)
            return i + 1;
    }
    if (p + 8 >= end)
        return 0;
    v = (v << 8) | p[8];
    return 9;
}

// A cell's key: null, or the first `size` bytes of a text at `text`.
struct Key {
    bool null = false;
    const Byte* text = nullptr;
    long long size = 0;
    bool closed = true;
};

bool same(const Key& a, const Key& b) {
    if (a.null || b.null)
        return a.null == b.null;
    return a.size == b.size && std::memcmp(a.text, b.text, static_cast<std::size_t>(a.size)) == 0;
}

class Walk {
public:
    Walk(sqlite3_file* file, long long pageSize, long long usable, long long pageCount, KeyOf keyOf)
        : m_file(file), m_pageSize(pageSize), m_usable(usable), m_pageCount(pageCount), m_keyOf(keyOf) {
        m_buffers.reserve(kDepth + 1);
    }

    // An index b-tree page and everything below it, in the index's order; false when a page does
    // not read as the format says.
    bool page(std::uint32_t number, int depth) {
        if (number < 2 || number > m_pageCount || depth > kDepth || ++m_visited > m_pageCount)
            return false;
        if (static_cast<int>(m_buffers.size()) <= depth)
            m_buffers.emplace_back(static_cast<std::size_t>(m_pageSize));
        Byte* b = m_buffers[static_cast<std::size_t>(depth)].data();
        if (m_file->pMethods->xRead(m_file, b, static_cast<int>(m_pageSize),
                                    static_cast<sqlite3_int64>(number - 1) * m_pageSize) != SQLITE_OK)
            return false;
        const bool leaf = b[0] == 0x0A;
        if (!leaf && b[0] != 0x02)
            return false;
        const long long cells = get2(b + 3);
        const long long header = leaf ? 8 : 12;
        const Page p{b, b + header, header + 2 * cells};
        if (p.contentStart > m_usable)
            return false;
        if (leaf) {
            if (cells == 0)
                return depth == 0; // an empty index: its root alone
            Key first, last;
            return key(p, p.cell(0), first) && key(p, p.cell(cells - 1), last) && range(p, 0, cells - 1, first, last);
        }
        for (long long i = 0; i < cells; ++i) {
            const long long at = p.cell(i);
            Key k;
            // The left child's pointer, then the cell's key.
            if (at < p.contentStart || at + 4 > m_usable || !page(get4(b + at), depth + 1) || !key(p, at + 4, k))
                return false;
            add(k, 1);
        }
        return page(get4(b + 8), depth + 1);
    }

    long long nulls() const { return m_nulls; }
    std::vector<std::pair<QByteArray, long long>>& runs() { return m_runs; }

private:
    static constexpr int kDepth = 40;

    struct Page {
        const Byte* b;
        const Byte* pointers;
        long long contentStart; // where the cell pointers end
        long long cell(long long i) const { return get2(pointers + 2 * i); }
    };

    // The key of the cell of page p whose payload size is at offset `at`; false when it cannot be
    // read from this page or is neither null nor a text.
    bool key(const Page& page, long long at, Key& k) {
        if (at < page.contentStart || at >= m_usable)
            return false;
        const Byte* b = page.b;
        const Byte* end = b + m_usable;
        const Byte* p = b + at;
        std::uint64_t payload = 0;
        const int n = varint(p, end, payload);
        if (n == 0 || payload > static_cast<std::uint64_t>(INT32_MAX))
            return false;
        p += n;
        // The bytes of the payload kept on this page (the rest, if any, is on overflow pages).
        const long long size = static_cast<long long>(payload);
        const long long most = (m_usable - 12) * 64 / 255 - 23;
        long long local = size;
        if (size > most) {
            const long long least = (m_usable - 12) * 32 / 255 - 23;
            const long long k2 = least + (size - least) % (m_usable - 4);
            local = k2 <= most ? k2 : least;
        }
        if (local > end - p)
            return false;
        const Byte* recordEnd = p + local;
        std::uint64_t headerSize = 0;
        const int h = varint(p, recordEnd, headerSize);
        if (h == 0 || headerSize > static_cast<std::uint64_t>(local) || headerSize <= static_cast<std::uint64_t>(h))
            return false;
        std::uint64_t type = 0;
        if (varint(p + h, p + headerSize, type) == 0)
            return false;
        if (type == 0) {
            k = Key{true};
            return true;
        }
        if (type < 13 || type % 2 == 0)
            return false;
        const auto length = static_cast<long long>((type - 13) / 2);
        if (length > local - static_cast<long long>(headerSize))
            return false; // the text runs on to an overflow page
        const Byte* text = p + headerSize;
        const TextKey t = m_keyOf(text, length);
        if (t.length < 0 || t.length > length)
            return false;
        k = Key{false, text, t.length, t.closed};
        return true;
    }

    // Cells lo to hi of a leaf page, whose keys are a and b: when they share a key that no text
    // between can leave, the cells between are not read.
    bool range(const Page& p, long long lo, long long hi, const Key& a, const Key& b) {
        if (same(a, b) && a.closed) {
            add(a, hi - lo + 1);
            return true;
        }
        if (hi - lo <= 1) {
            add(a, 1);
            if (hi > lo)
                add(b, 1);
            return true;
        }
        const long long mid = lo + (hi - lo) / 2;
        Key m, next;
        return key(p, p.cell(mid), m) && key(p, p.cell(mid + 1), next) && range(p, lo, mid, a, m) &&
               range(p, mid + 1, hi, next, b);
    }

    void add(const Key& k, long long n) {
        if (k.null) {
            m_nulls += n;
            return;
        }
        if (!m_runs.empty()) {
            const QByteArray& last = m_runs.back().first;
            if (last.size() == k.size && std::memcmp(last.constData(), k.text, static_cast<std::size_t>(k.size)) == 0) {
                m_runs.back().second += n;
                return;
            }
        }
        m_runs.emplace_back(QByteArray(reinterpret_cast<const char*>(k.text), static_cast<qsizetype>(k.size)), n);
    }

    sqlite3_file* m_file;
    long long m_pageSize, m_usable, m_pageCount;
    KeyOf m_keyOf;
    long long m_visited = 0;
    std::vector<std::vector<Byte>> m_buffers;
    long long m_nulls = 0;
    std::vector<std::pair<QByteArray, long long>> m_runs;
};

// The index's root page when it is the one the caller means: its definition as given, its first
// column compared by bytes, ascending. 0 otherwise.
std::uint32_t rootOf(sqlite3* h, const char* index, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(h,
                           "select s.rootpage, s.sql, x.coll, x.desc from sqlite_schema s, pragma_index_xinfo(s.name) x "
                           "where s.type = 'index' and s.name = ?1 and x.seqno = 0",
                           -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return 0;
    }
    std::uint32_t root = 0;
    sqlite3_bind_text(s, 1, index, -1, SQLITE_STATIC);
    if (sqlite3_step(s) == SQLITE_ROW) {
        const auto* definition = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        const auto* collation = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
        const sqlite3_int64 page = sqlite3_column_int64(s, 0);
        if (definition && std::strcmp(definition, sql) == 0 && collation && std::strcmp(collation, "BINARY") == 0 &&
            sqlite3_column_int(s, 3) == 0 && page > 1 && page <= UINT32_MAX)
            root = static_cast<std::uint32_t>(page);
    }
    sqlite3_finalize(s);
    return root;
}

} // namespace

TextKey firstTenCharacters(const unsigned char* text, long long size) {
    long long i = 0;
    bool closed = true;
    for (int chars = 0; i < size && chars < 10; ++chars) {
        if (text[i] == 0) {
            closed = false;
            break;
        }
        if (text[i++] >= 0xC0) {
            while (i < size && (text[i] & 0xC0) == 0x80)
                ++i;
            if (chars == 9)
                closed = false;
        }
    }
    return {i, closed};
}

std::optional<KeyCounts> countKeys(sqlite3* h, const char* index, const char* sql, KeyOf keyOf) {
    if (sqlite3_get_autocommit(h) != 0)
        return std::nullopt;
    const std::uint32_t root = rootOf(h, index, sql);
    // The statement above began the transaction's read; it must be a read, with nothing written.
    if (root == 0 || sqlite3_txn_state(h, "main") != SQLITE_TXN_READ)
        return std::nullopt;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(h, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return std::nullopt;
    Byte header[100];
    sqlite3_int64 fileSize = 0;
    if (file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK ||
        file->pMethods->xFileSize(file, &fileSize) != SQLITE_OK)
        return std::nullopt;
    if (std::memcmp(header, "SQLite format 3", 16) != 0)
        return std::nullopt;
    long long pageSize = get2(header + 16);
    if (pageSize == 1)
        pageSize = 65536;
    // A write-ahead log (2 in bytes 18 and 19) may hold newer pages than the file.
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || header[18] != 1 || header[19] != 1 ||
        get4(header + 56) != SQLITE_UTF8)
        return std::nullopt;
    const long long usable = pageSize - header[20];
    if (usable < 480)
        return std::nullopt;
    Walk walk(file, pageSize, usable, fileSize / pageSize, keyOf);
    if (!walk.page(root, 0))
        return std::nullopt;
    KeyCounts counts;
    counts.nulls = walk.nulls();
    auto& runs = walk.runs();
    // A key that no text between can leave makes one run; one that can (its entries apart, with
    // longer keys between) makes several, brought together here.
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& run : runs) {
        if (!counts.keys.empty() && counts.keys.back().first == run.first)
            counts.keys.back().second += run.second;
        else
            counts.keys.push_back(std::move(run));
    }
    return counts;
}

} // namespace db::pages
