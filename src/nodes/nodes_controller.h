#pragma once

#include "core/loadable_controller.h"
#include "core/refresh_cooldown.h"
#include "core/service_registry.h"
#include "nodes/server_node.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class LocalStorage;
class NodeProbeService;
class RouteScope;
class ServerListController;
class UserController;
class VpnConnectionController;

using OptionalCountryCode = std::optional<QString>;

// The controller of the nodes tab: its load state, the open country group,
// the two preferences it shows, and the probes the user starts there (one
// node's latency, a country's latency batch, one node's speed, a country's
// CDN optimisation), each behind the probe gate and its cooldown. It also
// switches the selected node and reconnects a live connection. It owns no
// node data: the list and the tables are the server list's, the runs the
// probe services' and the optimiser's.
class NodesController : public LoadableController, public RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(
        OptionalCountryCode expandedCountry READ expandedCountry WRITE setExpandedCountry NOTIFY expandedCountryChanged)
    Q_PROPERTY(bool autoSwitch READ autoSwitch NOTIFY autoSwitchChanged)
    Q_PROPERTY(bool sortByLatency READ sortByLatency NOTIFY sortByLatencyChanged)
    Q_PROPERTY(OptionalCountryCode pingingGroup READ pingingGroup NOTIFY pingingGroupChanged)
    Q_PROPERTY(bool stoppingGroupPing READ stoppingGroupPing NOTIFY stoppingGroupPingChanged)

public:
    static constexpr char kSortByLatencyKey[] = "nodes.sort_by_latency";
    static constexpr char kAutoSwitchKey[] = "auto_switch_node";
    static constexpr std::chrono::seconds kNodePingCooldown{30};
    static constexpr std::chrono::seconds kGroupPingCooldown{60};
    static constexpr std::chrono::milliseconds kSwitchPause{300};
    static constexpr char kSpeedTestMegabytes[] = "20";

    NodesController(ServerListController& serverList, NodeProbeService& probe, VpnConnectionController& vpn,
                    LocalStorage& storage, UserController& user, QObject* parent = nullptr);

    ServerListController& serverList() const { return m_serverList; }
    NodeProbeService& probe() const { return m_probe; }
    const OptionalCountryCode& expandedCountry() const { return m_expandedCountry; }
    void setExpandedCountry(OptionalCountryCode country);
    bool autoSwitch() const { return m_autoSwitch; }
    bool sortByLatency() const { return m_sortByLatency; }
    const OptionalCountryCode& pingingGroup() const { return m_pingingGroup; }
    bool stoppingGroupPing() const { return m_stoppingGroupPing; }

    // Reads the two settings, then starts the first load.
    void onInit() override;
    // The node list, joined when a refresh started less than 30 s ago.
    QCoro::Task<> refresh();
    // Each publishes first, then stores its key and waits for the write.
    QCoro::Task<> setSortByLatency(bool value);
    QCoro::Task<> setAutoSwitch(bool value);
    // Opens the country's group, or closes it when it is the open one.
    void toggleCountry(const QString& country);
    // Some node of that country carries a CDN provider.
    bool canOptimizeCountry(const QString& country) const;
    // True when a probe may not run now; the user has been told why: the VPN
    // is up, or the subscription has no plan, has used up its traffic or has
    // expired (with the dialog that offers the way on).
    QCoro::Task<bool> checkProbeBlocked();
    // True (and the "nodes.cooldown" toast shown) while the cooldown runs.
    bool isCoolingDown(const RefreshCooldown& cooldown) const;
    void renewCurrentPlan();

    // The latency of one node; 30 s between accepted pings of the same node.
    QCoro::Task<> pingOneNode(ServerNode node);
    // A latency batch over a country, variants included; 60 s between
    // accepted group pings, whatever the country.
    QCoro::Task<> pingGroup(QString country);
    void stopGroupPing();
    // Asks, then runs one node's speed test; no cooldown, no subscription checks.
    QCoro::Task<> confirmSpeedTest(ServerNode node);
    // A CDN optimisation of the country's nodes of the service; the result
    // joins the node list only when the run reached its end.
    QCoro::Task<> optimizeCountry(QString country);
    // Selects and stores the node; a live connection is moved over to it.
    QCoro::Task<> switchToNode(ServerNode node);

signals:
    void expandedCountryChanged(const OptionalCountryCode& country);
    void autoSwitchChanged(bool autoSwitch);
    void sortByLatencyChanged(bool sortByLatency);
    void pingingGroupChanged(const OptionalCountryCode& country);
    void stoppingGroupPingChanged(bool stopping);

private:
    QCoro::Task<> storeSetting(const char* key, bool value);
    void setAutoSwitchValue(bool value);
    void setSortByLatencyValue(bool value);
    void setPingingGroup(OptionalCountryCode country);
    void setStoppingGroupPing(bool stopping);
    bool isVpnIdle() const;

    ServerListController& m_serverList;
    NodeProbeService& m_probe;
    VpnConnectionController& m_vpn;
    LocalStorage& m_storage;
    UserController& m_user;
    OptionalCountryCode m_expandedCountry;
    bool m_autoSwitch = false;
    bool m_sortByLatency = false;
    QHash<qint64, RefreshCooldown> m_lastNodePing;
    RefreshCooldown m_lastGroupPing{kGroupPingCooldown};
    OptionalCountryCode m_pingingGroup;
    bool m_stoppingGroupPing = false;
    bool m_stopGroupPingRequested = false;
};

// True, with the info toast "nodes.cooldown" naming the whole seconds left
// (rounded down), while the cooldown still runs.
bool toastWhileCoolingDown(const RefreshCooldown& cooldown);

// The shell route's registration of the controller: made at its first
// lookup, and again at a later lookup after it was removed.
void addNodesRouteDependencies(RouteScope& scope);
