#pragma once

#include "base/DbError.h"
#include "base/EngineMessages.h"
#include "base/MessageService.h"

#include <exception>
#include <utility>

// Runs a handler; an error it throws ends the handler and reaches the operator in the standard
// error box (in words that say what to do), and the program goes on. Returns false when the handler failed.
template <class F> bool guarded(F&& handler) {
    try {
        std::forward<F>(handler)();
        return true;
    } catch (const DbError& e) {
        messages().error(engine::forOperator(e.message()));
    } catch (const std::exception& e) {
        messages().error(engine::forOperator(QString::fromUtf8(e.what())));
    }
    return false;
}
