#include "core/errors.h"

#include "core/async.h"

namespace {
std::string unavailableText(const QString& operation, const std::exception_ptr& cause) {
    return (QStringLiteral("StorageUnavailableException(") + operation + QStringLiteral("): ") + exceptionText(cause))
        .toStdString();
}
}  // namespace

FileSystemError::FileSystemError(const QString& text) : std::runtime_error(text.toStdString()) {}

StorageUnavailableException::StorageUnavailableException(QString operation, std::exception_ptr cause)
    : std::runtime_error(unavailableText(operation, cause)),
      m_operation(std::move(operation)),
      m_cause(std::move(cause)) {}
