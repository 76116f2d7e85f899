/*
 * Checks how log files are gathered into sections, packed into a bundle and deleted once uploaded.
 * The tests write files with chosen ages into a temporary support directory, and a fake native
 * host tells where the core keeps its live log. Gathering fixes the order and leaves out what
 * cannot be read; collecting adds the scrubbing and compression, on a worker or on the event loop.
 * LogFiles and AppLog hold process-wide state, so the fixture resets it around each test.
 */
#include "bundle_test_files.h"
#include "core/app_log.h"
#include "fake_debug_logs.h"
#include "support/fake_native_host.h"
#include "support/fake_time.h"
#include "support/log_files.h"
#include "support/scoped_support_dir.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
class LogFilesBundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // State left by an earlier test is dropped before the logs directory is asked for, so the
        // path belongs to this test's support directory.
        LogFiles::resetForTesting();
        ASSERT_TRUE(m_support.isValid());
        m_logs = *LogFiles::logsDirectory();
        m_core = m_support.path() + "/core";
        QDir().mkpath(m_core);
        // Without this answer the collecting tests would have no place to find the live core.log.
        m_host.answer("vesk/vpn", "core.workingDir", m_core);
    }
    void TearDown() override {
        // One test switches the worker off, and the switch would otherwise stay off for the tests
        // after it.
        LogFiles::setBundleWorkerAllowedForTesting(true);
        LogFiles::resetForTesting();
        AppLog::setSinkForTesting(nullptr, {});
    }

    // A larger `age` makes an older file; 0 is the newest.
    QString log(const QString& name, const QByteArray& bytes, qint64 age = 0) {
        return writeDatedFile(m_logs + "/" + name, bytes, age);
    }
    static QStringList namesOf(const QList<LogSection>& sections) {
        QStringList names;
        for (const LogSection& section : sections) names << section.name;
        return names;
    }

    ScopedFakeTime m_time;
    ScopedSupportDir m_support;
    FakeNativeHost m_host;
    QString m_logs;
    QString m_core;
};
}  // namespace

TEST_F(LogFilesBundleTest, SectionsComeOldestFileFirstThenLiveCoreBootRingAndHeader) {
    // The names run against the ages: the file named 0306 is newer than the one named 0307. The
    // expected order therefore follows the files' times, 5000, 3000 and then 100, and not their
    // names.
    const QString newer = log("app-20250306.log", "newer\n", 100);
    const QString older = log("app-20250307.log", "older\n", 5000);
    const QString core = log("core-1741350000000.log", "archived\n", 3000);
    // A directory with a log file's name cannot be read and is left out.
    QDir().mkpath(m_logs + "/app-20250101.log");
    const QString live = writeDatedFile(m_core + "/core.log", "live core\n");
    const QString boot = writeDatedFile(m_support.filePath("boot_reports.jsonl"), "");

    // The list is out of order and also names a file that does not exist. It is left out just like
    // the directory, without failing the rest.
    const QList<LogSection> sections =
        LogFiles::gatherSections({newer, m_logs + "/app-20250101.log", older, core, m_logs + "/app-gone.log"}, live,
                                 boot, QStringLiteral("ring lines"), QStringLiteral("trigger: x\n"));
    EXPECT_EQ(namesOf(sections), (QStringList{"app-20250307.log", "core-1741350000000.log", "app-20250306.log",
                                              "core.log (live)", "boot_reports.jsonl", "core_ring", "report_meta"}));
    EXPECT_EQ(sections[0].path, older);
    EXPECT_EQ(sections[3].bytes, "live core\n");
    // The live core log carries no path, so it cannot end up in the bundle's list of files.
    EXPECT_FALSE(sections[3].path);
    EXPECT_EQ(sections[4].bytes, "") << "the boot reports go in even when empty";
    EXPECT_EQ(sections[5].bytes, "ring lines");

    // An empty live log, an empty ring and an empty header add nothing.
    writeDatedFile(live, "");
    // Passing no boot file leaves its section out, where an empty file above still gave one.
    EXPECT_EQ(namesOf(LogFiles::gatherSections({}, live, std::nullopt, QString(), QString())), QStringList{});
}

TEST_F(LogFilesBundleTest, CollectTakesOnlyAppLogsAndNoCoreLogWhenAppOnly) {
    log("app-20250307.log", "app\n");
    log("core-1741350000000.log", "archived\n");
    log("notes.txt", "not a log\n");
    writeDatedFile(m_core + "/core.log", "live\n");
    for (const bool appOnly : {false, true}) {
        TaskProbe<LogBundle> collecting(LogFiles::collect(QStringLiteral("h\n"), appOnly));
        collecting.waitUntilDone();
        const LogBundle bundle = collecting.result();
        const QByteArray text = *FakeDebugLogs::gunzip(bundle.gz);
        EXPECT_TRUE(text.contains("===== app-20250307.log =====")) << appOnly;
        EXPECT_EQ(text.contains("core-1741350000000.log"), !appOnly);
        EXPECT_EQ(text.contains("===== core.log (live) ====="), !appOnly);
        EXPECT_FALSE(text.contains("notes.txt"));
        // The header section closes the bundle, also when the core logs are left out.
        EXPECT_TRUE(text.endsWith("===== report_meta =====\nh\n\n"));
        // Both archived logs are listed in the full bundle, but the live core.log is not, so the
        // count is 2 and not 3.
        EXPECT_EQ(bundle.paths.size(), appOnly ? 1 : 2);
    }
}

TEST_F(LogFilesBundleTest, TheWorkerAndTheEventLoopBuildTheSameBundle) {
    // Each file repeats one letter, and a higher number means a newer file. The first is 50,000
    // times "a", so it is full of the twelve-letter secret added below.
    for (int i = 0; i < 5; ++i)
        log(QStringLiteral("app-2025030%1.log").arg(i + 1), QByteArray(50'000 + i, 'a' + i), 100 - i);
    LogScrubber scrubber;
    scrubber.addSecret(QStringLiteral("aaaaaaaaaaaa"));
    TaskProbe<LogBundle> onWorker(
        LogFiles::collect(QStringLiteral("header\n"), false, QStringLiteral("ring"), scrubber));
    onWorker.waitUntilDone();
    // From here on the same work runs on the event loop. TearDown allows the worker again.
    LogFiles::setBundleWorkerAllowedForTesting(false);
    TaskProbe<LogBundle> onLoop(LogFiles::collect(QStringLiteral("header\n"), false, QStringLiteral("ring"), scrubber));
    onLoop.waitUntilDone();
    ASSERT_TRUE(onWorker.isDone());
    ASSERT_TRUE(onLoop.isDone());
    // Equal bytes show that both ways gather, scrub, order and cut the sections alike.
    EXPECT_EQ(onWorker.result().gz, onLoop.result().gz);
    EXPECT_EQ(onWorker.result().paths, onLoop.result().paths);
    EXPECT_FALSE(FakeDebugLogs::gunzip(onLoop.result().gz)->contains("aaaaaaaaaaaa")) << "scrubbed before compression";
}

TEST_F(LogFilesBundleTest, DeletingSkipsTheDailyLogBeingWrittenAndIgnoresWhatIsGone) {
    // This makes one daily log the current one, so the test has a file that is still being
    // written.
    AppLog::openDailyLogFile(m_logs);
    const std::optional<QString> open = AppLog::currentLogPath();
    ASSERT_TRUE(open);
    const QString sent = log("app-20250301.log", "sent\n");
    const QString archived = log("core-1.log", "sent too\n");
    // The missing file stands before the archived log in the list, so the archived log's removal
    // shows that a gap does not end the work early.
    TaskProbe<void>(LogFiles::deleteUploaded({*open, sent, m_logs + "/app-gone.log", archived})).result();
    EXPECT_TRUE(QFile::exists(*open));
    EXPECT_FALSE(QFile::exists(sent));
    EXPECT_FALSE(QFile::exists(archived));
}
