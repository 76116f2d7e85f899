#pragma once

#include "core/service_registry.h"
#include "core/timer_service.h"
#include "core/wire_json.h"
#include "tv/tv_session.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class CoreConfigService;
class ServerListController;
class VpnSettingsController;
struct ServerNode;

// The two questions the controller asks the user. The screens' layer
// implements them with the app's dialogs; tests script them.
class TvPushPrompts {
public:
    virtual ~TvPushPrompts() = default;
    // The verification dialog with the TV's code; true when confirmed.
    virtual QCoro::Task<bool> confirmCode(QString code) = 0;
    // The local-network dialog; true when the user asks for the settings.
    virtual QCoro::Task<bool> askLocalNetwork() = 0;
};

// The long-lived controller of the TV companion: it owns the one TvSession,
// pairs by hand with the user's confirmation of the code, does the work
// after a pairing (rule sets, releases, device report), follows the TV
// through a 15 s status poll and its event stream, pushes nodes and follows
// the TV until it connects, and unpairs.
class TvPushController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(bool paired READ paired NOTIFY pairedChanged)
    Q_PROPERTY(bool lostPairing READ lostPairing NOTIFY lostPairingChanged)
    Q_PROPERTY(bool reachable READ reachable NOTIFY reachableChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    static constexpr std::chrono::milliseconds kStatusInterval{15'000};
    static constexpr std::chrono::milliseconds kStreamReopenDelay{3'000};
    static constexpr std::chrono::milliseconds kConnectPollInterval{800};
    static constexpr int kConnectPollTicks = 75;
    static constexpr int kStoppedGraceTicks = 15;
    static constexpr int kDefaultPort = 19876;
    static constexpr char kLocalNetworkSettingsUrl[] =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_LocalNetwork";

    TvPushController(std::unique_ptr<TvSession> session, std::unique_ptr<TvPushPrompts> prompts,
                     ServerListController& nodes, CoreConfigService& coreConfig, VpnSettingsController& vpnSettings,
                     QObject* parent = nullptr);
    ~TvPushController() override;

    // Observes the lifecycle and checks the local network once.
    void onInit() override;
    // Stops observing, stops the channels and resets the session.
    void onClose() override;

    bool paired() const { return m_paired; }
    bool lostPairing() const { return m_lostPairing; }
    bool reachable() const { return m_reachable; }
    bool busy() const { return m_busy; }
    const std::optional<WireJson>& tvStatus() const { return m_tvStatus; }
    const std::optional<qint64>& pendingNodeId() const { return m_pendingNodeId; }
    const QHash<qint64, int>& tvPings() const { return m_tvPings; }
    const std::optional<bool>& localNetOk() const { return m_localNetOk; }
    bool listening() const { return m_listening; }
    // The nodes that can be pushed: those of the node list with a sealed payload, in order.
    QList<ServerNode> tvNodes() const;
    TvSession& session() { return *m_session; }

    // The reconnect of the lost-pairing view.
    void setLostPairing(bool value);
    void setPaired(bool value);
    // Set only through runWhileBusy.
    void setBusy(bool busy);

    QCoro::Task<> pairManually(QString address);
    QCoro::Task<> pushNode(qint64 nodeId);
    QCoro::Task<> unpair(bool disconnectVpn = false);
    QCoro::Task<> refreshStatus();
    void startChannels();
    void stopChannels();
    void markUnpaired();
    static QString errorText(const std::optional<QString>& code);
    QCoro::Task<> checkLocalNetworkAccess();

    // An HTTP error from the TV with status 403 or a body {"error": "not paired"}.
    static bool isNotPairedError(const std::exception_ptr& error);
    // No route to host or the network is down; else only when the last check said no.
    bool isLocalNetworkFailure(const std::exception_ptr& error) const;

signals:
    void pairedChanged(bool paired);
    void lostPairingChanged(bool lostPairing);
    void reachableChanged(bool reachable);
    void busyChanged(bool busy);
    void tvStatusChanged();
    void pendingNodeIdChanged();
    void tvPingsChanged();

private:
    QCoro::Task<> pairSteps(QString host, int port);
    void applyPairResult(const TvPairResult& result);
    void pushUpgradeInfo();
    QCoro::Task<> reportDevice(TvPairResult result);
    QCoro::Task<> syncRuleSetsInBackground();
    QCoro::Task<> localNetworkHelp(QString textKey);
    QCoro::Task<> connectPollTick(quint64 generation, qint64 nodeId, int tick);
    void startConnectPoll(qint64 nodeId);
    void stopConnectPoll();
    void openEventStream();
    void onFrame(const WireJson& frame);
    void onStreamEnded();
    void onLifecycle();

    void setReachable(bool value);
    void setTvStatus(std::optional<WireJson> status);
    void setPendingNodeId(std::optional<qint64> id);

    std::unique_ptr<TvSession> m_session;
    std::unique_ptr<TvPushPrompts> m_prompts;
    QPointer<ServerListController> m_nodes;
    CoreConfigService& m_coreConfig;
    QPointer<VpnSettingsController> m_vpnSettings;

    bool m_paired = false;
    bool m_lostPairing = false;
    bool m_reachable = true;
    bool m_busy = false;
    std::optional<WireJson> m_tvStatus;
    std::optional<qint64> m_pendingNodeId;
    QHash<qint64, int> m_tvPings;

    bool m_pairingBusy = false;
    ScopedTimer m_statusTimer;
    ScopedTimer m_reopenTimer;
    ScopedTimer m_connectPollTimer;
    quint64 m_connectPollGeneration = 0;
    int m_connectPollCount = 0;
    int m_statusFailures = 0;
    int m_unpairedStatusCount = 0;
    QPointer<TvEventStream> m_eventStream;
    QMetaObject::Connection m_lifecycleConnection;
    bool m_listening = false;
    int m_wsReconnectAttempts = 0;
    std::optional<bool> m_localNetOk;
};
