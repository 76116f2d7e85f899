/*
 * Drives the home screen's data loads, its start-up popups and the press of the connect button.
 * onInit subscribes to lifecycle, window and tab events and starts bootstrap; later a resume or
 * focus picks a critical or a full load by the age of the last ones. Popups go through
 * runStartupPopups, one pass at a time, with canShowPopup asked before each step. A connect press
 * passes the subscription gate, then connectPreflight, which probes the selected node and may turn
 * to autoSwitchNode before connectIntent. Coroutines that need the controller after a wait check a
 * QPointer to it first.
 */
#include "home/home_controller.h"

#include "account/subscription_gate.h"
#include "account/user_controller.h"
#include "api/api_errors.h"
#include "api/app_config_bundle_service.h"
#include "api/core_config_service.h"
#include "api/session_service_interface.h"
#include "connection/apple_vpn_bridge.h"
#include "connection/connection_ui_hooks.h"
#include "connection/vpn_connection_controller.h"
#include "core/app_format.h"
#include "core/app_log.h"
#include "core/app_navigator.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/local_storage.h"
#include "home/intro_tour_interface.h"
#include "home/main_shell_controller.h"
#include "home/main_shell_interface.h"
#include "nodes/node_probe_interface.h"
#include "nodes/server_list_controller.h"
#include "platform/window_controller.h"
#include "referral/activity_service_interface.h"
#include "referral/checkin_service_interface.h"
#include "referral/event_poller_interface.h"
#include "referral/notices_service_interface.h"
#include "referral/startup_popups_interface.h"
#include "shop/coupon_wallet_interface.h"
#include "shop/plan_catalog_interface.h"
#include "support/failure_report_interface.h"
#include "support/tickets_service_interface.h"
#include "tv/country_flag.h"

#include <QPointer>

#include <vector>

using namespace std::chrono_literals;

namespace {
constexpr char kShellRoute[] = "/shell";

// The neighbour given at creation, else the one registered now (or none).
template <typename T>
T* givenOrRegistered(T* given) {
    return given ? given : ServiceRegistry::instance().find<T>();
}

// Without a registered session service the client counts as signed out.
bool isSignedIn() {
    const auto* session = ServiceRegistry::instance().find<SessionServiceInterface>();
    return session && session->isSignedIn();
}

// The task is taken by value, so this coroutine's frame keeps it alive until it is over. Whatever
// it throws ends here without a log line.
QCoro::Task<> swallowErrors(QCoro::Task<> task) {
    try {
        co_await task;
    } catch (...) {
    }
}

// The account refresh answers false instead of failing; in the joint wait of
// the full refresh that is a failure like any other, with the refresh's own
// error when it has one.
QCoro::Task<> failUnlessRefreshed(UserController* user) {
    QPointer<UserController> held(user);
    QCoro::Task<bool> refreshing = user->refresh();
    const bool refreshed = co_await refreshing;
    if (refreshed) co_return;
    // The controller may be gone after the wait, so its error is read through the QPointer. If
    // there is none to pass on, the StateError below still makes the joint wait fail.
    if (held && held->lastRefreshFailure()) std::rethrow_exception(held->lastRefreshFailure());
    throw StateError("account refresh failed");
}

// Unlike the account refresh beside it in loadAll, a failed core bundle ends here as a log line
// and does not fail the full refresh.
QCoro::Task<> loadCoreBundle(CoreConfigService& core) {
    try {
        QCoro::Task<> loading = core.loadBundle();
        co_await loading;
    } catch (...) {
        logCoreConfigRefreshFailure(std::current_exception());
    }
}

// How a load under a limit ended.
struct LimitedLoad {
    bool timedOut = false;
    std::exception_ptr error;
    bool succeeded() const { return !timedOut && !error; }
    // Meant for a load that did not succeed: with neither field set it would hand on a null error.
    // Both callers test succeeded() first.
    QString failureText() const { return timedOut ? QStringLiteral("timeout") : exceptionText(error); }
};

// Awaits `load` for at most `limit`; past it the load runs on. A time-out
// of the load's own counts as its error, not as the limit.
QCoro::Task<LimitedLoad> awaitWithin(QCoro::Task<> load, std::chrono::milliseconds limit) {
    SharedTask<> shared(std::move(load));
    LimitedLoad outcome;
    try {
        QCoro::Task<> waiting = shared.waitFor(limit);
        co_await waiting;
    } catch (const TimeoutError&) {
        // TimeoutError can come from waitFor or from the load itself, and only in the first case
        // is the load still unfinished. If the limit were 10 s and a request inside gave up after
        // 4 s, the load would be done, so timedOut stays false and the error is kept.
        outcome.timedOut = !shared.isDone();
        if (!outcome.timedOut) outcome.error = std::current_exception();
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

// Any other status, connecting included, counts as a live connection that a new connect must not
// disturb.
bool isEnded(VpnStatus status) {
    return status == VpnStatus::disconnected || status == VpnStatus::error;
}

// `title` and `confirm` are translation keys looked up here, while `message` must arrive already
// translated, since some callers fill in placeholders.
QCoro::Task<bool> ask(const char* title, const QString& message, const char* confirm) {
    QCoro::Task<bool> asking =
        ConnectionUi::askQuestion(appText(QString::fromLatin1(title)), message, appText(QString::fromLatin1(confirm)));
    const bool confirmed = co_await asking;
    co_return confirmed;
}

}  // namespace

void logSilentRefreshFailure(const QString& name, const QString& error, bool silent) {
    if (!silent) return;
    AppLog::warn(QStringLiteral("silent ") + name + QStringLiteral(" refresh failed: ") + error);
}

void logCoreConfigRefreshFailure(const std::exception_ptr& error) {
    AppLog::warn(QStringLiteral("core-config refresh failed (non-fatal)"), LogError(error));
}

// The references are kept as given, so the three controllers and the storage must outlive this
// object. The pointers may be null; the getters below then ask the registry.
HomeController::HomeController(UserController& user, ServerListController& serverList, VpnConnectionController& vpn,
                               NoticesServiceInterface* notices, CheckinServiceInterface* checkin,
                               ActivityServiceInterface* activity, TicketsServiceInterface* tickets,
                               NodeProbeInterface* probes, EventPollerInterface* events, LocalStorage& storage,
                               QObject* parent)
    : QObject(parent),
      m_user(user),
      m_serverList(serverList),
      m_vpn(vpn),
      m_notices(notices),
      m_checkin(checkin),
      m_activity(activity),
      m_tickets(tickets),
      m_probes(probes),
      m_events(events),
      m_storage(storage) {}

std::shared_ptr<HomeController> HomeController::fromRegistry() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    return std::make_shared<HomeController>(
        registry.get<UserController>(), registry.get<ServerListController>(), registry.get<VpnConnectionController>(),
        registry.find<NoticesServiceInterface>(), registry.find<CheckinServiceInterface>(),
        registry.find<ActivityServiceInterface>(), registry.find<TicketsServiceInterface>(),
        registry.find<NodeProbeInterface>(), registry.find<EventPollerInterface>(), registry.get<LocalStorage>());
}

// The event sources are optional and are connected before the first load starts. A tab change
// loads nothing; it only gives popups that were deferred earlier another chance.
void HomeController::onInit() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (auto* lifecycle = registry.find<AppLifecycle>())
        m_lifecycleWatcher = connect(lifecycle, &AppLifecycle::stateChanged, this, &HomeController::onLifecycleChanged);
    if (auto* window = WindowController::instance()) window->addListener(this);
    if (auto* shell = registry.find<MainShellController>())
        m_tabWatcher = connect(shell, &MainShellController::currentTabChanged, this,
                               [this] { fireAndForget(runStartupPopups()); });
    fireAndForget(bootstrap());
}

// Undoes what onInit registered. Loads already running are not cancelled; they notice a destroyed
// controller through their QPointer.
void HomeController::onClose() {
    disconnect(m_tabWatcher);
    disconnect(m_lifecycleWatcher);
    if (auto* window = WindowController::instance()) window->removeListener(this);
}

void HomeController::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged(busy);
}

void HomeController::setPreflighting(bool preflighting) {
    if (m_preflighting == preflighting) return;
    m_preflighting = preflighting;
    emit preflightingChanged(preflighting);
}

// When no service was given at creation the registry is asked on each call, so one registered
// later is still found. Callers must expect null. The getters down to events() work the same way.
NoticesServiceInterface* HomeController::notices() const {
    return givenOrRegistered(m_notices);
}

CheckinServiceInterface* HomeController::checkin() const {
    return givenOrRegistered(m_checkin);
}

ActivityServiceInterface* HomeController::activity() const {
    return givenOrRegistered(m_activity);
}

TicketsServiceInterface* HomeController::tickets() const {
    return givenOrRegistered(m_tickets);
}

NodeProbeInterface* HomeController::probes() const {
    return givenOrRegistered(m_probes);
}

EventPollerInterface* HomeController::events() const {
    return givenOrRegistered(m_events);
}

// None stands both for no subscription and for a subscription that carries no version.
std::optional<QString> HomeController::nodesVersion() const {
    const std::optional<UserSubscription> subscription = m_user.subscription();
    return subscription ? subscription->nodesVersion : std::nullopt;
}

// Signed out, it returns before m_bootstrapped is set, and canShowPopup then keeps refusing.
// Otherwise the first data comes either from a full refresh or, when the account is already held,
// from lighter loads that are not waited for.
QCoro::Task<> HomeController::bootstrap() {
    QPointer<HomeController> self(this);
    if (!isSignedIn()) {
        AppLog::warn(QStringLiteral("home bootstrap skipped: logged out"));
        co_return;
    }
    if (!m_user.subscription() && !m_user.userInfo()) {
        QCoro::Task<bool> refreshing = refresh(false);
        co_await refreshing;
        if (!self) co_return;
    } else {
        // Account data already held counts as a load made just now. Without these stamps the first
        // window focus would find no earlier load and start a full refresh.
        const std::chrono::milliseconds now = Clock::instance().monotonic();
        m_lastCriticalLoad = now;
        m_lastFullLoad = now;
        if (m_serverList.nodes().isEmpty())
            fireAndForget(swallowErrors(m_serverList.refreshAndRemember(nodesVersion())));
        fireAndForget(bootstrapLoads());
    }
    // Set only after the first refresh has ended, well or not. The popup pass that refresh()
    // starts on success comes before this line and is turned away by canShowPopup, so bootstrap
    // runs one of its own.
    m_bootstrapped = true;
    QCoro::Task<> popups = runStartupPopups();
    co_await popups;
}

// Runs when the account is already held, so it fetches neither the account nor the configuration
// bundles. Services that are not there are skipped.
QCoro::Task<> HomeController::bootstrapLoads() {
    std::vector<QCoro::Task<>> loads;
    if (auto* service = notices()) loads.push_back(service->refresh());
    if (auto* service = checkin()) loads.push_back(service->refresh());
    if (auto* service = activity()) loads.push_back(service->refresh());
    if (auto* wallet = ServiceRegistry::instance().find<CouponWalletInterface>()) loads.push_back(wallet->refresh());
    if (auto* service = tickets()) loads.push_back(service->refresh());
    if (auto* poller = events()) loads.push_back(poller->pollOnce());
    QCoro::Task<> all = swallowErrors(whenAll(std::move(loads)));
    co_await all;
}

QCoro::Task<> HomeController::loadCritical() {
    QPointer<HomeController> self(this);
    // Only the critical stamp moves. The full one keeps ageing through any number of critical
    // loads, so refreshOnResume comes back to a full refresh in time.
    m_lastCriticalLoad = Clock::instance().monotonic();
    setBusy(true);
    QCoro::Task<LimitedLoad> waiting = awaitWithin(loadCriticalData(), kLoadLimit);
    const LimitedLoad outcome = co_await waiting;
    if (!outcome.succeeded()) logSilentRefreshFailure(QStringLiteral("critical"), outcome.failureText(), true);
    if (self) setBusy(false);
}

QCoro::Task<> HomeController::loadCriticalData() {
    QPointer<HomeController> self(this);
    // The account goes first because the node check below compares against the version in the
    // refreshed subscription. The answer is not looked at: after a failed refresh the check uses
    // whatever version is held.
    QCoro::Task<bool> user = m_user.refresh();
    co_await user;
    if (!self) co_return;
    QCoro::Task<bool> nodes = m_serverList.refreshIfNodesVersionChanged(nodesVersion());
    co_await nodes;
    if (!self) co_return;
    // The check-in is left to the full refresh.
    if (auto* service = notices()) fireAndForget(service->refresh());
    // These are started without waiting, so neither their duration nor their failure counts
    // towards the limit and outcome seen by loadCritical.
    if (auto* service = activity()) fireAndForget(service->refresh());
    if (auto* service = tickets()) fireAndForget(service->refresh());
    if (auto* poller = events()) fireAndForget(poller->pollOnce());
}

// Runs the full load under kLoadLimit and answers whether it succeeded in that time. False after a
// time-out does not mean the load stopped: it runs on and may still bring in data. A silent
// refresh logs its failure, any other shows it as a toast.
QCoro::Task<bool> HomeController::refresh(bool silent) {
    QPointer<HomeController> self(this);
    const std::chrono::milliseconds now = Clock::instance().monotonic();
    // Stamped before the load, not after it, so that a focus event arriving meanwhile does not
    // start a second one. A failed load keeps its stamps too, which holds back the next attempt
    // from refreshOnResume.
    m_lastCriticalLoad = now;
    m_lastFullLoad = now;
    setBusy(true);
    QCoro::Task<LimitedLoad> waiting = awaitWithin(loadAll(), kLoadLimit);
    const LimitedLoad outcome = co_await waiting;
    if (outcome.succeeded()) {
        if (self) {
            fireAndForget(runStartupPopups());
            setBusy(false);
        }
        co_return true;
    }
    if (!silent)
        AppToast::error(outcome.timedOut ? appText(QStringLiteral("error.timeout")) : apiErrorMessage(outcome.error));
    logSilentRefreshFailure(QStringLiteral("full"), outcome.failureText(), silent);
    if (self) setBusy(false);
    co_return false;
}

QCoro::Task<> HomeController::loadAll() {
    QPointer<HomeController> self(this);
    ServiceRegistry& registry = ServiceRegistry::instance();
    std::vector<QCoro::Task<>> loads;
    loads.push_back(failUnlessRefreshed(&m_user));
    if (auto* service = notices()) loads.push_back(service->refresh());
    if (auto* service = checkin()) loads.push_back(service->refresh());
    if (auto* service = activity()) loads.push_back(service->refresh());
    if (auto* service = tickets()) loads.push_back(service->refresh());
    if (auto* poller = events()) loads.push_back(poller->pollOnce());
    if (auto* wallet = registry.find<CouponWalletInterface>()) loads.push_back(wallet->refresh());
    if (auto* bundle = registry.find<AppConfigBundleService>()) loads.push_back(bundle->refresh());
    if (auto* core = registry.find<CoreConfigService>()) loads.push_back(loadCoreBundle(*core));
    // The first failure once every load is over; the node list then waits
    // for the next refresh.
    QCoro::Task<> all = whenAll(std::move(loads));
    // Throws when any of the loads failed, the account included, and so skips the node list.
    // Waiting here also means that nodesVersion() below is read from the refreshed subscription.
    co_await all;
    if (!self) co_return;
    QCoro::Task<> nodes = m_serverList.refreshAndRemember(nodesVersion());
    co_await nodes;
}

QCoro::Task<> HomeController::refreshAfterPurchase() {
    m_lastCriticalLoad.reset();
    m_lastFullLoad.reset();
    // Recorded before the refresh, in wall-clock milliseconds. connectPreflight later asks the
    // server list whether a purchase was recent and is then more patient with a node that does not
    // answer.
    m_serverList.setLastPurchaseAt(Clock::instance().epochMs());
    QCoro::Task<bool> refreshing = refresh(false);
    co_await refreshing;
}

// Called for both a resume and a window focus, which can follow each other closely. Ages are taken
// from the monotonic clock, so changing the system time does not affect them.
void HomeController::refreshOnResume() {
    if (!isSignedIn()) return;
    const std::chrono::milliseconds now = Clock::instance().monotonic();
    // Within kResumeQuiet of the last load of either kind nothing happens, since a full refresh
    // sets this stamp as well. Past that, a full load no older than kFullRefreshAge leads to the
    // critical load; an older or missing one leads to a silent full refresh.
    if (m_lastCriticalLoad && now - *m_lastCriticalLoad < kResumeQuiet) return;
    if (m_lastFullLoad && now - *m_lastFullLoad <= kFullRefreshAge)
        fireAndForget(loadCritical());
    else
        fireAndForget(refresh(true));
}

void HomeController::onLifecycleChanged(AppLifecycleState state) {
    // Only paused and detached count as background; the other states leave popups allowed.
    m_inForeground = state != AppLifecycleState::paused && state != AppLifecycleState::detached;
    if (state != AppLifecycleState::resumed) return;
    refreshOnResume();
    fireAndForget(runStartupPopups());
}

// Focus is handled like a resume, but leaves m_inForeground alone: that flag follows the lifecycle
// only.
void HomeController::onWindowFocus() {
    refreshOnResume();
    fireAndForget(runStartupPopups());
}

// True only when the user is signed in, the first load is over, the app is in front, no tour is
// active and the shell route shows with no dialog or sheet above it. Without a navigator the
// answer is no.
bool HomeController::canShowPopup() const {
    if (!isSignedIn() || !m_bootstrapped || !m_inForeground) return false;
    const auto* tour = ServiceRegistry::instance().find<IntroTourInterface>();
    if (tour && tour->active()) return false;
    const AppNavigator* navigator = AppNavigator::instance();
    if (!navigator || navigator->currentRouteName() != QLatin1String(kShellRoute)) return false;
    return !navigator->isDialogOpen() && !navigator->isBottomSheetOpen();
}

QCoro::Task<> HomeController::runStartupPopups() {
    // Tab changes, focus, resume and refreshes all call this and may overlap. The flag keeps a
    // second pass from opening popups on top of the first; that call is dropped, not queued.
    if (m_popupRunning) co_return;
    m_popupRunning = true;
    QPointer<HomeController> self(this);
    if (!canShowPopup()) {
        const AppNavigator* navigator = AppNavigator::instance();
        const auto* tour = ServiceRegistry::instance().find<IntroTourInterface>();
        AppLog::info(QStringLiteral("popup deferred: route=") +
                     (navigator ? navigator->currentRouteName() : QString()) + QStringLiteral(" intro=") +
                     formatFlag(tour && tour->active()) + QStringLiteral(" fg=") + formatFlag(m_inForeground) +
                     QStringLiteral(" dialog=") + formatFlag(navigator && navigator->isDialogOpen()));
        m_popupRunning = false;
        co_return;
    }
    // The error is held back until m_popupRunning is cleared. Thrown straight through, it would
    // leave the flag set and block all later passes.
    std::exception_ptr failure;
    try {
        QCoro::Task<> unread = showUnreadPopupOnce();
        co_await unread;
        // Asked again after each popup, because the user may have signed out, changed route or
        // opened a dialog while it was showing.
        if (self && canShowPopup()) {
            QCoro::Task<> coupon = promptNewUserCouponOnce();
            co_await coupon;
            if (self && canShowPopup()) {
                QCoro::Task<> announcing = announceCoupons();
                co_await announcing;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) m_popupRunning = false;
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> HomeController::showUnreadPopupOnce() {
    if (m_unreadPopupShown) co_return;
    auto* popups = ServiceRegistry::instance().find<StartupPopupsInterface>();
    const NoticesServiceInterface* service = notices();
    // Nothing to show yet: a later pass shows what arrives later.
    if (!popups || !service || service->popupNoticeCount() == 0) co_return;
    // Set before the wait, so a popup that fails is not tried again by this controller.
    m_unreadPopupShown = true;
    QCoro::Task<> showing = popups->showUnreadPopup();
    co_await showing;
}

QCoro::Task<> HomeController::promptNewUserCouponOnce() {
    if (m_newUserCouponPrompted) co_return;
    auto* popups = ServiceRegistry::instance().find<StartupPopupsInterface>();
    if (!popups) co_return;
    // Set only once the popup service is there; a pass made without it leaves the prompt for a
    // later one.
    m_newUserCouponPrompted = true;
    QCoro::Task<> prompting = popups->promptNewUserCoupon();
    co_await prompting;
}

// Has no once-only flag of its own, so it is called in each pass that gets this far.
QCoro::Task<> HomeController::announceCoupons() {
    auto* popups = ServiceRegistry::instance().find<StartupPopupsInterface>();
    if (!popups) co_return;
    QCoro::Task<> announcing = popups->announceCoupons();
    co_await announcing;
}

// Presses during a preflight are ignored. With a live connection the press is passed to toggle()
// without gate or probe; otherwise the subscription gate comes first, then the preflight.
QCoro::Task<> HomeController::onConnectPressed() {
    QPointer<HomeController> self(this);
    if (m_preflighting) co_return;
    if (!isEnded(m_vpn.status())) {
        QCoro::Task<> toggling = m_vpn.toggle();
        co_await toggling;
        co_return;
    }
    QCoro::Task<bool> checking = checkConnectBlocked();
    const bool blocked = co_await checking;
    if (!self || blocked) co_return;
    // A second press while the gate's dialog was open got here too.
    if (m_preflighting) co_return;
    // From here to the matching reset further presses do nothing. The preflight's error is caught
    // so that the reset is reached after a failure too, and only then shown.
    setPreflighting(true);
    std::exception_ptr failure;
    try {
        QCoro::Task<> preflight = connectPreflight();
        co_await preflight;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    setPreflighting(false);
    if (failure) {
        AppLog::error(QStringLiteral("connect preflight failed"), LogError(failure));
        AppToast::error(apiErrorMessage(failure));
    }
}

QCoro::Task<bool> HomeController::checkConnectBlocked() {
    QCoro::Task<bool> checking = checkSubscriptionBlocked(m_user);
    const bool blocked = co_await checking;
    co_return blocked;
}

// The leading :: picks the free function; without it the name would find this method, which takes
// no argument.
void HomeController::renewCurrentPlan() {
    ::renewCurrentPlan(m_user);
}

// None covers a node without a sealed payload, a missing prober, an empty answer and a node that
// gave no latency; the callers treat them alike as unreachable. The node is taken by value so that
// it lives through the wait.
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
    // A missing node or payload gets one refresh of the node list and a second look at the
    // selection. If that does not help, the press ends with a toast.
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

    // Comes before the auto-switch on purpose of order: after a recent purchase a silent node gets
    // 3 seconds and a second probe instead of being replaced. If it answers then, the connect goes
    // ahead without a question; if not, the user decides.
    if (!latency && m_serverList.recentlyPurchased()) {
        AppToast::info(appText(QStringLiteral("connect.activating")));
        co_await TimerService::instance().sleepFor(3s);
        if (!self) co_return;
        QCoro::Task<std::optional<int>> again = probeNodeLatency(*node);
        latency = co_await again;
        if (!self) co_return;
        if (!latency) {
            QCoro::Task<bool> asking =
                ask("connect.activating.wait.title", appText(QStringLiteral("connect.activating.wait.body")),
                    "connect.unreachable.continue");
            // The answer is awaited first and `self` tested after it, since the controller may go
            // away while the dialog is open.
            if (!co_await asking || !self) co_return;
        }
        QCoro::Task<> intent = connectIntent();
        co_await intent;
        co_return;
    }

    if (!latency) {
        // Auto-switching is on unless the stored setting says false. When it is off, the user is
        // asked whether to connect to the silent node anyway.
        if (!m_storage.getBool(QString::fromLatin1(kAutoSwitchKey), true)) {
            QCoro::Task<bool> asking =
                ask("connect.unreachable.title", appText(QStringLiteral("connect.unreachable.subtitle")),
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
                AppToast::info(appText(QStringLiteral("connect.auto_switch.switched"),
                                       {{QStringLiteral("name"), result.node->name}}));
                // The connection may have been started from elsewhere while nodes were probed.
                // connectIntent would leave it alone, still on the old node, so a live one is
                // reconnected instead.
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
                    // The report may ask for the logs after this coroutine has ended, so the
                    // callback holds a QPointer instead of using the controller.
                    QPointer<VpnConnectionController> vpn(&m_vpn);
                    reporter->reportFailure(
                        [vpn]() -> QCoro::Task<std::optional<QString>> {
                            // The callback is not a coroutine itself: it only returns a task. The
                            // inner lambda captures nothing, so its task does not depend on the
                            // temporary that made it.
                            if (!vpn) return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
                            return vpn->bridge().recentCoreLogs();
                        },
                        extras, QStringLiteral("auto_switch_exhausted"), std::nullopt,
                        QStringLiteral("auto_switch_exhausted"));
                }
                // Apart from the report, an exhausted scan ends like one without candidates: the
                // user may still connect to the node first selected.
                [[fallthrough]];
            case AutoSwitchResult::Outcome::noCandidates: {
                QCoro::Task<bool> asking =
                    ask("connect.no_available.title", appText(QStringLiteral("connect.no_available.subtitle")),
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

// Looks for a reachable node one country at a time, the seed's own country first, and stops at the
// first country with a measured node. It selects nothing itself; the caller acts on the result.
QCoro::Task<AutoSwitchResult> HomeController::autoSwitchNode(ServerNode seed) {
    QPointer<HomeController> self(this);
    const NodeGroups groups = m_serverList.groupByCountry();
    const QString home = nodeCountryCode(seed);
    // Points into `groups`, which therefore has to stay alive and unchanged until the scan is
    // over.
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
        // Skipped without touching `first` or the counters. If the seed is the only usable node of
        // its country, the next country is therefore probed without a question.
        if (candidates.isEmpty()) continue;
        // From the second probed country on, the user must agree to leave the last one. Declining
        // ends the whole scan, not just this country.
        if (!first) {
            const QString country =
                countryFlagEmoji(candidates.first()) + u' ' + countryDisplayName(nodeCountryCode(candidates.first()));
            QCoro::Task<bool> asking = ask(
                "connect.try_next_country.title",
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
        // Read after the probing, which is expected to fill this map. A candidate without an entry
        // counts as unreachable.
        const NodeLatencies& latencies = m_serverList.latencies();
        const ServerNode* best = nullptr;
        int bestLatency = 0;
        for (const ServerNode& candidate : std::as_const(candidates)) {
            const auto latency = latencies.constFind(candidate.id);
            if (latency == latencies.constEnd()) continue;
            // A strict comparison, so on a tie the earlier node stays: with 80, 45 and 45 ms the
            // second one wins.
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
        // Both limits must be reached, so neither a few tiny countries nor one large one ends the
        // scan early. The dead groups are consecutive because a live one returns above.
        if (deadGroups >= kDeadGroupsLimit && result.tried >= kTriedLimit) {
            AppLog::warn("auto_switch: " + QString::number(deadGroups) + " consecutive groups all dead (" +
                         QString::number(result.tried) + " nodes) — aborting scan as systemic failure");
            result.outcome = AutoSwitchResult::Outcome::exhausted;
            result.abortedEarly = true;
            co_return result;
        }
        first = false;
    }
    // Nothing tried means that no country had a usable node besides the seed, which the caller
    // does not report as a failure.
    result.outcome = result.tried > 0 ? AutoSwitchResult::Outcome::exhausted : AutoSwitchResult::Outcome::noCandidates;
    co_return result;
}

QCoro::Task<> HomeController::connectIntent() {
    // The status is read again here because probes and dialogs may have taken a while, and a
    // connection started meanwhile must not be connected a second time.
    const VpnStatus status = m_vpn.status();
    if (!isEnded(status)) {
        AppLog::info("connect intent: already " + enumText(status) + " — leaving it alone");
        co_return;
    }
    QCoro::Task<> connecting = m_vpn.connect();
    co_await connecting;
}

#include "moc_home_controller.cpp"
