// xcbm-mdb: reads an Access file for xcbm, which starts it with a memory limit and a timeout.
//   xcbm-mdb tables FILE
//   xcbm-mdb rows FILE TABLE MAXVALUE [COLUMN...]
// Frames on standard output; a crash, a loop or a limit of libmdb ends only this process.
#include "MdbDump.h"

#include <mdbtools.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    mdbdump::Writer w(stdout);
    if (argc < 3) {
        w.frame('E', "usage: xcbm-mdb tables FILE | rows FILE TABLE MAXVALUE [COLUMN...]");
        return 2;
    }
    const std::string verb = argv[1];
    const char* file = argv[2];
    unsigned char head[32] = {};
    std::size_t got = 0;
    if (std::FILE* f = std::fopen(file, "rb")) {
        got = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    } else {
        w.frame('E', "cannot open the file");
        return 1;
    }
    if (!mdbdump::looksLikeAccess(head, got)) {
        w.frame('E', "not an Access file");
        return 1;
    }
    // Jet 3 stores text in the code page of the machine that wrote it: here, GBK.
    setenv("MDB_JET3_CHARSET", "CP936", 0);
    MdbHandle* mdb = mdb_open(file, MDB_NOFLAGS);
    if (!mdb) {
        w.frame('E', "the file cannot be opened as an Access file");
        return 1;
    }
    mdbdump::useUtf16(mdb);
    bool ok = false;
    if (verb == "tables") {
        ok = mdbdump::listTables(mdb, w);
    } else if (verb == "rows" && argc >= 5) {
        std::vector<std::string> cols(argv + 5, argv + argc);
        ok = mdbdump::dumpRows(mdb, argv[3], cols, std::strtoull(argv[4], nullptr, 10), w);
    } else {
        w.frame('E', "unknown request");
    }
    w.flush();
    mdb_close(mdb);
    return ok ? 0 : 1;
}
