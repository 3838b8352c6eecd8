#pragma once

#include <QByteArray>
#include <QString>

// Text rules shared by every subsystem.
namespace text {

// Removes characters with codes 0 to 32 at both ends (not the full-width space).
QString trim(const QString& s);
// Byte length of the GBK (code page 936) form: a Chinese or full-width character counts two.
// A character GBK cannot hold counts one, as the '?' it becomes.
int gbkLength(const QString& s);
// GBK bytes of a text; characters GBK cannot hold become '?'.
QByteArray toGbk(const QString& s);
// Strict decoding of GBK bytes; returns false (and leaves out untouched) on an invalid sequence.
bool fromGbk(const QByteArray& bytes, QString& out);
// Whether bytes are valid UTF-8 (a command-line argument, a file name): invalid bytes would
// become U+FFFD as text.
bool isUtf8(const QByteArray& bytes);
// n preceded by as many "0" as make four characters; four or more digits get none.
QString pad4(long long n);
// 1-based character at a position, or the empty text past the end.
QString charAt(const QString& s, int position);
bool isDigit(const QString& ch);
// A decimal integer as the platform's conversion reads it: optional blanks and sign, digits.
// Throws DbError("“x”不是整数，请改正后再试。") otherwise.
long long toInt(const QString& s);

} // namespace text
