#include "core/app_services.h"

#include "api/api_client.h"
#include "api/device_api.h"
#include "api/device_identity_service.h"
#include "api/endpoint_health_monitor.h"
#include "api/endpoint_overrides.h"
#include "api/endpoint_service.h"
#include "api/envelope_crypto.h"
#include "api/envelope_session_service.h"
#include "api/handshake_api.h"
#include "api/heartbeat_service.h"
#include "api/seal_key_service.h"
#include "connection/network_monitor.h"
#include "core/app_config.h"
#include "core/app_settings_controller.h"
#include "core/local_storage.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "platform/gui_app_lifecycle.h"
#include "platform/qt_connectivity.h"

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
    +[](StartupInputs& in) { in.registry.emplace<NetworkMonitor>(std::make_shared<QtConnectivity>()); },
    // LocalNotifications comes here.
    // EndpointService, and the process-wide health monitor that counts the
    // API clients' transport failures and re-resolves through it.
    +[](StartupInputs& in) {
        in.registry.emplace<EndpointService>();
        EndpointHealthMonitor::instance();
    },
    +[](StartupInputs& in) {
        in.registry.put<ApiClient>(
            std::shared_ptr<ApiClient>(createApiClient(&ApiClient::onUnauthorized, in.registry.get<SecureStore>(), in.registry)));
    },
    // The API wrappers and repositories come here.

    // AppSettingsController: the bootstrap has registered and loaded it
    // already; only a start without it makes one here.
    +[](StartupInputs& in) {
        if (in.registry.isRegistered<AppSettingsController>()) return;
        in.registry.emplace<AppSettingsController>(in.registry.get<LocalStorage>()).load();
    },
    // SessionService … CouponWalletController come here.
    +[](StartupInputs& in) { in.registry.emplace<SealKeyService>(); },
    // CoreConfigService … SessionNodeWatcher come here.
    +[](StartupInputs& in) { in.registry.emplace<HeartbeatService>(in.registry.get<DeviceIdentityService>()); },
    // IntroTourController comes here.
};
}  // namespace

void registerAppServices(ServiceRegistry& registry, std::shared_ptr<LocalStorage> localStorage,
                         std::shared_ptr<SecureStore> secureStore) {
    StartupInputs inputs{registry, std::move(localStorage), std::move(secureStore)};
    for (const Registration registration : kRegistrations) registration(inputs);
}
