/*
 * Erases local data in a fixed order: the key-value store, then the secrets, then the legacy
 * secret storage. A live store is asked to wipe itself, while a missing one has its files or
 * entries deleted directly. With neither store present the folder is checked first, and a failed
 * check ends the reset. The stages catch their own exceptions and carry them as exception_ptr
 * values, so a later stage still runs and the earliest recorded failure becomes the outcome.
 * Failures of the legacy storage are logged but do not reach the outcome.
 */
#include "core/storage_reset.h"

#include "core/app_log.h"
#include "core/app_paths.h"
#include "core/async.h"
#include "core/atomic_file.h"
#include "core/encrypted_store.h"
#include "core/errors.h"
#include "core/legacy_secret_store.h"
#include "core/local_storage.h"
#include "core/preferences_store.h"
#include "core/secure_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <array>
#include <functional>
#include <optional>

namespace {

constexpr std::array kLegacyOptionSets{LegacySecretStore::OptionSet::afterFirstUnlockThisDeviceOnly,
                                       LegacySecretStore::OptionSet::whenUnlocked};
// A name the folder check creates (as "<name>.tmp") and removes at once.
constexpr char kFolderProbeName[] = ".veskvpn-reset";

// True when the file at `path` is absent or a regular file that reads and
// passes `check`.
bool readsWell(const QString& path, const std::function<bool(const QByteArray&)>& check) {
    // exists() follows links, so a dangling link looks absent to it. The isSymLink() test keeps
    // such a link from passing as a missing file, and isFile() then rejects it.
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return true;
    if (!info.isFile()) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    // readAll() hands back whatever it got before an error, so the error state is tested before
    // the bytes are judged.
    return file.error() == QFileDevice::NoError && check(bytes);
}

bool isJsonObject(const QByteArray& bytes) {
    const std::optional<WireJson> parsed = tryParseWire(bytes);
    return parsed && parsed->is_object();
}

// Length is the only thing judged here: a truncated key file fails whatever bytes it holds.
bool isKeyFile(const QByteArray& bytes) {
    return bytes.size() == EncryptedStore::kKeyFileSize;
}

// Removes a file that exists; throws FileSystemError when it cannot.
void removeIfPresent(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).exists() || file.remove()) return;
    throw FileSystemError(QStringLiteral("cannot remove ") + path + QStringLiteral(": ") + file.errorString());
}

// Later failures are dropped. A null failure leaves `first` null, so callers may pass the result
// of a step that succeeded.
void keepFirst(std::exception_ptr& first, std::exception_ptr failure) {
    if (!first) first = std::move(failure);
}

}  // namespace

QCoro::Task<StorageResetOutcome> StorageReset::resetAll(SecureStore* secureStore, LocalStorage* localStorage) {
    // The registered stores live for the whole run; the guards only keep a
    // store that went away during a step from being touched.
    const QPointer<SecureStore> secrets(secureStore);
    const QPointer<LocalStorage> storage(localStorage);
    StorageResetOutcome outcome;

    // Runs only when both stores are missing; a single live store is enough to skip the folder
    // check.
    if (!secrets && !storage) {
        try {
            prepareFolder();
        } catch (...) {
            outcome.failure = std::current_exception();
            AppLog::error(QStringLiteral("StorageReset: nothing was reset"), LogError(outcome.failure));
            co_return outcome;
        }
    }

    if (storage) {
        std::exception_ptr failure;
        try {
            QCoro::Task<> erase = storage->erase();
            co_await erase;
        } catch (...) {
            failure = std::current_exception();
        }
        // The erase failure itself goes only to the log. If deleting the files then works, this
        // stage counts as done and the outcome stays without a failure.
        if (failure) {
            AppLog::warn(QStringLiteral("StorageReset: erase failed, deleting files: ") + exceptionText(failure));
            try {
                wipeKeyValueFiles();
            } catch (...) {
                keepFirst(outcome.failure, std::current_exception());
            }
        }
    } else {
        try {
            wipeKeyValueFiles();
        } catch (...) {
            keepFirst(outcome.failure, std::current_exception());
        }
    }

    StorageResetOutcome secretsOutcome;
    if (secrets)
        secretsOutcome = co_await wipeSecureStore(secrets.data());
    else
        secretsOutcome = co_await wipeSecretsWithoutStore();
    // A key-value failure outranks one from the secrets. When both stages ran through, both
    // pointers are null and done() answers true.
    keepFirst(outcome.failure, secretsOutcome.failure);
    co_return outcome;
}

void StorageReset::prepareFolder() {
    const QString directory = AppPaths::applicationSupportDirectory();
    // QDir treats an empty path as the working directory, so without this check the probe and the
    // moves below would act on whatever folder the process runs in.
    if (directory.isEmpty()) throw StateError("StorageReset: no application-support directory");
    const QDir folder(directory);
    // A folder that takes no new file (read-only, full) cannot take the next
    // start's stores either: then nothing is touched.
    checkReplaceable(folder.filePath(QLatin1String(kFolderProbeName)));
    // Pairs each file name with the test its content must pass. The order matters only on failure:
    // if moving one file throws, the files after it are not examined, and those already moved stay
    // aside.
    const std::pair<const char*, bool (*)(const QByteArray&)> files[] = {
        {LocalStorage::kDataFileName, isJsonObject},
        {LocalStorage::kBackupFileName, isJsonObject},
        {PreferencesStore::kFileName, isJsonObject},
        {EncryptedStore::kKeyFileName, isKeyFile},
    };
    for (const auto& [name, check] : files) {
        const QString path = folder.filePath(QLatin1String(name));
        if (readsWell(path, check)) continue;
        const QString aside = moveAsideAsDamaged(path, mode_t(0600));
        AppLog::warn(QStringLiteral("StorageReset: unreadable file moved aside: ") + aside);
    }
}

void StorageReset::wipeKeyValueFiles() {
    const QString directory = AppPaths::applicationSupportDirectory();
    // Refused before a path is built, for the same reason as in prepareFolder(): an empty
    // directory would aim the deletion at the working directory.
    if (directory.isEmpty()) {
        AppLog::error(QStringLiteral("StorageReset: key-value store file wipe failed"),
                      QStringLiteral("no application-support directory"));
        throw StateError("StorageReset: no application-support directory");
    }
    // A file that cannot be deleted does not stop the other.
    std::exception_ptr failure;
    for (const char* name : {LocalStorage::kDataFileName, LocalStorage::kBackupFileName}) {
        try {
            removeIfPresent(QDir(directory).filePath(QLatin1String(name)));
        } catch (...) {
            keepFirst(failure, std::current_exception());
        }
    }
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<StorageResetOutcome> StorageReset::wipeSecureStore(SecureStore* secureStore) {
    // This copy of the shared pointer keeps the encrypted store alive across the await, even if
    // the SecureStore that handed it out is destroyed meanwhile.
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
    // Reached whether or not the wipe above worked. The outcome returned next reports only the
    // encrypted store's failure.
    co_await wipeLegacySecrets();
    co_return StorageResetOutcome{failure};
}

QCoro::Task<StorageResetOutcome> StorageReset::wipeSecretsWithoutStore() {
    std::exception_ptr failure;
    std::exception_ptr first;
    try {
        // The 5,000 ms limit covers opening the preferences, not the removal after it. The
        // preferences file itself is not deleted, since only the secret entries are to go. A throw
        // from either step is recorded, and the key file is still dealt with below.
        QCoro::Task<std::shared_ptr<PreferencesStore>> open = withTimeout(PreferencesStore::open(), kPreferencesLimit);
        const std::shared_ptr<PreferencesStore> preferences = co_await open;
        EncryptedStore::removeEntries(*preferences);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) AppLog::warn(QStringLiteral("rsec: static wipe prefs failed: ") + exceptionText(failure));
    keepFirst(first, failure);

    const QString directory = AppPaths::applicationSupportDirectory();
    if (directory.isEmpty()) {
        AppLog::warn(QStringLiteral("rsec: static wipe key failed: no application-support directory"));
        // Nothing was thrown on this path, so the exception is built by hand to travel like the
        // caught ones. It is kept only if the preferences step had no failure, and the legacy wipe
        // still follows.
        keepFirst(first, std::make_exception_ptr(StateError("rsec: no application-support directory")));
    } else {
        QFile keyFile(QDir(directory).filePath(QLatin1String(EncryptedStore::kKeyFileName)));
        // A key file that is already absent counts as wiped, so repeating the reset is not an
        // error.
        if (keyFile.exists() && !keyFile.remove()) {
            AppLog::warn(QStringLiteral("rsec: static wipe key failed: ") + keyFile.errorString());
            keepFirst(first,
                      std::make_exception_ptr(FileSystemError(QStringLiteral("cannot remove ") + keyFile.fileName() +
                                                              QStringLiteral(": ") + keyFile.errorString())));
        }
    }
    co_await wipeLegacySecrets();
    co_return StorageResetOutcome{first};
}

QCoro::Task<> StorageReset::wipeLegacySecrets() {
    // Each option set has its own try block and its own limit of 10,000 ms, so a failure in the
    // first does not cost the second its turn. The two limits can add up to about 20 seconds.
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
