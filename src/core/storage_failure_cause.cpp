/*
 * Sorts a stored exception into a translation key by rethrowing it and letting the catch clauses
 * pick the case.
 */
#include "core/storage_failure_cause.h"

#include "core/error_reporting.h"
#include "core/errors.h"

#include <cerrno>

QString storageFailureCauseKey(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const StorageUnavailableException& unavailable) {
        // Judges the wrapped error instead; a null cause stops at the check above and gives an
        // empty text.
        return storageFailureCauseKey(unavailable.cause());
    } catch (const FileSystemError& fileError) {
        // Tested before the switch, where a full disk would fall to the default and be called
        // unreadable.
        if (isDiskFullError(error)) return QStringLiteral("boot.cause.diskFull");
        switch (fileError.osError().value_or(0)) {
            case EROFS:
            case EACCES:
            case EPERM:
                return QStringLiteral("boot.cause.readOnly");
            case EISDIR:
                return QStringLiteral("boot.cause.folderInPlace");
            default:
                return QStringLiteral("boot.cause.unreadable");
        }
    } catch (...) {
        return {};
    }
}
