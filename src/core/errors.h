#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

// A call made while the client is in the wrong state for it (a service used
// before bootstrap set it up).
class StateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// An argument the callee cannot act on (an id that names nothing).
class ArgumentError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A file or directory of the client's own that could not be read, written,
// renamed or removed. The text names the action, the path and the system's reason.
class FileSystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit FileSystemError(const QString& text);
};

// The secret store could not do an operation: its preparation failed or ran
// out of time, or the operation itself did. Carries the operation's name
// ("read", "write", "delete", "wipe") and the original failure.
class StorageUnavailableException : public std::runtime_error {
public:
    StorageUnavailableException(QString operation, std::exception_ptr cause);

    const QString& operation() const { return m_operation; }
    const std::exception_ptr& cause() const { return m_cause; }

private:
    QString m_operation;
    std::exception_ptr m_cause;
};
