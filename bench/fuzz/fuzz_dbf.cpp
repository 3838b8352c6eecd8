// Fuzz target: the dBase reader over arbitrary bytes; the first byte chooses a .cpg text, and with
// its high bit set the rest is split at the offset its next two bytes give: the table, then its memo
// file.
#include "base/DbError.h"
#include "formats/DbfReader.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const char* const kCpg[] = {"", "936", "UTF-8", "1252", "BIG5", "nonsense"};
    const QByteArray cpg(kCpg[data[0] % 6]);
    const char* rest = reinterpret_cast<const char*>(data + 1);
    qsizetype n = static_cast<qsizetype>(size - 1);
    QByteArray memo;
    if ((data[0] & 0x80) && n >= 2) {
        const qsizetype split =
            std::min<qsizetype>(n - 2, static_cast<quint8>(rest[0]) | static_cast<quint8>(rest[1]) << 8);
        memo = QByteArray::fromRawData(rest + 2 + split, n - 2 - split);
        if (memo.isNull())
            memo = QByteArray("");
        rest += 2;
        n = split;
    }
    const QByteArray bytes = QByteArray::fromRawData(rest, n);
    try {
        formats::DbfReader t(bytes, cpg, memo);
        QStringList v;
        while (t.next(v)) {
        }
    } catch (const DbError&) {
    }
    return 0;
}
