#pragma once

#include "core/async.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class PreferencesStore;

// How the one-time import of secrets kept by an earlier build's storage runs.
struct LegacyMigrationSettings {
    // The secret names to import, in import order.
    QStringList names;
    // Reads a name from the legacy storage: its text, or none.
    std::function<QCoro::Task<std::optional<QString>>(QString)> legacyRead;
    // Deletes a name from the legacy storage.
    std::function<QCoro::Task<>(QString)> legacyDelete;
    // Set on the first start of an installation: there is nothing to import.
    bool freshInstall = false;
};

// Secrets encrypted with AES-256-GCM under names hidden behind HMAC-SHA256,
// kept as entries of the preferences store. The two keys live in the key
// file "rsec.key" (64 bytes, owner-only). Every operation is queued and runs
// alone, in call order; the first one prepares the store (preferences, key
// file, legacy import). Failures reach the caller as
// StorageUnavailableException. Held by shared_ptr: running operations keep
// the store alive.
class EncryptedStore : public std::enable_shared_from_this<EncryptedStore> {
public:
    using DirectoryProvider = std::function<QString()>;
    using Body = std::function<QCoro::Task<>()>;

    static constexpr char kKeyFileName[] = "rsec.key";
    static constexpr qsizetype kKeyFileSize = 64;
    static constexpr char kEntryPrefix[] = "rs1.";
    static constexpr char kValuePrefix[] = "rs1:";
    static constexpr char kMigratedKey[] = "rs1.migrated";
    static constexpr char kMigrationAttemptsKey[] = "rs1.migr_attempts";
    static constexpr std::chrono::milliseconds kPreparationLimit{25'000};
    static constexpr std::chrono::milliseconds kOperationLimit{5'000};
    static constexpr std::chrono::milliseconds kLegacyLimit{3'000};

    // `directory` answers the directory of the key file (empty when none).
    static std::shared_ptr<EncryptedStore> create(DirectoryProvider directory, LegacyMigrationSettings migration);

    // Queued as "read": the secret, or none when absent or undecryptable (an
    // undecryptable entry is removed).
    QCoro::Task<std::optional<QString>> read(QString name);
    // Queued as "write".
    QCoro::Task<> write(QString name, QString value);
    // Queued as "delete".
    QCoro::Task<> deleteEntry(QString name);
    // Queued as "wipe": every entry gone (the migration counters stay), the key
    // file deleted and fresh keys made.
    QCoro::Task<> wipe();

    // Runs `body` after every earlier operation has settled, once the store is
    // prepared (at most kPreparationLimit), for at most kOperationLimit. Any
    // failure reaches the caller as StorageUnavailableException(operation, cause);
    // later operations run regardless.
    QCoro::Task<> runQueued(QString operation, Body body);

    // Makes the next operation prepare the store again.
    void forgetPreparation();

    // Ends the store's use (a start that failed): the keys are forgotten, a
    // preparation under way stops at its next step, and every operation
    // that has not reached its body yet, or comes later, fails, so nothing
    // of this store is written after a later reset.
    void close();
    bool isClosed() const { return m_closed; }

    // True for an entry key of a secret: "rs1." but not one of the two counters.
    static bool isEntryKey(const QString& preferencesKey);
    static bool hasEntries(const PreferencesStore& preferences);
    // Removes every secret entry from the preferences store, keeping the counters.
    static void removeEntries(PreferencesStore& preferences);

    ~EncryptedStore();

private:
    EncryptedStore(DirectoryProvider directory, LegacyMigrationSettings migration);

    static QCoro::Task<> queuedOperation(std::shared_ptr<EncryptedStore> self, SharedTask<> previous, QString operation,
                                         Body body);
    static QCoro::Task<> awaitPreparation(std::shared_ptr<EncryptedStore> self);
    static QCoro::Task<> prepare(std::shared_ptr<EncryptedStore> self, GenerationCounter::Token token);
    static QCoro::Task<> migrateLegacy(std::shared_ptr<EncryptedStore> self, GenerationCounter::Token token);
    static QCoro::Task<> readBody(std::shared_ptr<EncryptedStore> self, QString name,
                                  std::shared_ptr<std::optional<QString>> result);
    static QCoro::Task<> writeBody(std::shared_ptr<EncryptedStore> self, QString name, QString value);
    static QCoro::Task<> deleteBody(std::shared_ptr<EncryptedStore> self, QString name);
    static QCoro::Task<> wipeBody(std::shared_ptr<EncryptedStore> self);

    void checkCurrent(GenerationCounter::Token token) const;
    void requireReady() const;
    void loadOrCreateKeyFile();
    void takeKeys(const QByteArray& keyFile);
    // Whether one of the known names has an entry under the loaded name key.
    bool opensAnEntry() const;
    void forgetKeys();
    QString entryKey(const QString& name) const;
    QString encrypt(const QString& name, const QString& value) const;
    // Throws with the reason when the stored text does not open.
    QString decrypt(const QString& name, const QString& stored) const;
    void writeEntry(const QString& name, const QString& value);

    DirectoryProvider m_directory;
    LegacyMigrationSettings m_migration;
    std::shared_ptr<PreferencesStore> m_preferences;
    QByteArray m_valueKey;
    QByteArray m_nameKey;
    std::optional<SharedTask<>> m_preparation;
    GenerationCounter m_preparationGeneration;
    GenerationCounter::Token m_preparationToken = 0;
    SharedTask<> m_tail;
    bool m_closed = false;
};
