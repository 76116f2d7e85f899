#pragma once

#include "core/service_registry.h"
#include "core/wire_json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <optional>

class AppConfigBundleService;
class CoreConfigService;
class CredentialsStore;
class DeviceIdentityService;
class EnvelopeSessionService;
class LocalStorage;
class NetworkStackService;
class RegionService;
class RouteScope;
class RuleSetService;
class SealKeyService;
class ServerListController;
class SessionService;
class SiteConfigService;
class UserController;

// Brings the client from a cold start to a usable state behind the splash
// route: the built-in core configurations, a reachable endpoint, the
// device's identity and envelope session, the remote configuration, the
// legal consent, the region, the update check and, for a signed-in user,
// the user's data and nodes; then it replaces the route stack with "/shell"
// or "/login". Each step publishes a translation key as its status. A
// failure is classified (clock skew, handshake rate limit, storage, network,
// other) and shown with Retry and, where it may help, "Reset local data".
// A forced update stops the boot with updateRequired set: the splash then
// says so and offers the official site and Retry.
//
// The controller lives with its route: the last steps of a boot run after
// the route (and the controller) are gone, so the run holds the controller
// only through a guarded pointer and the permanent services directly.
class BootController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
    Q_PROPERTY(QString shortError READ shortError NOTIFY shortErrorChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    Q_PROPERTY(bool resetOffered READ resetOffered NOTIFY resetOfferedChanged)
    Q_PROPERTY(bool updateRequired READ updateRequired NOTIFY updateRequiredChanged)

public:
    static constexpr std::chrono::seconds kNetworkWaitCap{12};
    static constexpr std::chrono::seconds kNetworkProbeInterval{1};
    static constexpr std::chrono::seconds kRetryBlock{60};
    // The pause after quick attempt n is n times this.
    static constexpr std::chrono::milliseconds kAttemptPause{300};
    static constexpr int kQuickAttempts = 3;
    static constexpr std::chrono::milliseconds kReadyPause{160};
    static constexpr char kBootReportsFile[] = "boot_reports.jsonl";
    static constexpr char kConsentKey[] = "legal.consent_accepted";
    static constexpr char kOnboardingDoneKey[] = "onboarding_done";

    // The services the boot runs, each as registered now (none when not).
    struct Services {
        SessionService* session = nullptr;
        SiteConfigService* siteConfig = nullptr;
        CredentialsStore* credentials = nullptr;
        EnvelopeSessionService* envelopeSessions = nullptr;
        DeviceIdentityService* deviceIdentity = nullptr;
        AppConfigBundleService* configBundle = nullptr;
        SealKeyService* sealKey = nullptr;
        CoreConfigService* coreConfig = nullptr;
        RuleSetService* ruleSets = nullptr;
        NetworkStackService* networkStack = nullptr;
        UserController* user = nullptr;
        ServerListController* serverList = nullptr;
        RegionService* region = nullptr;
        LocalStorage* storage = nullptr;

        static Services fromRegistry(ServiceRegistry& registry = ServiceRegistry::instance());
    };

    explicit BootController(Services services, QObject* parent = nullptr);
    ~BootController() override;

    // Starts the boot on the next turn of the event loop, once the route is up.
    void onInit() override;
    // Off: the start hook starts nothing (tests of the route table that show
    // the splash without a boot behind it).
    static void setAutoStartForTesting(bool autoStart);
    void onClose() override;

    const QString& status() const { return m_status; }
    bool failed() const { return m_failed; }
    const QString& shortError() const { return m_shortError; }
    // The last failure as a person reads it (the API error's message, else
    // the connection, time-out or generic text), in the current language;
    // empty before a failure.
    QString failureMessage() const;
    const QString& fullErrorDetails() const { return m_fullErrorDetails; }
    bool copied() const { return m_copied; }
    bool resetOffered() const { return m_resetOffered; }
    // The service forces an update: the boot stopped before the user's data
    // (a Retry asks again). Cleared when a boot starts.
    bool updateRequired() const { return m_updateRequired; }
    int failureCount() const { return m_failureCount; }
    bool networkWaitUsed() const { return m_networkWaitUsed; }
    // Monotonic time until which Retry only logs; none when not blocked.
    std::optional<std::chrono::milliseconds> retryBlockedUntil() const { return m_retryBlockedUntil; }

    // The whole boot; failures end in the failed state, never at the caller.
    QCoro::Task<> runBoot();
    // Retry button, clock-skew alert, reset.
    QCoro::Task<> retry();
    // "Reset local data": asks, wipes the stores, ends the session, boots again.
    QCoro::Task<> resetData();
    QCoro::Task<> copyErrorDetails();

    // The connect step: envelope session and device registration, with up to
    // four quick attempts, endpoint fail-over and one wait for the network.
    QCoro::Task<> connectService();
    QCoro::Task<> resolveEndpoint();
    // AppConfig's base URL, and that of each registered client.
    static void applyBaseUrl(const QString& url);
    QCoro::Task<> failoverEndpoint(QStringList& tried);
    // At most once per run: waits up to 12 s for the network; true when it came back.
    QCoro::Task<bool> waitForNetwork();
    bool isOffline() const;
    // Asks for the legal consent unless it was given before; a consent that
    // cannot be asked (no window) stops the boot as a failure without the
    // reset offer, since nothing may run unconsented. Then it waits for the
    // notification permission request, so the system's question is over
    // before the urgent notice or the update sheet comes up.
    QCoro::Task<> ensureLegalConsent();
    QCoro::Task<> detectRegion();

    // The lines of "boot_reports.jsonl" in the application-support directory
    // that are JSON objects; the file is deleted when there was one. Empty on
    // any error.
    static QList<WireJson> takeBootReports();

signals:
    void statusChanged(const QString& status);
    void failedChanged(bool failed);
    void shortErrorChanged(const QString& shortError);
    void copiedChanged(bool copied);
    void resetOfferedChanged(bool resetOffered);
    void updateRequiredChanged(bool updateRequired);

private:
    // Every step after the start; they end early on a forced update or when the
    // controller goes away.
    static QCoro::Task<> runSteps(QPointer<BootController> self, Services services);
    QCoro::Task<> handleFailure(std::exception_ptr error);
    QCoro::Task<> showClockSkewDialog();

    void setStatus(const QString& status);
    void setFailed(bool failed);
    void setShortError(const QString& shortError);
    void setCopied(bool copied);
    void setResetOffered(bool offered);
    void setUpdateRequired(bool required);

    Services m_services;
    QString m_status = QStringLiteral("boot.initializing");
    bool m_failed = false;
    QString m_shortError;
    QString m_fullErrorDetails;
    std::exception_ptr m_failure;
    bool m_copied = false;
    bool m_resetOffered = false;
    bool m_updateRequired = false;
    int m_failureCount = 0;
    bool m_networkWaitUsed = false;
    std::optional<std::chrono::milliseconds> m_retryBlockedUntil;
    quint64 m_startTimer = 0;
    bool m_closed = false;
};

// True only when the session service is registered and signed in.
bool isSignedIn();

// The splash route's dependencies: the boot controller, made from the
// registered services when the splash page first looks it up.
void addSplashRouteDependencies(RouteScope& scope);
