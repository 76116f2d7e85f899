#include "core/app_services.h"

#include "api/api_client.h"
#include "api/device_api.h"
#include "api/device_identity_service.h"
#include "api/endpoint_overrides.h"
#include "api/envelope_crypto.h"
#include "api/envelope_session_service.h"
#include "api/handshake_api.h"
#include "api/heartbeat_service.h"
#include "core/app_config.h"
#include "core/app_settings_controller.h"
#include "core/local_storage.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "api/seal_key_service_interface.h"
#include "core/region_service_interface.h"
#include "nodes/network_stack_service.h"
#include "nodes/node_api.h"
#include "nodes/node_repository.h"
#include "nodes/node_speed_test_service.h"
#include "nodes/server_list_controller.h"
#include "platform/gui_app_lifecycle.h"

#include <array>

namespace {
struct StartupInputs {
    ServiceRegistry& registry;
    std::shared_ptr<LocalStorage> localStorage;
    std::shared_ptr<SecureStore> secureStore;
};

using Registration = void (*)(StartupInputs&);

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
    // DeepLinkService comes here.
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
    // NetworkMonitor, LocalNotifications, EndpointService come here.
    +[](StartupInputs& in) {
        in.registry.put<ApiClient>(
            std::shared_ptr<ApiClient>(createApiClient(&ApiClient::onUnauthorized, in.registry.get<SecureStore>(), in.registry)));
    },
    // The API wrappers, each given ApiClient, in the table's order; SessionApi … AccountApi come first.
    +[](StartupInputs& in) { in.registry.emplace<NodeApi>(in.registry.get<ApiClient>()); },
    // PlanApi … UpgradeApi come here.
    // The repositories, each given its API wrapper; SessionRepository and AccountRepository come first.
    +[](StartupInputs& in) { in.registry.emplace<NodeRepository>(in.registry.get<NodeApi>()); },
    // PlanRepository … DeviceListRepository come here.

    // AppSettingsController: the bootstrap has registered and loaded it
    // already; only a start without it makes one here.
    +[](StartupInputs& in) {
        if (in.registry.isRegistered<AppSettingsController>()) return;
        in.registry.emplace<AppSettingsController>(in.registry.get<LocalStorage>()).load();
    },
    // SessionService … CoreConfigService come here.
    // NetworkStackService, also as the stack the device metadata reads.
    +[](StartupInputs& in) {
        if (in.registry.isRegistered<NetworkStackService>()) return;
        auto stack = std::make_shared<NetworkStackService>();
        in.registry.put<NetworkStackService>(stack);
        in.registry.put<NetworkStackInterface>(stack);
    },
    // VpnSettingsController, RegionService come here.
    // ServerListController: the seal-key and region services are looked up
    // when it needs them while they are not registered yet.
    +[](StartupInputs& in) {
        in.registry.emplace<ServerListController>(
            in.registry.get<NodeRepository>(), in.registry.get<LocalStorage>(),
            in.registry.find<SealKeyServiceInterface>(), in.registry.get<NetworkStackService>(),
            in.registry.find<RegionServiceInterface>());
    },
    // NodeSpeedTestService (the table's SpeedTestService).
    +[](StartupInputs& in) { in.registry.emplace<NodeSpeedTestService>(); },
    // CdnApi … SessionNodeWatcher come here.
    +[](StartupInputs& in) { in.registry.emplace<HeartbeatService>(in.registry.get<DeviceIdentityService>()); },
    // IntroTourController comes here.
};
}  // namespace

void registerAppServices(ServiceRegistry& registry, std::shared_ptr<LocalStorage> localStorage,
                         std::shared_ptr<SecureStore> secureStore) {
    StartupInputs inputs{registry, std::move(localStorage), std::move(secureStore)};
    for (const Registration registration : kRegistrations) registration(inputs);
}
