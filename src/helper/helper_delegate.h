#pragma once

#include "trusted_client_check.h"

#include <QString>

#include <chrono>
#include <memory>

class HelperListener;
class HelperService;

// Decides on every new connection and configures the admitted ones. Owns the
// one service, made at the first admission and shared by every connection.
class HelperDelegate {
public:
    HelperDelegate(TrustedClientCheck check, QString networksetup, std::chrono::milliseconds pollInterval);
    ~HelperDelegate();

    // Runs the client check; for an admitted client makes its connection,
    // schedules taking it as the active one and starts reading from it.
    bool shouldAcceptNewConnection(HelperListener& listener, qintptr socketDescriptor);
    bool isTrustedClient(qintptr socketDescriptor) const;

    // Stops the service's queue; replies still queued are delivered first.
    void shutdown();

private:
    TrustedClientCheck m_check;
    QString m_networksetup;
    std::chrono::milliseconds m_pollInterval;
    std::unique_ptr<HelperService> m_service;
};
