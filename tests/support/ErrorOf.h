#pragma once

#include "base/DbError.h"

#include <QString>
#include <functional>

// The message of the DbError that f throws, or "(no error)" when it throws none.
inline QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DbError& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}
