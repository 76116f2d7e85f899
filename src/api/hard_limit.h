#pragma once

#include "core/app_log.h"
#include "core/async.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>
#include <string>

// Awaits `task` for at most `limit`. Past it the awaiter fails with a
// TimeoutError whose text is `text` and the error `logLine` is logged; the
// task runs on, and whatever it records itself when it ends late still happens.
template <typename T>
QCoro::Task<T> withHardLimit(QCoro::Task<T> task, std::chrono::milliseconds limit, QString logLine, std::string text) {
    SharedTask<T> running(std::move(task));
    std::optional<T> result;
    bool wedged = false;
    try {
        QCoro::Task<T> waiting = running.waitFor(limit);
        result.emplace(co_await waiting);
    } catch (const TimeoutError&) {
        wedged = true;
    }
    if (wedged) {
        AppLog::error(logLine);
        throw TimeoutError(limit, text);
    }
    co_return std::move(*result);
}
