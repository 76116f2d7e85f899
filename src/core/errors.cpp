/*
 * Gives thrown values fixed type names and builds the texts of the client's own exceptions. The
 * pointer overload of exceptionTypeName rethrows to reach the thrown object and hands standard
 * exceptions to the reference overload, which tries known types in a fixed order and sorts system
 * errors by their code. The exception constructors format the what() text first and then keep its
 * parts in members.
 */
#include "core/errors.h"

#include "core/async.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <filesystem>
#include <ios>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace {
std::string unavailableText(const QString& operation, const std::exception_ptr& cause) {
    return (QStringLiteral("StorageUnavailableException(") + operation + QStringLiteral("): ") + exceptionText(cause))
        .toStdString();
}

// Absent parts leave no trace: "Cannot open" with path "/a" and code 2 gives "Cannot open, path =
// '/a' (OS Error: errno = 2)", while an empty path and no code give the message alone. A code of 0
// is still printed, since only its presence is tested.
std::string fileSystemText(const QString& message, const QString& path, const std::optional<int>& osError) {
    QString text = message;
    if (!path.isEmpty()) text += QStringLiteral(", path = '") + path + u'\'';
    if (osError) text += QStringLiteral(" (OS Error: errno = ") + QString::number(*osError) + u')';
    return text.toStdString();
}

// The family of a system error by its code: the network's, a full disk's
// (storage) or the file system's; none for the rest.
std::optional<QString> systemErrorFamily(const std::error_code& code) {
    // The errno constants below have their meaning only in these two categories; another category
    // may use the same number for something else.
    if (code.category() != std::generic_category() && code.category() != std::system_category()) return std::nullopt;
    switch (code.value()) {
        case ECONNREFUSED:
        case ECONNRESET:
        case ECONNABORTED:
        case ENETDOWN:
        case ENETUNREACH:
        case ENETRESET:
        case EHOSTUNREACH:
        case EHOSTDOWN:
        case ETIMEDOUT:
        case ENOTCONN:
        case EADDRINUSE:
        case EADDRNOTAVAIL:
        case EPIPE:
            return QStringLiteral("NetworkError");
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral("StorageError");
        case ENOENT:
        case EACCES:
        case EPERM:
        case EEXIST:
        case ENOTDIR:
        case EISDIR:
        case ENOTEMPTY:
        case EROFS:
        case EIO:
        case ENAMETOOLONG:
        case ELOOP:
        case EMFILE:
        case ENFILE:
        case EXDEV:
        case EBADF:
        case EBUSY:
            return QStringLiteral("FileSystemError");
        default:
            return std::nullopt;
    }
}
}  // namespace

QString exceptionTypeName(const std::exception_ptr& error) {
    // Rethrowing a null pointer is undefined behaviour, so it is answered before the try.
    if (!error) return QStringLiteral("UnknownError");
    try {
        std::rethrow_exception(error);
    } catch (const NamedError& named) {
        return named.typeName();
    } catch (const std::exception& thrown) {
        return exceptionTypeName(thrown);
    } catch (...) {
        return QStringLiteral("UnknownError");
    }
}

QString exceptionTypeName(const std::exception& error) {
    // NamedError is no std::exception, so this casts across to a sibling base. It comes first
    // because the client's types also derive from standard ones: a StateError would otherwise fall
    // through to "UnknownError".
    if (const auto* named = dynamic_cast<const NamedError*>(&error)) return named->typeName();
    if (dynamic_cast<const nlohmann::json::exception*>(&error)) return QStringLiteral("ParseError");
    // Both types derive from std::system_error, so they must be tested before it; otherwise their
    // code would pick the name.
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&error) ||
        dynamic_cast<const std::ios_base::failure*>(&error))
        return QStringLiteral("FileSystemError");
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return systemErrorFamily(system->code()).value_or(QStringLiteral("UnknownError"));
    if (dynamic_cast<const NetworkPathError*>(&error)) return QStringLiteral("NetworkError");
    // "A failure to allocate storage", in the standard's words.
    if (dynamic_cast<const std::bad_alloc*>(&error)) return QStringLiteral("StorageError");
    // These are listed one by one because their shared base std::logic_error also covers errors
    // that are not about arguments.
    if (dynamic_cast<const std::invalid_argument*>(&error) || dynamic_cast<const std::out_of_range*>(&error) ||
        dynamic_cast<const std::domain_error*>(&error) || dynamic_cast<const std::length_error*>(&error))
        return QStringLiteral("ArgumentError");
    return QStringLiteral("UnknownError");
}

FileSystemError::FileSystemError(const QString& text) : std::runtime_error(text.toStdString()), m_message(text) {}

// The code is kept only in m_osError here; it is not added to the text.
FileSystemError::FileSystemError(const QString& text, int osError)
    : std::runtime_error(text.toStdString()), m_message(text), m_osError(osError) {}

// The base is built before the members, so the text is formatted while message and path still hold
// their values; the moves come after.
FileSystemError::FileSystemError(QString message, QString path, std::optional<int> osError)
    : std::runtime_error(fileSystemText(message, path, osError)),
      m_message(std::move(message)),
      m_path(std::move(path)),
      m_osError(osError) {}

StorageUnavailableException::StorageUnavailableException(QString operation, std::exception_ptr cause)
    : std::runtime_error(unavailableText(operation, cause)),
      m_operation(std::move(operation)),
      m_cause(std::move(cause)) {}
