/*
 * Keeps one process-wide hook for exceptions that escape detached tasks, along with the coroutines
 * of the async kit that need no template. guardDetached catches what a detached task throws and
 * passes it to reportUncaughtError, which calls the installed hook. That hook writes to the log
 * until setUncaughtErrorHook swaps it.
 */
#include "core/async.h"

#include "core/app_log.h"

namespace {
void logUncaughtError(std::exception_ptr error) {
    AppLog::error("uncaught async error", LogError(error));
}

UncaughtErrorHook& hook() {
    static UncaughtErrorHook current = logUncaughtError;
    return current;
}
}  // namespace

TimeoutError::TimeoutError(std::chrono::milliseconds after)
    : std::runtime_error("TimeoutException after " + std::to_string(after.count()) + " ms"), m_after(after) {}

TimeoutError::TimeoutError(std::chrono::milliseconds after, const std::string& text)
    : std::runtime_error(text), m_after(after) {}

void setUncaughtErrorHook(UncaughtErrorHook newHook) {
    // An empty function puts the logging hook back, so the stored hook can be called without a
    // check.
    hook() = newHook ? std::move(newHook) : logUncaughtError;
}

void reportUncaughtError(std::exception_ptr error) {
    // A hook that throws must not take the event loop down with it.
    try {
        hook()(error);
    } catch (...) {
    }
}

QString exceptionText(const std::exception_ptr& error) {
    // Rethrowing a null pointer is undefined behaviour, so null gives an empty text.
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QCoro::Task<> ignoreFailure(QCoro::Task<> task) {
    try {
        co_await task;
    } catch (...) {
    }
}

QCoro::Task<> whenAll(std::vector<QCoro::Task<>> tasks) {
    std::exception_ptr firstError;
    for (auto& task : tasks) {
        try {
            co_await task;
        } catch (...) {
            // The loop goes on after a failure: if tasks 2 and 3 fail, task 3 is still awaited and
            // task 2's error is thrown.
            if (!firstError) firstError = std::current_exception();
        }
    }
    if (firstError) std::rethrow_exception(firstError);
}

namespace async_detail {
QCoro::Task<> guardDetached(QCoro::Task<> task) {
    try {
        co_await task;
    } catch (...) {
        reportUncaughtError(std::current_exception());
    }
}
}  // namespace async_detail
