/*
 * Picks the process's telemetry and words the connection's keys and events. The named helpers do
 * no recording themselves: they go through the virtual setCustomKey and logEvent, so an installed
 * facade receives them just as the local one does.
 */
#include "platform/telemetry.h"

#include "platform/local_telemetry.h"

namespace {
Telemetry* g_installed = nullptr;
}  // namespace

Telemetry::~Telemetry() = default;

Telemetry& Telemetry::instance() {
    // The installed facade is not owned and must outlive its use here. The local one is built only
    // when a call first finds none installed, and is the same object each time after that.
    if (g_installed) return *g_installed;
    static LocalTelemetry local;
    return local;
}

void Telemetry::setInstance(Telemetry* telemetry) {
    g_installed = telemetry;
}

void Telemetry::setVpnStatus(const QString& status, const std::optional<QString>& nodeId,
                             const std::optional<QString>& protocol, const std::optional<QString>& stack) {
    setCustomKey(QStringLiteral("vpn_status"), status);
    // A part that is not given is skipped, not cleared, so a status alone leaves the other three
    // keys untouched.
    if (nodeId) setCustomKey(QStringLiteral("node_id"), *nodeId);
    if (protocol) setCustomKey(QStringLiteral("protocol"), *protocol);
    if (stack) setCustomKey(QStringLiteral("ip_stack"), *stack);
}

void Telemetry::logVpnConnect(qint64 nodeId, const QString& routing, const QString& stack) {
    // The id goes out as a number here, while setVpnStatus takes it as text.
    logEvent(QStringLiteral("vpn_connect"), {{QStringLiteral("server_id"), nodeId},
                                             {QStringLiteral("protocol"), QStringLiteral("sealed")},
                                             {QStringLiteral("routing"), routing},
                                             {QStringLiteral("ip_stack"), stack}});
}

void Telemetry::logVpnConnectFail(const QString& reason) {
    logEvent(QStringLiteral("vpn_connect_fail"), {{QStringLiteral("reason"), reason}});
}

void Telemetry::logSubscribeExpire() {
    logEvent(QStringLiteral("subscribe_expire"));
}
