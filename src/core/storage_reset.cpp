#include "core/storage_reset.h"

#include "core/app_log.h"
#include "core/app_paths.h"
#include "core/async.h"
#include "core/encrypted_store.h"
#include "core/legacy_secret_store.h"
#include "core/local_storage.h"
#include "core/preferences_store.h"
#include "core/secure_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <array>

namespace {

constexpr std::array kLegacyOptionSets{LegacySecretStore::OptionSet::afterFirstUnlockThisDeviceOnly,
                                       LegacySecretStore::OptionSet::whenUnlocked};

void removeIfPresent(const QString& path) {
    if (QFileInfo::exists(path)) QFile::remove(path);
}

}  // namespace

QCoro::Task<> StorageReset::resetAll(SecureStore* secureStore, LocalStorage* localStorage) {
    // The registered stores live for the whole run; the guards only keep a
    // store that went away during a step from being touched.
    const QPointer<SecureStore> secrets(secureStore);
    const QPointer<LocalStorage> storage(localStorage);

    if (storage) {
        std::exception_ptr failure;
        try {
            QCoro::Task<> erase = storage->erase();
            co_await erase;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            AppLog::warn(QStringLiteral("StorageReset: erase failed, deleting files: ") + exceptionText(failure));
            wipeKeyValueFiles();
        }
    } else {
        wipeKeyValueFiles();
    }

    if (secrets)
        co_await wipeSecureStore(secrets.data());
    else
        co_await wipeSecretsWithoutStore();
}

void StorageReset::wipeKeyValueFiles() {
    const QString directory = AppPaths::applicationSupportDirectory();
    if (directory.isEmpty()) {
        AppLog::error(QStringLiteral("StorageReset: key-value store file wipe failed"),
                      QStringLiteral("no application-support directory"));
        return;
    }
    // A file that cannot be deleted does not stop the other.
    removeIfPresent(QDir(directory).filePath(QLatin1String(LocalStorage::kDataFileName)));
    removeIfPresent(QDir(directory).filePath(QLatin1String(LocalStorage::kBackupFileName)));
}

QCoro::Task<> StorageReset::wipeSecureStore(SecureStore* secureStore) {
    const std::shared_ptr<EncryptedStore> store = secureStore->encryptedStore();
    std::exception_ptr failure;
    try {
        QCoro::Task<> wipe = store->wipe();
        co_await wipe;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        AppLog::warn(QStringLiteral("rsec: wipeAll failed: ") + exceptionText(failure));
        store->forgetPreparation();
    }
    co_await wipeLegacySecrets();
}

QCoro::Task<> StorageReset::wipeSecretsWithoutStore() {
    std::exception_ptr failure;
    try {
        QCoro::Task<std::shared_ptr<PreferencesStore>> open = withTimeout(PreferencesStore::open(), kPreferencesLimit);
        const std::shared_ptr<PreferencesStore> preferences = co_await open;
        EncryptedStore::removeEntries(*preferences);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) AppLog::warn(QStringLiteral("rsec: static wipe prefs failed: ") + exceptionText(failure));

    const QString directory = AppPaths::applicationSupportDirectory();
    if (directory.isEmpty()) {
        AppLog::warn(QStringLiteral("rsec: static wipe key failed: no application-support directory"));
    } else {
        QFile keyFile(QDir(directory).filePath(QLatin1String(EncryptedStore::kKeyFileName)));
        if (keyFile.exists() && !keyFile.remove())
            AppLog::warn(QStringLiteral("rsec: static wipe key failed: ") + keyFile.errorString());
    }
    co_await wipeLegacySecrets();
}

QCoro::Task<> StorageReset::wipeLegacySecrets() {
    for (const LegacySecretStore::OptionSet options : kLegacyOptionSets) {
        std::exception_ptr failure;
        try {
            QCoro::Task<> removeAll = withTimeout(LegacySecretStore::instance().removeAll(options), kLegacyWipeLimit);
            co_await removeAll;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) AppLog::warn(QStringLiteral("secure wipe: deleteAll failed: ") + exceptionText(failure));
    }
}
