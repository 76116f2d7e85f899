/*
 * Runs StorageReset::resetAll against files in a temporary support directory, once with open
 * stores handed in and once with none. Tests plant data files, a key file, preference entries and
 * legacy secrets, run the reset on a fake clock, then compare what is left on disk, in the legacy
 * store and in the captured log. Obstacles such as a directory in a file's place, a read-only
 * folder or a hanging wipe show which step fails, what gets logged and that the later steps still
 * run.
 */
#include "core/storage_reset.h"
#include "core/atomic_file.h"
#include "core/encrypted_store.h"
#include "core/local_storage.h"
#include "core/preferences_store.h"
#include "core/secure_store.h"
#include "support/fake_legacy_secret_store.h"
#include "support/fake_time.h"
#include "support/log_capture.h"
#include "support/read_only_dir.h"
#include "support/scoped_support_dir.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QRegularExpression>

using namespace std::chrono_literals;
using OptionSet = LegacySecretStore::OptionSet;

namespace {

class StorageResetTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_support.isValid()); }

    // Wraps the task in a probe, moves the fake clock by `by`, then takes the result. A task that
    // waits longer than `by` has not finished at that point, so tests about waiting use TaskProbe
    // directly and look at isDone() first.
    template <typename T>
    T settle(QCoro::Task<T> task, std::chrono::milliseconds by = 0ms) {
        TaskProbe<T> probe(std::move(task));
        m_time->advance(by);
        return probe.result();
    }

    // Reads the file from disk, not through a PreferencesStore, so checks see what was really
    // saved. Text that does not parse becomes a default WireJson instead of an error.
    WireJson preferencesFile() const {
        return tryParseWire(m_support.readFile(QLatin1String(PreferencesStore::kFileName))).value_or(WireJson());
    }
    QStringList preferenceKeys() const {
        QStringList keys;
        const WireJson file = preferencesFile();
        for (const auto& item : file.items()) keys.append(QString::fromStdString(item.key()));
        return keys;
    }
    QByteArray keyFile() const { return m_support.readFile(QLatin1String(EncryptedStore::kKeyFileName)); }
    QString keyFilePath() const { return m_support.filePath(QLatin1String(EncryptedStore::kKeyFileName)); }

    // One entry in each option set, so a wipe that handles just one of them is caught by
    // legacyIsEmpty().
    void leaveLegacySecrets() {
        m_legacy->items[OptionSet::afterFirstUnlockThisDeviceOnly]["auth_token"] = "old-1";
        m_legacy->items[OptionSet::whenUnlocked]["app_device_id"] = "old-2";
    }
    bool legacyIsEmpty() {
        return m_legacy->items[OptionSet::afterFirstUnlockThisDeviceOnly].isEmpty() &&
               m_legacy->items[OptionSet::whenUnlocked].isEmpty();
    }

    // Files and entries as an earlier run leaves them: both key-value files,
    // the key file, two secrets and the counters.
    void leaveEarlierRun() {
        {
            // Each store lives in its own block and is destroyed at the end of it, so none of them
            // is still open when a test resets without stores.
            std::unique_ptr<LocalStorage> storage = settle(openLocalStorage());
            settle(storage->write(QStringLiteral("locale"), QStringLiteral("en_US")));
            // The same key is written twice; after that both the data file and its backup are
            // expected on disk, which the assertions below confirm.
            settle(storage->write(QStringLiteral("locale"), QStringLiteral("ja_JP")));
        }
        {
            std::unique_ptr<SecureStore> secure = openSecureStore(true);
            settle(secure->write(QStringLiteral("auth_token"), QStringLiteral("t")));
            settle(secure->write(QStringLiteral("app_device_id"), QStringLiteral("d")));
        }
        // An entry that has nothing to do with secrets, there to show that a reset leaves it
        // alone.
        settle(PreferencesStore::open())->setString(QStringLiteral("unrelated"), QStringLiteral("kept"));
        // A failed ASSERT here ends this helper, not the test that called it.
        ASSERT_TRUE(m_support.exists(QLatin1String(LocalStorage::kDataFileName)));
        ASSERT_TRUE(m_support.exists(QLatin1String(LocalStorage::kBackupFileName)));
        ASSERT_EQ(keyFile().size(), 64);
        leaveLegacySecrets();
    }

    // The order of these members matters: m_log is built from *m_time, so the clock has to be
    // constructed first, and it is then destroyed after the log.
    ScopedFakeTime m_time;
    ScopedSupportDir m_support;
    ScopedLegacySecretStore m_legacy;
    LogCapture m_log{*m_time};
};

TEST_F(StorageResetTest, WithStoresEverythingIsWipedAndTheStoresStayUsable) {
    std::unique_ptr<LocalStorage> storage = settle(openLocalStorage());
    settle(storage->write(QStringLiteral("locale"), QStringLiteral("en_US")));
    settle(storage->write(QStringLiteral("onboarding_done"), true));
    std::unique_ptr<SecureStore> secure = openSecureStore(true);
    settle(secure->write(QStringLiteral("auth_token"), QStringLiteral("token")));
    settle(secure->write(QStringLiteral("app_device_secret"), QStringLiteral("secret")));
    // Copied before the reset, since the file is compared with it afterwards.
    const QByteArray oldKeys = keyFile();
    leaveLegacySecrets();

    // The reset gets plain pointers; the test keeps ownership and goes on using both objects
    // below.
    settle(StorageReset::resetAll(secure.get(), storage.get()));

    EXPECT_EQ(storage->getString(QStringLiteral("locale"), QStringLiteral("system")), "system");
    EXPECT_FALSE(storage->getBool(QStringLiteral("onboarding_done")));
    // With an open store the data file stays as an empty object, whereas a reset without stores
    // deletes it.
    EXPECT_EQ(m_support.readFile(QLatin1String(LocalStorage::kDataFileName)), "{}");
    EXPECT_EQ(settle(secure->read(QStringLiteral("auth_token"))), std::nullopt);
    EXPECT_EQ(preferenceKeys(), QStringList{"rs1.migrated"});
    // The read of auth_token above comes first, so a new 64-byte key file is expected here whether
    // the reset or that read created it.
    EXPECT_EQ(keyFile().size(), 64);
    EXPECT_NE(keyFile(), oldKeys) << "fresh keys";
    EXPECT_TRUE(legacyIsEmpty());
    // The exact list fixes both the order and the count: one removeAll for each option set.
    EXPECT_EQ(m_legacy->calls, (QStringList{"removeAll afterFirstUnlock", "removeAll whenUnlocked"}));

    settle(secure->write(QStringLiteral("auth_token"), QStringLiteral("again")));
    EXPECT_EQ(settle(secure->read(QStringLiteral("auth_token"))), QStringLiteral("again"));
    settle(storage->write(QStringLiteral("locale"), QStringLiteral("ko_KR")));
    EXPECT_EQ(storage->getString(QStringLiteral("locale")), "ko_KR");
    // Matches lines that begin with [W] or [E], so other log lines are allowed.
    EXPECT_TRUE(m_log.lines().filter(QRegularExpression("^\\[[WE]\\]")).isEmpty());
}

TEST_F(StorageResetTest, WithoutStoresTheFilesAndEntriesAreDeleted) {
    leaveEarlierRun();
    settle(StorageReset::resetAll());
    EXPECT_FALSE(m_support.exists(QLatin1String(LocalStorage::kDataFileName)));
    EXPECT_FALSE(m_support.exists(QLatin1String(LocalStorage::kBackupFileName)));
    EXPECT_FALSE(m_support.exists(QLatin1String(EncryptedStore::kKeyFileName)));
    EXPECT_EQ(preferenceKeys(), (QStringList{"rs1.migrated", "unrelated"})) << "the counters survive";
    EXPECT_TRUE(legacyIsEmpty());
    EXPECT_TRUE(m_log.lines().filter(QRegularExpression("^\\[[WE]\\]")).isEmpty());
}

TEST_F(StorageResetTest, WhatCannotBeReadIsMovedAsideSoTheNextOpenSucceeds) {
    leaveEarlierRun();
    // A folder where the data file belongs, and a truncated backup.
    const QString data = m_support.filePath(QLatin1String(LocalStorage::kDataFileName));
    // The file has to go first, because a directory cannot be created under a name that a file
    // holds. The inner folder later identifies what was moved.
    ASSERT_TRUE(QFile::remove(data));
    ASSERT_TRUE(QDir().mkpath(data + "/inside"));
    ASSERT_TRUE(m_support.writeFile(QLatin1String(LocalStorage::kBackupFileName), R"({"locale":"ja)"));

    settle(StorageReset::resetAll());

    EXPECT_FALSE(m_support.exists(QLatin1String(LocalStorage::kDataFileName)));
    EXPECT_FALSE(m_support.exists(QLatin1String(LocalStorage::kBackupFileName)));
    EXPECT_FALSE(m_support.exists(QLatin1String(EncryptedStore::kKeyFileName)));
    // The pattern covers the data file's name and the backup's, so two entries are expected: the
    // folder and the truncated backup.
    const QStringList aside = QDir(m_support.path()).entryList({"local_storage.json*.damaged-*"});
    ASSERT_EQ(aside.size(), 2) << aside.join(' ').toStdString();
    // Picks the entry where "damaged" follows "json" directly, which is the folder from the data
    // file's place. With no match value(0) is an empty string, and the check fails without an
    // index error.
    EXPECT_TRUE(QFileInfo(m_support.filePath(aside.filter("json.damaged").value(0)) + "/inside").isDir())
        << "kept for a later look";
    std::unique_ptr<LocalStorage> reopened;
    EXPECT_NO_THROW(reopened = settle(openLocalStorage()));
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->getString(QStringLiteral("locale"), QStringLiteral("system")), "system");
}

TEST_F(StorageResetTest, OnAReadOnlyFolderNothingIsDeleted) {
    leaveEarlierRun();
    // The contents are recorded while the folder is still writable, so they show the state before
    // the reset.
    const QByteArray backup = m_support.readFile(QLatin1String(LocalStorage::kBackupFileName));
    const QByteArray keys = keyFile();
    const QStringList entries = preferenceKeys();
    ReadOnlyDirectory readOnly(m_support.path());
    // Where the folder cannot be made read-only the test would prove nothing, so it is skipped
    // with the reason.
    if (!readOnly.isActive()) GTEST_SKIP() << readOnly.how().toStdString();

    settle(StorageReset::resetAll());
    readOnly.release();

    EXPECT_TRUE(m_support.exists(QLatin1String(LocalStorage::kDataFileName)));
    EXPECT_EQ(m_support.readFile(QLatin1String(LocalStorage::kBackupFileName)), backup);
    EXPECT_EQ(keyFile(), keys);
    EXPECT_EQ(preferenceKeys(), entries) << "the session and the device stay";
}

TEST_F(StorageResetTest, WithoutStoresOnAMachineWithNothingStoredNothingIsLogged) {
    // Only lines added after this point count, so anything the fixture logged earlier does not
    // disturb the check.
    const int before = int(m_log.lines().size());
    TaskProbe<StorageResetOutcome> reset(StorageReset::resetAll());
    m_time->advance(0ms);
    EXPECT_TRUE(reset.isDone());
    EXPECT_EQ(m_log.lines().mid(before), QStringList{});
}

TEST_F(StorageResetTest, EachStepWithoutStoresLogsItsOwnFailureAndTheNextStepRuns) {
    // Left by hand, so no preferences store of this directory is loaded yet: a
    // directory in the place of the preferences file and of the key file,
    // which the reset moves aside, and a legacy wipe that fails.
    ASSERT_TRUE(m_support.writeFile(QLatin1String(LocalStorage::kDataFileName), "{}"));
    ASSERT_TRUE(QDir().mkpath(m_support.filePath(QLatin1String(PreferencesStore::kFileName))));
    ASSERT_TRUE(QDir().mkpath(keyFilePath() + "/inside"));
    leaveLegacySecrets();
    // Only the first option set fails; the second has to be wiped all the same, which is checked
    // below.
    m_legacy->removeAllFailures[OptionSet::afterFirstUnlockThisDeviceOnly] = "keychain locked";

    const StorageResetOutcome outcome = settle(StorageReset::resetAll());
    const QStringList warnings = m_log.lines().filter(QRegularExpression("^\\[[WE]\\]"));
    // Three warnings, not four: the readable data file is deleted without one. Their positions
    // also give the order of the steps: preferences, key file, legacy wipe.
    ASSERT_EQ(warnings.size(), 3) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings[0].startsWith("[W] StorageReset: unreadable file moved aside: " +
                                       m_support.filePath("preferences.json.damaged-")))
        << warnings[0].toStdString();
    EXPECT_TRUE(warnings[1].startsWith("[W] StorageReset: unreadable file moved aside: " +
                                       m_support.filePath("rsec.key.damaged-")))
        << warnings[1].toStdString();
    EXPECT_EQ(warnings[2], "[W] secure wipe: deleteAll failed: keychain locked");
    EXPECT_TRUE(m_legacy->items[OptionSet::whenUnlocked].isEmpty()) << "the second option set is still wiped";
    EXPECT_FALSE(m_support.exists(QLatin1String(LocalStorage::kDataFileName)));
    EXPECT_FALSE(m_support.exists(QLatin1String(EncryptedStore::kKeyFileName)));
    EXPECT_TRUE(outcome.done()) << "a legacy wipe that fails leaves nothing the next start needs";
}

TEST_F(StorageResetTest, AHangingLegacyWipeEndsWithinTwentySeconds) {
    m_legacy->removeAllDelays[OptionSet::afterFirstUnlockThisDeviceOnly] = 1h;
    m_legacy->removeAllDelays[OptionSet::whenUnlocked] = 1h;
    TaskProbe<StorageResetOutcome> reset(StorageReset::resetAll());
    // The two wipes run one after the other and each is given up after 10000 ms, which makes 20000
    // ms. At 19999 ms the second is still waiting, and one more millisecond ends it.
    m_time->advance(19'999ms);
    EXPECT_FALSE(reset.isDone());
    m_time->advance(1ms);
    ASSERT_TRUE(reset.isDone());
    EXPECT_NO_THROW(reset.result());
    EXPECT_EQ(m_log.lines().filter("[W]"),
              (QStringList{"[W] secure wipe: deleteAll failed: TimeoutException after 10000 ms",
                           "[W] secure wipe: deleteAll failed: TimeoutException after 10000 ms"}));
}

TEST_F(StorageResetTest, AKeyValueStoreThatCannotBeErasedHasItsFilesDeleted) {
    leaveEarlierRun();
    std::unique_ptr<LocalStorage> storage = settle(openLocalStorage());
    // Puts a folder with content where the store's temporary file belongs, so the erase cannot
    // clear that path and the reset has to fall back to deleting the files.
    ASSERT_TRUE(QDir().mkpath(atomicTemporaryPath(storage->dataFilePath()) + "/blocked"));

    settle(StorageReset::resetAll(nullptr, storage.get()));
    // Counts StorageReset lines of every level, so together with the next check the warning is the
    // only thing the reset says.
    EXPECT_EQ(m_log.lines().filter("StorageReset").size(), 1);
    EXPECT_EQ(m_log.lines().filter("[W] StorageReset: erase failed, deleting files: cannot remove stale ").size(), 1);
    EXPECT_FALSE(m_support.exists(QLatin1String(LocalStorage::kDataFileName)));
    EXPECT_FALSE(m_support.exists(QLatin1String(LocalStorage::kBackupFileName)));
    // The values held in memory must be gone too, although the erase itself failed.
    EXPECT_EQ(storage->getString(QStringLiteral("locale"), QStringLiteral("system")), "system");
}

TEST_F(StorageResetTest, AFailedWipeLeavesTheSecretStoreToPrepareAgain) {
    std::unique_ptr<SecureStore> secure = openSecureStore(true);
    settle(secure->write(QStringLiteral("auth_token"), QStringLiteral("t")));
    leaveLegacySecrets();
    // The wipe deletes the key file, forgets the keys and cannot read the new place.
    ASSERT_TRUE(QFile::remove(keyFilePath()));
    ASSERT_TRUE(QDir().mkpath(keyFilePath() + "/inside"));

    settle(StorageReset::resetAll(secure.get(), nullptr));
    const QStringList warnings = m_log.lines().filter("[W]");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith("[W] rsec: wipeAll failed: StorageUnavailableException(wipe): cannot read "))
        << warnings[0].toStdString();
    EXPECT_TRUE(legacyIsEmpty()) << "the legacy wipe still runs";
    // The lookahead leaves out names that start with rs1.migr, so rs1.migrated may stay while any
    // other rs1. entry fails the check.
    EXPECT_TRUE(preferenceKeys().filter(QRegularExpression("^rs1\\.(?!migr)")).isEmpty());

    // Once the obstacle is gone the same SecureStore object has to work again without being
    // reopened, and the write brings back a 64-byte key file.
    ASSERT_TRUE(QDir(keyFilePath()).removeRecursively());
    settle(secure->write(QStringLiteral("auth_token"), QStringLiteral("after")));
    EXPECT_EQ(settle(secure->read(QStringLiteral("auth_token"))), QStringLiteral("after"));
    EXPECT_EQ(keyFile().size(), 64);
}

}  // namespace
