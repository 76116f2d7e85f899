#pragma once

#include <QString>

#include <exception>

// The translation key of a storage failure's cause in words a user reads
// ("boot.cause.readOnly", "boot.cause.diskFull", "boot.cause.folderInPlace",
// "boot.cause.unreadable"), or an empty text for a failure that is not one of
// the client's files. A failure of the secret store is judged by its cause.
QString storageFailureCauseKey(const std::exception_ptr& error);
