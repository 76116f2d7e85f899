#include "api/seal_key_service.h"

#include "core/app_log.h"
#include "platform/native_call.h"
#include "platform/native_host.h"

#include <QPointer>

#include <functional>
#include <memory>

#include <utility>

struct SealKeyService::ReadyAwaiter {
    SealKeyService* service;
    bool await_ready() const noexcept { return service->m_keyId.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { service->m_readyWaiters.push_back(handle); }
    void await_resume() const noexcept {}
};

SealKeyService::SealKeyService(QObject* parent) : QObject(parent) {}

SealKeyService::~SealKeyService() = default;

QCoro::Task<> SealKeyService::ensureKeyId() {
    if (m_keyId && !m_keyId->isEmpty()) co_return;
    if (!m_fetchInFlight) {
        const quint64 id = ++m_fetchId;
        m_fetchInFlight.emplace(fetchKeyId(QPointer<SealKeyService>(this)));
        // Only this fetch's own end clears the reference (it may end at once).
        QPointer<SealKeyService> self(this);
        m_fetchInFlight->onDone([self, id] {
            if (self && self->m_fetchId == id) self->m_fetchInFlight.reset();
        });
        if (!m_fetchInFlight) co_return;
    }
    const SharedTask<> inFlight = *m_fetchInFlight;
    QCoro::Task<> joined = inFlight.wait();
    co_await joined;
}

QCoro::Task<> SealKeyService::fetchKeyId(QPointer<SealKeyService> self) {
    // callNative logs "getSealKeyId failed: <error>" (the time-out included) and answers "".
    QCoro::Task<QString> call = callNative<QString>(QStringLiteral("getSealKeyId"), NativeHost::kVpnChannel,
                                                    QStringLiteral("getSealKeyId"), {}, QString(), kNativeTimeout);
    const QString answer = co_await call;
    if (!self || answer.isEmpty()) co_return;
    if (self->m_keyId && !self->m_keyId->isEmpty()) co_return;
    self->m_keyId = answer;
    AppLog::info("seal key id: " + answer);
    emit self->keyIdChanged(answer);
    for (const std::coroutine_handle<> waiter : std::exchange(self->m_readyWaiters, {})) waiter.resume();
}

QCoro::Task<> SealKeyService::ready() {
    // The service lives for the whole run; its waiters resume when the id is set.
    ReadyAwaiter awaiter{this};
    co_await awaiter;
}

void SealKeyService::whenKeyReady(std::function<void()> callback) {
    if (m_keyId) {
        callback();
        return;
    }
    // The signal fires once; the connection goes with its first call.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &SealKeyService::keyIdChanged, this, [connection, callback = std::move(callback)] {
        QObject::disconnect(*connection);
        callback();
    });
}

#include "moc_seal_key_service.cpp"
