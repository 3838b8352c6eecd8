// libFuzzer target: the helper's reading (catalogue, columns, rows, long values) over a file image.
// libmdb itself is not built for fuzzing here; what it does wrong on a damaged file is why the
// reading runs in a process of its own, under limits.
#include "../../src/formats/mdb/MdbDump.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!mdbdump::looksLikeAccess(data, size) || size < 4096 * 2)
        return 0;
    std::vector<unsigned char> copy(data, data + size);
    MdbHandle* mdb = mdb_open_buffer(copy.data(), copy.size(), MDB_NOFLAGS);
    if (!mdb)
        return 0;
    mdbdump::useUtf16(mdb);
    mdbdump::Writer w(nullptr);
    mdbdump::listTables(mdb, w);
    mdbdump::dumpRows(mdb, "学生表", {}, 1 << 20, w);
    mdb_close(mdb);
    return 0;
}
