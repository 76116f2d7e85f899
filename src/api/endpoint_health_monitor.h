#pragma once

#include "api/endpoint_health_interceptor.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// Counts transport failures of the service's requests; at the third counted
// failure it re-runs the endpoint race and, failing that, the rescue
// configuration, and switches every client to the new base URL. Counted are
// time-outs, connection errors and HTTP 502, 503 and 504, each request at
// most once ("ehm_counted"); any answer resets the count. A recovery runs
// at most once at a time, at most once in 30 s, never while the network
// monitor reports offline and only in the production flavour.
class EndpointHealthMonitor final : public EndpointHealthCounter {
public:
    static constexpr int kThreshold = 3;
    static constexpr std::chrono::seconds kRecoveryGap{30};

    // The process-wide monitor, created on first use; it installs itself as
    // the API client's counter.
    static EndpointHealthMonitor& instance();

    void reset() override;
    void countFailure(TransportError& error) override;
    // Never throws, except StateError when AppConfig is not initialised.
    QCoro::Task<> recover();

    int failureCount() const { return m_failureCount; }
    bool isRecovering() const { return m_recovering; }
    std::optional<std::chrono::milliseconds> lastRecoveryAt() const { return m_lastRecoveryAt; }

    // Back to the state of a new monitor.
    void resetForTesting();

private:
    EndpointHealthMonitor() = default;

    int m_failureCount = 0;
    bool m_recovering = false;
    std::optional<std::chrono::milliseconds> m_lastRecoveryAt;
};

// Switches AppConfig's base URL to `url` and every registered client
// (ApiClient, HandshakeApi, DeviceApi) to the current selector's base URL,
// and drops the current envelope session so the next sealed request
// handshakes with the new endpoint. StateError when AppConfig is not initialised.
void applyResolvedBaseUrl(const QString& url);
