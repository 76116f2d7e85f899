#pragma once

#include "platform/connectivity.h"
#include "platform/interface_set_watcher.h"

class QNetworkInformation;

// Connectivity over QNetworkInformation: the default backend, else any
// backend with the reachability feature. Without a backend the state is
// unknown and counts as a link (the network is then assumed to be there).
// Disconnected is [none]; any other reachability is the transport medium
// (Wi-Fi, Ethernet, cellular, Bluetooth, else other). A change is reported
// when the reachability, the transport medium or the set of interfaces and
// their addresses changes: the last also covers a move between two networks
// that are both online, which the backend may not report at all.
// The backend (a plugin that asks the system bus) is loaded once the start's
// first frame is drawn, or by the first question after that.
class QtConnectivity final : public Connectivity {
    Q_OBJECT
public:
    // `interfaces` reads the interface set, the system's when empty.
    explicit QtConnectivity(InterfaceSetWatcher::Reader interfaces = {}, QObject* parent = nullptr);

    QCoro::Task<ConnectivityReport> current() override;
    ConnectivityReport report() const;
    bool hasBackend() const { return m_information != nullptr; }
    InterfaceSetWatcher& interfaces() { return m_interfaces; }

private:
    void loadBackend();

    bool m_loaded = false;
    QNetworkInformation* m_information = nullptr;
    InterfaceSetWatcher m_interfaces;
};
