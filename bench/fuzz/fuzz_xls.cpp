// Fuzz target: the BIFF8 reader over arbitrary bytes (an OLE2 compound file is expected).
#include "base/DbError.h"
#include "formats/Workbook.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        auto sheet = formats::openXls(bytes);
        int row = 0;
        QStringList cells;
        while (sheet->nextRow(row, cells)) {
        }
    } catch (const DbError&) {
    }
    return 0;
}
