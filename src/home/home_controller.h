#pragma once

#include "core/service_registry.h"
#include "nodes/server_node.h"
#include "platform/app_lifecycle.h"
#include "platform/window_listener.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class ActivityServiceInterface;
class CheckinServiceInterface;
class EventPollerInterface;
class LocalStorage;
class NodeProbeInterface;
class NoticesServiceInterface;
class ServerListController;
class TicketsServiceInterface;
class UserController;
class VpnConnectionController;

// The outcome of an automatic switch to another node.
struct AutoSwitchResult {
    enum class Outcome { found, noCandidates, exhausted, userCancelled };
    Outcome outcome = Outcome::noCandidates;
    std::optional<ServerNode> node;
    int tried = 0;
    int groupsTried = 0;
    bool abortedEarly = false;
};

// The controller of the home tab, made with the "/shell" route. It keeps
// the state the home screen shows fresh: the start-up loads, the full
// refresh, the lighter critical load and the throttled refresh when the app
// or its window comes back; it gates the start-up popups; and it holds the
// connect action: the plan, traffic and expiry gate, the preflight that
// makes sure the selected node has its sealed payload and answers a probe
// (waiting after a purchase, switching to another node by itself or
// asking), and the hand-over to the connection controller.
//
// The load stamps are monotonic, so a wall clock set back never holds a
// refresh off; none means never.
class HomeController : public QObject, public RegistryLifecycle, public WindowListener {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool preflighting READ preflighting NOTIFY preflightingChanged)

public:
    static constexpr char kAutoSwitchKey[] = "auto_switch_node";
    static constexpr int kAutoSwitchConcurrency = 8;
    static constexpr int kDeadGroupsLimit = 3;
    static constexpr int kTriedLimit = 15;
    // Each load's limit; the requests run on past it.
    static constexpr std::chrono::seconds kLoadLimit{60};
    // A resume this soon after the last load runs nothing.
    static constexpr std::chrono::milliseconds kResumeQuiet{30'000};
    // A resume within this of the last full refresh runs the critical load only.
    static constexpr std::chrono::minutes kFullRefreshAge{30};

    // The neighbours that may be registered later (notices, check-in,
    // activities, tickets, node probes, server events): while one is not
    // given it is looked up at each use, and its step is skipped while it
    // is not registered.
    HomeController(UserController& user, ServerListController& serverList, VpnConnectionController& vpn,
                   NoticesServiceInterface* notices, CheckinServiceInterface* checkin,
                   ActivityServiceInterface* activity, TicketsServiceInterface* tickets, NodeProbeInterface* probes,
                   EventPollerInterface* events, LocalStorage& storage, QObject* parent = nullptr);
    // Made from the registered services, as the shell route registers it.
    static std::shared_ptr<HomeController> fromRegistry();

    // Observes the app's lifecycle and the main window, follows the shell's
    // tab, then starts the start-up loads.
    void onInit() override;
    void onClose() override;

    bool busy() const { return m_busy; }
    bool preflighting() const { return m_preflighting; }
    bool isBootstrapped() const { return m_bootstrapped; }
    bool inForeground() const { return m_inForeground; }
    bool isPopupRunning() const { return m_popupRunning; }
    bool unreadPopupShown() const { return m_unreadPopupShown; }
    bool newUserCouponPrompted() const { return m_newUserCouponPrompted; }
    // The collaborators the home elements read.
    VpnConnectionController& vpn() const { return m_vpn; }
    ServerListController& serverList() const { return m_serverList; }
    UserController& user() const { return m_user; }

    // The start-up loads: a full refresh without account data yet, else the
    // secondary loads in the background; then the popup pass.
    QCoro::Task<> bootstrap();
    // The notices, check-in, activities, coupon wallet, tickets and server
    // events together; failures are swallowed.
    QCoro::Task<> bootstrapLoads();
    // The account and, when its version changed, the node list, under the
    // load limit; never fails (failures are logged only).
    QCoro::Task<> loadCritical();
    QCoro::Task<> loadCriticalData();
    // Everything, under the load limit; true on success. Unless silent a
    // failure shows one error toast; a silent one is logged.
    QCoro::Task<bool> refresh(bool silent = false);
    QCoro::Task<> loadAll();
    // After a paid plan order: both stamps forgotten, the purchase time set,
    // then a full refresh.
    QCoro::Task<> refreshAfterPurchase();
    // Nothing within 30 s of the last load; the critical load within 30 min
    // of the last full refresh; else a silent full refresh. Not awaited.
    void refreshOnResume();
    void onLifecycleChanged(AppLifecycleState state);
    void onWindowFocus() override;
    // Whether a start-up popup may show now.
    bool canShowPopup() const;
    // The start-up popups, one pass at a time, each step behind the gate.
    QCoro::Task<> runStartupPopups();

    QCoro::Task<> onConnectPressed();
    // True when the connect must not go on (the user was told why).
    QCoro::Task<bool> checkConnectBlocked();
    QCoro::Task<> connectPreflight();
    QCoro::Task<AutoSwitchResult> autoSwitchNode(ServerNode seed);
    QCoro::Task<std::optional<int>> probeNodeLatency(ServerNode node);
    QCoro::Task<> connectIntent();
    void renewCurrentPlan();

signals:
    void busyChanged(bool busy);
    void preflightingChanged(bool preflighting);

private:
    void setBusy(bool busy);
    void setPreflighting(bool preflighting);
    NoticesServiceInterface* notices() const;
    CheckinServiceInterface* checkin() const;
    ActivityServiceInterface* activity() const;
    TicketsServiceInterface* tickets() const;
    NodeProbeInterface* probes() const;
    EventPollerInterface* events() const;
    std::optional<QString> nodesVersion() const;
    QCoro::Task<> showUnreadPopupOnce();
    QCoro::Task<> promptNewUserCouponOnce();
    QCoro::Task<> announceCoupons();

    UserController& m_user;
    ServerListController& m_serverList;
    VpnConnectionController& m_vpn;
    NoticesServiceInterface* m_notices;
    CheckinServiceInterface* m_checkin;
    ActivityServiceInterface* m_activity;
    TicketsServiceInterface* m_tickets;
    NodeProbeInterface* m_probes;
    EventPollerInterface* m_events;
    LocalStorage& m_storage;
    bool m_unreadPopupShown = false;
    bool m_newUserCouponPrompted = false;
    bool m_bootstrapped = false;
    std::optional<std::chrono::milliseconds> m_lastCriticalLoad;
    std::optional<std::chrono::milliseconds> m_lastFullLoad;
    bool m_busy = false;
    bool m_preflighting = false;
    bool m_inForeground = true;
    bool m_popupRunning = false;
    QMetaObject::Connection m_tabWatcher;
    QMetaObject::Connection m_lifecycleWatcher;
};

// Logs "silent <name> refresh failed: <error>" as a warning when silent;
// nothing otherwise.
void logSilentRefreshFailure(const QString& name, const QString& error, bool silent);
// Logs "core-config refresh failed (non-fatal)" with the error attached.
void logCoreConfigRefreshFailure(const std::exception_ptr& error);
