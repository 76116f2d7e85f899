#pragma once

#include "api/seal_key_service_interface.h"
#include "core/async.h"
#include "core/service_registry.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <coroutine>
#include <optional>
#include <vector>

// The id of the key under which the service seals node credentials for this
// installation's proxy core, asked once of the native side ("getSealKeyId"
// on "vesk/vpn"). Callers during a request join it; a failed or empty answer
// leaves the id unset and the next call asks again. Never fails its caller.
class SealKeyService : public QObject, public SealKeyServiceInterface, public RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(QString keyId READ keyIdText NOTIFY keyIdChanged)
public:
    static constexpr std::chrono::seconds kNativeTimeout{10};

    explicit SealKeyService(QObject* parent = nullptr);
    ~SealKeyService() override;

    // Completes when the id is known or the request for it has failed.
    QCoro::Task<> ensureKeyId() override;
    // Set once, never cleared.
    std::optional<QString> keyId() const override { return m_keyId; }
    QString keyIdText() const { return m_keyId.value_or(QString()); }
    bool isReady() const { return m_keyId.has_value(); }
    // Completes once the id is first set (at once when it is).
    QCoro::Task<> ready();
    void whenKeyReady(std::function<void()> callback) override;

signals:
    // Fires once, when the id is first set.
    void keyIdChanged(const QString& keyId);

private:
    struct ReadyAwaiter;
    static QCoro::Task<> fetchKeyId(QPointer<SealKeyService> self);

    std::optional<QString> m_keyId;
    std::optional<SharedTask<>> m_fetchInFlight;
    quint64 m_fetchId = 0;
    std::vector<std::coroutine_handle<>> m_readyWaiters;
};
