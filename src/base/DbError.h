#pragma once

#include <QString>
#include <stdexcept>

// The one error type of the data layer (and of the number conversions the logic does): it carries
// the engine's own message, which reaches the operator in the standard error box.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message, int code = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_code(code) {}
    const QString& message() const { return m_message; }
    // The engine's result code when the engine refused (0 otherwise).
    int code() const { return m_code; }

private:
    QString m_message;
    int m_code;
};
