/*
 * Data loss is logged before its dialog; a write failure other than a full disk does nothing here.
 */
#include "core/storage_notices.h"

#include "core/error_reporting.h"

void StorageNotices::reportDataLoss(const QString& message, const LogError& detail) {
    AppLog::error(message, detail);
    showDataResetDialogOnce();
}

void StorageNotices::reportWriteFailure(const std::exception_ptr& error) {
    if (isDiskFullError(error)) showDiskFullDialogOnce();
}
