#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

// Gives an exception of the client a fixed type name: the bootstrap failure
// marker and the recovery log line carry it, so it must not depend on the
// compiler's spelling of the type.
class NamedError {
public:
    virtual ~NamedError() = default;
    virtual QString typeName() const = 0;
};

// Marks failures on the client's way to the network (service API answers,
// the HTTP transport, socket errors). Hostile networks make them expected:
// they are logged and never sent to the error-reporting service.
class NetworkPathError {
public:
    virtual ~NetworkPathError() = default;
};

// The fixed type name of a thrown value, never the compiler's spelling of a
// type: NamedError::typeName() for the client's own exceptions, else the
// name of the error's family: "ParseError" (JSON documents), "FileSystemError"
// (file-system and stream errors, and system errors of files),
// "NetworkError" (system errors of sockets), "StorageError" (a full disk,
// memory exhausted), "ArgumentError" (invalid or out-of-range arguments),
// and "UnknownError" for everything else (and for a null pointer).
QString exceptionTypeName(const std::exception_ptr& error);
QString exceptionTypeName(const std::exception& error);

// A call made while the client is in the wrong state for it (a service used
// before bootstrap set it up).
class StateError : public std::logic_error, public NamedError {
public:
    using std::logic_error::logic_error;
    QString typeName() const override { return QStringLiteral("StateError"); }
};

// An argument the callee cannot act on (an id that names nothing).
class ArgumentError : public std::invalid_argument, public NamedError {
public:
    using std::invalid_argument::invalid_argument;
    QString typeName() const override { return QStringLiteral("ArgumentError"); }
};

// A file or directory of the client's own that could not be read, written,
// renamed or removed. The text names the action, the path and the system's
// reason; where the failure is known in parts, the message, the path and the
// OS error code are kept apart, so callers can tell a full disk or a closed
// log file from other trouble.
class FileSystemError : public std::runtime_error, public NamedError {
public:
    explicit FileSystemError(const QString& text);
    FileSystemError(const QString& text, int osError);
    FileSystemError(QString message, QString path, std::optional<int> osError = std::nullopt);

    QString typeName() const override { return QStringLiteral("FileSystemError"); }
    // The whole text when the error was made from one.
    const QString& message() const { return m_message; }
    // Empty when the error names no path.
    const QString& path() const { return m_path; }
    const std::optional<int>& osError() const { return m_osError; }

private:
    QString m_message;
    QString m_path;
    std::optional<int> m_osError;
};

// The secret store could not do an operation: its preparation failed or ran
// out of time, or the operation itself did. Carries the operation's name
// ("read", "write", "delete", "wipe") and the original failure.
class StorageUnavailableException : public std::runtime_error, public NamedError {
public:
    StorageUnavailableException(QString operation, std::exception_ptr cause);

    QString typeName() const override { return QStringLiteral("StorageUnavailableException"); }
    const QString& operation() const { return m_operation; }
    const std::exception_ptr& cause() const { return m_cause; }

private:
    QString m_operation;
    std::exception_ptr m_cause;
};
