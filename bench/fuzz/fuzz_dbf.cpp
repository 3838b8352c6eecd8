// Fuzz target: the dBase reader over arbitrary bytes; the first byte chooses a .cpg text.
#include "base/DbError.h"
#include "formats/DbfReader.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const char* const kCpg[] = {"", "936", "UTF-8", "1252", "BIG5", "nonsense"};
    const QByteArray cpg(kCpg[data[0] % 6]);
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    try {
        formats::DbfReader t(bytes, cpg);
        QStringList v;
        while (t.next(v)) {
        }
    } catch (const DbError&) {
    }
    return 0;
}
