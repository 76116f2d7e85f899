#pragma once

#include "core/encrypted_store.h"
#include "core/local_storage.h"
#include "core/secure_store.h"
#include "support/fake_legacy_secret_store.h"
#include "support/fake_time.h"
#include "support/log_capture.h"
#include "support/scoped_support_dir.h"
#include "support/task_runner.h"
#include "support/event_wait.h"

#include <QCoreApplication>

#include <memory>

// The two stores over a fresh support directory and fake time, plus secret
// stores that stall: their key directory is empty until the test sets it.
class StoreFixture {
public:
    StoreFixture()
        : secureStore(openSecureStore(true)),
          storage(LocalStorage::load(support.path())),
          stallDirectory(std::make_shared<QString>()) {}

    // Pumps events and due fake timers until the task ends.
    template <typename T>
    auto drive(QCoro::Task<T> task) {
        TaskProbe<T> probe(std::move(task));
        waitUntil([&probe] { return probe.isDone(); }, std::chrono::seconds(5), *time);
        return probe.result();
    }

    // A secret store over the same entries that fails with
    // StorageUnavailableException until `stallDirectory` names the support directory.
    std::unique_ptr<SecureStore> stallingStore() {
        LegacyMigrationSettings migration;
        migration.freshInstall = true;
        std::shared_ptr<QString> directory = stallDirectory;
        return std::make_unique<SecureStore>(EncryptedStore::create([directory] { return *directory; }, migration));
    }
    void endStall() { *stallDirectory = support.path(); }

    std::optional<QString> stored(const char* name) { return drive(secureStore->read(QString::fromLatin1(name))); }
    void store(const char* name, const QString& value) { drive(secureStore->write(QString::fromLatin1(name), value)); }

    ScopedFakeTime time;
    LogCapture log{*time};
    ScopedSupportDir support;
    ScopedLegacySecretStore legacy;
    std::unique_ptr<SecureStore> secureStore;
    std::unique_ptr<LocalStorage> storage;
    std::shared_ptr<QString> stallDirectory;
};
