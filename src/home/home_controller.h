#pragma once

#include "core/service_registry.h"
#include "nodes/server_node.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

class LocalStorage;
class NodeProbeInterface;
class ServerListController;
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

// The home screen's controller. So far it holds the connect action: the
// plan, traffic and expiry gate, the preflight that makes sure the selected
// node has its sealed payload and answers a probe (waiting after a purchase,
// switching to another node by itself or asking), and the hand-over to the
// connection controller. `connectBusy` spans one press.
class HomeController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(bool connectBusy READ connectBusy NOTIFY connectBusyChanged)

public:
    static constexpr char kAutoSwitchKey[] = "auto_switch_node";
    static constexpr int kAutoSwitchConcurrency = 8;
    static constexpr int kDeadGroupsLimit = 3;
    static constexpr int kTriedLimit = 15;

    // The node probes may be registered later: while none is given, they are
    // looked up each time.
    HomeController(UserController& user, ServerListController& serverList, VpnConnectionController& vpn,
                   NodeProbeInterface* probes, LocalStorage& storage, QObject* parent = nullptr);

    bool connectBusy() const { return m_connectBusy; }
    // The collaborators the home elements read.
    VpnConnectionController& vpn() const { return m_vpn; }
    ServerListController& serverList() const { return m_serverList; }

    QCoro::Task<> onConnectPressed();
    // True when the connect must not go on (the user was told why).
    QCoro::Task<bool> checkConnectBlocked();
    QCoro::Task<> connectPreflight();
    QCoro::Task<AutoSwitchResult> autoSwitchNode(ServerNode seed);
    QCoro::Task<std::optional<int>> probeNodeLatency(ServerNode node);
    QCoro::Task<> connectIntent();
    void renewCurrentPlan();

signals:
    void connectBusyChanged(bool busy);

private:
    void setConnectBusy(bool busy);
    NodeProbeInterface* probes() const;

    UserController& m_user;
    ServerListController& m_serverList;
    VpnConnectionController& m_vpn;
    NodeProbeInterface* m_probes;
    LocalStorage& m_storage;
    bool m_connectBusy = false;
};
