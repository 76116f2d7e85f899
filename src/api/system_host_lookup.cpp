/*
 * Resolves a host name as a coroutine that ends with the resolver's answer or at the time limit,
 * whichever comes first. Both callbacks meet in a shared Lookup, whose finish() lets only the
 * first of them resume the waiting coroutine. The coroutine then turns the recorded outcome into
 * addresses or an exception.
 */
#include "api/system_host_lookup.h"

#include "api/transport_error.h"
#include "core/async.h"
#include "core/timer_service.h"

#include <QHostInfo>
#include <QObject>

#include <coroutine>
#include <memory>
#include <optional>

namespace {

struct Lookup {
    // Receives QHostInfo's answer; its end drops an answer still on its way.
    // Deleted later: the lookup may end inside the answer's own delivery.
    std::unique_ptr<QObject, void (*)(QObject*)> context{new QObject, [](QObject* o) { o->deleteLater(); }};
    int id = -1;
    bool done = false;
    bool timedOut = false;
    std::optional<QHostInfo> info;
    ScopedTimer limitTimer;
    std::coroutine_handle<> waiter;

    void finish() {
        if (done) return;
        done = true;
        limitTimer.cancel();
        // The waiter is empty when the end comes before the coroutine suspends; await_ready then
        // sees `done` and skips the wait. It is cleared before resuming so that the handle is used
        // only once.
        if (waiter) std::exchange(waiter, nullptr).resume();
    }
};

struct LookupAwaiter {
    std::shared_ptr<Lookup> lookup;
    bool await_ready() const noexcept { return lookup->done; }
    void await_suspend(std::coroutine_handle<> handle) { lookup->waiter = handle; }
    void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<QList<QHostAddress>> lookupHostAddresses(QString host, std::chrono::milliseconds limit) {
    const QHostAddress literal(host);
    if (!literal.isNull()) co_return QList<QHostAddress>{literal};

    auto lookup = std::make_shared<Lookup>();
    // The callbacks hold only weak references, so they do nothing once the coroutine has let go of
    // the lookup. The lock they take keeps it alive until finish() returns, even if the resumed
    // coroutine ends inside that call.
    const std::weak_ptr<Lookup> weak = lookup;
    lookup->id = QHostInfo::lookupHost(host, lookup->context.get(), [weak](const QHostInfo& info) {
        if (auto current = weak.lock()) {
            current->info = info;
            current->finish();
        }
    });
    if (!lookup->done) {
        lookup->limitTimer.startSingleShot(limit, [weak] {
            if (auto current = weak.lock()) {
                QHostInfo::abortHostLookup(current->id);
                // Must be set before finish(), which resumes the coroutine at once.
                current->timedOut = true;
                current->finish();
            }
        });
    }
    LookupAwaiter awaiter{lookup};
    co_await awaiter;

    // Tested before `info` is dereferenced, since a time-out normally leaves it empty.
    if (lookup->timedOut) throw TimeoutError(limit, "host lookup of " + host.toStdString() + " timed out");
    const QHostInfo& info = *lookup->info;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        throw NetworkFailure("failed host lookup: " + host +
                             (info.errorString().isEmpty() ? QString() : ": " + info.errorString()));
    co_return info.addresses();
}
