#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

#include <exception>
#include <optional>

// The deployment settings of the maker's analytics project.
struct AnalyticsBackendOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString storageBucket;
    QString bundleId;
};

// An error the user-interface toolkit caught while delivering an event.
struct ToolkitErrorDetails {
    std::exception_ptr error;
    // What the toolkit was doing ("delivering QEvent::MouseButtonPress to QPushButton 'ok'").
    QString context;
    // Anything else it collected with the error.
    QString information;
    QString stack;
};

// The facade of the crash-reporting and analytics back-end: custom keys, the
// user id, analytics events and recorded errors. One per process, made on
// first use; the back-end itself lies outside the client.
class Telemetry {
public:
    virtual ~Telemetry();

    // The installed facade, else the local one (made on first use).
    static Telemetry& instance();
    // Installs a facade for the process (tests); nullptr restores the local one.
    static void setInstance(Telemetry* telemetry);

    // Whether the back-end's default app has been started.
    virtual bool hasApp() const = 0;
    virtual QCoro::Task<> startApp(AnalyticsBackendOptions options) = 0;

    virtual void setCustomKey(const QString& key, const QString& value) = 0;
    // An empty id clears it.
    virtual void setUserId(const QString& userId) = 0;
    virtual void logEvent(const QString& name, const QVariantMap& parameters = {}) = 0;
    virtual void recordError(const std::exception_ptr& error, const QString& stack) = 0;
    virtual void recordToolkitError(const ToolkitErrorDetails& details) = 0;

    // The connection's custom keys and events, over the calls above.
    // "vpn_status", and "node_id", "protocol" and "ip_stack" when given.
    void setVpnStatus(const QString& status, const std::optional<QString>& nodeId = std::nullopt,
                      const std::optional<QString>& protocol = std::nullopt,
                      const std::optional<QString>& stack = std::nullopt);
    // "vpn_connect" with "server_id", "protocol" "sealed", "routing" and "ip_stack".
    void logVpnConnect(qint64 nodeId, const QString& routing, const QString& stack);
    // "vpn_connect_fail" with "reason".
    void logVpnConnectFail(const QString& reason);
    // "subscribe_expire" without parameters.
    void logSubscribeExpire();
};
