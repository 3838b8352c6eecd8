#pragma once

#include <QString>

// Windows-style profile file: [section] and key=value lines, names matched without regard to
// case, the caller's default for anything absent. Every call opens, reads or writes, and closes the
// file; nothing is cached. A write changes one line and keeps every other line byte for byte.
// A line is read as UTF-8 when it is valid UTF-8, as GBK (the Windows system's code page) otherwise;
// a changed or new line is written in the file's encoding, GBK for a new file. A write returns false
// when the file cannot be written or GBK cannot hold the value.
namespace profile {

QString readString(const QString& file, const QString& section, const QString& key, const QString& def);
int readInt(const QString& file, const QString& section, const QString& key, int def);
// Returns false when the file cannot be written.
bool writeString(const QString& file, const QString& section, const QString& key, const QString& value);

} // namespace profile

// The program's settings file, setup.ini in the AppDir.
namespace settings {

QString read(const QString& section, const QString& key, const QString& def);
int readInt(const QString& section, const QString& key, int def);
bool write(const QString& section, const QString& key, const QString& value);

} // namespace settings
