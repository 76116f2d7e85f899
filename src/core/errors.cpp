#include "core/errors.h"

#include "core/async.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {
std::string unavailableText(const QString& operation, const std::exception_ptr& cause) {
    return (QStringLiteral("StorageUnavailableException(") + operation + QStringLiteral("): ") + exceptionText(cause))
        .toStdString();
}

std::string fileSystemText(const QString& message, const QString& path, const std::optional<int>& osError) {
    QString text = message;
    if (!path.isEmpty()) text += QStringLiteral(", path = '") + path + u'\'';
    if (osError) text += QStringLiteral(" (OS Error: errno = ") + QString::number(*osError) + u')';
    return text.toStdString();
}

QString demangled(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && name ? QString::fromUtf8(name.get()) : QString::fromUtf8(type.name());
}
}  // namespace

QString exceptionTypeName(const std::exception_ptr& error) {
    if (!error) return QStringLiteral("unknown");
    try {
        std::rethrow_exception(error);
    } catch (const NamedError& named) {
        return named.typeName();
    } catch (const std::exception& other) {
        return demangled(typeid(other));
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

FileSystemError::FileSystemError(const QString& text) : std::runtime_error(text.toStdString()), m_message(text) {}

FileSystemError::FileSystemError(const QString& text, int osError)
    : std::runtime_error(text.toStdString()), m_message(text), m_osError(osError) {}

FileSystemError::FileSystemError(QString message, QString path, std::optional<int> osError)
    : std::runtime_error(fileSystemText(message, path, osError)),
      m_message(std::move(message)),
      m_path(std::move(path)),
      m_osError(osError) {}

StorageUnavailableException::StorageUnavailableException(QString operation, std::exception_ptr cause)
    : std::runtime_error(unavailableText(operation, cause)),
      m_operation(std::move(operation)),
      m_cause(std::move(cause)) {}
