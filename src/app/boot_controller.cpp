/*
 * Runs the client's start-up sequence behind the splash and leaves either a replaced route, a
 * forced-update notice or a failure state with its texts. Control goes from onInit through a timer
 * to runBoot, which wraps runSteps and passes what it throws to handleFailure; retry and resetData
 * lead back into runBoot. The steps are coroutines on a controller that can be destroyed at a
 * suspension, so they carry a QPointer to it and a copy of the service pointers. Within a run, the
 * base URL is settled before the first connection, and the token load and configuration are
 * awaited before the steps that read them. Status, failure and reset flags change through setters
 * that signal the view.
 */
#include "app/boot_controller.h"

#include "account/credentials_store.h"
#include "account/session_service.h"
#include "account/user_controller.h"
#include "api/api_client.h"
#include "api/api_errors.h"
#include "api/api_exception.h"
#include "api/app_config_bundle_service.h"
#include "api/clock_check.h"
#include "api/core_config_service.h"
#include "api/device_api.h"
#include "api/device_identity_service.h"
#include "api/endpoint_race_report.h"
#include "api/endpoint_selector.h"
#include "api/endpoint_service.h"
#include "api/envelope_session_service.h"
#include "api/handshake_api.h"
#include "api/rule_set_service.h"
#include "api/seal_key_service.h"
#include "api/site_config_service.h"
#include "api/transport_error.h"
#include "api/udp_exchange.h"
#include "api/vpn_connection_interface.h"
#include "app/boot_ui_hooks.h"
#include "connection/network_monitor.h"
#include "connection/region_service.h"
#include "core/app_config.h"
#include "core/app_log.h"
#include "core/app_navigator.h"
#include "core/app_paths.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/first_frame_gate.h"
#include "core/local_storage.h"
#include "core/log_redaction.h"
#include "core/route_scope.h"
#include "core/secure_store.h"
#include "core/storage_reset.h"
#include "core/timer_service.h"
#include "nodes/network_stack_service.h"
#include "nodes/server_list_controller.h"
#include "platform/process_clock.h"
#include "referral/invite_match_interface.h"
#include "referral/urgent_notice_interface.h"
#include "support/deep_link_service_interface.h"
#include "support/notification_permission_interface.h"
#include "support/upgrade_check_interface.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <vector>

namespace {
// These keys serve as the boot status and also as the step name in the failure texts, where
// handleFailure puts the status it finds on entry.
const QString kInitializing = QStringLiteral("boot.initializing");
const QString kResolvingEndpoint = QStringLiteral("boot.resolvingEndpoint");
const QString kRescuing = QStringLiteral("boot.rescuing");
const QString kPreparingDevice = QStringLiteral("boot.preparingDevice");
const QString kConnecting = QStringLiteral("boot.connecting");
const QString kWaitingNetwork = QStringLiteral("boot.waitingNetwork");
const QString kLoadingConfig = QStringLiteral("boot.loadingConfig");
const QString kReady = QStringLiteral("boot.ready");
const QString kFailed = QStringLiteral("boot.failed");
const QString kFailedStorage = QStringLiteral("boot.failedStorage");

// The legal consent could not be put before the user (no window to show it
// in): the boot stops, and the stored data is not at fault.
class ConsentNotShownError : public StateError {
public:
    using StateError::StateError;
    QString typeName() const override { return QStringLiteral("ConsentNotShownError"); }
};

// A type test made by rethrowing and catching again, so a class derived from E matches too. The
// callers only compare the result with null and do not read through the pointer. The error must
// hold an exception.
template <typename E>
const E* thrownAs(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const E& typed) {
        return &typed;
    } catch (...) {
        return nullptr;
    }
}

// The failures of the way to the service: an API failure, the HTTP
// client's transport error, a socket error or a time-out.
bool isNetworkKind(const std::exception_ptr& error) {
    return thrownAs<ApiException>(error) || thrownAs<TransportError>(error) || thrownAs<NetworkFailure>(error) ||
           thrownAs<UdpSocketError>(error) || thrownAs<TimeoutError>(error);
}

// An empty code counts as no code, so an API failure that carries one is treated like a plain
// connection failure and stays open to another attempt.
bool hasServiceCode(const std::exception_ptr& error) {
    const std::optional<QString> code = apiErrorCode(error);
    return code && !code->isEmpty();
}

// A failure another attempt may get past: an API failure without a code of
// the service, the transport error, a socket error, a time-out.
bool isTransientConnectFailure(const std::exception_ptr& error) {
    // The code is tested first because an ApiException is a network kind with or without one. An
    // ApiException with the code APP_HANDSHAKE_LIMIT gives false here, while one without a code
    // falls through and gives true.
    if (hasServiceCode(error)) return false;
    return isNetworkKind(error);
}

QString errorText(const std::exception_ptr& error) {
    return exceptionText(error);
}

// A missing session service counts as signed out, which sends the boot down the login route.
bool signedIn(SessionService* session) {
    return session && session->isSignedIn();
}

void holdLoginRedirect(SessionService* session, bool hold) {
    if (session) session->setHoldLoginRedirect(hold);
}

// The non-fatal background steps: each logs its warning and is done.
QCoro::Task<> probeStackInBackground(NetworkStackService* stack) {
    // Started through fireAndForget, so nobody awaits the result; the failure has to be caught and
    // logged here.
    try {
        QCoro::Task<NetworkStack> probing = stack->probe();
        co_await probing;
    } catch (...) {
        AppLog::warn(QStringLiteral("stack probe failed (non-fatal)"), std::current_exception());
    }
}

QCoro::Task<> preloadCoreConfig(CoreConfigService* coreConfig) {
    try {
        QCoro::Task<> loading = coreConfig->loadBundle();
        co_await loading;
    } catch (...) {
        AppLog::warn(QStringLiteral("core-config preload failed (non-fatal)"), std::current_exception());
    }
}

// Drops a failure without a log line, unlike its neighbours. The country is taken by value because
// the coroutine can outlive the step that started it.
QCoro::Task<> heartbeatIgnoringFailure(DeviceIdentityService* identity, std::optional<QString> country) {
    try {
        QCoro::Task<> beat = identity->sendHeartbeat(std::move(country));
        co_await beat;
    } catch (...) {
    }
}

// The entries are taken by value, so the list lives in this coroutine's frame and not in that of
// runSteps, which moves on without waiting.
QCoro::Task<> syncRuleSets(RuleSetService* ruleSets, QList<RuleSetEntry> entries) {
    try {
        QCoro::Task<> syncing = ruleSets->syncFromManifest(std::move(entries));
        co_await syncing;
    } catch (...) {
        AppLog::warn(QStringLiteral("rule_set update check failed (non-fatal)"), std::current_exception());
    }
}

QCoro::Task<> requestNotificationPermission(NotificationPermissionInterface* notifications) {
    try {
        QCoro::Task<> asking = notifications->requestPermission();
        co_await asking;
    } catch (...) {
        AppLog::warn(QStringLiteral("notification permission request failed"), std::current_exception());
    }
}

// Finishes at once when there is no session service, no token load or one that is already done;
// otherwise it waits for the load in progress. This lets runSteps put it in the same list as the
// refreshes.
QCoro::Task<> waitForTokenLoad(SessionService* session) {
    if (!session || !session->tokenLoad() || session->tokenLoad()->isDone()) co_return;
    QCoro::Task<> loading = session->tokenLoad()->wait();
    co_await loading;
}
}  // namespace

// The pointers are looked up once and not owned. Any of them may be null, which is why the boot
// steps test a service before using it and skip the part that needs it.
BootController::Services BootController::Services::fromRegistry(ServiceRegistry& registry) {
    Services services;
    services.session = registry.find<SessionService>();
    services.siteConfig = registry.find<SiteConfigService>();
    services.credentials = registry.find<CredentialsStore>();
    services.envelopeSessions = registry.find<EnvelopeSessionService>();
    services.deviceIdentity = registry.find<DeviceIdentityService>();
    services.configBundle = registry.find<AppConfigBundleService>();
    services.sealKey = registry.find<SealKeyService>();
    services.coreConfig = registry.find<CoreConfigService>();
    services.ruleSets = registry.find<RuleSetService>();
    services.networkStack = registry.find<NetworkStackService>();
    services.user = registry.find<UserController>();
    services.serverList = registry.find<ServerListController>();
    services.region = registry.find<RegionService>();
    services.storage = registry.find<LocalStorage>();
    return services;
}

BootController::BootController(Services services, QObject* parent) : QObject(parent), m_services(services) {}

BootController::~BootController() {
    // Zero means that no timer is pending.
    if (m_startTimer) TimerService::instance().cancel(m_startTimer);
}

namespace {
bool& autoStart() {
    static bool enabled = true;
    return enabled;
}
}  // namespace

// Read when onInit runs, so it must be set before the controller is initialised; a start that is
// already scheduled is not affected.
void BootController::setAutoStartForTesting(bool enabled) {
    autoStart() = enabled;
}

// The start takes two hops: the gate's callback, then a zero-delay timer that calls runBoot from
// the event loop. Only the timer can be cancelled by its id, so the gate's callback has to check
// for itself whether the controller still wants to start.
void BootController::onInit() {
    if (!autoStart()) return;
    // On the turn after the splash is ready: at a start, once its first
    // frame is drawn.
    QPointer<BootController> self(this);
    FirstFrameGate::instance().whenOpen([self] {
        // A closed controller may still exist when the gate opens, so a live pointer alone is not
        // enough to go on.
        if (!self || self->m_closed) return;
        self->m_startTimer = TimerService::instance().singleShot(std::chrono::milliseconds(0), [self] {
            if (!self) return;
            // The timer has fired, so its id is cleared before the boot begins; otherwise onClose
            // or the destructor would cancel a spent id.
            self->m_startTimer = 0;
            fireAndForget(self->runBoot());
        });
    });
}

void BootController::onClose() {
    m_closed = true;
    // The exchange clears the id in the same step, so the destructor does not cancel the timer a
    // second time.
    if (m_startTimer) TimerService::instance().cancel(std::exchange(m_startTimer, 0));
}

// One whole boot run, used by the first start and by each retry. The services are copied into the
// coroutine's frame because the login hold has to be released even when the controller was
// destroyed on the way, and then m_services is gone. Resetting m_networkWaitUsed gives each run
// one network wait of its own.
QCoro::Task<> BootController::runBoot() {
    QPointer<BootController> self(this);
    const Services services = m_services;
    holdLoginRedirect(services.session, true);
    m_networkWaitUsed = false;
    setUpdateRequired(false);

    // The failure is carried out of the catch block because C++ does not allow co_await inside a
    // handler, and handleFailure has to be awaited.
    std::exception_ptr failure;
    try {
        QCoro::Task<> steps = runSteps(self, services);
        co_await steps;
    } catch (...) {
        failure = std::current_exception();
    }
    // With the controller gone there is no view left to show the failure, so it is dropped and
    // only the hold is released.
    if (failure && self) {
        try {
            QCoro::Task<> handling = self->handleFailure(failure);
            co_await handling;
        } catch (...) {
            // Released before the exception leaves, since the release at the end of the function
            // is not reached on this path.
            holdLoginRedirect(services.session, false);
            throw;
        }
    }
    holdLoginRedirect(services.session, false);
}

// Works through its parameters, because the controller can disappear at any co_await. After each
// await, self is tested before the next use; a new step must keep to that. Returning early counts
// as a normal end, while an exception makes runBoot call handleFailure.
QCoro::Task<> BootController::runSteps(QPointer<BootController> self, Services services) {
    ServiceRegistry& registry = ServiceRegistry::instance();

    // The built-in base configurations; the clock check only records its finding.
    if (services.coreConfig) services.coreConfig->loadBuiltInConfigs();
    fireAndForget(checkClockSkew());

    // The network, then the endpoint.
    if (self->isOffline()) {
        // The answer is ignored: after a timed-out wait the boot still tries to connect. The wait
        // is then used up, so the first transient failure in connectService while still offline is
        // rethrown at once.
        QCoro::Task<bool> waiting = self->waitForNetwork();
        co_await waiting;
        if (!self) co_return;
    }
    // Other flavours keep the base URL that AppConfig already holds; connectService applies the
    // same condition before it changes endpoints.
    if (AppConfig::flavour() == AppFlavor::prod) {
        QCoro::Task<> resolving = self->resolveEndpoint();
        co_await resolving;
        if (!self) co_return;
    }

    // The seal key, the device and the envelope session.
    if (services.sealKey) {
        QCoro::Task<> keying = services.sealKey->ensureKeyId();
        co_await keying;
        if (!self) co_return;
    }
    self->setStatus(kPreparingDevice);
    if (services.deviceIdentity) {
        // Comes before connectService, so the stored identity has been loaded by the time
        // ensureRegistered runs.
        QCoro::Task<> loading = services.deviceIdentity->loadStored();
        co_await loading;
        if (!self) co_return;
    }
    {
        QCoro::Task<> connecting = self->connectService();
        co_await connecting;
        if (!self) co_return;
    }

    // The configuration, side by side.
    self->setStatus(kLoadingConfig);
    if (services.networkStack) fireAndForget(probeStackInBackground(services.networkStack));
    {
        // A QCoro task starts running when it is created, so each load is under way as soon as it
        // is pushed and whenAll only collects them. The token wait belongs here because the steps
        // below read the session token and the signed-in state, which choose the data to fetch and
        // the final route.
        std::vector<QCoro::Task<>> loads;
        loads.push_back(waitForTokenLoad(services.session));
        if (services.siteConfig) loads.push_back(services.siteConfig->refresh());
        if (services.configBundle) loads.push_back(services.configBundle->refresh());
        if (services.credentials) loads.push_back(services.credentials->load());
        QCoro::Task<> all = whenAll(std::move(loads));
        co_await all;
        if (!self) co_return;
    }

    // Consent, region, the fetched base configurations.
    {
        QCoro::Task<> consent = self->ensureLegalConsent();
        co_await consent;
        if (!self) co_return;
    }
    {
        // Runs after the site configuration refresh, since detectRegion takes its hint from that
        // configuration.
        QCoro::Task<> region = self->detectRegion();
        co_await region;
        if (!self) co_return;
    }
    // Needs a session token, so it cannot move above the token wait. It is not awaited, and the
    // boot goes on while the bundle loads.
    if (services.session && !services.session->sessionToken().isEmpty() && services.coreConfig)
        fireAndForget(preloadCoreConfig(services.coreConfig));

    // The urgent notice and the update check; a forced update keeps the splash.
    if (auto* notice = registry.find<UrgentNoticeInterface>()) {
        QCoro::Task<> showing = notice->showUrgentNoticeOnce();
        co_await showing;
        if (!self) co_return;
    }
    if (auto* upgrade = registry.find<UpgradeCheckInterface>()) {
        QCoro::Task<bool> checking = upgrade->checkAtStartup();
        const bool forced = co_await checking;
        // This return is not a failure: handleFailure is not called, the ready status is not
        // reached and the route is not replaced. The service pointer is used before self is tested
        // because the hold must go even if the controller is gone.
        if (forced) {
            holdLoginRedirect(services.session, false);
            AppLog::info(QStringLiteral("boot stopped: forced update"));
            // Never a silent splash: it says why, with the ways out.
            if (self) self->setUpdateRequired(true);
            co_return;
        }
        if (!self) co_return;
    }

    // The signed-in user's data and nodes.
    if (signedIn(services.session)) {
        if (services.configBundle) {
            QCoro::Task<> full = services.configBundle->refreshFull();
            co_await full;
            if (!self) co_return;
        }
        if (services.user) {
            // The returned flag is ignored, so the node step works with whatever subscription the
            // controller holds afterwards, or with no version when there is none.
            QCoro::Task<bool> refreshing = services.user->refresh();
            co_await refreshing;
            if (!self) co_return;
        }
        if (services.serverList) {
            std::optional<QString> nodesVersion;
            if (services.user && services.user->subscription())
                nodesVersion = services.user->subscription()->nodesVersion;
            try {
                QCoro::Task<> nodes = services.serverList->refreshAndRemember(nodesVersion);
                co_await nodes;
            } catch (...) {
                AppLog::warn(QStringLiteral("boot node fetch failed (non-fatal)"), std::current_exception());
            }
            if (!self) co_return;
        }
    }

    // Heartbeat and rule sets.
    if (services.deviceIdentity) {
        // Read after detectRegion has finished, so the heartbeat can carry this run's country;
        // without a region service it is sent with none.
        std::optional<QString> country;
        if (services.region) country = services.region->currentCountry();
        fireAndForget(heartbeatIgnoringFailure(services.deviceIdentity, country));
    }
    if (services.ruleSets) {
        // Awaited, so the update check below starts only once the bundled rule sets have been
        // seeded. Without a configuration bundle that check gets an empty list.
        QCoro::Task<> seeding = services.ruleSets->seedFromAssetsSafe();
        co_await seeding;
        if (!self) co_return;
        const QList<RuleSetEntry> entries =
            services.configBundle ? services.configBundle->ruleSets() : QList<RuleSetEntry>{};
        fireAndForget(syncRuleSets(services.ruleSets, entries));
    }

    // An invite code matched by address, before a sign-in.
    if (!signedIn(services.session)) {
        if (auto* invites = registry.find<InviteMatchInterface>()) {
            QCoro::Task<> prefetching = invites->prefetchInviteCodeByIpMatch();
            co_await prefetching;
            if (!self) co_return;
        }
    }

    // Ready; the route.
    self->setStatus(kReady);
    {
        QCoro::Task<> pause = TimerService::instance().sleepFor(kReadyPause);
        co_await pause;
        if (!self) co_return;
    }
    // Read once after the pause, so the route and the onboarding flag below follow from the same
    // answer.
    const bool signedInNow = signedIn(services.session);
    const QString target = signedInNow ? QStringLiteral("/shell") : QStringLiteral("/login");
    if (!signedInNow && services.storage)
        fireAndForget(services.storage->write(QString::fromLatin1(kOnboardingDoneKey), true));
    // Replacing the stack releases the splash route and this controller
    // with it: nothing below touches `self`.
    if (AppNavigator* navigator = AppNavigator::instance()) navigator->replaceAll(target);

    // The boot reports; the pending invite of a signed-in user.
    takeBootReports();
    if (signedIn(services.session)) {
        if (auto* deepLinks = registry.find<DeepLinkServiceInterface>()) fireAndForget(deepLinks->bindPendingInvite());
    }
}

// Settles the base URL for the run, and again when a connection attempt has failed. An endpoint
// that is not verified leads to a rescue; if that finds nothing, the unverified address is applied
// all the same and the connection attempt decides.
QCoro::Task<> BootController::resolveEndpoint() {
    auto* endpoints = ServiceRegistry::instance().find<EndpointService>();
    if (!endpoints) co_return;
    QPointer<BootController> self(this);
    setStatus(kResolvingEndpoint);
    QCoro::Task<QString> resolving = endpoints->resolve();
    QString url = co_await resolving;
    if (!endpoints->isResolvedEndpointVerified()) {
        if (self) self->setStatus(kRescuing);
        QCoro::Task<std::optional<QString>> rescuing = endpoints->rescue();
        const std::optional<QString> rescued = co_await rescuing;
        if (rescued) url = *rescued;
    }
    applyBaseUrl(url);
    AppLog::info("endpoint resolved: " + url + " (verified=" +
                 (endpoints->isResolvedEndpointVerified() ? QStringLiteral("true") : QStringLiteral("false")) + ")");
}

// Each holder of the address must change together. AppConfig's copy is also what failoverEndpoint
// records as tried, and a client left out here would go on calling the previous endpoint.
void BootController::applyBaseUrl(const QString& url) {
    AppConfig::setBaseUrl(url);
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (auto* api = registry.find<ApiClient>()) api->setBaseUrl(url);
    if (auto* handshake = registry.find<HandshakeApi>()) handshake->setBaseUrl(url);
    if (auto* device = registry.find<DeviceApi>()) device->setBaseUrl(url);
}

// Opens the envelope session and then registers the device, repeating both after a transient
// failure. Up to kQuickAttempts failures are answered with a short pause; a later one, or one
// while offline, needs the run's single network wait. Once that wait is used, waitForNetwork
// returns false at once and the failure is rethrown, which ends the loop. With kQuickAttempts at
// N, that makes at most N + 2 attempts: N quick ones, the one that triggers the wait and one after
// it.
QCoro::Task<> BootController::connectService() {
    QPointer<BootController> self(this);
    const Services services = m_services;
    // Lives across the attempts, so an endpoint that failed earlier in this call is not picked
    // again from the candidates.
    QStringList tried;
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            self->setStatus(kConnecting);
            if (services.envelopeSessions) {
                QCoro::Task<EnvelopeSession> session = services.envelopeSessions->ensureSession();
                co_await session;
            }
            if (!self) co_return;
            self->setStatus(kPreparingDevice);
            if (services.deviceIdentity) {
                QCoro::Task<DeviceIdentity> registering = services.deviceIdentity->ensureRegistered();
                co_await registering;
            }
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        // Rethrowing ends the coroutine without touching the controller; runBoot drops the failure
        // when it finds the controller gone.
        if (!self) std::rethrow_exception(failure);

        // Clock skew and every other code of the service, and failures off
        // the network path, are not helped by another attempt.
        if (!isTransientConnectFailure(failure)) std::rethrow_exception(failure);

        const bool prod = AppConfig::flavour() == AppFlavor::prod;
        const bool haveEndpoints = ServiceRegistry::instance().isRegistered<EndpointService>();
        if (self->isOffline() || attempt > kQuickAttempts) {
            QCoro::Task<bool> waiting = self->waitForNetwork();
            const bool back = co_await waiting;
            // The connection failure is what gets rethrown, not the timed-out wait, so
            // handleFailure sorts and shows the real cause.
            if (!back || !self) std::rethrow_exception(failure);
            // Done before the next pass calls ensureSession, so that the new attempt does not
            // build on the session of the failed one.
            if (services.envelopeSessions) services.envelopeSessions->invalidate();
            if (prod && haveEndpoints) {
                // A failed resolve does not end the loop: the next attempt uses the base URL that
                // is still in force.
                try {
                    QCoro::Task<> resolving = self->resolveEndpoint();
                    co_await resolving;
                } catch (...) {
                    AppLog::warn("boot post-wait re-resolve failed: " + errorText(std::current_exception()));
                }
                if (!self) std::rethrow_exception(failure);
            }
        } else {
            AppLog::warn("boot connect attempt " + QString::number(attempt) +
                         "/4 failed, retrying: " + errorText(failure));
            if (services.envelopeSessions) services.envelopeSessions->invalidate();
            if (prod && haveEndpoints) {
                QCoro::Task<> failingOver = self->failoverEndpoint(tried);
                co_await failingOver;
                if (!self) std::rethrow_exception(failure);
            }
            // The pause grows with the attempt number: one kAttemptPause after the first failure,
            // three after the third.
            QCoro::Task<> pause = TimerService::instance().sleepFor(kAttemptPause * attempt);
            co_await pause;
            if (!self) std::rethrow_exception(failure);
        }
    }
}

// Moves the base URL to one untried candidate per call and leaves it to the next connection
// attempt to find out whether it works. When the candidates are used up, it resolves afresh, which
// may bring back an address that was tried before.
QCoro::Task<> BootController::failoverEndpoint(QStringList& tried) {
    // The address in force has just failed, so it is recorded before the search; otherwise the
    // loop could choose it again.
    tried.append(AppConfig::baseUrl());
    auto* endpoints = ServiceRegistry::instance().find<EndpointService>();
    if (endpoints && endpoints->selector()) {
        // The verified https candidates first: over plain http the session token travels in the clear.
        QStringList candidates = endpoints->selector()->verifiedCandidates();
        // Stable, so the selector's order survives within each group. For candidates A (http), B
        // (https), C (http) and D (https) the order becomes B, D, A, C; with B already tried, D is
        // applied. Plain http is still used when no https candidate is left.
        std::stable_partition(candidates.begin(), candidates.end(),
                              [](const QString& url) { return url.startsWith(u"https://"); });
        for (const QString& url : std::as_const(candidates)) {
            if (tried.contains(url)) continue;
            applyBaseUrl(url);
            AppLog::info(QStringLiteral("boot connect failover → ") + url);
            co_return;
        }
    }
    // Caught here so that a failed resolve costs only this failover: the caller pauses and tries
    // again with the current address.
    try {
        QCoro::Task<> resolving = resolveEndpoint();
        co_await resolving;
    } catch (...) {
        AppLog::warn("boot re-resolve failed: " + errorText(std::current_exception()));
    }
}

// Probes the network until a family answers or the cap is reached, and works once per run: a
// second call returns false without waiting. A caller must test its own pointer even after true,
// because the controller may have gone during the probe.
QCoro::Task<bool> BootController::waitForNetwork() {
    if (m_networkWaitUsed) co_return false;
    m_networkWaitUsed = true;
    QPointer<BootController> self(this);
    NetworkStackService* stack = m_services.networkStack;
    setStatus(kWaitingNetwork);
    AppLog::info(QStringLiteral("boot: waiting for network (cap 12s)"));
    // Monotonic time keeps the cap independent of changes to the wall clock. The cap is tested
    // only at the top of the loop, so the wait can overrun it by one probe and one pause.
    const std::chrono::milliseconds started = Clock::instance().monotonic();
    while (Clock::instance().monotonic() - started < kNetworkWaitCap) {
        if (stack) {
            // The probe's answer falls back to IPv4 when nothing answered;
            // whether a family was reached is its own flag.
            QCoro::Task<NetworkStack> probing = stack->probe();
            co_await probing;
            if (stack->reachable()) {
                AppLog::info(QStringLiteral("boot: network reachable, resuming"));
                co_return true;
            }
        }
        // Without a network stack service nothing can report a reachable network, so the loop just
        // pauses until the cap and returns false.
        QCoro::Task<> pause = TimerService::instance().sleepFor(kNetworkProbeInterval);
        co_await pause;
        if (!self) co_return false;
    }
    AppLog::warn(QStringLiteral("boot: network wait timed out"));
    co_return false;
}

// Doubt counts as online: with no monitor, or one that throws, the boot tries to connect and does
// not spend its network wait.
bool BootController::isOffline() const {
    try {
        const auto* monitor = ServiceRegistry::instance().find<NetworkMonitor>();
        return monitor && monitor->offline();
    } catch (...) {
        return false;
    }
}

// The consent comes before the notification permission, so a run that stops for want of consent
// does not ask for the permission. With the consent already stored, the permission step still runs
// on each boot.
QCoro::Task<> BootController::ensureLegalConsent() {
    LocalStorage* storage = m_services.storage;
    const QString key = QString::fromLatin1(kConsentKey);
    if (storage && !storage->getBool(key, false)) {
        QCoro::Task<bool> showing = BootUi::showLegalConsent();
        const bool accepted = co_await showing;
        // Only a consent the user saw and accepted is remembered; without
        // one the boot goes no further.
        if (!accepted) throw ConsentNotShownError("the legal consent could not be shown");
        QCoro::Task<> writing = storage->write(key, true);
        co_await writing;
    }
    if (auto* notifications = ServiceRegistry::instance().find<NotificationPermissionInterface>()) {
        QCoro::Task<> asking = requestNotificationPermission(notifications);
        co_await asking;
    }
}

// Without a site configuration the hint stays empty. A VPN interface that is not registered counts
// as not connected, so the second argument of detect is false only when the VPN reports that it is
// connected.
QCoro::Task<> BootController::detectRegion() {
    if (!m_services.region) co_return;
    std::optional<QString> hint;
    if (m_services.siteConfig) hint = m_services.siteConfig->config().clientIpRegion;
    const auto* vpn = ServiceRegistry::instance().find<VpnConnectionInterface>();
    const bool connected = vpn && vpn->status() == VpnStatus::connected;
    // The region only steers defaults; a failed detection must not stop the start.
    try {
        QCoro::Task<std::optional<QString>> detecting = m_services.region->detect(hint, !connected);
        co_await detecting;
    } catch (...) {
        AppLog::warn(QStringLiteral("region detection failed (non-fatal)"), std::current_exception());
    }
}

// Sorts the failure, prepares the texts and shows the failure state last. Clock skew takes a path
// of its own: an alert, then a new boot, without the failure being counted or the failed state
// being set.
QCoro::Task<> BootController::handleFailure(std::exception_ptr error) {
    QPointer<BootController> self(this);
    AppLog::error(QStringLiteral("boot failed"), error);

    if (isClockSkewError(error)) {
        QCoro::Task<> alert = showClockSkewDialog();
        co_await alert;
        if (!self) co_return;
        QCoro::Task<> again = self->retry();
        co_await again;
        co_return;
    }

    const std::optional<QString> code = apiErrorCode(error);
    const bool consentNotShown = thrownAs<ConsentNotShownError>(error);
    // A rate limit blocks retries for kRetryBlock and is not counted. Otherwise the count rises
    // for an API failure with a code or for an error off the network path, so plain time-outs
    // leave it alone. It carries over from run to run, since runBoot does not reset it.
    if (code == u"APP_HANDSHAKE_LIMIT") {
        m_retryBlockedUntil = Clock::instance().monotonic() + kRetryBlock;
    } else if (!consentNotShown) {
        const bool withCode = thrownAs<ApiException>(error) && hasServiceCode(error);
        if (withCode || !isNetworkKind(error)) ++m_failureCount;
    }

    // Read before the status turns to a failed one below, so that it still names the step that was
    // running.
    const QString step = m_status;
    const QString typeName = exceptionTypeName(error);
    QString details = step + u'\n';
    if (auto* endpoints = ServiceRegistry::instance().find<EndpointService>()) {
        if (const std::optional<EndpointRaceReport> report = endpoints->lastReport())
            details += report->summary() + u'\n';
    }
    details += typeName + QStringLiteral(": ") + truncateForDisplay(errorText(error));
    // Redaction covers the whole text, including the endpoint report, and comes before the text is
    // stored because copyErrorDetails puts this field on the clipboard as it is.
    m_fullErrorDetails = redactForLog(details);
    m_failure = error;
    setShortError(step + u'\n' + typeName);
    // The details are new, so a copied mark left from an earlier failure no longer applies.
    setCopied(false);

    // An error off the network path offers the reset at once. A network kind needs a count above
    // 1: the first API failure with a code makes it 1 and offers nothing, the second makes it 2
    // and offers the reset.
    setResetOffered(!consentNotShown && (!isNetworkKind(error) || m_failureCount > 1));
    setStatus(thrownAs<StorageUnavailableException>(error) ? kFailedStorage : kFailed);
    // Set last, so that a listener to failedChanged already finds the final status, short error
    // and reset offer.
    setFailed(true);
}

QCoro::Task<> BootController::showClockSkewDialog() {
    QCoro::Task<> alert =
        BootUi::showAlert(appText(QStringLiteral("boot.clockSkew.title")),
                          appText(QStringLiteral("boot.clockSkew.body")), appText(QStringLiteral("boot.retry")));
    co_await alert;
}

// While the block lasts, the call returns before it touches the failed flag, so the failure stays
// on view. The deadline is never cleared; once it has passed, it simply no longer holds anything
// back.
QCoro::Task<> BootController::retry() {
    if (m_retryBlockedUntil) {
        const std::chrono::milliseconds now = Clock::instance().monotonic();
        if (*m_retryBlockedUntil > now) {
            // The cast drops the fraction, so 1900 ms left is logged as 1s.
            const auto left = std::chrono::duration_cast<std::chrono::seconds>(*m_retryBlockedUntil - now);
            AppLog::info("boot retry suppressed: handshake rate-limited (" + QString::number(left.count()) + "s left)");
            co_return;
        }
    }
    setFailed(false);
    QCoro::Task<> boot = runBoot();
    co_await boot;
}

// Wipes the stored data, then clears what the services still hold in memory, and boots again.
// After the confirmation, the clearing works on the copied service pointers and does not stop if
// the controller goes away; only the new boot needs the controller.
QCoro::Task<> BootController::resetData() {
    QPointer<BootController> self(this);
    const Services services = m_services;
    QCoro::Task<bool> asking = BootUi::confirm(appText(QStringLiteral("boot.resetData.confirmTitle")),
                                               appText(QStringLiteral("boot.resetData.confirmBody")),
                                               appText(QStringLiteral("boot.resetData")));
    const bool confirmed = co_await asking;
    if (!confirmed || !self) co_return;

    ServiceRegistry& registry = ServiceRegistry::instance();
    QCoro::Task<StorageResetOutcome> wiping =
        StorageReset::resetAll(registry.find<SecureStore>(), registry.find<LocalStorage>());
    co_await wiping;

    // Taken before clearSession, so the login redirect is already on hold when the session is
    // cleared.
    holdLoginRedirect(services.session, true);
    if (services.session) {
        QCoro::Task<> clearing = services.session->clearSession(QStringLiteral("local_reset"));
        co_await clearing;
    }
    if (services.deviceIdentity) {
        // A failure to forget the device is logged and passed over, so the credentials are still
        // cleared and the new boot still follows.
        try {
            QCoro::Task<> forgetting = services.deviceIdentity->forget();
            co_await forgetting;
        } catch (...) {
            AppLog::warn("reset: device clear failed (continuing): " + errorText(std::current_exception()));
        }
    }
    if (services.credentials) services.credentials->clearInMemory();
    if (!self) co_return;
    QCoro::Task<> again = self->retry();
    co_await again;
}

// Empty until a failure has been recorded. A retry does not clear m_failure, so the text stays
// that of the latest recorded failure.
QString BootController::failureMessage() const {
    return m_failure ? apiErrorMessage(m_failure) : QString();
}

// Has nothing to await, so the text is copied and the flag set before the call returns.
QCoro::Task<> BootController::copyErrorDetails() {
    BootUi::copyText(m_fullErrorDetails);
    setCopied(true);
    co_return;
}

// Reads the report file as one JSON object per line and removes it once at least one was read, so
// the same reports are not taken twice. Of three lines holding an object, broken text and an
// array, only the first is returned, and the file is deleted. A file without a single object is
// left in place.
QList<WireJson> BootController::takeBootReports() {
    QList<WireJson> reports;
    try {
        const QString directory = AppPaths::applicationSupportDirectory();
        if (directory.isEmpty()) return {};
        const QString path = QDir(directory).filePath(QString::fromLatin1(kBootReportsFile));
        QFile file(path);
        if (!file.exists() || !file.open(QIODevice::ReadOnly)) return {};
        const QByteArray content = file.readAll();
        // Closed before the removal below, because Windows does not delete a file that is still
        // open.
        file.close();
        for (const QByteArray& line : content.split('\n')) {
            if (line.trimmed().isEmpty()) continue;
            // Parsing runs with exceptions off, so a broken line yields a value that is not an
            // object and is skipped without losing the other lines.
            WireJson parsed = WireJson::parse(line.constData(), line.constData() + line.size(), nullptr, false);
            if (parsed.is_object()) reports.append(std::move(parsed));
        }
        if (!reports.isEmpty()) QFile::remove(path);
    } catch (...) {
        // Reports gathered before an exception are given up, and a problem with the file does not
        // disturb the end of the boot.
        return {};
    }
    return reports;
}

// Setting the status it already has does nothing, so the log and the signal show changes only. In
// connectService each new attempt goes back from preparing to connecting and therefore signals
// again.
void BootController::setStatus(const QString& status) {
    if (m_status == status) return;
    m_status = status;
    AppLog::debug("boot status: " + m_status);
    // Console only: the start-up benchmark times the boot by it.
    if (m_status == kReady) AppLog::debug("boot ready" + sinceProcessStartText());
    emit statusChanged(m_status);
}

// Like the setters below, it stores the value before it signals, so a listener that reads the
// property back gets the new one, and an unchanged value stays silent.
void BootController::setFailed(bool failed) {
    if (m_failed == failed) return;
    m_failed = failed;
    emit failedChanged(m_failed);
}

void BootController::setShortError(const QString& shortError) {
    if (m_shortError == shortError) return;
    m_shortError = shortError;
    emit shortErrorChanged(m_shortError);
}

void BootController::setCopied(bool copied) {
    if (m_copied == copied) return;
    m_copied = copied;
    emit copiedChanged(m_copied);
}

// runBoot clears this at the start of each run, so a notice from an earlier run does not outlast a
// new check.
void BootController::setUpdateRequired(bool required) {
    if (m_updateRequired == required) return;
    m_updateRequired = required;
    emit updateRequiredChanged(required);
}

// Not cleared by a retry: the offer keeps its last value until handleFailure sets it again.
void BootController::setResetOffered(bool offered) {
    if (m_resetOffered == offered) return;
    m_resetOffered = offered;
    emit resetOfferedChanged(m_resetOffered);
}

// Asks the session's loggedIn, whereas the boot steps above use its isSignedIn. Without a session
// service the answer is false.
bool isSignedIn() {
    auto* session = ServiceRegistry::instance().find<SessionService>();
    return session && session->loggedIn();
}

// The services are looked up when the factory runs, not when the route is declared, so they must
// be registered by the time the controller is first requested.
void addSplashRouteDependencies(RouteScope& scope) {
    scope.addLazy<BootController>(
        [] { return std::make_shared<BootController>(BootController::Services::fromRegistry()); });
}

#include "moc_boot_controller.cpp"
