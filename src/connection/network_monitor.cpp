/*
 * Turns platform connectivity reports into one debounced offline flag. Reports come from the
 * change signal, from a query at start, on resume and from a periodic recheck while offline. A
 * report with a link clears the flag at once, while one without a link starts a timer whose
 * follow-up query decides. Queries run as detached coroutines that hold the monitor weakly.
 */
#include "connection/network_monitor.h"

#include "core/async.h"
#include "core/neighbour_services.h"

#include <QPointer>

namespace {

// The platform's current report, none when the query failed.
QCoro::Task<std::optional<ConnectivityReport>> queryConnectivity(std::shared_ptr<Connectivity> connectivity) {
    std::optional<ConnectivityReport> report;
    try {
        QCoro::Task<ConnectivityReport> query = connectivity->current();
        report.emplace(co_await query);
    } catch (...) {
    }
    // A failed query gives none, and both callers then leave the flag as it was.
    co_return report;
}

// Goes through the debounced path: a report without a link only starts the confirmation. The weak
// pointer covers a monitor destroyed while the query runs.
QCoro::Task<> refreshOn(QPointer<NetworkMonitor> monitor, std::shared_ptr<Connectivity> connectivity) {
    QCoro::Task<std::optional<ConnectivityReport>> query = queryConnectivity(std::move(connectivity));
    const std::optional<ConnectivityReport> report = co_await query;
    if (monitor && report) monitor->onConnectivityChanged(*report);
}

// This is the second look, so it sets the flag directly; going through onConnectivityChanged would
// start another delay instead of settling the matter.
QCoro::Task<> confirmOn(QPointer<NetworkMonitor> monitor, std::shared_ptr<Connectivity> connectivity) {
    QCoro::Task<std::optional<ConnectivityReport>> query = queryConnectivity(std::move(connectivity));
    const std::optional<ConnectivityReport> report = co_await query;
    if (monitor && report) monitor->setOffline(!reportMeansLink(*report));
}

}  // namespace

NetworkMonitor::NetworkMonitor(std::shared_ptr<Connectivity> connectivity, QObject* parent)
    : QObject(parent), m_connectivity(std::move(connectivity)) {}

NetworkMonitor::~NetworkMonitor() {
    // The comparison keeps a monitor registered later in place when an older one is destroyed.
    if (NeighbourServices::networkMonitor() == this) NeighbourServices::setNetworkMonitor(nullptr);
}

void NetworkMonitor::onInit() {
    QPointer<NetworkMonitor> self(this);
    NeighbourServices::setNetworkMonitor([self]() -> QObject* { return self.data(); });
    if (auto* lifecycle = ServiceRegistry::instance().find<AppLifecycle>())
        m_lifecycleConnection = connect(lifecycle, &AppLifecycle::stateChanged, this,
                                        [this](AppLifecycleState state) { onLifecycleChange(state); });
    m_connectivityConnection = connect(m_connectivity.get(), &Connectivity::changed, this,
                                       [this](const ConnectivityReport& report) { onConnectivityChanged(report); });
    refreshConnectivity();
}

void NetworkMonitor::onClose() {
    disconnect(m_lifecycleConnection);
    m_recheckTimer.cancel();
    m_confirmTimer.cancel();
    disconnect(m_connectivityConnection);
    if (NeighbourServices::networkMonitor() == this) NeighbourServices::setNetworkMonitor(nullptr);
}

void NetworkMonitor::refreshConnectivity() {
    fireAndForget(refreshOn(QPointer<NetworkMonitor>(this), m_connectivity));
}

void NetworkMonitor::onConnectivityChanged(const ConnectivityReport& report) {
    if (reportMeansLink(report)) {
        m_confirmTimer.cancel();
        setOffline(false);
        return;
    }
    // A running timer is not restarted, so repeated loss reports cannot push the confirmation
    // back: losses at 0 s and 2 s are still checked at 3 s.
    if (m_offline || m_confirmTimer.isActive()) return;
    m_confirmTimer.startSingleShot(kConfirmDelay, [this] { confirmLoss(); });
}

void NetworkMonitor::confirmLoss() {
    m_confirmTimer.cancel();
    fireAndForget(confirmOn(QPointer<NetworkMonitor>(this), m_connectivity));
}

void NetworkMonitor::setOffline(bool offline) {
    const bool changed = offline != m_offline;
    m_offline = offline;
    // Restarting from a cancelled timer leaves one recheck period at most, and none once online.
    // The signal goes out only on a real change.
    m_recheckTimer.cancel();
    if (offline) m_recheckTimer.startPeriodic(kRecheckInterval, [this] { refreshConnectivity(); });
    if (changed) emit offlineChanged(offline);
}

void NetworkMonitor::onLifecycleChange(AppLifecycleState state) {
    if (state == AppLifecycleState::resumed) refreshConnectivity();
}

#include "moc_network_monitor.cpp"
