/*
 * Runs the start-failure app through one failing retry on fake time and checks what its screen
 * shows before, during and after it. The retry action is a coroutine that counts its calls, sleeps
 * one second and then throws, so the test decides when the retry ends by advancing the clock.
 * Events are pumped after each step, before the widgets' visibility is read.
 */
#include "app/ui/bootstrap_failure_screen.h"
#include "app/bootstrap_failure_controller.h"
#include "app/ui/bootstrap_failure_app.h"
#include "core/device_locale.h"
#include "core/errors.h"
#include "core/timer_service.h"
#include "core/ui/frame/app_window.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"
#include "core/ui/kit/system_theme.h"
#include "core/ui/paint/progress_ring.h"
#include "support/build_paths.h"
#include "support/fake_time.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>

using namespace std::chrono_literals;

namespace {
// The count goes up before the first suspension, so it shows that the retry began even while the
// sleep is pending. The pointer must stay valid for as long as the coroutine runs.
QCoro::Task<> slowFailingStart(int* runs) {
    ++*runs;
    co_await TimerService::instance().sleepFor(1s);
    throw StateError("still failing");
}
}  // namespace

TEST(BootstrapFailureScreenTest, WhileARetryRunsOnlyTheRingIsShownAndAFailureBringsTheButtonsBack) {
    ScopedFakeTime time;
    DeviceLocale::setOverrideForTesting(QStringLiteral("en-US"));
    int runs = 0;
    AppWindow window;
    window.resize(768, 720);
    auto* app =
        new BootstrapFailureApp(std::make_exception_ptr(StateError("x")), [&runs] { return slowFailingStart(&runs); });
    window.runApp(app, {}, appThemeFor(ThemeMode::system));
    window.releaseFirstFrame();
    pumpEvents();
    BootstrapFailureScreen* screen = app->screen();
    EXPECT_EQ(screen->errorTypeView()->text(), "StateError");

    screen->retryButton()->tap();
    pumpEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(screen->progressRing()->isVisible());
    EXPECT_FALSE(screen->retryButton()->isVisible());
    EXPECT_FALSE(screen->resetButton()->isVisible());
    // Part of the way into the ring's cycle, so its arc shows.
    time->advance(350ms);
    pumpEvents();
    const QString dir = buildpaths::screenshotDir();
    QDir().mkpath(dir);
    EXPECT_TRUE(window.grab().save(dir + "/bootstrap_failure_busy_en_US.png"));

    // 350 ms and 650 ms make up the full second of the sleep, so the throw happens here.
    time->advance(650ms);
    pumpEvents();
    EXPECT_FALSE(screen->progressRing()->isVisible());
    EXPECT_TRUE(screen->retryButton()->isVisible());
    EXPECT_TRUE(screen->resetButton()->isVisible());
    // The override is static state, so it is cleared for the tests that run later in this process.
    DeviceLocale::setOverrideForTesting(std::nullopt);
}
