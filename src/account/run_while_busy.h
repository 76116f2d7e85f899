#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <type_traits>

// Runs `action` with the owner's busy flag set, clearing it again on success
// and on failure (the failure goes on unchanged). It does not look at the
// flag first: callers that must not overlap check it themselves. The owner
// is any QObject with setBusy(bool); one that goes away meanwhile is left alone.
template <typename T, typename Owner>
QCoro::Task<T> runWhileBusy(Owner* owner, std::function<QCoro::Task<T>()> action) {
    QPointer<Owner> guard(owner);
    owner->setBusy(true);
    try {
        QCoro::Task<T> running = action();
        if constexpr (std::is_void_v<T>) {
            co_await running;
            if (guard) guard->setBusy(false);
        } else {
            T value = co_await running;
            if (guard) guard->setBusy(false);
            co_return value;
        }
    } catch (...) {
        if (guard) guard->setBusy(false);
        throw;
    }
}
