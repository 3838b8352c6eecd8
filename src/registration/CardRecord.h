#pragma once

#include <QString>

// The fields of an identity card's text record that registration takes, each trimmed.
struct CardRecord {
    QString name, genderCode, address, idNumber;
};

// The text record (UCS-2, little-endian) of lengthInBytes bytes, taken apart by character position.
CardRecord parseCardRecord(const unsigned char* text, unsigned int lengthInBytes);

// proName followed by DistrictDesc of the region whose code begins the IdNumber; empty when none.
// Throws DbError when the region database cannot be read.
QString nativePlace(const QString& regionDatabase, const QString& idNumber);

// The reader port that the settings file asks for (1001 for USB, 1 to 8 for COM1 to COM8), or
// current when it names neither.
int readerPortFromSettings(int current);
