/*
 * Runs the client's stores against files that are damaged, missing or cannot be written, and
 * checks the log, the alerts and the files left behind. A test usually leaves the files of an
 * earlier run in a temporary folder, spoils them, then starts again by opening the settings and
 * reading the session secret. Alerts go to a list through a presenter set by the fixture. Whether
 * an alert was already shown is remembered outside the fixture, so it is reset around each test.
 * Store tasks are driven by a fake clock that the tests advance by hand.
 */
#include "core/encrypted_store.h"
#include "core/error_reporting.h"
#include "core/local_storage.h"
#include "core/preferences_store.h"
#include "core/secure_store.h"
#include "support/failing_writes.h"
#include "support/fake_legacy_secret_store.h"
#include "support/fake_time.h"
#include "support/log_capture.h"
#include "support/scoped_support_dir.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>
#include <QDir>

#include <functional>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Takes the texts by value so that the coroutine owns its copies. The list is held by pointer and
// must outlive the task. Expected alerts below use the same "title / message" form.
QCoro::Task<> recordAlert(QStringList* alerts, QString title, QString message) {
    alerts->append(title + " / " + message);
    co_return;
}

// What a start finds after files of an earlier run were damaged, and what
// the client must then say: the error line, the one alert, and the copies it
// keeps aside for a later look.
class StorageNoticesTest : public ::testing::Test {
protected:
    void SetUp() override {
        useFreshFolder();
        // Without these resets an alert shown by an earlier test would keep this one silent.
        resetDataResetDialogForTesting();
        resetDiskFullDialogForTesting();
        setAlertPresenter([this](QString title, QString message) { return recordAlert(&m_alerts, title, message); });
    }
    void TearDown() override {
        // The presenter captures the fixture, so it is taken out before the fixture is destroyed.
        setAlertPresenter({});
        resetDataResetDialogForTesting();
        resetDiskFullDialogForTesting();
    }

    // Advancing by zero gives due work a turn without moving the clock. The task has to be
    // finished by then, as its result is read straight after.
    template <typename T>
    T settle(QCoro::Task<T> task) {
        TaskProbe<T> probe(std::move(task));
        m_time->advance(0ms);
        return probe.result();
    }

    // A new application-support folder, as a fresh install has.
    void useFreshFolder() {
        m_folder.reset();
        m_folder.emplace();
        ASSERT_TRUE(m_folder->isValid());
    }
    const ScopedSupportDir& folder() const { return *m_folder; }

    // Settings written twice (so the backup exists) and a session.
    void leaveEarlierRun() {
        {
            std::unique_ptr<LocalStorage> storage = settle(openLocalStorage());
            settle(storage->write(QStringLiteral("onboarding_done"), true));
            settle(storage->write(QStringLiteral("consent_accepted"), true));
        }
        std::unique_ptr<SecureStore> secure = openSecureStore(true);
        settle(secure->write(QStringLiteral("auth_token"), QStringLiteral("session")));
        // The tests that damage the backup depend on it being there, so its absence fails here and
        // not later with a misleading message.
        ASSERT_TRUE(folder().exists(QLatin1String(LocalStorage::kBackupFileName)));
    }

    // A start: the settings, then the first secret read of the boot.
    std::optional<QString> startAndReadSession() {
        std::unique_ptr<LocalStorage> storage = settle(openLocalStorage());
        // Kept in a member because the function already returns the session and the store is gone
        // when it ends.
        m_onboardingDone = storage->getBool(QStringLiteral("onboarding_done"));
        std::unique_ptr<SecureStore> secure = openSecureStore(false);
        std::optional<QString> session = settle(secure->read(QStringLiteral("auth_token")));
        // One more turn for work the read may have left queued, such as showing the alert.
        m_time->advance(0ms);
        return session;
    }

    // Sorted by name because the result is compared by position: "local_storage.json.bak.damaged-"
    // comes before "local_storage.json.damaged-", as b sorts before d.
    QStringList aside() const { return QDir(folder().path()).entryList({"*.damaged-*"}, QDir::AllEntries, QDir::Name); }
    // False for a missing or empty file, so a damage step that had nothing to cut is noticed. A
    // `keep` beyond the file's size would leave its content unchanged.
    bool truncate(const char* name, qsizetype keep) const {
        const QByteArray bytes = folder().readFile(QLatin1String(name));
        return !bytes.isEmpty() && folder().writeFile(QLatin1String(name), bytes.left(keep));
    }
    bool remove(const char* name) const { return QFile::remove(folder().filePath(QLatin1String(name))); }

    // Declared before the log capture, which is built from it; members are destroyed in reverse
    // order, so the clock also outlives the capture.
    ScopedFakeTime m_time;
    std::optional<ScopedSupportDir> m_folder;
    ScopedLegacySecretStore m_legacy;
    LogCapture m_log{*m_time};
    QStringList m_alerts;
    bool m_onboardingDone = false;
};

const QString kDataResetAlert = QStringLiteral("storage.dataReset.title / storage.dataReset.body");

}  // namespace

TEST_F(StorageNoticesTest, ADamagedFileThatCostsTheSettingsOrTheSessionIsToldOnceLoggedAndKeptAside) {
    // `errorLine` and the `keptAside` entries are prefixes, since the real texts may go on after
    // them. `keptAside` must be listed in the name order that `aside()` returns.
    struct Case {
        const char* label;
        std::function<void()> damage;
        const char* errorLine;
        QStringList keptAside;
        bool settingsKept;
    };
    // The key cases differ in what can be kept. A key file cut to 63 bytes is reported as invalid
    // and set aside, a deleted one leaves nothing to keep, and one of 64 wrong bytes is reported
    // as opening none of the secrets, with no copy set aside.
    const Case cases[] = {
        {"both copies of the settings truncated",
         [this] {
             ASSERT_TRUE(truncate(LocalStorage::kDataFileName, 9));
             ASSERT_TRUE(truncate(LocalStorage::kBackupFileName, 9));
         },
         "[E] LocalStorage: data file and backup unusable, starting empty",
         {"local_storage.json.bak.damaged-", "local_storage.json.damaged-"},
         false},
        {"the key file truncated",
         [this] { ASSERT_TRUE(truncate(EncryptedStore::kKeyFileName, 63)); },
         "[E] rsec: key file invalid, regenerating (entries dropped)",
         {"rsec.key.damaged-"},
         true},
        {"the key file deleted",
         [this] { ASSERT_TRUE(remove(EncryptedStore::kKeyFileName)); },
         "[E] rsec: key file missing, the stored secrets can no longer be read",
         {},
         true},
        {"the key file replaced",
         [this] { ASSERT_TRUE(folder().writeFile(QLatin1String(EncryptedStore::kKeyFileName), QByteArray(64, 'r'))); },
         "[E] rsec: the key file opens none of the stored secrets (replaced?)",
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        useFreshFolder();
        // The cases share one fixture, so what `SetUp` resets between tests is reset here between
        // cases.
        resetDataResetDialogForTesting();
        m_alerts.clear();
        leaveEarlierRun();
        c.damage();
        // The log is not emptied between cases; counting from here leaves out the lines of earlier
        // cases and of the earlier run.
        const int before = int(m_log.lines().size());

        const std::optional<QString> session = startAndReadSession();

        const QStringList errors = m_log.lines().mid(before).filter("[E]");
        // Fatal, because the next line reads the first element. The size check on `kept` protects
        // its loop in the same way.
        ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
        EXPECT_TRUE(errors[0].startsWith(QLatin1String(c.errorLine))) << errors[0].toStdString();
        EXPECT_EQ(m_alerts, QStringList{kDataResetAlert}) << "told once, in words";
        const QStringList kept = aside();
        ASSERT_EQ(kept.size(), c.keptAside.size()) << kept.join(' ').toStdString();
        for (int i = 0; i < kept.size(); ++i) EXPECT_TRUE(kept[i].startsWith(c.keptAside[i])) << kept[i].toStdString();
        EXPECT_EQ(m_onboardingDone, c.settingsKept);
        // The label decides whether the session is checked, so a new key case needs "key file" in
        // its label or it skips this check.
        if (QLatin1String(c.label).contains(QLatin1String("key file"))) {
            EXPECT_EQ(session, std::nullopt) << "signed out";
        }
    }
}

TEST_F(StorageNoticesTest, DamagedPreferencesAreToldOnceAndKeptAside) {
    // Written before any store of this folder is loaded in the process.
    ASSERT_TRUE(folder().writeFile(QLatin1String(PreferencesStore::kFileName), R"({"rs1.migrated":true,"rs1.x)"));
    const std::optional<QString> session = startAndReadSession();
    // No session was written in this test, so none is expected whatever the damage did.
    EXPECT_EQ(session, std::nullopt);
    // Comparing the whole list checks both that there is one error and that it names the full
    // path.
    EXPECT_EQ(m_log.lines().filter("[E]"), QStringList{"[E] preferences: damaged file, starting empty | " +
                                                       folder().filePath(QLatin1String(PreferencesStore::kFileName))});
    EXPECT_EQ(m_alerts, QStringList{kDataResetAlert});
    ASSERT_EQ(aside().size(), 1);
    EXPECT_TRUE(aside()[0].startsWith("preferences.json.damaged-"));
}

TEST_F(StorageNoticesTest, SeveralLossesInOneRunAreToldOnce) {
    leaveEarlierRun();
    ASSERT_TRUE(truncate(LocalStorage::kDataFileName, 3));
    ASSERT_TRUE(truncate(LocalStorage::kBackupFileName, 3));
    ASSERT_TRUE(remove(EncryptedStore::kKeyFileName));
    startAndReadSession();
    // One error comes from the settings and one from the key file, yet they share a single alert:
    // the told-once rule spans both stores.
    EXPECT_EQ(m_log.lines().filter("[E]").size(), 2);
    EXPECT_EQ(m_alerts, QStringList{kDataResetAlert});
}

TEST_F(StorageNoticesTest, ASettingOfTheWrongTypeIsDroppedWithAWarningThatNamesIt) {
    // The file is valid JSON and just the value has the wrong type, text where a bool is read. The
    // setting falls back to false and the file is not treated as damaged.
    ASSERT_TRUE(folder().writeFile(QLatin1String(LocalStorage::kDataFileName), R"({"onboarding_done":"yes"})"));
    startAndReadSession();
    EXPECT_FALSE(m_onboardingDone);
    EXPECT_EQ(m_log.lines().filter("onboarding_done"),
              QStringList{"[W] LocalStorage: dropping type-drifted key=onboarding_done (text)"});
    EXPECT_TRUE(m_alerts.isEmpty()) << "one setting back to its default is no reset of the data";
}

TEST_F(StorageNoticesTest, OnAFullDiskEveryStoreWriteFailsAndTheUserIsToldOnceThatNothingCanBeSaved) {
    leaveEarlierRun();
    // Both stores are opened while writing still works, so the failures below come from the three
    // writes.
    std::unique_ptr<LocalStorage> storage = settle(openLocalStorage());
    std::unique_ptr<SecureStore> secure = openSecureStore(false);
    {
        ScopedFailingWrites full(ENOSPC);
        // Probes are used directly because `settle` would ask for the result of a task that is
        // meant to fail. The three writes are started before the clock is advanced, so several
        // failures compete for the one alert.
        TaskProbe<void> setting(storage->write(QStringLiteral("tunnel_mode"), QStringLiteral("tun")));
        TaskProbe<void> session(secure->write(QStringLiteral("auth_token"), QStringLiteral("renewed")));
        TaskProbe<void> later(storage->write(QStringLiteral("consent_accepted"), false));
        m_time->advance(0ms);
        // A second turn for work that the first one queued.
        m_time->advance(0ms);
        EXPECT_TRUE(setting.hasFailed());
        EXPECT_TRUE(session.hasFailed());
        EXPECT_TRUE(later.hasFailed());
        EXPECT_EQ(m_alerts, QStringList{"error.disk_full_title / error.disk_full_message"});
        EXPECT_FALSE(m_log.lines().filter("[W] LocalStorage: persist failed").isEmpty());
    }
    // What the files held is intact; the next start reads it.
    storage.reset();
    secure.reset();
    // The old value "session" and not "renewed": the failed write must not have touched the stored
    // secret.
    EXPECT_EQ(startAndReadSession(), QStringLiteral("session"));
    EXPECT_TRUE(m_onboardingDone);
    // Still the disk alert alone; the new start found nothing damaged and added no data reset
    // alert.
    EXPECT_EQ(m_alerts.size(), 1);
}

TEST_F(StorageNoticesTest, AFirstStartOnAFullDiskCannotWriteItsKeyAndSaysWhy) {
    // In force before the store is opened, and with no earlier run in the folder, so there is no
    // key yet and none can be written.
    ScopedFailingWrites full(ENOSPC);
    std::unique_ptr<SecureStore> secure = openSecureStore(true);
    TaskProbe<void> signingIn(secure->write(QStringLiteral("auth_token"), QStringLiteral("session")));
    m_time->advance(0ms);
    m_time->advance(0ms);
    EXPECT_TRUE(signingIn.hasFailed());
    EXPECT_EQ(m_alerts, QStringList{"error.disk_full_title / error.disk_full_message"});
    // The failed write must not leave a partial key file, which a later start would find as an
    // existing key.
    EXPECT_FALSE(folder().exists(QLatin1String(EncryptedStore::kKeyFileName)));
}
