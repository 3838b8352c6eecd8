#pragma once

#include <QString>
#include <stdexcept>

// The one error type of the data layer (and of the number conversions the logic does): it carries
// the engine's own message, which reaches the operator in the standard error box, and what kind of
// failure it was, which is what code decides by.
class DbError : public std::runtime_error {
public:
    enum class Kind {
        Other,
        ConnectionLost, // the server is gone or dropped the connection; the statement did not run
        Busy,           // another program holds the lock past the wait
        Duplicate,      // a unique key refused the row
        CheckRefused,   // a CHECK or NOT NULL constraint refused the row
        NotInteger,     // a value is not a whole number where one must be
        NoRight,        // the database user or the file's mode forbids it
        DiskFull,       // the disk (or the server's) has no room left
        OutcomeUnknown, // a COMMIT was sent and its answer lost: it may or may not have landed
    };

    explicit DbError(const QString& message, int code = 0, Kind kind = Kind::Other)
        : std::runtime_error(message.toStdString()), m_message(message), m_code(code), m_kind(kind) {}
    DbError(const QString& message, Kind kind) : DbError(message, 0, kind) {}
    const QString& message() const { return m_message; }
    // The engine's result code when the engine refused (0 otherwise).
    int code() const { return m_code; }
    Kind kind() const { return m_kind; }
    // The same failure told in other words (the kind and code stay).
    DbError reworded(const QString& message) const { return DbError(message, m_code, m_kind); }

private:
    QString m_message;
    int m_code;
    Kind m_kind;
};
