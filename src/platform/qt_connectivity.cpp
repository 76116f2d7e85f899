/*
 * Turns Qt's network information and the watched interface set into one connectivity report. Both
 * sources lead to the same changed signal, and each emission carries a fresh report() rather than
 * the detail that changed. The backend is loaded behind the first-frame gate, by the gate's
 * callback or by current(), whichever comes first.
 */
#include "platform/qt_connectivity.h"

#include "core/first_frame_gate.h"

#include <QNetworkInformation>
#include <QPointer>

#include <utility>

QtConnectivity::QtConnectivity(InterfaceSetWatcher::Reader interfaces, QObject* parent)
    : Connectivity(parent), m_interfaces(std::move(interfaces)) {
    // Connected before any backend exists, so an interface change during start-up is already
    // reported, with the kind "other".
    connect(&m_interfaces, &InterfaceSetWatcher::changed, this, [this] { emit changed(report()); });
    // The gate may open after this object is gone; the guarded pointer turns the callback into a
    // no-op then.
    QPointer<QtConnectivity> self(this);
    FirstFrameGate::instance().whenOpen([self] {
        if (self) self->loadBackend();
    });
}

void QtConnectivity::loadBackend() {
    if (m_loaded) return;
    // Set before the attempt, so a failed load is not retried and the signals below are connected
    // no more than once.
    m_loaded = true;
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    m_information = QNetworkInformation::instance();
    if (!m_information) return;
    connect(m_information, &QNetworkInformation::reachabilityChanged, this, [this] { emit changed(report()); });
    connect(m_information, &QNetworkInformation::transportMediumChanged, this, [this] { emit changed(report()); });
}

QCoro::Task<ConnectivityReport> QtConnectivity::current() {
    QPointer<QtConnectivity> self(this);
    QCoro::Task<> gate = FirstFrameGate::instance().opened();
    co_await gate;
    // The object may have been destroyed during the wait, so no member is touched before this
    // check.
    if (!self) co_return ConnectivityReport{ConnectivityKind::other};
    self->loadBackend();
    co_return self->report();
}

ConnectivityReport QtConnectivity::report() const {
    // Holds both before the load and when no backend was found.
    if (!m_information) return {ConnectivityKind::other};
    switch (m_information->reachability()) {
        case QNetworkInformation::Reachability::Disconnected:
            return {ConnectivityKind::none};
        case QNetworkInformation::Reachability::Unknown:
            return {ConnectivityKind::other};
        // Online, but also Local and Site, count as a link and go on to the medium.
        default:
            break;
    }
    // A backend chosen for reachability alone may not know the medium.
    if (!m_information->supports(QNetworkInformation::Feature::TransportMedium)) return {ConnectivityKind::other};
    switch (m_information->transportMedium()) {
        case QNetworkInformation::TransportMedium::WiFi:
            return {ConnectivityKind::wifi};
        case QNetworkInformation::TransportMedium::Ethernet:
            return {ConnectivityKind::ethernet};
        case QNetworkInformation::TransportMedium::Cellular:
            return {ConnectivityKind::cellular};
        case QNetworkInformation::TransportMedium::Bluetooth:
            return {ConnectivityKind::bluetooth};
        default:
            return {ConnectivityKind::other};
    }
}

#include "moc_qt_connectivity.cpp"
