// Supervision of a running connection by VpnConnectionController: the
// subscription, the local IP stack, the node's reachability with fail-over,
// drops and a changed system proxy.
#include "account/user_controller.h"
#include "connection/apple_vpn_bridge.h"
#include "connection/connection_ui_hooks.h"
#include "connection/system_extension_service.h"
#include "connection/vpn_connection_controller.h"
#include "connection/vpn_settings_controller.h"
#include "core/app_config.h"
#include "core/app_log.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/distribution_channel.h"
#include "nodes/network_stack_service.h"
#include "nodes/server_list_controller.h"
#include "platform/telemetry.h"
#include "support/local_notifications_interface.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kExpiryGraceSeconds = 60;

// An unknown stack has neither family, so this and hasV6 both return false for it.
bool hasV4(NetworkStack stack) {
    return stack == NetworkStack::v4Only || stack == NetworkStack::dual;
}

bool hasV6(NetworkStack stack) {
    return stack == NetworkStack::v6Only || stack == NetworkStack::dual;
}

// One shared family is enough: a dual stack reaches a node that only has ingressV6, a v4Only stack
// does not. With an unknown stack no node qualifies, so callers that want the benefit of the doubt
// must use isFamilyReachable.
bool reachesByFamily(const ServerNode& node, NetworkStack stack) {
    return (hasV4(stack) && node.ingressV4) || (hasV6(stack) && node.ingressV6);
}

qint64 us(std::chrono::microseconds span) {
    return span.count();
}

}  // namespace

bool isSubscriptionExpiredForKill(const UserSubscription& subscription, const std::optional<UserInfo>& info,
                                  qint64 nowSeconds) {
    std::optional<qint64> expiry = subscription.expiredAt;
    // A missing, zero or negative date on the subscription falls back to the one in the user info.
    // If that is unusable too, the subscription counts as not expired.
    if (!expiry || *expiry <= 0) expiry = info ? info->expiredAt : std::nullopt;
    // The comparison is strict: with an expiry of 1000 the result is still false at 1060 and turns
    // true at 1061.
    return expiry && *expiry > 0 && *expiry < nowSeconds - kExpiryGraceSeconds;
}

bool isSubscriptionDepleted(const UserSubscription& subscription) {
    return subscription.isTrafficUsedUp();
}

QString countryDisplayName(const QString& code) {
    if (code == u"XX") return appText(QStringLiteral("country.unknown"));
    const QString key = "country." + code;
    const QString text = appText(key);
    // Getting the key back is taken as a missing translation, so the bare country code is shown
    // instead.
    return text == key ? code : text;
}

bool VpnConnectionController::isTrafficFlowing() const {
    if (!m_lastRxActiveAt) return false;
    const qint64 gap = nowUs() - *m_lastRxActiveAt;
    // A negative gap means the clock reading went backwards; it counts as no traffic rather than
    // as very recent traffic.
    return gap >= 0 && gap < us(kTrafficFlowing);
}

// Both conditions are needed before the stack may be used as evidence against a node or a setting.
bool VpnConnectionController::isFamilyTestMade() const {
    return m_networkStack.reachable() && m_networkStack.stack() != NetworkStack::unknown;
}

bool VpnConnectionController::isFamilyReachable(const ServerNode& node) const {
    // Without a finished test the node is presumed reachable, so a missing result never triggers a
    // fail-over.
    if (!isFamilyTestMade()) return true;
    return reachesByFamily(node, m_networkStack.stack());
}

void VpnConnectionController::onTrafficSample(const TrafficSample& sample) {
    if (!(m_traffic == sample)) {
        m_traffic = sample;
        emit trafficChanged(sample);
    }
    // Growth of the total also counts as activity, which catches bytes received between samples
    // when the current rate reads zero.
    if (sample.current > 0 || sample.total > m_lastRxTotal) m_lastRxActiveAt = nowUs();
    // Stored even when it is lower than before. If the counter restarts from 500 to 0, a later
    // total of 20 is then seen as growth; keeping 500 would hide it.
    m_lastRxTotal = sample.total;
}

// First stage of the automatic disconnect: it judges the data at hand and leaves the final
// decision to confirmSubscriptionKill, which reloads the subscription first.
void VpnConnectionController::onSubscriptionChanged(const std::optional<UserSubscription>& subscription) {
    if (!subscription || m_status != VpnStatus::connected || m_autoDisconnectPending) return;
    auto* user = ServiceRegistry::instance().find<UserController>();
    const std::optional<UserInfo> info = user ? user->userInfo() : std::nullopt;
    const qint64 now = Clock::instance().epochSeconds();
    if (!isSubscriptionExpiredForKill(*subscription, info, now) && !isSubscriptionDepleted(*subscription)) return;
    // Received data suggests that the service still accepts this user, so the session is kept. No
    // timer is set here; the question comes up again with the next call of this method.
    if (isTrafficFlowing()) {
        AppLog::info(QStringLiteral("subscribe expired/depleted but rx active — deferring kill"));
        return;
    }
    // Set before the coroutine starts, so that a subscription change arriving during its reload
    // does not launch a second confirmation.
    m_autoDisconnectPending = true;
    fireAndForget(confirmSubscriptionKill(*subscription));
}

// Second stage of the automatic disconnect. It disconnects only if a reload brings a different
// subscription that is still expired or depleted, and the tunnel is still connected. The started
// copy is held by value for comparison after the reload.
QCoro::Task<> VpnConnectionController::confirmSubscriptionKill(UserSubscription started) {
    QPointer<VpnConnectionController> self(this);
    std::exception_ptr failure;
    try {
        auto* user = ServiceRegistry::instance().find<UserController>();
        if (user) {
            QPointer<UserController> watched(user);
            QCoro::Task<> reloading = refreshSubscriptionIfCurrent(*user);
            co_await reloading;
            // Either object can be destroyed during the reload, so both are checked before the
            // result is read.
            if (self && watched) {
                const std::optional<UserSubscription> fresh = watched->subscription();
                // A reload that changes nothing cannot be told apart from one that failed, so
                // identical data is not accepted as confirmation and the session stays up.
                if (fresh && *fresh == started) {
                    AppLog::info(QStringLiteral("subscribe kill unconfirmed (refresh failed) — deferring"));
                } else if (fresh && self->m_status == VpnStatus::connected) {
                    const bool expired =
                        isSubscriptionExpiredForKill(*fresh, watched->userInfo(), Clock::instance().epochSeconds());
                    if (expired || isSubscriptionDepleted(*fresh)) {
                        AppLog::info(expired ? QStringLiteral("subscribe expired (confirmed) while connected → "
                                                              "disconnecting")
                                             : QStringLiteral("traffic depleted (confirmed) while connected → "
                                                              "disconnecting"));
                        Telemetry::instance().logSubscribeExpire();
                        QCoro::Task<> stopping = self->disconnect();
                        co_await stopping;
                        // Shown only after the disconnect has finished. It uses no members, so it
                        // needs no further check of self.
                        AppToast::warning(appText(expired ? QStringLiteral("vpn.auto_disconnect.expired")
                                                          : QStringLiteral("vpn.auto_disconnect.depleted")));
                    }
                }
            }
        }
    } catch (...) {
        // The exception is kept until the pending flag has been cleared. Leaving the flag set
        // would make onSubscriptionChanged ignore all later changes.
        failure = std::current_exception();
    }
    if (self) self->m_autoDisconnectPending = false;
    if (failure) std::rethrow_exception(failure);
}

// Falls back to automatic when the network lacks the forced family, such as a v6 setting on a
// v4Only network. On a dual stack either setting is kept, and before a finished test nothing is
// changed.
void VpnConnectionController::resetIpStackSettingIfUnserved() {
    if (!isFamilyTestMade()) return;
    const NetworkStack stack = m_networkStack.stack();
    const VpnIpStack setting = m_settings.ipStack();
    if ((setting == VpnIpStack::v6 && !hasV6(stack)) || (setting == VpnIpStack::v4 && !hasV4(stack)))
        fireAndForget(m_settings.setIpStack(VpnIpStack::auto_));
}

void VpnConnectionController::onNetworkStackChanged(NetworkStack stack) {
    const std::optional<NetworkStack> previous = m_lastSeenStack;
    const NetworkStack current = m_networkStack.stack();
    m_lastSeenStack = current;
    // Only a gained family refreshes the list: v4Only to dual does, dual to v4Only does not.
    // Moving from unknown to a known stack also counts as a gain, while the first value ever seen
    // has no predecessor and does not.
    if (previous && current != NetworkStack::unknown &&
        ((!hasV6(*previous) && hasV6(current)) || (!hasV4(*previous) && hasV4(current)))) {
        // The list pointer is a parameter, not a capture, because parameters are copied into the
        // coroutine frame while captures would die with the temporary lambda. A failed refresh is
        // ignored, since the current list remains usable.
        fireAndForget([](QPointer<ServerListController> list) -> QCoro::Task<> {
            if (!list) co_return;
            try {
                QCoro::Task<> refreshing = list->ensureFresh();
                co_await refreshing;
            } catch (...) {
            }
        }(QPointer<ServerListController>(&m_serverList)));
    }
    if (m_status == VpnStatus::connected || m_status == VpnStatus::connecting) {
        // Each change makes earlier ones stale. Cancelling the timer stops a reprobe that has not
        // begun; the generation number discards one that is already waiting for its probe.
        const quint64 generation = ++m_stackGeneration;
        m_stackDebounce.cancel();
        m_stackDebounce.startSingleShot(kStackDebounce,
                                        [this, generation, stack] { fireAndForget(reprobeStack(generation, stack)); });
        return;
    }
    // With no tunnel up or starting there is no session to protect from a brief change, so the
    // setting is corrected without the debounce.
    resetIpStackSettingIfUnserved();
    checkStackAndNode();
}

QCoro::Task<> VpnConnectionController::reprobeStack(quint64 generation, NetworkStack stack) {
    QPointer<VpnConnectionController> self(this);
    QCoro::Task<NetworkStack> probing = m_networkStack.probe();
    const NetworkStack probed = co_await probing;
    // Acts only if the second probe confirms the stack that started the debounce and no newer
    // change has come in. A short flap between networks therefore does not reach the reconnect
    // logic.
    if (!self || self->m_stackGeneration != generation || probed != stack) co_return;
    self->resetIpStackSettingIfUnserved();
    self->checkStackAndNode();
}

// Decides whether the running tunnel still fits the network. It only arms a timer; runCheckTimer
// repeats the tests and acts on them.
void VpnConnectionController::checkStackAndNode() {
    if (m_reconnecting || (m_status != VpnStatus::connected && m_status != VpnStatus::connecting)) return;
    const std::optional<ServerNode> node = selectedNode();
    if (!node) return;
    // Without a recorded choice there is nothing to compare with, so the present one becomes the
    // baseline and no reconnect follows from this call.
    if (!m_stackChoice) {
        m_stackChoice = chooseConnectStack(*node);
        if (!m_attemptStartedAt) m_attemptStartedAt = nowUs();
        return;
    }
    // Right after an attempt starts, stack readings may still be moving because of the tunnel
    // itself, so they are not acted on until kSettleAfterConnect has passed.
    if (m_attemptStartedAt && nowUs() - *m_attemptStartedAt < us(kSettleAfterConnect)) return;
    const bool unreachable = !isFamilyReachable(*node);
    if (chooseConnectStack(*node) == *m_stackChoice && !unreachable) return;
    // Restarting the timer merges several checks in quick succession into one.
    m_checkTimer.cancel();
    m_checkTimer.startSingleShot(kCheckDelay, [this] { runCheckTimer(); });
}

// Everything is tested again because the status, the selected node or the stack may have changed
// during the delay.
void VpnConnectionController::runCheckTimer() {
    if (m_reconnecting || (m_status != VpnStatus::connected && m_status != VpnStatus::connecting)) return;
    if (m_attemptStartedAt && nowUs() - *m_attemptStartedAt < us(kSettleAfterConnect)) return;
    const std::optional<ServerNode> node = selectedNode();
    if (!node) return;
    // Reachability comes first: reconnecting with another stack would not help if the node shares
    // no family with the network.
    if (!isFamilyReachable(*node)) {
        onNodeUnreachable(*node);
        return;
    }
    if (!m_stackChoice || !(*m_stackChoice == chooseConnectStack(*node))) {
        AppLog::info(QStringLiteral("stack changed → reconnecting tunnel"));
        fireAndForget(reconnect());
    }
}

// Picks the node with the lowest measured latency among those that have a sealed payload, share a
// family with the stack and have not failed. With A at 80, B at 40 and a failed C at 10, B is
// chosen; on a tie the earlier node stays. With sameCountry false the country is not compared at
// all, so callers should try the same country first.
std::optional<ServerNode> findFallbackNode(const QList<ServerNode>& nodes, const ServerNode& node, bool sameCountry,
                                           NetworkStack stack, const NodeLatencies& latencies,
                                           const NodeIdSet& failed) {
    const QString country = nodeCountryCode(node);
    // "XX" stands for an unknown country, so two such nodes cannot be assumed to be in the same
    // place.
    if (sameCountry && country == u"XX") return std::nullopt;
    const ServerNode* best = nullptr;
    int bestLatency = 0;
    for (const ServerNode& candidate : nodes) {
        if (candidate.id == node.id || !hasSealedPayload(candidate) || !reachesByFamily(candidate, stack)) continue;
        if (failed.contains(candidate.id)) continue;
        if (sameCountry && nodeCountryCode(candidate) != country) continue;
        const auto latency = latencies.constFind(candidate.id);
        // A node without a measurement is skipped, as there is no sign that it answers.
        if (latency == latencies.constEnd()) continue;
        if (!best || *latency < bestLatency) {
            best = &candidate;
            bestLatency = *latency;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

// Escalates in steps: keep the session while data arrives, switch by itself within the country,
// ask before leaving it, and otherwise stay on the node.
void VpnConnectionController::onNodeUnreachable(const ServerNode& node) {
    const QString id = QString::number(node.id);
    if (isTrafficFlowing()) {
        AppLog::info("node " + id + " probe-unreachable but rx active in last 30s — keeping session");
        return;
    }
    // A switch started earlier may still be waiting for its outcome; a second one would change the
    // selection underneath it.
    if (m_failoverInProgress) return;
    const NetworkStack stack = m_networkStack.stack();
    const QList<ServerNode> nodes = m_serverList.nodes();
    if (const std::optional<ServerNode> same =
            findFallbackNode(nodes, node, true, stack, m_serverList.latencies(), m_serverList.failed())) {
        AppLog::info("node " + id + " unreachable → trying " + QString::number(same->id) + " (same country " +
                     nodeCountryCode(node) + ")");
        fireAndForget(switchToFallback(node, *same));
        return;
    }
    const std::optional<ServerNode> other =
        findFallbackNode(nodes, node, false, stack, m_serverList.latencies(), m_serverList.failed());
    if (!other) {
        AppLog::info("node " + id + " unreachable, no live fallback → keeping session");
        return;
    }
    fireAndForget(offerCrossCountryFallback(node, *other));
}

// Selects the fallback, reconnects and watches the outcome, undoing the selection if the attempt
// ends without a connection. Both nodes are taken by value because the server list may change
// during the waits.
QCoro::Task<> VpnConnectionController::switchToFallback(ServerNode node, ServerNode fallback) {
    QPointer<VpnConnectionController> self(this);
    m_failoverInProgress = true;
    std::exception_ptr failure;
    try {
        m_serverList.selectNode(fallback, false);
        QCoro::Task<> reconnecting = reconnectIfActive();
        co_await reconnecting;
        if (self) {
            QCoro::Task<VpnStatus> watching = self->waitForConnectOutcome(kFallbackWatch);
            const VpnStatus outcome = co_await watching;
            // An outcome that is neither connected nor ended when the watch returns leaves the
            // fallback selected and shows no message.
            if (self && outcome == VpnStatus::connected) {
                AppToast::warning(
                    appText(QStringLiteral("vpn.stack_switch.fallback"), {{QStringLiteral("name"), fallback.name}}));
            } else if (self && isEnded(outcome)) {
                const QString fallbackId = QString::number(fallback.id);
                // The pending reconnect still has to use the selection, so restoring the old node
                // now would send it back to the unreachable one.
                if (self->m_recoveryReconnectPending) {
                    AppLog::warn("fallback " + fallbackId +
                                 " failed but a recovery reconnect is pending — keeping "
                                 "selection");
                } else {
                    AppLog::warn("fallback " + fallbackId + " failed to connect — restoring selection to " +
                                 QString::number(node.id));
                    const std::optional<ServerNode> selected = self->selectedNode();
                    // Restores the old node only if the fallback is still selected, so a choice
                    // the user made in the meantime is not overwritten.
                    if (selected && selected->id == fallback.id) self->m_serverList.selectNode(node, false);
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared on success and on failure alike; otherwise onNodeUnreachable would refuse every
    // later fail-over.
    if (self) self->m_failoverInProgress = false;
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> VpnConnectionController::offerCrossCountryFallback(ServerNode node, ServerNode fallback) {
    QPointer<VpnConnectionController> self(this);
    const QString id = QString::number(node.id);
    // The quiet period holds after either answer, so a user who declined is not asked again at
    // each check.
    if (m_lastCrossCountryPromptAt && nowUs() - *m_lastCrossCountryPromptAt < us(kCrossCountryQuiet)) co_return;
    // Leaving here does not start the quiet period, so the question can still be asked as soon as
    // the app is visible.
    if (!isForeground() || !ConnectionUi::hasScreen()) {
        AppLog::info("node " + id +
                     " unreachable, cross-country fallback needs consent but app is not visible → "
                     "keeping selection");
        co_return;
    }
    if (m_crossCountryPromptOpen) co_return;
    m_crossCountryPromptOpen = true;
    QCoro::Task<bool> asking =
        ConnectionUi::askQuestion(appText(QStringLiteral("vpn.cross_country.title")),
                                  appText(QStringLiteral("vpn.cross_country.body"),
                                          {{QStringLiteral("from"), countryDisplayName(nodeCountryCode(node))},
                                           {QStringLiteral("to"), countryDisplayName(nodeCountryCode(fallback))},
                                           {QStringLiteral("node"), fallback.name}}),
                                  appText(QStringLiteral("vpn.cross_country.confirm")));
    const bool accepted = co_await asking;
    if (!self) co_return;
    m_crossCountryPromptOpen = false;
    // Counted from the answer, not from the opening of the dialog, so a prompt left open for long
    // does not use up its own quiet period.
    m_lastCrossCountryPromptAt = nowUs();
    const std::optional<ServerNode> selected = selectedNode();
    // The dialog may stay open for any length of time. Consent applies only if the same node is
    // still selected, no reconnect is running and the fallback is still in the list.
    if (!accepted || m_reconnecting || !selected || selected->id != node.id ||
        !findNodeById(m_serverList.nodes(), fallback.id))
        co_return;
    AppLog::info("node " + id + " unreachable → user accepted cross-country fallback to " +
                 QString::number(fallback.id));
    QCoro::Task<> switching = switchToFallback(node, fallback);
    co_await switching;
}

QCoro::Task<> VpnConnectionController::handleDrop(std::optional<qint64> attemptStartedAtUs) {
    QPointer<VpnConnectionController> self(this);
    // Taken before the bridge is asked, so the waits below do not inflate the reported times.
    const qint64 now = nowUs();
    QCoro::Task<StopCause> asking = bridge().lastStopCause();
    const StopCause cause = co_await asking;
    // An expected stop is not a drop: it produces neither a report nor a message.
    if (!self || cause.expected) co_return;
    QCoro::Task<std::optional<QString>> reading = bridge().lastCoreError();
    const std::optional<QString> error = co_await reading;
    if (!self) co_return;

    ReportExtras extras{{QStringLiteral("stop_reason"), cause.reason}, {QStringLiteral("stop_src"), cause.source}};
    if (m_lastResumedAt) {
        const qint64 gap = now - *m_lastResumedAt;
        extras.append({QStringLiteral("since_resume_ms"), QString::number(gap / 1000)});
        // Marks drops that probably happened during sleep and were noticed only after waking. With
        // an attempt started at 20 s, a resume at 95 s and the drop seen at 100 s, the gap is 5 s
        // and the session age 80 s, so the flag is added. A session of 60 s or less does not get
        // it.
        if (gap >= 0 && gap < us(15s) && attemptStartedAtUs && now - *attemptStartedAtUs > us(60s))
            extras.append({QStringLiteral("detect_lagged"), QStringLiteral("1")});
    }

    QString result = QStringLiteral("session_drop");
    std::optional<QString> kind;
    // This error domain sets a kind of its own. On the macos_developer_id channel the system
    // extension is then examined, and any state but installed replaces both result and kind, as a
    // missing approval explains the drop better.
    if (error && error->contains(u"NEAgentErrorDomain")) {
        kind = QStringLiteral("ne_agent_gone");
        auto* sysex = ServiceRegistry::instance().find<SystemExtensionService>();
        if (AppConfig::activeChannel().id == u"macos_developer_id" && sysex) {
            QPointer<SystemExtensionService> watched(sysex);
            QCoro::Task<SysexStatus> refreshing = sysex->refreshState();
            const SysexStatus state = co_await refreshing;
            if (!self) co_return;
            extras.append({QStringLiteral("sysex"), enumValueName(state)});
            if (state != SysexStatus::installed) {
                result = QStringLiteral("tun_failure_sysex");
                kind = QStringLiteral("sysexApprovalRequired");
            }
        }
    }
    std::optional<std::chrono::milliseconds> elapsed;
    // Measured from the attempt passed in, because m_attemptStartedAt may have changed by now.
    // Without that value failureExtras falls back to the member.
    if (attemptStartedAtUs) elapsed = std::chrono::milliseconds((now - *attemptStartedAtUs) / 1000);
    logConnectResult(result, elapsed, extras, error, kind);

    // The toast needs no notification service; only the system notification does.
    if (isForeground()) {
        AppToast::warning(appText(QStringLiteral("notify.vpn.dropped.body")));
    } else if (auto* notifications = ServiceRegistry::instance().find<LocalNotificationsInterface>()) {
        notifications->show(LocalNotificationsInterface::kConnectionDropped,
                            appText(QStringLiteral("notify.vpn.dropped.title")),
                            appText(QStringLiteral("notify.vpn.dropped.body")));
    }
}

void VpnConnectionController::onTamperChanged(bool tampered) {
    // Notifies only on the change from untouched to tampered and only in the background, so
    // repeated reports of the same state stay silent. The old m_proxyTampered has to be read
    // before setProxyTampered is called below.
    if (tampered && !m_proxyTampered && !isForeground()) {
        if (auto* notifications = ServiceRegistry::instance().find<LocalNotificationsInterface>())
            notifications->show(LocalNotificationsInterface::kProxyChanged,
                                appText(QStringLiteral("notify.vpn.tampered.title")),
                                appText(QStringLiteral("notify.vpn.tampered.body")));
    }
    setProxyTampered(tampered);
}
