// What a run that ended without its disconnect (killed, crashed, the
// machine gone) leaves behind, cleared at the next start.

#include "connection/apple_vpn_bridge.h"
#include "connection/vpn_connection_controller.h"
#include "connection/vpn_settings_controller.h"
#include "core/app_log.h"
#include "core/first_frame_gate.h"
#include "core/local_storage.h"

#include <QPointer>

namespace {

// The tunnel side's states in which a tunnel of an earlier run still runs
// (a system VPN outlives the application that started it).
bool tunnelStillRuns(const QString& state) {
    return state == u"connected" || state == u"connecting" || state == u"reasserting";
}

}  // namespace

QCoro::Task<> VpnConnectionController::clearEarlierRunLeftovers() {
    QPointer<VpnConnectionController> self(this);
    QCoro::Task<> drawn = FirstFrameGate::instance().opened();
    co_await drawn;
    if (!self || m_status != VpnStatus::disconnected) co_return;
    QCoro::Task<std::optional<QString>> asking = bridge().tunStatus();
    const std::optional<QString> tunnel = co_await asking;
    // Without an answer nothing is known to be over.
    if (!self || !tunnel || tunnelStillRuns(*tunnel) || m_status != VpnStatus::disconnected) co_return;

    if (m_storage.getInt(QString::fromLatin1(kConnectedAtKey), 0) != 0) {
        AppLog::info(QStringLiteral("vpn: connected-at mark of an earlier run cleared"));
        fireAndForget(m_storage.remove(QString::fromLatin1(kConnectedAtKey)));
    }
    QCoro::Task<QStringList> clearing = bridge().clearLeftoverProxy(m_settings.mixedPort());
    const QStringList cleared = co_await clearing;
    if (!cleared.isEmpty())
        AppLog::info("system proxy left by an earlier run cleared: " + cleared.join(QStringLiteral(", ")));
}
