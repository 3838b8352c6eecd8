#pragma once

// The reading side of the Access helper: tables and rows of an opened libmdb handle, written as
// frames (see formats/AccessFrames.h) to a stream. Plain C++ over libmdb, no Qt, so that the helper
// starts fast and stays small under its memory limit.

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <mdbtools.h>

namespace mdbdump {

// Frames go to out (buffered).
class Writer {
public:
    explicit Writer(std::FILE* out) : m_out(out) {}
    ~Writer() { flush(); }
    void frame(char type, const std::string& payload);
    void flush();

private:
    std::FILE* m_out;
    std::string m_buf;
};

// The first bytes of a Jet 3/4 or ACE file: 00 01 00 00 then "Standard Jet DB" or "Standard ACE DB".
bool looksLikeAccess(const unsigned char* head, std::size_t size);

// Replaces the Jet 4 text converter (UCS-2, which loses characters outside the BMP) by UTF-16.
void useUtf16(MdbHandle* mdb);

// Writes one 'T' frame per user table, then 'Z'. Returns false after an 'E' frame.
bool listTables(MdbHandle* mdb, Writer& w);

// Writes 'C' (column names), one 'R' per row, then 'Z'; or an 'E' frame and returns false (no such
// table or column, a damaged row or value, a value above maxValue bytes).
bool dumpRows(MdbHandle* mdb, const std::string& table, const std::vector<std::string>& columns, std::size_t maxValue,
              Writer& w);

} // namespace mdbdump
