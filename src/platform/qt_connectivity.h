#pragma once

#include "platform/connectivity.h"

class QNetworkInformation;

// Connectivity over QNetworkInformation: the default backend, else any
// backend with the reachability feature. Without a backend the state is
// unknown and counts as a link (the network is then assumed to be there).
// Disconnected is [none]; any other reachability is the transport medium
// (Wi-Fi, Ethernet, cellular, Bluetooth, else other). The backend (a
// plugin that asks the system bus) is loaded by the first question, once the
// start's first frame is drawn.
class QtConnectivity final : public Connectivity {
    Q_OBJECT
public:
    explicit QtConnectivity(QObject* parent = nullptr);

    QCoro::Task<ConnectivityReport> current() override;
    ConnectivityReport report() const;
    bool hasBackend() const { return m_information != nullptr; }

private:
    void loadBackend();

    bool m_loaded = false;
    QNetworkInformation* m_information = nullptr;
};
