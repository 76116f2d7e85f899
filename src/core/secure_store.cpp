/*
 * Forwards reads, writes and deletions of named secrets to an encrypted store, and sets up how
 * that store reaches the legacy one. openSecureStore gathers the secret names, the two legacy
 * callbacks and the fresh-install flag into the migration settings before the encrypted store is
 * created with them.
 */
#include "core/secure_store.h"

#include "core/app_paths.h"
#include "core/encrypted_store.h"
#include "core/legacy_secret_store.h"

namespace {

using OptionSet = LegacySecretStore::OptionSet;

// The earlier build read with its first option set and fell back to the second.
QCoro::Task<std::optional<QString>> readLegacySecret(QString name) {
    std::optional<QString> value =
        co_await LegacySecretStore::instance().read(name, OptionSet::afterFirstUnlockThisDeviceOnly);
    // An empty value counts as not found here, so the second option set is asked too; its result
    // is returned as it is, even when empty.
    if (value && !value->isEmpty()) co_return std::move(value);
    co_return co_await LegacySecretStore::instance().read(name, OptionSet::whenUnlocked);
}

// Both option sets are cleared, because readLegacySecret would still find an entry left under
// either of them.
QCoro::Task<> deleteLegacySecret(QString name) {
    co_await LegacySecretStore::instance().remove(name, OptionSet::afterFirstUnlockThisDeviceOnly);
    co_await LegacySecretStore::instance().remove(name, OptionSet::whenUnlocked);
}

}  // namespace

// openSecureStore hands this list to the migration, so a name left out here is not among those it
// is given.
QStringList SecureStore::secretNames() {
    return {QLatin1String(kAuthToken), QLatin1String(kSavedCredentials), QLatin1String(kDeviceId),
            QLatin1String(kDeviceSecret), QLatin1String(kDeviceSecretVersion)};
}

SecureStore::SecureStore(std::shared_ptr<EncryptedStore> store, QObject* parent)
    : QObject(parent), m_store(std::move(store)) {}

SecureStore::~SecureStore() = default;

QCoro::Task<std::optional<QString>> SecureStore::read(QString name) {
    return m_store->read(std::move(name));
}

QCoro::Task<> SecureStore::write(QString name, QString value) {
    return m_store->write(std::move(name), std::move(value));
}

QCoro::Task<> SecureStore::delete_(QString name) {
    return m_store->deleteEntry(std::move(name));
}

void SecureStore::close() {
    m_store->close();
}

QCoro::Task<> SecureStore::deleteAuthToken() {
    return m_store->deleteEntry(QLatin1String(kAuthToken));
}

std::unique_ptr<SecureStore> openSecureStore(bool freshInstall) {
    LegacyMigrationSettings migration;
    migration.names = SecureStore::secretNames();
    // The helpers take the name by value: it then lives in their coroutine frame and stays valid
    // between the two awaited calls, after the lambda has returned.
    migration.legacyRead = [](QString name) { return readLegacySecret(std::move(name)); };
    migration.legacyDelete = [](QString name) { return deleteLegacySecret(std::move(name)); };
    migration.freshInstall = freshInstall;
    // The directory is passed as a function and is not looked up here.
    return std::make_unique<SecureStore>(
        EncryptedStore::create(&AppPaths::applicationSupportDirectory, std::move(migration)));
}

#include "moc_secure_store.cpp"
