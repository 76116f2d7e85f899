#include "core/app_services.h"

#include "core/app_settings_controller.h"
#include "core/local_storage.h"
#include "core/secure_store.h"
#include "core/service_registry.h"

#include <array>

namespace {
struct StartupInputs {
    ServiceRegistry& registry;
    std::shared_ptr<LocalStorage> localStorage;
    std::shared_ptr<SecureStore> secureStore;
};

using Registration = void (*)(StartupInputs&);

// One row per registered object, in the order of creation. A subsystem adds
// its services as rows at their place in this order; the constructors take
// what they are given from the registry and do no input or output.
const std::array kRegistrations{
    // LocalStorage: the store the bootstrap opened.
    +[](StartupInputs& in) { in.registry.put<LocalStorage>(in.localStorage); },
    // SecureStore: the bootstrap's store.
    +[](StartupInputs& in) { in.registry.put<SecureStore>(in.secureStore); },
    // DeepLinkService … DeviceListRepository: the envelope, the device, the
    // API client with its wrappers and the repositories come here.

    // AppSettingsController: the bootstrap has registered and loaded it
    // already; only a start without it makes one here.
    +[](StartupInputs& in) {
        if (in.registry.isRegistered<AppSettingsController>()) return;
        in.registry.emplace<AppSettingsController>(in.registry.get<LocalStorage>()).load();
    },
    // SessionService … IntroTourController come here.
};
}  // namespace

void registerAppServices(ServiceRegistry& registry, std::shared_ptr<LocalStorage> localStorage,
                         std::shared_ptr<SecureStore> secureStore) {
    StartupInputs inputs{registry, std::move(localStorage), std::move(secureStore)};
    for (const Registration registration : kRegistrations) registration(inputs);
}
