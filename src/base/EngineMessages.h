#pragma once

#include <QString>

// The engine speaks English and names no remedy; the operator is told in Chinese what happened and
// what to do. Only a message no rule knows keeps the engine's words, after a Chinese lead.
namespace engine {

// The operator's text for a message of the engine (or of a number conversion): what to do, or an
// empty text when the message is none the program knows.
QString advice(const QString& message);

// The text of the error box: the advice alone; the program's own (Chinese) texts as they are; an
// engine message without advice after a Chinese lead.
QString forOperator(const QString& message);

// The same for an import, whose source file is to be mended: a value too long for its column is
// said as an import says it, not with a save's "请修改后再保存".
QString forImport(const QString& message);

} // namespace engine
