#pragma once

#include "api/vpn_connection_interface.h"
#include "connection/connect_stack.h"
#include "connection/connection_enums.h"
#include "connection/tun_failure.h"
#include "core/service_registry.h"
#include "core/timer_service.h"
#include "nodes/server_node.h"
#include "support/failure_report_interface.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class AppleVpnBridge;
class CoreConfigService;
class LocalStorage;
class NetworkStackService;
class RuleSetService;
class ServerListController;
class VpnSettingsController;
struct UserInfo;
struct UserSubscription;

using OptionalDateTime = std::optional<QDateTime>;
using OptionalPort = std::optional<int>;

// The one owner of the VPN connection: the tunnel and routing modes, the
// status every screen reads, the connected time, the connect flow that
// turns the user's choices into one ConnectRequest for the native bridge,
// disconnect and reconnect, the connection report, the reaction to start
// failures (retries, dialogs, the fall-back to system-proxy mode) and the
// supervision of a running connection (subscription, IP stack, node
// reachability, drops, a changed system proxy). Only this controller and
// its bridge change the status; stale events are kept from acting by the
// reconnecting, user-stop and failure-handled flags and the bridge's
// attempt counter.
class VpnConnectionController : public QObject, public RegistryLifecycle, public VpnConnectionInterface {
    Q_OBJECT
    Q_PROPERTY(VpnStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(TrafficSample traffic READ traffic NOTIFY trafficChanged)
    Q_PROPERTY(RoutingMode routingMode READ routingMode NOTIFY routingModeChanged)
    Q_PROPERTY(TunnelMode tunnelMode READ tunnelMode NOTIFY tunnelModeChanged)
    Q_PROPERTY(OptionalDateTime connectedAt READ connectedAt NOTIFY connectedAtChanged)
    Q_PROPERTY(OptionalPort mixedPortInUse READ mixedPortInUse NOTIFY mixedPortInUseChanged)
    Q_PROPERTY(int elapsedSeconds READ elapsedSeconds NOTIFY elapsedSecondsChanged)
    Q_PROPERTY(bool proxyTampered READ proxyTampered NOTIFY proxyTamperedChanged)
    Q_PROPERTY(bool helperLost READ helperLost NOTIFY helperLostChanged)

public:
    static constexpr char kTunnelModeKey[] = "tunnel_mode";
    static constexpr char kRoutingModeKey[] = "routing_mode";
    static constexpr char kConnectedAtKey[] = "vpn.connected_at";
    static constexpr char kConsentShownKey[] = "vpn.consent_shown";
    static constexpr char kHelperApprovalDismissedKey[] = "compat.helper_approval_dismissed";
    static constexpr char kFileLogDisabledKey[] = "core.file_log_disabled";
    static constexpr char kLoginItemsPane[] = "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";

    static constexpr std::chrono::milliseconds kFailedSettle{800};
    static constexpr std::chrono::milliseconds kSettleLimit{5'000};
    static constexpr std::chrono::milliseconds kSettlePoll{100};
    static constexpr std::chrono::milliseconds kFallbackDelay{1'000};
    static constexpr std::chrono::milliseconds kFileLogRetryDelay{1'500};
    static constexpr std::chrono::milliseconds kStatusDropDelay{2'000};
    static constexpr std::chrono::milliseconds kProfileCheckLimit{5'000};
    static constexpr std::chrono::milliseconds kStackDebounce{5'000};
    static constexpr std::chrono::milliseconds kCheckDelay{600};
    static constexpr std::chrono::seconds kSettleAfterConnect{10};
    static constexpr std::chrono::seconds kDropMinimumAttempt{3};
    static constexpr std::chrono::seconds kTrafficFlowing{30};
    // How long a node switch or a fall-back waits for its connect's outcome.
    static constexpr std::chrono::seconds kFallbackWatch{15};
    static constexpr std::chrono::milliseconds kOutcomePoll{100};
    static constexpr std::chrono::minutes kCrossCountryQuiet{30};
    static constexpr std::chrono::seconds kRecentFailure{30};
    static constexpr int kConnectedAtMaxDays = 8;
    static constexpr int kReasonLength = 200;

    VpnConnectionController(ServerListController& serverList, CoreConfigService& coreConfig,
                            VpnSettingsController& settings, RuleSetService& ruleSets, LocalStorage& storage,
                            NetworkStackService& networkStack, QObject* parent = nullptr);
    ~VpnConnectionController() override;

    // The observable state.
    VpnStatus status() const override { return m_status; }
    const TrafficSample& traffic() const { return m_traffic; }
    RoutingMode routingMode() const { return m_routingMode; }
    TunnelMode tunnelMode() const { return m_tunnelMode; }
    const OptionalDateTime& connectedAt() const { return m_connectedAt; }
    const OptionalPort& mixedPortInUse() const { return m_mixedPortInUse; }
    int elapsedSeconds() const { return m_elapsedSeconds; }
    bool proxyTampered() const { return m_proxyTampered; }
    // The privileged helper of a system-proxy connection is gone (the
    // bridge's tamper check asks); false again once it answers or the
    // connection ends.
    bool helperLost() const { return m_helperLost; }
    const std::optional<ConnectStackChoice>& stackChoice() const { return m_stackChoice; }
    bool isReconnecting() const { return m_reconnecting; }

    // The native bridge, made on first use.
    AppleVpnBridge& bridge();

    // Modes, status and the connected time.
    void onInit() override;
    void onClose() override;
    void loadModes();
    void setTunnelMode(TunnelMode mode);
    void setRoutingMode(RoutingMode mode);
    void onStatusChanged(VpnStatus next);
    std::optional<QDateTime> restoreConnectedAt();

    // The connect flow.
    QCoro::Task<> connect();
    QCoro::Task<> performConnect();
    QCoro::Task<bool> ensureVpnConsent();
    QCoro::Task<bool> isVpnProfileInstalled();
    ConnectStackChoice chooseConnectStack(const ServerNode& node) const;

    // Disconnect, reconnect and the reports.
    QCoro::Task<> disconnect();
    QCoro::Task<> disconnectTunnel() override;
    // Stops and connects again. From its first step until the new tunnel is
    // up the status is connecting: the old tunnel's disconnecting and
    // disconnected are handled (its connected time ends) but not shown. A
    // stop asked for while the old tunnel ends starts nothing again.
    QCoro::Task<> reconnect();
    // Reconnects while connected or connecting, unless a reconnect is
    // stopping the old tunnel already (it connects to the node chosen then).
    QCoro::Task<> reconnectIfActive();
    QCoro::Task<bool> waitUntilStopped();
    // The outcome of the connect under way: the first status that is
    // connected, disconnected or error (at once when it is one already), or
    // the status when `limit` has passed. Looks every kOutcomePoll.
    QCoro::Task<VpnStatus> waitForConnectOutcome(std::chrono::milliseconds limit);
    void sendConnectionReport(const QString& result, std::optional<QString> detail = std::nullopt);
    void logConnectResult(const QString& result, std::optional<std::chrono::milliseconds> elapsed = std::nullopt,
                          ReportExtras extra = {}, std::optional<QString> detail = std::nullopt,
                          std::optional<QString> kind = std::nullopt);
    QCoro::Task<> checkCoreCrash();
    const QSet<QString>& reportedCoreCrashes() const { return m_reportedCoreCrashes; }

    // Start failures.
    void onTunFailure(const TunFailure& failure);
    void handleFailedAttempt();
    void handleOptimizedNodeFailure();
    QCoro::Task<> showTunProblemDialog(QString body, bool switchOffered, QString title,
                                       std::optional<QString> detail = std::nullopt);
    QCoro::Task<> showTunStartFailedDialog();
    QCoro::Task<> promptHelperApproval();
    QCoro::Task<QString> helperStatus();
    bool isFailureDialogOpen() const { return m_failureDialogOpen; }

    // Supervision.
    void onTrafficSample(const TrafficSample& sample);
    void onTamperChanged(bool tampered);
    void onSubscriptionChanged(const std::optional<UserSubscription>& subscription);
    void onNetworkStackChanged(NetworkStack stack);
    void checkStackAndNode();
    void onNodeUnreachable(const ServerNode& node);
    QCoro::Task<> switchToFallback(ServerNode node, ServerNode fallback);
    QCoro::Task<> offerCrossCountryFallback(ServerNode node, ServerNode fallback);
    QCoro::Task<> handleDrop(std::optional<qint64> attemptStartedAtUs);

    // The connect button's action and the tamper banner's restore.
    QCoro::Task<> toggle();
    QCoro::Task<> restoreSystemProxy();
    // The banner's action while the helper is gone: "compat.resetHelper";
    // never fails, a failure is told in an error toast.
    QCoro::Task<> resetHelper();
    // Once the first frame is drawn: what the last run left behind while no
    // tunnel runs any more: its "vpn.connected_at" mark and a system proxy
    // on the mixed port (through the native side), each logged when found.
    QCoro::Task<> clearEarlierRunLeftovers();

    // Where the running executable lives (the start-failed dialog asks
    // whether it runs from the Applications folder); tests set it.
    void setExecutablePath(QString path) { m_executablePath = std::move(path); }

signals:
    void statusChanged(VpnStatus status);
    void trafficChanged(const TrafficSample& traffic);
    void routingModeChanged(RoutingMode mode);
    void tunnelModeChanged(TunnelMode mode);
    void connectedAtChanged(const OptionalDateTime& at);
    void mixedPortInUseChanged(const OptionalPort& port);
    void elapsedSecondsChanged(int seconds);
    void proxyTamperedChanged(bool tampered);
    void helperLostChanged(bool lost);

private:
    // The controller's own status writes; the bridge's go through onStatusChanged.
    void setStatus(VpnStatus status);
    void setConnectedAt(OptionalDateTime at);
    void setElapsedSeconds(int seconds);
    void setProxyTampered(bool tampered);
    void setHelperLost(bool lost);
    void setMixedPortInUse(OptionalPort port);
    void refreshElapsed();
    std::optional<ServerNode> selectedNode() const;
    qint64 nowUs() const;
    bool isForeground() const;
    bool isTrafficFlowing() const;
    bool isFamilyReachable(const ServerNode& node) const;
    bool isFamilyTestMade() const;
    void resetIpStackSettingIfUnserved();
    QString tunnelModeText() const;
    ReportExtras failureExtras(std::optional<std::chrono::milliseconds> elapsed, const ReportExtras& extra) const;
    FailureReportInterface::CoreLogSource coreLogSource();

    // What a connect flow compares after each of its awaits.
    struct ConnectFlowMark {
        quint64 flow = 0;
        quint64 stops = 0;
        qint64 session = 0;
    };
    // The flow's end when a newer connect started, or after a stop or a
    // session change (then disconnected) during one of its awaits.
    bool abortIfCancelled(const ConnectFlowMark& mark);
    QCoro::Task<> failAfterError();
    QCoro::Task<> settleAfterStop();
    QCoro::Task<> sendReport(QString result, std::optional<QString> detail);
    QCoro::Task<std::optional<QString>> fetchCoreLogs();
    QCoro::Task<> genericStartFailure(TunFailure failure);
    QCoro::Task<> reportStartFailure(TunFailure failure);
    QCoro::Task<> systemExtensionGate();
    QCoro::Task<> reconnectLater(std::chrono::milliseconds delay);
    QCoro::Task<> fileLogRetry();
    QCoro::Task<> reportStatusDrop();
    QCoro::Task<> confirmSubscriptionKill(UserSubscription started);
    QCoro::Task<> reprobeStack(quint64 generation, NetworkStack stack);
    void runCheckTimer();

    ServerListController& m_serverList;
    CoreConfigService& m_coreConfig;
    VpnSettingsController& m_settings;
    RuleSetService& m_ruleSets;
    LocalStorage& m_storage;
    NetworkStackService& m_networkStack;
    std::unique_ptr<AppleVpnBridge> m_bridge;

    VpnStatus m_status = VpnStatus::disconnected;
    TrafficSample m_traffic;
    RoutingMode m_routingMode = RoutingMode::smart;
    TunnelMode m_tunnelMode = TunnelMode::tun;
    OptionalDateTime m_connectedAt;
    OptionalPort m_mixedPortInUse;
    int m_elapsedSeconds = 0;
    bool m_proxyTampered = false;
    bool m_helperLost = false;

    // Times are wall-clock microseconds since the epoch.
    std::optional<ConnectStackChoice> m_stackChoice;
    std::optional<qint64> m_attemptStartedAt;
    bool m_reconnecting = false;
    // A reconnect waits for the old tunnel to end: its stop is not shown.
    bool m_reconnectStopping = false;
    bool m_userStopRequested = false;
    // Counts the user's stops; a connect flow that sees it move (or the
    // session end) while it awaits ends there instead of starting the tunnel.
    quint64 m_stopCount = 0;
    // Counts the connect flows; only the latest one goes on to the start.
    quint64 m_connectFlows = 0;
    bool m_wasConnected = false;
    bool m_failureHandled = false;
    std::optional<qint64> m_lastFailureAt;
    std::optional<qint64> m_lastResumedAt;
    ScopedTimer m_elapsedTicker;
    QSet<QString> m_reportedCoreCrashes;

    // Supervision.
    qint64 m_lastRxTotal = 0;
    std::optional<qint64> m_lastRxActiveAt;
    std::optional<NetworkStack> m_lastSeenStack;
    quint64 m_stackGeneration = 0;
    ScopedTimer m_stackDebounce;
    ScopedTimer m_checkTimer;
    bool m_autoDisconnectPending = false;
    bool m_failoverInProgress = false;
    bool m_crossCountryPromptOpen = false;
    std::optional<qint64> m_lastCrossCountryPromptAt;

    // Start failures.
    bool m_failureDialogOpen = false;
    bool m_coreLogRetryUsed = false;
    bool m_recoveryReconnectPending = false;
    bool m_helperApprovalAsked = false;

    std::optional<QString> m_executablePath;
    QList<QMetaObject::Connection> m_connections;
};

// The crash line after the last "(core crashed in previous session)" marker
// of a core log: its first non-blank line, trimmed, else "core crashed";
// cut to 200 characters. None without the marker.
std::optional<QString> extractCoreCrash(const std::optional<QString>& text);
// The one native start error the user sees: "vpn.compat.port_in_use" with
// the port of a "listen tcp …:<port>: bind:" failure; none for anything else.
std::optional<QString> friendlyStartDetail(const std::optional<QString>& text);
// The name of a country code (nodeCountryCode) in the current locale
// ("country." + code), the code itself without a translation,
// "country.unknown" for "XX".
QString countryDisplayName(const QString& code);
// The fail-over candidate for a node: another node with a sealed payload that
// the local families reach, not in the failed-probe set, with a measured
// latency (and of the node's country when asked); the lowest latency wins,
// the earlier node on a tie.
std::optional<ServerNode> findFallbackNode(const QList<ServerNode>& nodes, const ServerNode& node, bool sameCountry,
                                           NetworkStack stack, const QHash<qint64, int>& latencies,
                                           const QSet<qint64>& failed);

// The supervision's view of a subscription: expired when its expiry (the
// subscription's, else the account's) lies more than 60 s in the past;
// depleted when a traffic allowance above 0 is used up.
bool isSubscriptionExpiredForKill(const UserSubscription& subscription, const std::optional<UserInfo>& info,
                                  qint64 nowSeconds);
bool isSubscriptionDepleted(const UserSubscription& subscription);
