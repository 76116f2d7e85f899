#pragma once

#include <QCoro/QCoroTask>

#include <chrono>

class LocalStorage;
class SecureStore;

// Wipes the client's local data: the key-value store, the encrypted secrets
// with their key file, and whatever the earlier build's secret storage
// holds. Works with the stores it is given and falls back to deleting their
// files; never fails: each step logs its own failure and the next one runs.
// The two migration counters survive, so a reset never imports again.
class StorageReset {
public:
    static constexpr std::chrono::milliseconds kPreferencesLimit{5'000};
    static constexpr std::chrono::milliseconds kLegacyWipeLimit{10'000};

    // Either store may be missing (the failure screen runs before any exists).
    static QCoro::Task<> resetAll(SecureStore* secureStore = nullptr, LocalStorage* localStorage = nullptr);

    // Deletes the key-value store's data file and backup in the application-support directory.
    static void wipeKeyValueFiles();
    static QCoro::Task<> wipeSecureStore(SecureStore* secureStore);
    static QCoro::Task<> wipeSecretsWithoutStore();
    static QCoro::Task<> wipeLegacySecrets();
};
