#pragma once

#include <QByteArray>

#include <optional>
#include <utility>
#include <vector>

struct sqlite3;

// Counting an index's entries per key straight from its b-tree pages in the file (SQLite's file
// format 3), for a report that would otherwise step the engine through every entry: a page whose
// first and last entries share a key is counted from its header, so of a hundred thousand entries
// only a few per page are read.
namespace db::pages {

// What a caller's key makes of a text in the index's first column: the text's first `length`
// bytes, and whether every text that sorts between two texts with this key has it too (`closed`),
// so that the entries between need not be read.
struct TextKey {
    long long length = 0;
    bool closed = true;
};
using KeyOf = TextKey (*)(const unsigned char* text, long long size);

// substr(text, 1, 10) as the engine counts characters: a byte from 0xC0 up takes every continuation
// byte after it, and a zero byte ends the text. A text between two with this key has it too, unless
// its tenth character starts from 0xC0 (a text between may carry more continuation bytes after it)
// or a zero byte ended it.
TextKey firstTenCharacters(const unsigned char* text, long long size);

struct KeyCounts {
    long long nulls = 0;                                 // entries whose first column is null
    std::vector<std::pair<QByteArray, long long>> keys; // in the order of the keys' bytes
};

// The entries of the index `index` of the main database counted per key of their first column.
// The connection must be inside a read transaction of its own (begun by the caller, nothing written
// in it), so the file's pages are the committed ones and stay so while they are read; they are read
// through the connection's own file, whose locks closing another descriptor would drop.
//
// Null, and nothing counted, whenever the pages cannot be trusted to give what grouping by the key
// gives: no such index, an index whose definition is not `sql` or whose first column does not
// compare by bytes ascending, a write-ahead log or a text encoding other than UTF-8, a value in the
// first column that is neither null nor a text, a text that runs on to an overflow page, or a page
// that does not read as the format says. The caller then asks the engine.
std::optional<KeyCounts> countKeys(sqlite3* h, const char* index, const char* sql, KeyOf keyOf);

} // namespace db::pages
