#pragma once

#include <memory>

class LocalStorage;
class SecureStore;
class ServiceRegistry;

// Creates and registers every long-lived service and controller of the
// client, for the whole run, in dependency order: each is registered before
// any service that is given it. Runs once, synchronously, while the app root
// is built, so no start hook can see a half-filled registry. A type that is
// registered already (the bootstrap's AppSettingsController) keeps its instance.
void registerAppServices(ServiceRegistry& registry, std::shared_ptr<LocalStorage> localStorage,
                         std::shared_ptr<SecureStore> secureStore);
