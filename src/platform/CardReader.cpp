/*
 * Hands out the reader set by setCardReader, or else one shared LibraryCardReader, built when
 * first needed.
 */
#include "platform/CardReader.h"

#include "platform/LibraryCardReader.h"

namespace {

CardReader*& installed() {
    static CardReader* reader = nullptr;
    return reader;
}

} // namespace

CardReader& cardReader() {
    if (CardReader* r = installed())
        return *r;
    static LibraryCardReader library;
    return library;
}

void setCardReader(CardReader* reader) {
    installed() = reader;
}
