/*
 * Drives a BootstrapFailureController through retries and resets on fake time, and checks its
 * flags, the marker file and the local data file. The fixture leaves a data file and a recorded
 * failure in a temporary support directory, and the start function it hands over counts its runs
 * in m_runs. A test holds each coroutine in a TaskProbe and moves it on with m_time->advance(), so
 * what is checked before an advance is what the controller does before its first wait.
 */
#include "app/bootstrap_failure_controller.h"
#include "core/app_translations.h"
#include "core/bootstrap_failure.h"
#include "core/errors.h"
#include "core/local_storage.h"
#include "core/timer_service.h"
#include "support/fake_time.h"
#include "support/read_only_dir.h"
#include "support/scoped_support_dir.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>
#include <QPointer>

using namespace std::chrono_literals;

namespace {
struct Runs {
    int count = 0;
    bool fail = true;
};

// A start that takes 10 ms of fake time and then fails or succeeds.
QCoro::Task<> slowStart(Runs* runs) {
    // Counted before the first wait, so a test sees the run as soon as retry() is called, with no
    // time advanced.
    ++runs->count;
    co_await TimerService::instance().sleepFor(10ms);
    if (runs->fail) throw FileSystemError(QStringLiteral("still broken"));
}

// A start that takes the failure app away, as the app root replacing it
// does, and then fails anyway.
QCoro::Task<> replacingStart(QPointer<BootstrapFailureController> controller) {
    // The coroutine holds the QPointer by value, so it outlives the controller and turns null
    // here. This runs before the wait, while the controller's own retry() is still under way.
    delete controller.data();
    co_await TimerService::instance().sleepFor(10ms);
    throw StateError("late failure");
}

QCoro::Task<std::optional<bool>> answer(std::optional<bool> value) {
    co_return value;
}

class BootstrapFailureControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_support.isValid());
        ASSERT_TRUE(m_support.writeFile(LocalStorage::kDataFileName, R"({"locale":"en_US"})"));
        // Leaves the marker at "FileSystemError\n0", so the tests can tell a kept reset flag from
        // one turned to 1.
        recordBootstrapFailure(std::make_exception_ptr(FileSystemError(QStringLiteral("cannot read"))));
    }

    std::unique_ptr<BootstrapFailureController> makeController() {
        // The start function captures the fixture and points into m_runs, so the controller must
        // not outlive the test.
        return std::make_unique<BootstrapFailureController>(
            std::make_exception_ptr(FileSystemError(QStringLiteral("cannot read"))),
            [this] { return slowStart(&m_runs); });
    }

    ScopedFakeTime m_time;
    ScopedSupportDir m_support;
    Runs m_runs;
};
}  // namespace

TEST_F(BootstrapFailureControllerTest, ADoubleRetryRunsOnceAndAFailedOneCanBePressedAgain) {
    auto controller = makeController();
    EXPECT_EQ(controller->errorTypeName(), "FileSystemError");
    TaskProbe<void> first(controller->retry());
    TaskProbe<void> second(controller->retry());
    // Done with no time advanced: the second call ends at once because the first is still in its
    // sleep.
    EXPECT_TRUE(second.isDone());
    EXPECT_EQ(m_runs.count, 1);
    EXPECT_TRUE(controller->busy());

    m_time->advance(10ms);
    ASSERT_TRUE(first.isDone());
    EXPECT_FALSE(first.hasFailed()) << "the screen catches the failure";
    EXPECT_FALSE(controller->busy());

    // This starts a new run, which it could not do if the failure had left busy() set.
    TaskProbe<void> third(controller->retry());
    EXPECT_EQ(m_runs.count, 2);
    m_time->advance(10ms);
}

TEST_F(BootstrapFailureControllerTest, TheRunMayTakeTheControllerAwayWhileItRuns) {
    auto holder = std::make_shared<QPointer<BootstrapFailureController>>();
    // Raw new because the start function deletes the object; an owning pointer would delete it
    // again. The holder is filled afterwards, since the closure is needed before the controller
    // exists.
    auto* controller = new BootstrapFailureController(std::make_exception_ptr(StateError("x")),
                                                      [holder] { return replacingStart(*holder); });
    *holder = controller;
    TaskProbe<void> retry(controller->retry());
    EXPECT_TRUE(holder->isNull());
    // The start now throws into a retry() whose controller is gone, and the task still has to end.
    m_time->advance(10ms);
    EXPECT_TRUE(retry.isDone());
}

TEST_F(BootstrapFailureControllerTest, ResetOnlyAfterAYes) {
    // An empty answer counts as a refusal, just like false.
    for (const std::optional<bool> no : {std::optional<bool>(false), std::optional<bool>()}) {
        auto controller = makeController();
        TaskProbe<void> reset(controller->confirmReset([no] { return answer(no); }));
        m_time->advance(10ms);
        ASSERT_TRUE(reset.isDone());
        EXPECT_TRUE(m_support.exists(LocalStorage::kDataFileName));
        EXPECT_EQ(m_support.readFile(kBootstrapFailureFileName), "FileSystemError\n0");
        EXPECT_FALSE(controller->resetDone());
        EXPECT_EQ(m_runs.count, 0);
    }
}

TEST_F(BootstrapFailureControllerTest, AYesWipesTheLocalDataMarksTheResetAndRetries) {
    auto controller = makeController();
    QList<bool> busyChanges;
    QObject::connect(controller.get(), &BootstrapFailureController::busyChanged,
                     [&](bool busy) { busyChanges.append(busy); });
    TaskProbe<void> reset(controller->confirmReset([] { return answer(true); }));
    m_time->advance(20s);
    ASSERT_TRUE(reset.isDone());
    EXPECT_FALSE(m_support.exists(LocalStorage::kDataFileName));
    // The reset turns the flag from 0 to 1 and keeps the type.
    EXPECT_EQ(m_support.readFile(kBootstrapFailureFileName), "FileSystemError\n1");
    EXPECT_TRUE(controller->resetDone());
    EXPECT_EQ(m_runs.count, 1);
    // Busy for the reset, idle with the reset-done text, busy for the retry, idle after its failure.
    EXPECT_EQ(busyChanges, (QList<bool>{true, false, true, false}));
}

TEST_F(BootstrapFailureControllerTest, WhileBusyResetAsksNothing) {
    auto controller = makeController();
    // Left suspended in its 10 ms sleep, so the controller is busy when the reset is asked for.
    TaskProbe<void> retry(controller->retry());
    bool asked = false;
    TaskProbe<void> reset(controller->confirmReset([&asked] {
        asked = true;
        return answer(true);
    }));
    EXPECT_TRUE(reset.isDone());
    EXPECT_FALSE(asked);
    m_time->advance(10ms);
}

TEST_F(BootstrapFailureControllerTest, AResetThatCannotWriteTheFolderIsNotReportedAsDone) {
    ReadOnlyDirectory readOnly(m_support.path());
    // Skips where the folder could not be made read-only, since the test would then prove nothing.
    if (!readOnly.isActive()) GTEST_SKIP() << readOnly.how().toStdString();
    auto controller = makeController();
    TaskProbe<void> reset(controller->confirmReset([] { return answer(true); }));
    m_time->advance(20s);
    readOnly.release();
    ASSERT_TRUE(reset.isDone());
    EXPECT_FALSE(controller->resetDone()) << "nothing was reset";
    EXPECT_TRUE(controller->resetFailed());
    EXPECT_EQ(controller->causeText(), bootText(QStringLiteral("boot.cause.readOnly")));
    EXPECT_TRUE(m_support.exists(LocalStorage::kDataFileName));
    // The flag stays 0, so a later reader of the marker is not told of a reset that never
    // happened.
    EXPECT_EQ(m_support.readFile(kBootstrapFailureFileName), "FileSystemError\n0");
    EXPECT_EQ(m_runs.count, 0) << "a retry would only fail the same way";
    EXPECT_FALSE(controller->busy());
}
