#include "app/app_services.h"

#include "account/account_devices_api.h"
#include "account/auth_api.h"
#include "account/auth_repository.h"
#include "account/credentials_store.h"
#include "account/per_user_service.h"
#include "account/session_service.h"
#include "account/user_api.h"
#include "account/user_controller.h"
#include "account/user_repository.h"
#include "api/api_client.h"
#include "api/api_errors.h"
#include "api/app_config_bundle_service.h"
#include "api/config_api.h"
#include "api/core_config_api.h"
#include "api/core_config_service.h"
#include "api/device_api.h"
#include "api/device_identity_service.h"
#include "api/endpoint_health_monitor.h"
#include "api/endpoint_overrides.h"
#include "api/endpoint_recovery_interface.h"
#include "api/endpoint_service.h"
#include "api/endpoint_service_interface.h"
#include "api/envelope_crypto.h"
#include "api/envelope_session_service.h"
#include "api/handshake_api.h"
#include "api/heartbeat_service.h"
#include "api/rule_set_api.h"
#include "api/rule_set_service.h"
#include "api/seal_key_service.h"
#include "api/seal_key_service_interface.h"
#include "api/site_config_service.h"
#include "connection/network_monitor.h"
#include "connection/region_service.h"
#include "connection/system_extension_service.h"
#include "connection/vpn_connection_controller.h"
#include "connection/vpn_settings_controller.h"
#include "core/app_config.h"
#include "core/app_settings_controller.h"
#include "core/async.h"
#include "core/distribution_channel.h"
#include "core/force_direct_flag.h"
#include "core/local_storage.h"
#include "core/neighbour_services.h"
#include "core/region_service_interface.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "home/desktop_shell_controller.h"
#include "home/intro_tour_controller.h"
#include "nodes/cdn_api.h"
#include "nodes/cdn_optimizer_service.h"
#include "nodes/network_stack_service.h"
#include "nodes/node_api.h"
#include "nodes/node_probe_service.h"
#include "nodes/node_repository.h"
#include "nodes/node_speed_test_service.h"
#include "nodes/server_list_controller.h"
#include "platform/desktop_notifications.h"
#include "platform/gui_app_lifecycle.h"
#include "platform/qt_connectivity.h"
#include "referral/activity_api.h"
#include "referral/activity_repository.h"
#include "referral/activity_service.h"
#include "referral/checkin_api.h"
#include "referral/checkin_repository.h"
#include "referral/checkin_service.h"
#include "referral/event_api.h"
#include "referral/event_poller.h"
#include "referral/invite_api.h"
#include "referral/invite_repository.h"
#include "referral/notice_api.h"
#include "referral/notice_repository.h"
#include "referral/notices_service.h"
#include "referral/startup_popups.h"
#include "shop/coupon_api.h"
#include "shop/coupon_wallet_controller.h"
#include "shop/order_api.h"
#include "shop/order_payment_watcher.h"
#include "shop/plan_api.h"
#include "shop/plan_repository.h"
#include "shop/shop_repository.h"
#include "support/deep_link_service.h"
#include "support/diagnostics_api.h"
#include "support/diagnostics_controller.h"
#include "support/fund_log_api.h"
#include "support/fund_log_repository.h"
#include "support/local_notifications.h"
#include "support/server_status_api.h"
#include "support/ticket_api.h"
#include "support/ticket_repository.h"
#include "support/tickets_service.h"
#include "support/ui/server_status_page.h"
#include "support/upgrade_api.h"
#include "support/upgrade_controller.h"
#include "support/upgrade_repository.h"

#include <array>

namespace {
struct StartupInputs {
    ServiceRegistry& registry;
    std::shared_ptr<LocalStorage> localStorage;
    std::shared_ptr<SecureStore> secureStore;
};

using Registration = void (*)(StartupInputs&);

// Registers a per-user service under its type and, tagged with its type's
// name, under PerUserService, where the session clear finds it.
template <typename T>
void putPerUserService(ServiceRegistry& registry, std::shared_ptr<T> service, const QString& name) {
    if (registry.isRegistered<T>()) return;
    registry.put<T>(service);
    registry.put<PerUserService>(std::move(service), name);
}

// The own clients of the handshake and the device calls start at the base
// URL AppConfig has when they are made; baseUrl() fails before AppConfig.init().
HandshakeApi::Settings handshakeSettings() {
    HandshakeApi::Settings settings;
    settings.baseUrl = AppConfig::baseUrl();
    settings.signingKeys = EndpointOverrides::current().handshakeSigningKeys;
    settings.extraCaCertificates = EndpointOverrides::current().extraCaCertificates;
    return settings;
}

DeviceApi::Settings deviceSettings() {
    DeviceApi::Settings settings;
    settings.baseUrl = AppConfig::baseUrl();
    settings.extraCaCertificates = EndpointOverrides::current().extraCaCertificates;
    return settings;
}

// The upgrade download's own client trusts what the other clients trust.
UpgradeController::Settings upgradeSettings() {
    UpgradeController::Settings settings;
    settings.extraCaCertificates = EndpointOverrides::current().extraCaCertificates;
    return settings;
}

// The rule-set service's own download client trusts what the other clients trust.
RuleSetService::Settings ruleSetSettings() {
    RuleSetService::Settings settings;
    settings.extraCaCertificates = EndpointOverrides::current().extraCaCertificates;
    return settings;
}

// One row per registered object, in the order of creation. A subsystem adds
// its services as rows at their place in this order; the constructors take
// what they are given from the registry and do no input or output.
const std::array kRegistrations{
    // LocalStorage: the store the bootstrap opened.
    +[](StartupInputs& in) { in.registry.put<LocalStorage>(in.localStorage); },
    // SecureStore: the bootstrap's store.
    +[](StartupInputs& in) { in.registry.put<SecureStore>(in.secureStore); },
    // AppLifecycle: the desktop application's foreground and background
    // changes, followed by the services below from their start hooks.
    +[](StartupInputs& in) {
        if (!in.registry.isRegistered<AppLifecycle>())
            in.registry.put<AppLifecycle>(std::make_shared<GuiAppLifecycle>());
    },
    // DeepLinkService, also under the interfaces of the account's invite
    // steps and the boot's address match; its start hook reads the pending
    // code and starts listening to links (the API wrapper it binds through
    // is looked up when a bind runs).
    +[](StartupInputs& in) {
        if (in.registry.isRegistered<DeepLinkService>()) return;
        auto deepLinks = std::make_shared<DeepLinkService>(in.registry.get<LocalStorage>());
        in.registry.put<DeepLinkService>(deepLinks);
        in.registry.put<DeepLinkServiceInterface>(deepLinks);
        in.registry.put<InviteMatchInterface>(deepLinks);
    },
    +[](StartupInputs& in) { in.registry.emplace<EnvelopeCrypto>(); },
    +[](StartupInputs& in) { in.registry.emplace<HandshakeApi>(handshakeSettings()); },
    +[](StartupInputs& in) {
        in.registry.emplace<EnvelopeSessionService>(in.registry.get<HandshakeApi>(), in.registry.get<EnvelopeCrypto>());
    },
    +[](StartupInputs& in) {
        in.registry.emplace<DeviceApi>(in.registry.get<EnvelopeSessionService>(), in.registry.get<EnvelopeCrypto>(),
                                       deviceSettings());
    },
    +[](StartupInputs& in) {
        in.registry.emplace<DeviceIdentityService>(in.registry.get<SecureStore>(), in.registry.get<DeviceApi>(),
                                                   in.registry.get<EnvelopeCrypto>());
    },
    // The platform's connectivity, one source for the offline flag and the
    // stack probe, then the NetworkMonitor that follows it.
    +[](StartupInputs& in) {
        if (!in.registry.isRegistered<Connectivity>())
            in.registry.put<Connectivity>(std::make_shared<QtConnectivity>());
        // The registry keeps the source; the monitor, registered after it, goes first.
        in.registry.emplace<NetworkMonitor>(
            std::shared_ptr<Connectivity>(&in.registry.get<Connectivity>(), [](Connectivity*) {}));
    },
    // LocalNotifications over the facility the shell installed, also under
    // the interfaces of the senders and of the boot's permission request;
    // its start hook starts the one initialisation.
    +[](StartupInputs& in) {
        if (in.registry.isRegistered<LocalNotifications>()) return;
        auto notifications = std::make_shared<LocalNotifications>(DesktopNotifications::instance());
        in.registry.put<LocalNotifications>(notifications);
        in.registry.put<LocalNotificationsInterface>(notifications);
        in.registry.put<NotificationPermissionInterface>(notifications);
    },
    // EndpointService, also under the interface the core configuration reads
    // for the endpoints that bypass the tunnel; and the process-wide health
    // monitor that counts the API clients' transport failures and
    // re-resolves through it, under the interface the node list calls.
    +[](StartupInputs& in) {
        if (!in.registry.isRegistered<EndpointService>()) {
            auto endpoints = std::make_shared<EndpointService>();
            in.registry.put<EndpointService>(endpoints);
            in.registry.put<EndpointServiceInterface>(endpoints);
        }
        // The monitor lives for the whole process; the registry only points at it.
        EndpointHealthMonitor& monitor = EndpointHealthMonitor::instance();
        in.registry.put<EndpointRecoveryInterface>(
            std::shared_ptr<EndpointRecoveryInterface>(&monitor, [](EndpointRecoveryInterface*) {}));
    },
    +[](StartupInputs& in) {
        in.registry.put<ApiClient>(std::shared_ptr<ApiClient>(
            createApiClient(&ApiClient::onUnauthorized, in.registry.get<SecureStore>(), in.registry)));
        // The error toast shows the API client's text for a failure.
        NeighbourServices::setErrorMessage([](const std::exception_ptr& error) { return apiErrorMessage(error); });
    },
    // The API wrappers, in their order: the sign-in requests (AuthApi) first,
    // ConfigApi, the account requests (UserApi), NodeApi, PlanApi, the order
    // requests (OrderApi); InviteApi, NoticeApi, TicketApi, … ActivityApi; CouponApi, AccountDevicesApi,
    // CoreConfigApi, EventApi, DiagnosticsApi, RuleSetApi, UpgradeApi.
    +[](StartupInputs& in) { in.registry.emplace<AuthApi>(in.registry.get<ApiClient>()); },
    +[](StartupInputs& in) { in.registry.emplace<ConfigApi>(in.registry.get<ApiClient>()); },
    +[](StartupInputs& in) { in.registry.emplace<UserApi>(in.registry.get<ApiClient>()); },
    +[](StartupInputs& in) { in.registry.emplace<NodeApi>(in.registry.get<ApiClient>()); },
    +[](StartupInputs& in) { in.registry.emplace<PlanApi>(in.registry.get<ApiClient>()); },
    +[](StartupInputs& in) { in.registry.emplace<OrderApi>(in.registry.get<ApiClient>()); },
    +[](StartupInputs& in) { in.registry.emplace<InviteApi>(in.registry.get<ApiClient>()); },
    +[](StartupInputs& in) { in.registry.emplace<NoticeApi>(in.registry.get<ApiClient>()); },
    +[](StartupInputs& in) { in.registry.emplace<TicketApi>(in.registry.get<ApiClient>()); },
    +[](StartupInputs& in) { in.registry.emplace<CheckinApi>(in.registry.get<ApiClient>()); },
    +[](StartupInputs& in) { in.registry.emplace<ActivityApi>(in.registry.get<ApiClient>()); },
    +[](StartupInputs& in) { in.registry.emplace<CouponApi>(in.registry.get<ApiClient>()); },
    +[](StartupInputs& in) { in.registry.emplace<AccountDevicesApi>(in.registry.get<ApiClient>()); },
    +[](StartupInputs& in) { in.registry.emplace<CoreConfigApi>(in.registry.get<ApiClient>()); },
    +[](StartupInputs& in) { in.registry.emplace<EventApi>(in.registry.get<ApiClient>()); },
    +[](StartupInputs& in) { in.registry.emplace<DiagnosticsApi>(in.registry.get<ApiClient>()); },
    +[](StartupInputs& in) { in.registry.emplace<RuleSetApi>(in.registry.get<ApiClient>()); },
    +[](StartupInputs& in) { in.registry.emplace<UpgradeApi>(in.registry.get<ApiClient>()); },
    // The log and server status requests: BalanceLogApi, CommissionLogApi, StatApi, ServerStatusApi.
    +[](StartupInputs& in) { in.registry.emplace<BalanceLogApi>(in.registry.get<ApiClient>()); },
    +[](StartupInputs& in) { in.registry.emplace<CommissionLogApi>(in.registry.get<ApiClient>()); },
    +[](StartupInputs& in) { in.registry.emplace<StatApi>(in.registry.get<ApiClient>()); },
    +[](StartupInputs& in) { in.registry.emplace<ServerStatusApi>(in.registry.get<ApiClient>()); },
    // The repositories, each given its API wrapper: AuthRepository,
    // UserRepository, NodeRepository, PlanRepository, ShopRepository;
    // OrderPaymentWatcher, InviteRepository, NoticeRepository;
    // TicketRepository, then … DeviceListRepository come here.
    +[](StartupInputs& in) { in.registry.emplace<AuthRepository>(in.registry.get<AuthApi>()); },
    +[](StartupInputs& in) { in.registry.emplace<UserRepository>(in.registry.get<UserApi>()); },
    +[](StartupInputs& in) { in.registry.emplace<NodeRepository>(in.registry.get<NodeApi>()); },
    +[](StartupInputs& in) { in.registry.emplace<PlanRepository>(in.registry.get<PlanApi>()); },
    +[](StartupInputs& in) { in.registry.emplace<ShopRepository>(in.registry.get<OrderApi>()); },
    // OrderPaymentWatcher, and as "OrderPaymentWatcher" among the per-user
    // services the session clear resets (stops).
    +[](StartupInputs& in) {
        putPerUserService(in.registry, std::make_shared<OrderPaymentWatcher>(in.registry.get<ShopRepository>()),
                          QStringLiteral("OrderPaymentWatcher"));
    },
    +[](StartupInputs& in) { in.registry.emplace<InviteRepository>(in.registry.get<InviteApi>()); },
    +[](StartupInputs& in) { in.registry.emplace<NoticeRepository>(in.registry.get<NoticeApi>()); },
    +[](StartupInputs& in) { in.registry.emplace<TicketRepository>(in.registry.get<TicketApi>()); },
    +[](StartupInputs& in) { in.registry.emplace<CheckinRepository>(in.registry.get<CheckinApi>()); },
    +[](StartupInputs& in) { in.registry.emplace<ActivityRepository>(in.registry.get<ActivityApi>()); },
    // UpgradeRepository, over UpgradeApi, for the upgrade controller.
    +[](StartupInputs& in) { in.registry.emplace<UpgradeRepository>(in.registry.get<UpgradeApi>()); },
    // The log repositories and ServerStatusRepository over their requests.
    +[](StartupInputs& in) { in.registry.emplace<BalanceLogRepository>(in.registry.get<BalanceLogApi>()); },
    +[](StartupInputs& in) { in.registry.emplace<CommissionLogRepository>(in.registry.get<CommissionLogApi>()); },
    +[](StartupInputs& in) { in.registry.emplace<TrafficLogRepository>(in.registry.get<StatApi>()); },
    +[](StartupInputs& in) { in.registry.emplace<ServerStatusRepository>(in.registry.get<ServerStatusApi>()); },
    // The nodes screen's server status card.
    +[](StartupInputs& in) {
        in.registry.put<ServerStatusSummaryCardFactory>(std::make_shared<ServerStatusNodesCardFactory>());
    },

    // AppSettingsController: the bootstrap has registered and loaded it
    // already; only a start without it makes one here.
    +[](StartupInputs& in) {
        if (in.registry.isRegistered<AppSettingsController>()) return;
        in.registry.emplace<AppSettingsController>(in.registry.get<LocalStorage>()).load();
    },
    // SessionService, also under the interface the API client calls; its
    // start hook starts the token load.
    +[](StartupInputs& in) {
        auto session =
            std::make_shared<SessionService>(in.registry.get<AuthRepository>(), in.registry.get<SecureStore>());
        in.registry.put<SessionService>(session);
        in.registry.put<SessionServiceInterface>(session);
    },
    +[](StartupInputs& in) {
        in.registry.emplace<CredentialsStore>(in.registry.get<SecureStore>(), in.registry.get<LocalStorage>());
    },
    +[](StartupInputs& in) {
        in.registry.emplace<SiteConfigService>(in.registry.get<ConfigApi>(), in.registry.get<LocalStorage>());
    },
    +[](StartupInputs& in) {
        in.registry.emplace<AppConfigBundleService>(in.registry.get<ConfigApi>(), in.registry.get<LocalStorage>());
    },
    +[](StartupInputs& in) { in.registry.emplace<UserController>(in.registry.get<UserRepository>()); },
    // NoticesService (its start hook restores the read marks), also under
    // the interfaces of the boot's urgent notice and the home loads, and, as
    // "NoticesService", among the per-user services the session clear resets.
    +[](StartupInputs& in) {
        if (in.registry.isRegistered<NoticesService>()) return;
        auto notices =
            std::make_shared<NoticesService>(in.registry.get<NoticeRepository>(), in.registry.get<LocalStorage>());
        in.registry.put<NoticesService>(notices);
        in.registry.put<UrgentNoticeInterface>(notices);
        in.registry.put<NoticesServiceInterface>(notices);
        in.registry.put<PerUserService>(notices, QStringLiteral("NoticesService"));
    },
    // EventPoller (its start hook restores the cursor), also under the
    // interface the heartbeat polls through and, as "EventPoller", among the
    // per-user services the session clear resets.
    +[](StartupInputs& in) {
        if (in.registry.isRegistered<EventPoller>()) return;
        auto poller = std::make_shared<EventPoller>(in.registry.get<EventApi>(), in.registry.get<LocalStorage>());
        in.registry.put<EventPoller>(poller);
        in.registry.put<EventPollerInterface>(poller);
        in.registry.put<PerUserService>(poller, QStringLiteral("EventPoller"));
    },
    // DiagnosticsController, also under the interfaces of the heartbeat's
    // capture-window check, the connection's failure reports and the node
    // list's failed loads.
    +[](StartupInputs& in) {
        if (in.registry.isRegistered<DiagnosticsController>()) return;
        auto diagnostics =
            std::make_shared<DiagnosticsController>(in.registry.get<DiagnosticsApi>(), in.registry.get<LocalStorage>());
        in.registry.put<DiagnosticsController>(diagnostics);
        in.registry.put<DiagnosticsControllerInterface>(diagnostics);
        in.registry.put<FailureReportInterface>(diagnostics);
        in.registry.put<NodeFetchFailureReporter>(diagnostics);
    },
    // CheckinService and ActivityService, each also under the interface the
    // home and the account reach it through and, by its type's name, among
    // the per-user services the session clear resets.
    +[](StartupInputs& in) {
        if (in.registry.isRegistered<CheckinService>()) return;
        auto checkin =
            std::make_shared<CheckinService>(in.registry.get<CheckinRepository>(), &in.registry.get<UserController>());
        in.registry.put<CheckinService>(checkin);
        in.registry.put<CheckinServiceInterface>(checkin);
        in.registry.put<PerUserService>(checkin, QStringLiteral("CheckinService"));
    },
    +[](StartupInputs& in) {
        if (in.registry.isRegistered<ActivityService>()) return;
        auto activity =
            std::make_shared<ActivityService>(in.registry.get<ActivityRepository>(), in.registry.get<LocalStorage>());
        in.registry.put<ActivityService>(activity);
        in.registry.put<ActivityServiceInterface>(activity);
        in.registry.put<PerUserService>(activity, QStringLiteral("ActivityService"));
    },
    // TicketsService (its start hook restores the seen marks), also under
    // the interface of the home loads and the badges and, as
    // "TicketsService", among the per-user services the session clear resets.
    +[](StartupInputs& in) {
        if (in.registry.isRegistered<TicketsService>()) return;
        auto tickets =
            std::make_shared<TicketsService>(in.registry.get<TicketRepository>(), in.registry.get<LocalStorage>());
        in.registry.put<TicketsService>(tickets);
        in.registry.put<TicketsServiceInterface>(tickets);
        in.registry.put<PerUserService>(tickets, QStringLiteral("TicketsService"));
    },
    // CouponWalletController, also under the interface the home loads
    // refresh it through and, as "CouponWalletController", among the
    // per-user services the session clear resets.
    +[](StartupInputs& in) {
        if (in.registry.isRegistered<CouponWalletController>()) return;
        auto wallet =
            std::make_shared<CouponWalletController>(in.registry.get<CouponApi>(), in.registry.get<LocalStorage>());
        in.registry.put<CouponWalletController>(wallet);
        in.registry.put<CouponWalletInterface>(wallet);
        in.registry.put<PerUserService>(wallet, QStringLiteral("CouponWalletController"));
    },
    // StartupPopups, under the interface the home controller's popup pass
    // runs its three steps through.
    +[](StartupInputs& in) {
        if (in.registry.isRegistered<StartupPopups>()) return;
        auto popups = std::make_shared<StartupPopups>();
        in.registry.put<StartupPopups>(popups);
        in.registry.put<StartupPopupsInterface>(popups);
    },
    // SealKeyService, also under the interface the node list reads.
    +[](StartupInputs& in) {
        auto keys = std::make_shared<SealKeyService>();
        in.registry.put<SealKeyService>(keys);
        in.registry.put<SealKeyServiceInterface>(keys);
    },
    +[](StartupInputs& in) { in.registry.emplace<CoreConfigService>(in.registry.get<CoreConfigApi>()); },
    // NetworkStackService, also as the stack the device metadata reads.
    +[](StartupInputs& in) {
        if (in.registry.isRegistered<NetworkStackService>()) return;
        auto stack = std::make_shared<NetworkStackService>(NetworkStackService::Settings::fromDeployment(),
                                                           in.registry.find<Connectivity>());
        in.registry.put<NetworkStackService>(stack);
        in.registry.put<NetworkStackInterface>(stack);
    },
    +[](StartupInputs& in) { in.registry.emplace<VpnSettingsController>(in.registry.get<LocalStorage>()); },
    // RegionService, also under the interface the API code reads.
    +[](StartupInputs& in) {
        auto region =
            std::make_shared<RegionService>(in.registry.get<LocalStorage>(), in.registry.get<VpnSettingsController>(),
                                            RegionService::Settings::fromOverrides());
        in.registry.put<RegionService>(region);
        in.registry.put<RegionServiceInterface>(region);
    },
    // ServerListController: the seal-key and region services are looked up
    // when it needs them while they are not registered yet. Also a per-user
    // service, under its own name, which the session clear resets.
    +[](StartupInputs& in) {
        putPerUserService(in.registry,
                          std::make_shared<ServerListController>(
                              in.registry.get<NodeRepository>(), in.registry.get<LocalStorage>(),
                              in.registry.find<SealKeyServiceInterface>(), in.registry.get<NetworkStackService>(),
                              in.registry.find<RegionServiceInterface>()),
                          QStringLiteral("ServerListController"));
    },
    +[](StartupInputs& in) {
        auto probes = std::make_shared<NodeProbeService>(in.registry.get<ServerListController>(),
                                                         in.registry.get<CoreConfigService>());
        in.registry.put<NodeProbeService>(probes);
        in.registry.put<NodeProbeInterface>(probes);
    },
    // NodeSpeedTestService (the table's SpeedTestService), a per-user service too.
    +[](StartupInputs& in) {
        putPerUserService(in.registry, std::make_shared<NodeSpeedTestService>(),
                          QStringLiteral("NodeSpeedTestService"));
    },
    // CdnApi and CdnOptimizerService, whose start hook loads the stored
    // results; a per-user service too (its results are the user's).
    +[](StartupInputs& in) { in.registry.emplace<CdnApi>(in.registry.get<ApiClient>()); },
    +[](StartupInputs& in) {
        putPerUserService(
            in.registry,
            std::make_shared<CdnOptimizerService>(in.registry.get<CdnApi>(), in.registry.get<LocalStorage>()),
            QStringLiteral("CdnOptimizerService"));
    },
    +[](StartupInputs& in) {
        auto ruleSets = std::make_shared<RuleSetService>(in.registry.get<LocalStorage>(), in.registry.get<RuleSetApi>(),
                                                         ruleSetSettings());
        in.registry.put<RuleSetService>(ruleSets);
        in.registry.put<RuleSetServiceInterface>(ruleSets);
    },
    // UpgradeController, also under the interface the boot's update check calls.
    +[](StartupInputs& in) {
        if (in.registry.isRegistered<UpgradeController>()) return;
        auto upgrade = std::make_shared<UpgradeController>(in.registry.get<UpgradeRepository>(), upgradeSettings());
        in.registry.put<UpgradeController>(upgrade);
        in.registry.put<UpgradeCheckInterface>(upgrade);
    },
    // SystemExtensionService: only the direct-distribution build carries the system extension.
    +[](StartupInputs& in) {
        if (AppConfig::activeChannel().id == u"macos_developer_id") in.registry.emplace<SystemExtensionService>();
    },
    // VpnConnectionController, also under the interface the API code and
    // the node list read.
    +[](StartupInputs& in) {
        auto vpn = std::make_shared<VpnConnectionController>(
            in.registry.get<ServerListController>(), in.registry.get<CoreConfigService>(),
            in.registry.get<VpnSettingsController>(), in.registry.get<RuleSetService>(),
            in.registry.get<LocalStorage>(), in.registry.get<NetworkStackService>());
        in.registry.put<VpnConnectionController>(vpn);
        in.registry.put<VpnConnectionInterface>(vpn);
    },
    // DesktopShellController: the window's close button, the dock, the login
    // item and the tray; it starts after the first frame (startDesktopShell).
    +[](StartupInputs& in) {
        in.registry.emplace<DesktopShellController>(in.registry.get<LocalStorage>(), in.registry.get<SessionService>(),
                                                    in.registry.get<VpnConnectionController>(),
                                                    in.registry.get<ServerListController>(),
                                                    in.registry.get<VpnSettingsController>());
    },
    // SessionNodeWatcher comes here.
    +[](StartupInputs& in) { in.registry.emplace<HeartbeatService>(in.registry.get<DeviceIdentityService>()); },
    // IntroTourController, also under the interface the home controller's popup gate reads.
    +[](StartupInputs& in) {
        auto tour = std::make_shared<IntroTourController>(*in.localStorage);
        in.registry.put<IntroTourController>(tour);
        in.registry.put<IntroTourInterface>(tour);
    },
};
}  // namespace

void registerAppServices(ServiceRegistry& registry, std::shared_ptr<LocalStorage> localStorage,
                         std::shared_ptr<SecureStore> secureStore) {
    // The partner setting of the last session, before any user data loads.
    if (localStorage) forceDirectFlag().set(localStorage->getBool(QStringLiteral("partner.force_direct"), false));
    StartupInputs inputs{registry, std::move(localStorage), std::move(secureStore)};
    for (const Registration registration : kRegistrations) registration(inputs);
    // The system extension's start-up check, once every service is in.
    if (auto* sysex = registry.find<SystemExtensionService>()) fireAndForget(sysex->checkAtStartup());
}
