/*
 * Simulates a card reader from lists in memory. Each of the three reader calls is logged first,
 * then answers 0 if the reader is unavailable, otherwise a scripted code or a default that depends
 * on whether a card lies there. Only a successful read hands over a record and may remove the
 * card.
 */
#include "platform/FakeCardReader.h"

#include <algorithm>
#include <cstring>

namespace {

// Cuts as well as pads, so an overlong value cannot shift the fields after it.
QString padded(const QString& s, int width) {
    return s.left(width).leftJustified(width, QLatin1Char(' '));
}

} // namespace

QByteArray FakeCardReader::textRecord(const QString& name, const QString& genderCode, const QString& address,
                                      const QString& idNumber) {
    // Characters 7 to 14 of the number are the birth date; a shorter number leaves the field
    // blank.
    const QString birth = idNumber.size() >= 14 ? idNumber.mid(6, 8) : QString();
    // The widths add up to 128 characters, which become 256 bytes.
    const QString record = padded(name, 15) + padded(genderCode, 1) + padded(QStringLiteral("01"), 2) +
                           padded(birth, 8) + padded(address, 35) + padded(idNumber, 18) + padded(QString(), 15) +
                           padded(QString(), 16) + padded(QString(), 18);
    QByteArray bytes;
    bytes.reserve(record.size() * 2);
    for (QChar c : record) {
        // Low byte first: U+4E2D is stored as 2D 4E.
        bytes.append(static_cast<char>(c.unicode() & 0xff));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

int FakeCardReader::next(QList<int>& codes, int otherwise) {
    return codes.isEmpty() ? otherwise : codes.takeFirst();
}

bool FakeCardReader::available(QString* why) {
    if (why)
        *why = isAvailable ? QString() : unavailableText;
    return isAvailable;
}

int FakeCardReader::startFindIDCard(int port, unsigned char*, int ifOpen) {
    calls << Call{QStringLiteral("SDT_StartFindIDCard"), port, ifOpen};
    if (!isAvailable)
        return 0;
    return next(findCodes, cards.isEmpty() ? kNoCard : kCardFound);
}

int FakeCardReader::selectIDCard(int port, unsigned char*, int ifOpen) {
    calls << Call{QStringLiteral("SDT_SelectIDCard"), port, ifOpen};
    if (!isAvailable)
        return 0;
    return next(selectCodes, cards.isEmpty() ? kSelectFailed : kOk);
}

int FakeCardReader::readBaseMsg(int port, unsigned char* text, unsigned int* textLength, unsigned char*,
                                unsigned int* photoLength, int ifOpen) {
    calls << Call{QStringLiteral("SDT_ReadBaseMsg"), port, ifOpen};
    if (!isAvailable)
        return 0;
    // A scripted failure returns before the card is taken, so the next read can still get it.
    const int code = next(readCodes, cards.isEmpty() ? kReadFailed : kOk);
    if (code != kOk)
        return code;
    if (photoLength)
        *photoLength = 0;
    if (cards.isEmpty()) { // a scripted success with no card gives an empty record
        if (textLength)
            *textLength = 0;
        return code;
    }
    // At most the 256 bytes a reader puts in the 257-byte text buffer.
    const QByteArray record = cardStays ? cards.first() : cards.takeFirst();
    // Records laid as raw bytes can have any length: one of 300 bytes is cut to 256, and a shorter
    // one leaves the rest of the caller's buffer untouched.
    const unsigned int n = static_cast<unsigned int>(std::min<qsizetype>(record.size(), 256));
    if (text)
        std::memcpy(text, record.constData(), n);
    if (textLength)
        *textLength = n;
    return code;
}
