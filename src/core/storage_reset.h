#pragma once

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>

class LocalStorage;
class SecureStore;

// What a reset did: `failure` is the first thing it could not do (none
// when it ran through).
struct StorageResetOutcome {
    std::exception_ptr failure;

    bool done() const { return !failure; }
};

// Wipes the client's local data: the key-value store, the encrypted secrets
// with their key file, and whatever the earlier build's secret storage
// holds. Works with the stores it is given and falls back to deleting their
// files; never throws: each step logs its own failure and the next one runs.
// The two migration counters survive, so a reset never imports again.
//
// Without stores it first makes sure the next start can use the folder:
// it checks that the application-support folder takes new files and moves
// every store file it cannot read (a folder in a file's place, a truncated
// file) aside as "<name>.damaged-<epoch ms>". When either fails it deletes
// nothing, so no copy that still reads is lost to a reset that cannot help.
class StorageReset {
public:
    static constexpr std::chrono::milliseconds kPreferencesLimit{5'000};
    static constexpr std::chrono::milliseconds kLegacyWipeLimit{10'000};

    // Either store may be missing (the failure screen runs before any exists).
    static QCoro::Task<StorageResetOutcome> resetAll(SecureStore* secureStore = nullptr,
                                                     LocalStorage* localStorage = nullptr);

    // Checks the application-support folder and moves the unreadable store
    // files aside; throws FileSystemError (or StateError without a folder).
    static void prepareFolder();
    // Deletes the key-value store's data file and backup in the
    // application-support directory; throws the first failure after trying both.
    static void wipeKeyValueFiles();
    static QCoro::Task<StorageResetOutcome> wipeSecureStore(SecureStore* secureStore);
    static QCoro::Task<StorageResetOutcome> wipeSecretsWithoutStore();
    static QCoro::Task<> wipeLegacySecrets();
};
