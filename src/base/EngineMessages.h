#pragma once

#include <QString>

// The engine speaks English and names no remedy; the operator is told in Chinese what happened and
// what to do, with the engine's own words on a second line for whoever looks into it.
namespace engine {

// The operator's text for a message of the engine (or of a number conversion): what to do, or an
// empty text when the message is none the program knows.
QString advice(const QString& message);

// The text of the error box: the advice, then the message on a line of its own; a message
// without advice stands as it is.
QString forOperator(const QString& message);

} // namespace engine
