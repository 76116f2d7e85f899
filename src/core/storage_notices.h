#pragma once

#include "core/app_log.h"

#include <QString>

#include <exception>

// What the stores tell the user about their own trouble, once per run each:
// data a damaged file made them drop (the settings, the session or the
// device start over), and writes a full disk refused. The stores' other
// failures stay in the log.
class StorageNotices {
public:
    // Logs `message` with `detail` at error level and shows, once per run, that
    // local data could not be read and was reset.
    static void reportDataLoss(const QString& message, const LogError& detail = {});
    // A store's write failed with `error`: a full disk is told to the user once.
    static void reportWriteFailure(const std::exception_ptr& error);
};
