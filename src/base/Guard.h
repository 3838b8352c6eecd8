#pragma once

#include "base/MessageService.h"
#include "base/DbError.h"

#include <exception>
#include <utility>

// Runs a handler; an error it throws ends the handler and reaches the operator in the standard
// error box, and the program goes on. Returns false when the handler failed.
template <class F> bool guarded(F&& handler) {
    try {
        std::forward<F>(handler)();
        return true;
    } catch (const DbError& e) {
        messages().error(e.message());
    } catch (const std::exception& e) {
        messages().error(QString::fromUtf8(e.what()));
    }
    return false;
}
