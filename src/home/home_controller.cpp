#include "home/home_controller.h"

#include "account/user_controller.h"
#include "api/api_errors.h"
#include "connection/apple_vpn_bridge.h"
#include "connection/connection_ui_hooks.h"
#include "connection/vpn_connection_controller.h"
#include "core/app_log.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/local_storage.h"
#include "home/main_shell_interface.h"
#include "nodes/node_probe_interface.h"
#include "nodes/server_list_controller.h"
#include "shop/plan_catalog_interface.h"
#include "support/failure_report_interface.h"
#include "tv/country_flag.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace {

bool isEnded(VpnStatus status) {
    return status == VpnStatus::disconnected || status == VpnStatus::error;
}

QCoro::Task<bool> ask(const char* title, const QString& message, const char* confirm) {
    QCoro::Task<bool> asking =
        ConnectionUi::askQuestion(appText(QString::fromLatin1(title)), message, appText(QString::fromLatin1(confirm)));
    const bool confirmed = co_await asking;
    co_return confirmed;
}

void switchToPlansTab() {
    if (auto* shell = ServiceRegistry::instance().find<MainShellInterface>())
        shell->switchTab(MainShellInterface::kPlansTab);
}

}  // namespace

HomeController::HomeController(UserController& user, ServerListController& serverList, VpnConnectionController& vpn,
                               NodeProbeInterface* probes, LocalStorage& storage, QObject* parent)
    : QObject(parent), m_user(user), m_serverList(serverList), m_vpn(vpn), m_probes(probes), m_storage(storage) {}

void HomeController::setConnectBusy(bool busy) {
    if (m_connectBusy == busy) return;
    m_connectBusy = busy;
    emit connectBusyChanged(busy);
}

NodeProbeInterface* HomeController::probes() const {
    return m_probes ? m_probes : ServiceRegistry::instance().find<NodeProbeInterface>();
}

QCoro::Task<> HomeController::onConnectPressed() {
    QPointer<HomeController> self(this);
    if (m_connectBusy) co_return;
    if (!isEnded(m_vpn.status())) {
        QCoro::Task<> toggling = m_vpn.toggle();
        co_await toggling;
        co_return;
    }
    QCoro::Task<bool> checking = checkConnectBlocked();
    const bool blocked = co_await checking;
    if (!self || blocked) co_return;
    // A second press while the gate's dialog was open got here too.
    if (m_connectBusy) co_return;
    setConnectBusy(true);
    std::exception_ptr failure;
    try {
        QCoro::Task<> preflight = connectPreflight();
        co_await preflight;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    setConnectBusy(false);
    if (failure) {
        AppLog::error(QStringLiteral("connect preflight failed"), LogError(failure));
        AppToast::error(apiErrorMessage(failure));
    }
}

QCoro::Task<bool> HomeController::checkConnectBlocked() {
    QPointer<HomeController> self(this);
    const std::optional<UserSubscription> subscription = m_user.subscription();
    if (!subscription || !subscription->planId) {
        QCoro::Task<bool> asking =
            ask("connect.blocked.noPlan.title", appText(QStringLiteral("connect.blocked.noPlan.body")),
                "home.sub.expired.browse");
        if (co_await asking) switchToPlansTab();
        co_return true;
    }
    std::optional<qint64> expiry = subscription->expiredAt;
    if (!expiry) {
        const std::optional<UserInfo> info = m_user.userInfo();
        if (info) expiry = info->expiredAt;
    }
    const bool running = !expiry || *expiry <= 0 || *expiry >= Clock::instance().epochSeconds();
    if (running) {
        if (subscription->transferEnable <= 0 || subscription->u + subscription->d < subscription->transferEnable)
            co_return false;
        QCoro::Task<bool> asking =
            ask("connect.blocked.depleted.title", appText(QStringLiteral("connect.blocked.depleted.body")),
                "home.sub.depleted.action");
        if (co_await asking) {
            if (auto* plans = ServiceRegistry::instance().find<PlanCatalogInterface>())
                plans->showTrafficDepletedSheet();
        }
        co_return true;
    }
    const bool renewable = !subscription->plan || subscription->plan->renew == 1;
    QCoro::Task<bool> asking = ask(
        "connect.blocked.expired.title",
        appText(renewable ? QStringLiteral("connect.blocked.expired.body")
                          : QStringLiteral("connect.blocked.expired.bodyNoRenew")),
        renewable ? "home.sub.expired.renew" : "home.sub.expired.browse");
    if (co_await asking && self) {
        if (renewable) {
            renewCurrentPlan();
        } else {
            switchToPlansTab();
        }
    }
    co_return true;
}

void HomeController::renewCurrentPlan() {
    const std::optional<UserSubscription> subscription = m_user.subscription();
    if (!subscription || !subscription->planId || *subscription->planId < 1) return;
    fireAndForget(renewPlan(*subscription->planId));
}

QCoro::Task<> HomeController::renewPlan(qint64 planId) {
    auto* plans = ServiceRegistry::instance().find<PlanCatalogInterface>();
    if (!plans) co_return;
    if (plans->hasPlan(planId)) {
        plans->openRenewSheet(planId);
        co_return;
    }
    QCoro::Task<> reloading = plans->reload();
    co_await reloading;
    plans = ServiceRegistry::instance().find<PlanCatalogInterface>();
    if (plans && plans->hasPlan(planId)) {
        plans->openRenewSheet(planId);
    } else {
        AppToast::info(appText(QStringLiteral("plans.renew.unavailable")));
    }
}

QCoro::Task<std::optional<int>> HomeController::probeNodeLatency(ServerNode node) {
    if (!hasSealedPayload(node)) co_return std::nullopt;
    NodeProbeInterface* prober = probes();
    if (!prober) co_return std::nullopt;
    QCoro::Task<QList<std::optional<int>>> pinging = prober->pingBatch({node});
    const QList<std::optional<int>> answer = co_await pinging;
    if (answer.isEmpty()) co_return std::nullopt;
    co_return answer.first();
}

QCoro::Task<> HomeController::connectPreflight() {
    QPointer<HomeController> self(this);
    std::optional<ServerNode> node = m_serverList.selectedNode();
    if (!node || !hasSealedPayload(*node)) {
        const std::optional<UserSubscription> subscription = m_user.subscription();
        QCoro::Task<> refreshing =
            m_serverList.refreshAndRemember(subscription ? subscription->nodesVersion : std::nullopt);
        co_await refreshing;
        if (!self) co_return;
        node = m_serverList.selectedNode();
        if (!node || !hasSealedPayload(*node)) {
            AppToast::error(appText(QStringLiteral("connect.no_sealed_node")));
            co_return;
        }
    }

    QCoro::Task<std::optional<int>> probing = probeNodeLatency(*node);
    std::optional<int> latency = co_await probing;
    if (!self) co_return;

    if (!latency && m_serverList.recentlyPurchased()) {
        AppToast::info(appText(QStringLiteral("connect.activating")));
        co_await TimerService::instance().sleepFor(3s);
        if (!self) co_return;
        QCoro::Task<std::optional<int>> again = probeNodeLatency(*node);
        latency = co_await again;
        if (!self) co_return;
        if (!latency) {
            QCoro::Task<bool> asking = ask("connect.activating.wait.title",
                                           appText(QStringLiteral("connect.activating.wait.body")),
                                           "connect.unreachable.continue");
            if (!co_await asking || !self) co_return;
        }
        QCoro::Task<> intent = connectIntent();
        co_await intent;
        co_return;
    }

    if (!latency) {
        if (!m_storage.getBool(QString::fromLatin1(kAutoSwitchKey), true)) {
            QCoro::Task<bool> asking = ask("connect.unreachable.title",
                                           appText(QStringLiteral("connect.unreachable.subtitle")),
                                           "connect.unreachable.continue");
            if (!co_await asking || !self) co_return;
            QCoro::Task<> intent = connectIntent();
            co_await intent;
            co_return;
        }
        QCoro::Task<AutoSwitchResult> switching = autoSwitchNode(*node);
        const AutoSwitchResult result = co_await switching;
        if (!self) co_return;
        switch (result.outcome) {
            case AutoSwitchResult::Outcome::found: {
                m_serverList.selectNode(*result.node, false);
                AppToast::info(
                    appText(QStringLiteral("connect.auto_switch.switched"), {{QStringLiteral("name"), result.node->name}}));
                if (m_vpn.status() == VpnStatus::connected || m_vpn.status() == VpnStatus::connecting) {
                    QCoro::Task<> reconnecting = m_vpn.reconnectIfActive();
                    co_await reconnecting;
                } else {
                    QCoro::Task<> intent = connectIntent();
                    co_await intent;
                }
                co_return;
            }
            case AutoSwitchResult::Outcome::userCancelled:
                co_return;
            case AutoSwitchResult::Outcome::exhausted:
                if (auto* reporter = ServiceRegistry::instance().find<FailureReportInterface>()) {
                    ReportExtras extras{{QStringLiteral("seed_server_id"), QString::number(node->id)},
                                        {QStringLiteral("tried"), QString::number(result.tried)},
                                        {QStringLiteral("groups_tried"), QString::number(result.groupsTried)}};
                    if (result.abortedEarly) extras.append({QStringLiteral("aborted_early"), QStringLiteral("1")});
                    QPointer<VpnConnectionController> vpn(&m_vpn);
                    reporter->reportFailure(
                        [vpn]() -> QCoro::Task<std::optional<QString>> {
                            if (!vpn) return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
                            return vpn->bridge().recentCoreLogs();
                        },
                        extras, QStringLiteral("auto_switch_exhausted"), std::nullopt,
                        QStringLiteral("auto_switch_exhausted"));
                }
                [[fallthrough]];
            case AutoSwitchResult::Outcome::noCandidates: {
                QCoro::Task<bool> asking = ask("connect.no_available.title",
                                               appText(QStringLiteral("connect.no_available.subtitle")),
                                               "connect.unreachable.continue");
                if (!co_await asking || !self) co_return;
                QCoro::Task<> intent = connectIntent();
                co_await intent;
                co_return;
            }
        }
        co_return;
    }

    QCoro::Task<> intent = connectIntent();
    co_await intent;
}

QCoro::Task<AutoSwitchResult> HomeController::autoSwitchNode(ServerNode seed) {
    QPointer<HomeController> self(this);
    const NodeGroups groups = m_serverList.groupByCountry();
    const QString home = nodeCountryCode(seed);
    QList<const QList<ServerNode>*> ordered;
    for (const auto& [country, nodes] : groups)
        if (country == home) ordered.append(&nodes);
    for (const auto& [country, nodes] : groups)
        if (country != home) ordered.append(&nodes);

    AutoSwitchResult result;
    int deadGroups = 0;
    bool first = true;
    for (const QList<ServerNode>* group : std::as_const(ordered)) {
        QList<ServerNode> candidates;
        for (const ServerNode& node : *group)
            if (hasSealedPayload(node) && node.id != seed.id) candidates.append(node);
        if (candidates.isEmpty()) continue;
        if (!first) {
            const QString country = countryFlagEmoji(candidates.first()) + u' ' + countryDisplayName(candidates.first());
            QCoro::Task<bool> asking =
                ask("connect.try_next_country.title",
                    appText(QStringLiteral("connect.try_next_country.subtitle"), {{QStringLiteral("country"), country}}),
                    "connect.try_next_country.confirm");
            const bool confirmed = co_await asking;
            if (!self) co_return result;
            if (!confirmed) {
                result.outcome = AutoSwitchResult::Outcome::userCancelled;
                co_return result;
            }
        }
        NodeProbeInterface* prober = probes();
        if (prober) {
            QCoro::Task<> pinging = prober->pingNodes(candidates, kAutoSwitchConcurrency);
            co_await pinging;
            if (!self) co_return result;
        }
        const NodeLatencies& latencies = m_serverList.latencies();
        const ServerNode* best = nullptr;
        int bestLatency = 0;
        for (const ServerNode& candidate : std::as_const(candidates)) {
            const auto latency = latencies.constFind(candidate.id);
            if (latency == latencies.constEnd()) continue;
            if (!best || *latency < bestLatency) {
                best = &candidate;
                bestLatency = *latency;
            }
        }
        result.tried += int(candidates.size());
        result.groupsTried += 1;
        if (best) {
            result.outcome = AutoSwitchResult::Outcome::found;
            result.node = *best;
            co_return result;
        }
        deadGroups += 1;
        if (deadGroups >= kDeadGroupsLimit && result.tried >= kTriedLimit) {
            AppLog::warn("auto_switch: " + QString::number(deadGroups) + " consecutive groups all dead (" +
                         QString::number(result.tried) + " nodes) — aborting scan as systemic failure");
            result.outcome = AutoSwitchResult::Outcome::exhausted;
            result.abortedEarly = true;
            co_return result;
        }
        first = false;
    }
    result.outcome = result.tried > 0 ? AutoSwitchResult::Outcome::exhausted : AutoSwitchResult::Outcome::noCandidates;
    co_return result;
}

QCoro::Task<> HomeController::connectIntent() {
    const VpnStatus status = m_vpn.status();
    if (!isEnded(status)) {
        AppLog::info("connect intent: already " + enumText(status) + " — leaving it alone");
        co_return;
    }
    QCoro::Task<> connecting = m_vpn.connect();
    co_await connecting;
}

#include "moc_home_controller.cpp"
