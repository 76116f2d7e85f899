#pragma once

#include <QCoro/QCoroTask>

#include <memory>

class LocalStorage;
class SecureStore;

// What the bootstrap hands to the app root: the opened stores.
struct BootstrapResult {
    std::shared_ptr<LocalStorage> localStorage;
    std::shared_ptr<SecureStore> secureStore;
};

// Logs the boot line, opens the daily log file, initialises
// AppConfig, opens the key-value and secret stores and registers and loads
// AppSettingsController. Fails when the key-value store cannot be opened or
// a step throws.
QCoro::Task<BootstrapResult> bootstrapApp();

// True when the key-value store's data file is in neither the
// application-support nor the documents directory; false on any error. Only
// tells the secret store whether to try its one-time legacy import.
QCoro::Task<bool> isFreshInstall();
