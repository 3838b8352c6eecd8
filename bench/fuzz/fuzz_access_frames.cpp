// libFuzzer target: what the program makes of the Access helper's output stream. Whatever the
// bytes, decoding ends in frames, rows or a DbError; never a crash or a read out of bounds.
#include "base/DbError.h"
#include "formats/AccessFrames.h"
#include "formats/OlePackage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        formats::frames::Decoder d(1 << 20);
        // In two pieces, as a pipe delivers it.
        d.feed(bytes.left(bytes.size() / 2));
        formats::frames::Frame f;
        while (d.next(f)) {
        }
        d.feed(bytes.mid(bytes.size() / 2));
        while (d.next(f)) {
            try {
                if (f.type == 'C')
                    formats::frames::decodeNames(f.payload);
                else if (f.type == 'R')
                    formats::frames::decodeRow(f.payload);
            } catch (const DbError&) {
            }
        }
    } catch (const DbError&) {
    }
    formats::unwrapOlePackage(bytes);
    return 0;
}
