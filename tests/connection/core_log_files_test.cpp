/*
 * Runs the upkeep of the core's log on real files in a temporary support directory: archiving it
 * under a time stamp, pruning archives, emptying it when it is too large and ending its capture
 * window. A test creates files of a chosen size and age, sends a LogFiles coroutine through run()
 * and looks at what is left on disk. LogFiles remembers the core's working directory between
 * calls, so it is reset before and after a test; otherwise one test's directory would reach the
 * next. File ages and archive names come from the fake clock.
 */
#include "core/app_log.h"
#include "core/local_storage.h"
#include "core/log_sink.h"
#include "support/fake_native_host.h"
#include "support/fake_time.h"
#include "support/log_capture.h"
#include "support/log_files.h"
#include "support/scoped_support_dir.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// Stands for the daily log file the app has open: takes lines, keeps none.
class DiscardingSink final : public LogSink {
public:
    bool write(const QByteArray&) override { return true; }
    void flush(std::function<void()> done) override {
        TimerService::instance().singleShot(std::chrono::milliseconds(0), std::move(done));
    }
};

class CoreLogFilesTest : public ::testing::Test {
protected:
    // The reset comes before the answer is registered, so a test's first request goes to the host
    // and gets this test's coreDir.
    void SetUp() override {
        ASSERT_TRUE(support.isValid());
        LogFiles::resetForTesting();
        coreDir = support.path() + "/core";
        host.answer("vesk/vpn", "core.workingDir", coreDir);
        QDir().mkpath(coreDir);
        QDir().mkpath(support.path() + "/logs");
    }
    void TearDown() override { LogFiles::resetForTesting(); }

    // The zero advance lets work that is already due run without moving the clock, so time stamps
    // read before and after run() agree.
    void run(QCoro::Task<> task) {
        TaskProbe<void> probe(std::move(task));
        time->advance(0ms);
        probe.waitUntilDone();
        probe.result();
    }
    // A file of `size` bytes (sparse) modified `age` before now.
    QString makeFile(const QString& path, qint64 size, std::chrono::seconds age = 0s) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_TRUE(file.resize(size));
        file.close();
        // Reopened without Truncate: setFileTime needs an open file, and the size has to be in
        // place first because resizing would change the modification time again.
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        // Age is counted from the fake clock, so 10s means ten seconds old to the code under test,
        // whatever the machine's date.
        EXPECT_TRUE(file.setFileTime(Clock::instance().now().addSecs(-age.count()), QFileDevice::FileModificationTime));
        file.close();
        return path;
    }
    QString coreLog() const { return coreDir + "/core.log"; }
    QString logs() const { return support.path() + "/logs"; }
    QStringList logNames() const { return QDir(logs()).entryList(QDir::Files, QDir::Name); }

    ScopedFakeTime time;
    LogCapture log{*time};
    ScopedSupportDir support;
    FakeNativeHost host;
    QString coreDir;
};

}  // namespace

TEST_F(CoreLogFilesTest, OnlyANonEmptyCoreLogIsMovedToATimeStampedArchive) {
    run(LogFiles::rotateCoreLog());
    EXPECT_TRUE(logNames().isEmpty()) << "nothing to rotate";
    makeFile(coreLog(), 0);
    run(LogFiles::rotateCoreLog());
    EXPECT_TRUE(logNames().isEmpty());
    EXPECT_TRUE(QFile::exists(coreLog())) << "an empty core log stays";

    makeFile(coreLog(), 1);
    run(LogFiles::rotateCoreLog());
    // run() has not moved the fake clock, so the stamp in the archive's name can still be computed
    // here.
    EXPECT_EQ(logNames(), QStringList{"core-" + QString::number(Clock::instance().epochMs()) + ".log"});
    EXPECT_FALSE(QFile::exists(coreLog()));
    EXPECT_EQ(QFileInfo(logs() + "/" + logNames().first()).size(), 1);
    EXPECT_EQ(host.callsTo("vesk/vpn", "core.workingDir").size(), 1) << "the directory is asked once";
}

TEST_F(CoreLogFilesTest, PruningKeepsTheNewestFilesWithinFifteenMebibytesAndThreeDays) {
    // Counted from the newest, the total is 10 MiB, then 14, then 17, which passes the limit of
    // 15. From there on the older archives go, even app-20250305.log, whose one byte would have
    // fitted beside the first two. app-20250301.log is one second past three days. notes.txt stays
    // despite its nine days, as its name is not one that pruning handles.
    makeFile(logs() + "/core-3.log", 10 * kMiB, 10s);
    makeFile(logs() + "/core-2.log", 4 * kMiB, 20s);
    makeFile(logs() + "/core-1.log", 3 * kMiB, 30s);
    makeFile(logs() + "/app-20250301.log", 1, std::chrono::hours(24 * 3) + 1s);
    makeFile(logs() + "/app-20250305.log", 1, std::chrono::hours(24 * 2));
    makeFile(logs() + "/notes.txt", 1, std::chrono::hours(24 * 9));
    run(LogFiles::pruneArchivedLogs());
    EXPECT_EQ(logNames(), (QStringList{"core-2.log", "core-3.log", "notes.txt"}))
        << "17 MiB reached at the third file; the old daily log goes too";
}

TEST_F(CoreLogFilesTest, TheNewestFileAloneAboveTheBudgetIsDeletedButNeverTheOpenDailyLog) {
    makeFile(logs() + "/core-9.log", 16 * kMiB, 1s);
    run(LogFiles::pruneArchivedLogs());
    EXPECT_TRUE(logNames().isEmpty());

    // The daily log the app writes to: its size still counts, it stays.
    const QString daily = makeFile(logs() + "/app-20250307.log", 14 * kMiB, 1s);
    // The 14 MiB of the open log plus these 2 make 16, over 15, so this file goes although it
    // would fit alone.
    makeFile(logs() + "/core-8.log", 2 * kMiB, 5s);
    makeFile(logs() + "/app-20250301.log", 1, std::chrono::hours(24 * 6));
    AppLog::setSinkForTesting(std::make_unique<DiscardingSink>(), daily);
    ASSERT_EQ(AppLog::currentLogPath(), daily);
    run(LogFiles::pruneArchivedLogs());
    AppLog::setSinkForTesting(nullptr, {});
    EXPECT_EQ(logNames(), QStringList{"app-20250307.log"});
}

TEST_F(CoreLogFilesTest, ACoreLogOfExactlyThirtyTwoMebibytesStaysAndOneByteMoreEmptiesIt) {
    makeFile(coreLog(), 32 * kMiB);
    run(LogFiles::truncateOversizedCoreLog());
    EXPECT_EQ(QFileInfo(coreLog()).size(), 32 * kMiB);
    makeFile(coreLog(), 32 * kMiB + 1);
    run(LogFiles::truncateOversizedCoreLog());
    EXPECT_TRUE(QFile::exists(coreLog()));
    EXPECT_EQ(QFileInfo(coreLog()).size(), 0);
}

TEST_F(CoreLogFilesTest, TheWorkingDirectoryFallsBackToTheSupportDirectory) {
    // Takes the place of the answer given in SetUp.
    host.fail("vesk/vpn", "core.workingDir", "IO_ERROR", "no");
    TaskProbe<std::optional<QString>> file(LogFiles::coreLogFile());
    time->advance(0ms);
    EXPECT_EQ(file.result(), support.path() + "/core.log");
    // Cached: no second call.
    TaskProbe<std::optional<QString>> again(LogFiles::coreLogFile());
    // Read without advancing the clock, so the cached answer has to be there as soon as the task
    // starts.
    EXPECT_EQ(again.result(), support.path() + "/core.log");
    EXPECT_EQ(host.callsTo("vesk/vpn", "core.workingDir").size(), 1);
}

TEST_F(CoreLogFilesTest, TheCaptureWindowTurnsCoreFileLoggingOnUntilItExpires) {
    std::unique_ptr<LocalStorage> storage = LocalStorage::load(support.path());
    const qint64 now = Clock::instance().epochSeconds();
    struct Case {
        WireJson until;
        WireJson disabled;
        bool on;
    };
    // The end second is exclusive: until = now is off, now + 60 is on. The disabled flag wins over
    // an open window, and a text such as "abc" counts as no window.
    const Case cases[] = {
        {0, false, false},       {now + 60, false, true}, {now, false, false},
        {now - 1, false, false}, {now + 60, true, false}, {"abc", false, false},
    };
    for (const Case& c : cases) {
        run(storage->write(LogFiles::kCaptureUntilKey, c.until));
        run(storage->write(LogFiles::kFileLogDisabledKey, c.disabled));
        EXPECT_EQ(LogFiles::isCoreFileLogOn(*storage), c.on) << c.until.dump() << " " << c.disabled.dump();
    }
    run(storage->write(LogFiles::kFileLogDisabledKey, false));

    // A window that ends at the current second has expired.
    makeFile(coreLog(), 100);
    // One second is left, so the first call must leave the stored end and the 100 bytes alone.
    // After advance(1s) the end equals the current second: the key goes to 0, the log is emptied
    // and one line is logged.
    run(storage->write(LogFiles::kCaptureUntilKey, now + 1));
    run(LogFiles::expireCoreLogCaptureWindow(*storage));
    EXPECT_EQ(storage->getInt(LogFiles::kCaptureUntilKey), now + 1);
    EXPECT_EQ(QFileInfo(coreLog()).size(), 100);
    time->advance(1s);
    run(LogFiles::expireCoreLogCaptureWindow(*storage));
    EXPECT_EQ(storage->getInt(LogFiles::kCaptureUntilKey), 0);
    EXPECT_EQ(QFileInfo(coreLog()).size(), 0);
    EXPECT_EQ(log.lines().filter("[I] core log capture window expired").size(), 1);
    run(LogFiles::expireCoreLogCaptureWindow(*storage));
    EXPECT_EQ(log.lines().filter("[I] core log capture window expired").size(), 1) << "no window, nothing to do";
}
