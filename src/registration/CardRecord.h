#pragma once

#include <QString>

// The fields the system takes from an identity card's text record.
struct CardRecord {
    QString name, genderCode, address, idNumber;
    bool addressCut = false; // the card's address was longer than the column and lost its end
};

// The home address column holds 30 characters; the card's address field has 35.
inline constexpr int kAddressChars = 30;

// Size of the text buffer of a read; a length the reader reports beyond it is clamped.
inline constexpr unsigned int kCardTextBufferBytes = 257;

// The text record is UCS-2 little-endian; fields sit at fixed character positions (from 1): 1-15
// name, 16 gender code, 27-61 address, 62-79 IdNumber, each cleaned of control characters and
// trimmed. An address longer than the column keeps its first kAddressChars characters. Positions
// the record does not reach give empty fields.
CardRecord parseCardRecord(const unsigned char* text, unsigned int lengthInBytes);

// "男" for the code "1", "女" for anything else.
QString genderText(const QString& code);

// proName and DistrictDesc of the 籍贯对照表 row for the first six characters of the IdNumber, each
// trimmed, joined; empty when no row matches. Throws DbError (e.g. a missing database).
QString nativePlace(const QString& regionDatabase, const QString& idNumber);

// The reader's port from setup.ini: [READER] PORT "USB" gives 1001; "COM" with [COM] port "COM1"
// to "COM8" gives 1 to 8; anything else keeps current.
int readerPortFromSettings(int current);
