#pragma once

#include "account/per_user_service.h"
#include "core/service_registry.h"
#include "core/wire_json.h"
#include "referral/event_poller_interface.h"
#include "referral/server_event.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>

class EventApi;
class LocalStorage;

// Takes in the service's event stream of this device: fetches the events
// after the stored cursor, hands each in order to the part that reacts to it,
// then moves the cursor forward and acknowledges it. It has no timer: the
// heartbeat and the home loads ask it to poll, and a poll asked for while a
// younger one than 30 s runs is dropped. It never fails its caller.
class EventPoller : public QObject, public RegistryLifecycle, public EventPollerInterface, public PerUserService {
    Q_OBJECT

public:
    static constexpr char kCursorKey[] = "event.since_id";
    static constexpr char kForceSwitchKey[] = "event.force_switch_last_id";
    // A running poll younger than this keeps new ones out.
    static constexpr std::chrono::seconds kRunningPollWindow{30};
    // A forced switch stamped further from now, either way, is skipped.
    static constexpr std::chrono::hours kForceSwitchMaxAge{24};

    EventPoller(EventApi& api, LocalStorage& storage, QObject* parent = nullptr);

    // The start hook: restores the cursor.
    void onInit() override { loadCursor(); }

    qint64 cursor() const { return m_cursor; }
    bool inFlight() const { return m_inFlight; }
    int generation() const { return m_generation; }

    // The lenient integer of "event.since_id" (0 when absent).
    void loadCursor();
    // One poll; every error is caught and logged here.
    QCoro::Task<> pollOnce() override;
    // The answer map of the poll from `sinceId`.
    QCoro::Task<WireJson> fetchEvents(qint64 sinceId);
    // Starts postAck without waiting; its failure is ignored.
    void acknowledge(qint64 upToId);
    QCoro::Task<> postAck(qint64 upToId);
    // The event's reaction: awaited for the device kicked, banned and
    // forced-switch events, started and left to run for the others.
    QCoro::Task<> dispatch(ServerEvent event);
    // The session clear: voids a running poll and restarts from cursor 0.
    void reset() override;

    QCoro::Task<> onDeviceKicked(ServerEvent event);
    QCoro::Task<> onDeviceBanned(ServerEvent event);
    QCoro::Task<> onForceSwitchServer(ServerEvent event);

private:
    QCoro::Task<> signOut(QString titleKey, QString messageKey);
    void setCursor(qint64 cursor);

    EventApi& m_api;
    LocalStorage& m_storage;
    qint64 m_cursor = 0;
    bool m_inFlight = false;
    // Monotonic; 0 is "never".
    std::chrono::milliseconds m_pollStartedAt{0};
    int m_generation = 0;
};
