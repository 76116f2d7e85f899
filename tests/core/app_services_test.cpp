/*
 * Runs the app's start-up registration against a local store in a temporary support directory and
 * checks what the service registry then holds. The fixture prepares a production AppConfig, a data
 * file that already names a locale, and the two stores. A test then calls registerAppServices and
 * looks services up by type, or by type and name. Address comparisons show that an interface and
 * its concrete class lead to one object. Some tests change the store, the registry or the
 * configuration before the call, since registration reacts to what it finds there.
 */
#include "app/app_services.h"
#include "api/api_client.h"
#include "api/device_identity_service.h"
#include "api/endpoint_health_monitor.h"
#include "api/endpoint_service.h"
#include "api/envelope_session_service.h"
#include "api/seal_key_service.h"
#include "core/app_config.h"
#include "core/app_settings_controller.h"
#include "core/app_translations.h"
#include "core/errors.h"
#include "core/force_direct_flag.h"
#include "core/local_storage.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "referral/activity_service.h"
#include "referral/checkin_service.h"
#include "referral/notices_service.h"
#include "support/deep_link_service.h"
#include "support/fake_time.h"
#include "support/local_notifications.h"
#include "support/scoped_support_dir.h"
#include "support/task_runner.h"
#include "support/upgrade_check_interface.h"
#include "support/upgrade_controller.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// Holds what registerAppServices takes: an empty registry and the two stores. It does not call the
// function itself, so a test can still change the starting state first.
class AppServicesTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, but TearDown still runs, so TearDown
    // has to cope with a half-finished set-up.
    void SetUp() override {
        // Registration needs this: without an initialised AppConfig it throws StateError, as a
        // test below shows.
        AppConfig::init(AppFlavor::prod);
        ASSERT_TRUE(m_support.isValid());
        // The file has to be there before the store is opened. ja_JP differs from the controller's
        // starting locale, zh_CN, so a test can tell a loaded choice from a default one.
        ASSERT_TRUE(m_support.writeFile(LocalStorage::kDataFileName, R"({"locale":"ja_JP"})"));
        // The result is taken straight away, without advancing the fake clock, so opening the
        // store must not wait on a timer.
        TaskProbe<std::unique_ptr<LocalStorage>> opened(openLocalStorage());
        m_local = opened.result();
        m_secure = openSecureStore(false);
    }
    // The registry is emptied first, so services that go away with it do so while AppConfig is
    // still set. The locale comes last, because registration loads the settings and that changes
    // the locale shared by the whole process.
    void TearDown() override {
        m_registry.clear();
        AppConfig::resetForTesting();
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }

    // Turns the registry's keys into text, so that one list comparison catches a missing, extra,
    // repeated or misplaced service. A key registered with a name reads as type, hash sign, name:
    // PerUserService with the name NoticesService gives "PerUserService#NoticesService".
    QStringList registeredNames() const {
        QStringList names;
        for (const ServiceRegistry::Key& key : m_registry.registrationOrder()) names << ServiceRegistry::keyName(key);
        return names;
    }

    // Declared first, so the fake clock is in place before the other members are built and goes
    // away after them.
    ScopedFakeTime m_time;
    ScopedSupportDir m_support;
    ServiceRegistry m_registry;
    // Shared with the registry, so the fixture can still compare addresses with it and write
    // through it after registration.
    std::shared_ptr<LocalStorage> m_local;
    std::shared_ptr<SecureStore> m_secure;
    // Read while the fixture is being constructed, which is before SetUp and so before a
    // registration can change the locale. An empty optional means that no locale was set, and
    // TearDown restores that state too.
    std::optional<QString> m_savedLocale = AppTranslations::instance().currentLocale();
};
}  // namespace

// Compares the full list and its order, so adding, removing or moving a registration means
// changing the same row here. A service that offers interfaces appears once per key:
// NoticesService takes four rows, for its class, two interfaces and its per-user entry.
TEST_F(AppServicesTest, RegistersTheServicesInTheTablesOrderEachOnce) {
    registerAppServices(m_registry, m_local, m_secure);
    // The rows of the start-up table that exist so far, in its order: the
    // stores before every service that is given them.
    EXPECT_EQ(registeredNames(), (QStringList{"LocalStorage",
                                              "SecureStore",
                                              "AppLifecycle",
                                              "DeepLinkService",
                                              "DeepLinkServiceInterface",
                                              "InviteMatchInterface",
                                              "EnvelopeCrypto",
                                              "HandshakeApi",
                                              "EnvelopeSessionService",
                                              "DeviceApi",
                                              "DeviceIdentityService",
                                              "Connectivity",
                                              "NetworkMonitor",
                                              "LocalNotifications",
                                              "LocalNotificationsInterface",
                                              "NotificationPermissionInterface",
                                              "EndpointService",
                                              "EndpointServiceInterface",
                                              "EndpointRecoveryInterface",
                                              "ApiClient",
                                              "AuthApi",
                                              "ConfigApi",
                                              "UserApi",
                                              "NodeApi",
                                              "PlanApi",
                                              "OrderApi",
                                              "InviteApi",
                                              "NoticeApi",
                                              "TicketApi",
                                              "CheckinApi",
                                              "ActivityApi",
                                              "CouponApi",
                                              "AccountDevicesApi",
                                              "CoreConfigApi",
                                              "EventApi",
                                              "DiagnosticsApi",
                                              "RuleSetApi",
                                              "UpgradeApi",
                                              "BalanceLogApi",
                                              "CommissionLogApi",
                                              "StatApi",
                                              "ServerStatusApi",
                                              "AuthRepository",
                                              "UserRepository",
                                              "NodeRepository",
                                              "PlanRepository",
                                              "ShopRepository",
                                              "OrderPaymentWatcher",
                                              "PerUserService#OrderPaymentWatcher",
                                              "InviteRepository",
                                              "NoticeRepository",
                                              "TicketRepository",
                                              "CheckinRepository",
                                              "ActivityRepository",
                                              "UpgradeRepository",
                                              "BalanceLogRepository",
                                              "CommissionLogRepository",
                                              "TrafficLogRepository",
                                              "ServerStatusRepository",
                                              "ServerStatusSummaryCardFactory",
                                              "AppSettingsController",
                                              "SessionService",
                                              "SessionServiceInterface",
                                              "CredentialsStore",
                                              "SiteConfigService",
                                              "AppConfigBundleService",
                                              "UserController",
                                              "NoticesService",
                                              "UrgentNoticeInterface",
                                              "NoticesServiceInterface",
                                              "PerUserService#NoticesService",
                                              "EventPoller",
                                              "EventPollerInterface",
                                              "PerUserService#EventPoller",
                                              "DiagnosticsController",
                                              "DiagnosticsControllerInterface",
                                              "FailureReportInterface",
                                              "NodeFetchFailureReporter",
                                              "CheckinService",
                                              "CheckinServiceInterface",
                                              "PerUserService#CheckinService",
                                              "ActivityService",
                                              "ActivityServiceInterface",
                                              "PerUserService#ActivityService",
                                              "TicketsService",
                                              "TicketsServiceInterface",
                                              "PerUserService#TicketsService",
                                              "CouponWalletController",
                                              "CouponWalletInterface",
                                              "PerUserService#CouponWalletController",
                                              "StartupPopups",
                                              "StartupPopupsInterface",
                                              "SealKeyService",
                                              "SealKeyServiceInterface",
                                              "CoreConfigService",
                                              "NetworkStackService",
                                              "NetworkStackInterface",
                                              "VpnSettingsController",
                                              "RegionService",
                                              "RegionServiceInterface",
                                              "ServerListController",
                                              "PerUserService#ServerListController",
                                              "NodeProbeService",
                                              "NodeProbeInterface",
                                              "NodeSpeedTestService",
                                              "PerUserService#NodeSpeedTestService",
                                              "CdnApi",
                                              "CdnOptimizerService",
                                              "PerUserService#CdnOptimizerService",
                                              "RuleSetService",
                                              "RuleSetServiceInterface",
                                              "UpgradeController",
                                              "UpgradeCheckInterface",
                                              "SystemExtensionService",
                                              "VpnConnectionController",
                                              "VpnConnectionInterface",
                                              "DesktopShellController",
                                              "HeartbeatService",
                                              "IntroTourController",
                                              "IntroTourInterface"}));
    // Compares addresses, not contents: the registry must hand out the very stores it was given,
    // so that services and fixture work on the same data.
    EXPECT_EQ(&m_registry.get<LocalStorage>(), m_local.get());
    EXPECT_EQ(&m_registry.get<SecureStore>(), m_secure.get());
    // Asking twice must give the same address. A registry that built a new controller per lookup
    // would fail on the next line.
    AppSettingsController* settings = &m_registry.get<AppSettingsController>();
    EXPECT_EQ(&m_registry.get<AppSettingsController>(), settings);
    // The API client signs and seals with the services registered before it.
    EXPECT_EQ(m_registry.get<ApiClient>().baseUrl(), AppConfig::baseUrl());
    // Made here, it was started too: the stored choice is loaded.
    EXPECT_EQ(settings->locale(), "ja_JP");
    // The neighbours' interfaces are the reachability services themselves.
    EXPECT_EQ(dynamic_cast<EndpointService*>(&m_registry.get<EndpointServiceInterface>()),
              &m_registry.get<EndpointService>());
    // This interface leads to the process-wide monitor, not to an object made for this registry,
    // and the list above has no row for the monitor's own class. The dynamic_cast gives null if
    // another class stands behind the interface, and null cannot equal the address on the right.
    EXPECT_EQ(dynamic_cast<EndpointHealthMonitor*>(&m_registry.get<EndpointRecoveryInterface>()),
              &EndpointHealthMonitor::instance());
    // The same check as for the endpoint service: cast the interface back to the class and compare
    // it with the object registered under that class.
    EXPECT_EQ(dynamic_cast<SealKeyService*>(&m_registry.get<SealKeyServiceInterface>()),
              &m_registry.get<SealKeyService>());
    // The boot's update check is the upgrade controller.
    EXPECT_EQ(dynamic_cast<UpgradeController*>(&m_registry.get<UpgradeCheckInterface>()),
              &m_registry.get<UpgradeController>());
}

// A settings controller that is already in the registry must survive registration untouched. If it
// were replaced, code that had kept a pointer to the first one would follow a different object
// from the rest of the app.
TEST_F(AppServicesTest, TheBootstrapsSettingsControllerStays) {
    // Built on the fixture's store but not loaded, so it still has its starting locale although
    // the store holds ja_JP.
    auto bootstrapped = std::make_shared<AppSettingsController>(*m_local);
    m_registry.put<AppSettingsController>(bootstrapped);
    registerAppServices(m_registry, m_local, m_secure);
    EXPECT_EQ(&m_registry.get<AppSettingsController>(), bootstrapped.get());
    // The early controller keeps first place, and the start-up rows follow it. Registration would
    // otherwise put AppSettingsController much later, after the repositories, so its place here
    // shows that it was not added anew.
    EXPECT_EQ(registeredNames().mid(0, 3), (QStringList{"AppSettingsController", "LocalStorage", "SecureStore"}));
    // zh_CN is the value from before any load. Had registration called load on this controller,
    // the stored ja_JP would show up instead.
    EXPECT_EQ(bootstrapped->locale(), "zh_CN") << "the start-up registration neither replaces nor reloads it";
}

// Undoes the initialisation done in SetUp and expects registration to fail with StateError instead
// of going on without a configuration. Whatever was registered before the throw is dropped in
// TearDown, where AppConfig is reset a second time.
TEST_F(AppServicesTest, TheDeviceAndHandshakeClientsNeedAnInitialisedAppConfig) {
    AppConfig::resetForTesting();
    EXPECT_THROW(registerAppServices(m_registry, m_local, m_secure), StateError);
}

// Covers two things about one object: the keys it can be found under, and the state it takes from
// the store during registration.
TEST_F(AppServicesTest, TheNoticesServiceIsRegisteredUnderItsInterfacesWithItsReadMarksRestored) {
    // The marks must be in the store before registration, which is when they are read. The clock
    // is not advanced after the write, so the service has to see the value through the shared
    // store object and cannot depend on a timed save to disk.
    TaskProbe<void> writing(m_local->write("notices_read", R"({"1204":1741348800})"));
    registerAppServices(m_registry, m_local, m_secure);
    NoticesService* notices = &m_registry.get<NoticesService>();
    EXPECT_EQ(dynamic_cast<NoticesService*>(&m_registry.get<UrgentNoticeInterface>()), notices);
    EXPECT_EQ(dynamic_cast<NoticesService*>(&m_registry.get<NoticesServiceInterface>()), notices);
    // Several services share the type PerUserService, so the name is what picks out this one.
    EXPECT_EQ(dynamic_cast<NoticesService*>(&m_registry.get<PerUserService>("NoticesService")), notices);
    // The stored text has the key "1204" as a string, since JSON object keys are strings. In the
    // map it is the number 1204, paired with 1741348800.
    EXPECT_EQ(notices->readMap(), (NoticeReadMap{{1204, 1741348800}}));
}

// Each of the two services is found under three keys, all leading to one object. State changed
// through the per-user entry is therefore the state seen through the interface.
TEST_F(AppServicesTest, TheCheckinAndActivityServicesAreRegisteredUnderTheirInterfacesAndAsPerUserServices) {
    registerAppServices(m_registry, m_local, m_secure);
    CheckinService* checkin = &m_registry.get<CheckinService>();
    EXPECT_EQ(dynamic_cast<CheckinService*>(&m_registry.get<CheckinServiceInterface>()), checkin);
    EXPECT_EQ(dynamic_cast<CheckinService*>(&m_registry.get<PerUserService>("CheckinService")), checkin);
    ActivityService* activity = &m_registry.get<ActivityService>();
    EXPECT_EQ(dynamic_cast<ActivityService*>(&m_registry.get<ActivityServiceInterface>()), activity);
    EXPECT_EQ(dynamic_cast<ActivityService*>(&m_registry.get<PerUserService>("ActivityService")), activity);
    // Registration alone leaves both services without data: nothing loaded, a default check-in
    // status and no error text. Code that reads them straight after start-up must expect this
    // empty state.
    EXPECT_FALSE(checkin->loaded());
    EXPECT_EQ(checkin->status(), CheckinStatus{});
    EXPECT_FALSE(activity->loaded());
    EXPECT_FALSE(activity->errorText());
}

// Besides the interface lookups, this checks a side effect of registration on a flag that lives
// outside the registry.
TEST_F(AppServicesTest, TheDeepLinkAndNotificationServicesServeTheirInterfacesAndTheStoredPartnerFlagIsRead) {
    TaskProbe<void> writing(m_local->write("partner.force_direct", true));
    // Cleared first, so that a true value after registration can come only from the stored entry
    // and not from an earlier test.
    forceDirectFlag().set(false);
    registerAppServices(m_registry, m_local, m_secure);
    // The write above was not followed by a clock step either, so the flag is read from the store
    // object during the call itself.
    EXPECT_TRUE(forceDirectFlag().value());
    // One object answers for both link handling and invite matching, so the two interfaces share
    // its state.
    auto* deepLinks = &m_registry.get<DeepLinkService>();
    EXPECT_EQ(dynamic_cast<DeepLinkService*>(&m_registry.get<DeepLinkServiceInterface>()), deepLinks);
    EXPECT_EQ(dynamic_cast<DeepLinkService*>(&m_registry.get<InviteMatchInterface>()), deepLinks);
    // Likewise, showing notifications and asking for permission go through a single object.
    auto* notifications = &m_registry.get<LocalNotifications>();
    EXPECT_EQ(dynamic_cast<LocalNotifications*>(&m_registry.get<LocalNotificationsInterface>()), notifications);
    EXPECT_EQ(dynamic_cast<LocalNotifications*>(&m_registry.get<NotificationPermissionInterface>()), notifications);
    // TearDown does not touch this flag, so the test clears it itself. The checks above are
    // EXPECTs, which let the test run on to this line even when one of them fails.
    forceDirectFlag().set(false);
}
