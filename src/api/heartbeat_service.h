#pragma once

#include "core/service_registry.h"
#include "core/timer_service.h"
#include "platform/app_lifecycle.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class DeviceIdentityService;

// The region service's current country, none without a region service.
std::optional<QString> currentDeviceCountry();

// Tells the service the device is alive: at every return to the foreground,
// then every 30 minutes while in the foreground, unless a signed request went
// out in the last 30 minutes. Each beat also starts the server event poll and
// the core-log capture window check. One beat at a time.
class HeartbeatService : public QObject, public RegistryLifecycle {
    Q_OBJECT
public:
    static constexpr std::chrono::minutes kPeriod{30};
    static constexpr std::chrono::minutes kRecentSignedRequest{30};

    explicit HeartbeatService(DeviceIdentityService& identityService, QObject* parent = nullptr);
    ~HeartbeatService() override;

    // Follows the registered application lifecycle and starts the timer.
    void onInit() override;
    void onClose() override;

    void onLifecycleChange(AppLifecycleState state);
    QCoro::Task<> beatIfDue();
    QCoro::Task<> beat();

    bool isBeating() const { return m_beating; }
    bool isTimerRunning() const { return m_timer.isActive(); }

private:
    void startTimer();

    DeviceIdentityService& m_identityService;
    ScopedTimer m_timer;
    bool m_beating = false;
    QMetaObject::Connection m_lifecycleConnection;
};
