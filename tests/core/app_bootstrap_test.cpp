/*
 * Checks how the app starts: whether an installation counts as fresh, what bootstrapApp() opens
 * and registers, how it fails on an unusable data file, and where its first log line ends up.
 * Tasks run under fake time, through settle() when a result is expected and through a probe of
 * their own when a failure is. Start-up fills process-wide state such as the registry, the
 * configuration and the log, which the fixture clears again after each test.
 */
#include "app/app_bootstrap.h"
#include "core/app_config.h"
#include "core/app_log.h"
#include "core/app_paths.h"
#include "core/app_settings_controller.h"
#include "core/app_translations.h"
#include "core/errors.h"
#include "core/local_storage.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "support/fake_time.h"
#include "support/scoped_support_dir.h"
#include "support/stderr_capture.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {
class AppBootstrapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_support.isValid());
        AppPaths::setDocumentsDirectory(m_documents.path());
    }
    // Runs before the members are destroyed, so the log lets go of its file while the temporary
    // directories still exist.
    void TearDown() override {
        ServiceRegistry::instance().clear();
        AppPaths::setDocumentsDirectory({});
        AppPaths::setApplicationSupportUnavailableForTesting(false);
        AppConfig::resetForTesting();
        AppLog::setSinkForTesting(nullptr, {});
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }

    // Starts the task and gives it one turn of fake time without moving the clock. It suits tasks
    // that wait for work due now, not for a later timer.
    template <typename T>
    T settle(QCoro::Task<T> task) {
        TaskProbe<T> probe(std::move(task));
        m_time->advance(0ms);
        return probe.result();
    }

    ScopedFakeTime m_time;
    ScopedSupportDir m_support;
    QTemporaryDir m_documents;
    // Read while the fixture is constructed, before a test can load another locale such as ko_KR
    // from its data file.
    std::optional<QString> m_savedLocale = AppTranslations::instance().currentLocale();
};
}  // namespace

TEST_F(AppBootstrapTest, AFreshInstallHasTheDataFileInNeitherDirectory) {
    EXPECT_TRUE(settle(isFreshInstall()));
    // Opening for writing creates an empty file, and the temporary QFile closes it at once. The
    // file's existence decides, not its content.
    ASSERT_TRUE(QFile(QDir(m_documents.path()).filePath(LocalStorage::kDataFileName)).open(QIODevice::WriteOnly));
    EXPECT_FALSE(settle(isFreshInstall())) << "found in the documents directory";
    // Removed so that the next answer can come only from the support directory.
    QFile::remove(QDir(m_documents.path()).filePath(LocalStorage::kDataFileName));
    ASSERT_TRUE(m_support.writeFile(LocalStorage::kDataFileName, "{}"));
    EXPECT_FALSE(settle(isFreshInstall()));
    // No data file can be found now, yet the answer has to stay false: a failed lookup is no proof
    // of a fresh install.
    AppPaths::setApplicationSupportUnavailableForTesting(true);
    EXPECT_FALSE(settle(isFreshInstall())) << "no support directory counts as an error";
}

TEST_F(AppBootstrapTest, OpensTheStoresAndRegistersTheLoadedSettings) {
    ASSERT_TRUE(m_support.writeFile(LocalStorage::kDataFileName, R"({"locale":"ko_KR","theme_mode":"dark"})"));
    const BootstrapResult result = settle(bootstrapApp());
    ASSERT_TRUE(result.localStorage);
    ASSERT_TRUE(result.secureStore);
    EXPECT_TRUE(AppConfig::isInitialized());
    EXPECT_EQ(AppConfig::flavour(), AppFlavor::prod);
    AppSettingsController& settings = ServiceRegistry::instance().get<AppSettingsController>();
    EXPECT_EQ(settings.locale(), "ko_KR");
    EXPECT_EQ(settings.themeMode(), ThemeMode::dark);
    EXPECT_EQ(result.localStorage->getString("locale"), "ko_KR");
}

TEST_F(AppBootstrapTest, AKeyValueFileThatIsAFolderFailsTheBootstrap) {
    ASSERT_TRUE(QDir(m_support.path()).mkdir(LocalStorage::kDataFileName));
    // With or without a good backup: no write could replace the data file.
    for (const bool backup : {false, true}) {
        SCOPED_TRACE(backup ? "with a good backup" : "without a backup");
        if (backup) {
            ASSERT_TRUE(m_support.writeFile(LocalStorage::kBackupFileName, R"({"locale":"ko_KR"})"));
        }
        // The failure is what this test looks at, so it keeps the probe instead of calling
        // settle(), which answers with a result.
        TaskProbe<BootstrapResult> probe(bootstrapApp());
        m_time->advance(0ms);
        ASSERT_TRUE(probe.hasFailed());
        EXPECT_EQ(exceptionTypeName(probe.error()), "FileSystemError");
        // A failed start must not leave a controller behind. The registry is not cleared between
        // the two passes, so the second one checks this for both.
        EXPECT_FALSE(ServiceRegistry::instance().isRegistered<AppSettingsController>());
    }
}

// The boot line is logged before the daily file is open, and the log does not keep lines for a
// file that comes later. The line logged after bootstrapApp() shows that the file itself works.
TEST_F(AppBootstrapTest, TheBootLineReachesTheConsoleButNotTheDailyFile) {
    StderrCapture console;
    AppLog::setConsoleEnabled(true);
    settle(bootstrapApp());
    AppLog::info("after the daily file opened");
    // File lines are written on a later turn, so the file would still lack the line without this.
    m_time->advance(0ms);
    // Puts the console back to what the environment asks for. An unset variable reads as empty
    // text, which differs from "0", so the console is then on.
    AppLog::setConsoleEnabled(qEnvironmentVariable("VESK_LOG_CONSOLE") != "0");
    // The console box breaks long lines; joined again, the line is whole.
    const QString printed = console.text().replace(QStringLiteral("\n│ "), QStringLiteral(" "));
    EXPECT_TRUE(printed.contains("boot channel=macos_developer_id platform=macos compat=true helper=true"))
        << printed.toStdString();

    const std::optional<QString> path = AppLog::currentLogPath();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, m_support.filePath("logs/app-20250307.log"));
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString daily = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(daily.contains("after the daily file opened"));
    EXPECT_FALSE(daily.contains("boot channel="));
}
