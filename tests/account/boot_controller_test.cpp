/*
 * Runs the boot controller from the splash to the login, the shell or a failure, against a fake
 * service on loopback and under fake time. A test builds a BootFixture, bends a condition of the
 * network, the service, the stores or the UI hooks, enters the splash and pumps until the boot
 * settles. It then judges by the recorded navigation, statuses, log lines and requests. Hooks are
 * replaced after the fixture is built, because its constructor installs its own consent presenter,
 * and before the splash is entered. A navigation with replaceAll leaves the splash scope, so a
 * controller is read afterwards only where the boot stayed there.
 */
#include "boot_fixture.h"

#include "core/app_translations.h"
#include "fake_rescue_document.h"
#include "support/notification_permission_interface.h"
#include "support/upgrade_check_interface.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// The level letter is part of the text, because the fixture's log observer puts "[W] " and the
// like before each message it records.
const QString kConnectPrefix = QStringLiteral("[W] boot connect attempt ");
// Ends at the open bracket so a test can append the rest: with 59 seconds left the full line ends
// in "(59s left)".
const QString kSuppressedPrefix = QStringLiteral("[I] boot retry suppressed: handshake rate-limited (");

// Nothing listens on the service's addresses any more.
void makeServiceUnreachable(BootFixture& boot) {
    boot.https->close();
    boot.http->close();
}

// The next `times` device registrations fail with a code of the service,
// answered in plain so the client can read it.
void forceDeviceCode(BootFixture& boot, int times) {
    // The count runs down with each registration. With 2, the first boot and its retry both fail;
    // with 1, the boot that follows a reset gets through. The path keeps the code to the
    // registration, so other requests are answered as usual.
    boot.service.envelope().setSealErrors(false);
    boot.service.envelope().forceCode("APP_DEVICE_BLOCKED", times, QString::fromLatin1(kRegisterPath));
}

// A hello answer that comes `delay` late (real time: the fake service's sockets).
FakeAnswer lateHello(std::chrono::milliseconds delay) {
    // Only the delay differs from the normal hello, so the endpoint still passes verification and
    // merely loses time in the race.
    FakeAnswer answer = fakeHelloAnswer();
    answer.delay = delay;
    return answer;
}

// Signs the fake service's account in through the registered session service.
void signIn(BootFixture& boot) {
    SessionService& session = ServiceRegistry::instance().get<SessionService>();
    boot.service.accounts().addAccount("nora@veskvpn.example", "correct horse 7");
    TaskProbe<AuthResult> login = boot.run(session.login("nora@veskvpn.example", "correct horse 7"));
    // The result is read only after this check. A failing ASSERT leaves just this helper and not
    // the test that called it, so callers look at HasFatalFailure() before they go on.
    ASSERT_TRUE(login.isDone() && !login.hasFailed());
    // login() yields the result, and the session counts as signed in once applySignIn() has
    // finished with it.
    boot.run(session.applySignIn(login.result()));
    ASSERT_TRUE(session.loggedIn());
}
}  // namespace

TEST(BootControllerTest, SignedOutBootEndsOnLoginAfterTheConsentAndStoresOnboardingDone) {
    BootFixture boot;
    // Placed before the boot so the check further down can tell that a boot which reaches the
    // login leaves no reports file behind.
    ASSERT_TRUE(boot.support.writeFile(BootController::kBootReportsFile, "{\"a\":1}\n"));
    BootController& controller = boot.enterSplash();
    ASSERT_TRUE(boot.runBootToEnd());

    EXPECT_EQ(boot.navigator.calls, QStringList{"replaceAll /login"});
    // The route released the controller with the splash.
    EXPECT_EQ(boot.controller(), nullptr);
    // The reference must not be read from here on, as its controller went with the scope.
    Q_UNUSED(controller);
    // The first entry is read directly in enterSplash(), the others come from statusChanged. The
    // whole list is compared, so an added, missing or swapped step fails. The device step shows
    // twice, before and after connecting.
    EXPECT_EQ(boot.statuses,
              (QStringList{"boot.initializing", "boot.resolvingEndpoint", "boot.preparingDevice", "boot.connecting",
                           "boot.preparingDevice", "boot.loadingConfig", "boot.ready"}));
    // runBootToEnd() returns at the navigation, which can come before this flag is stored, so the
    // pump goes on until it is there.
    boot.pumpUntil([&] { return boot.storage->getBool("onboarding_done"); });
    EXPECT_TRUE(boot.storage->getBool("onboarding_done"));
    EXPECT_TRUE(boot.storage->getBool("legal.consent_accepted"));
    EXPECT_EQ(boot.consentsShown, 1);
    // A device was registered over a sealed session; no user data for nobody.
    EXPECT_EQ(boot.requestsTo(kRegisterPath).size(), 1);
    EXPECT_FALSE(boot.requestsTo(kSitePath).isEmpty());
    EXPECT_TRUE(boot.requestsTo(kUserInfoPath).isEmpty());
    EXPECT_FALSE(boot.support.exists(BootController::kBootReportsFile));
    EXPECT_TRUE(boot.lines().filter("endpoint resolved: ").first().endsWith("(verified=true)"));
    // The boot no longer holds the session's own navigation.
    EXPECT_FALSE(ServiceRegistry::instance().get<SessionService>().holdLoginRedirect());

    // The next splash of the same run asks for no consent again.
    boot.navigator.calls.clear();
    // Entering the scope again makes a new controller. The recorded calls have to be empty by now,
    // or runBootToEnd() would return at once on the first boot's entry.
    boot.enterSplash();
    ASSERT_TRUE(boot.runBootToEnd());
    EXPECT_EQ(boot.navigator.calls, QStringList{"replaceAll /login"});
    EXPECT_EQ(boot.consentsShown, 1);
}

TEST(BootControllerTest, AConsentThatCouldNotBeShownIsNotRemembered) {
    BootFixture boot;
    // Takes the place of the fixture's presenter, which agrees and counts. A false answer ends
    // this boot in a failure, which also satisfies runBootToEnd().
    BootUi::setConsentPresenter([]() -> QCoro::Task<bool> { co_return false; });
    boot.enterSplash();
    ASSERT_TRUE(boot.runBootToEnd());
    EXPECT_FALSE(boot.storage->getBool("legal.consent_accepted"));
}

TEST(BootControllerTest, AConsentThatCannotBeAskedStopsTheBootWhichRetryAsksAgain) {
    BootFixture boot;
    bool canAsk = false;
    // The flag is captured by reference, so the same presenter refuses during the first boot and
    // agrees during the retry. It counts for itself because it replaces the fixture's counting
    // presenter.
    BootUi::setConsentPresenter([&boot, &canAsk]() -> QCoro::Task<bool> {
        if (!canAsk) co_return false;
        ++boot.consentsShown;
        co_return true;
    });
    // A boot that wrongly went on would release the controller with the splash. The QPointer turns
    // null then, so the assertion below fails cleanly instead of reading a deleted object.
    QPointer<BootController> controller(&boot.enterSplash());
    ASSERT_TRUE(boot.runBootToEnd());
    EXPECT_TRUE(boot.navigator.calls.isEmpty()) << "never on without the consent";
    EXPECT_TRUE(boot.requestsTo("/api/v1/app/upgrade/check").isEmpty()) << "no step after the consent ran";
    EXPECT_FALSE(boot.storage->getBool("legal.consent_accepted"));
    ASSERT_TRUE(controller);
    ASSERT_TRUE(controller->failed());
    EXPECT_EQ(controller->status(), "boot.failed");
    EXPECT_FALSE(controller->resetOffered()) << "the stored data is not at fault";

    canAsk = true;
    // The retry runs on the same controller, without entering the splash again. Once it has
    // navigated the controller is gone, so the checks after it read the navigator, the counter and
    // the storage.
    boot.run(controller->retry());
    EXPECT_EQ(boot.navigator.calls, QStringList{"replaceAll /login"});
    EXPECT_EQ(boot.consentsShown, 1);
    EXPECT_TRUE(boot.storage->getBool("legal.consent_accepted"));
}

namespace {
// Holds the permission request open until the test lets it finish.
class HeldPermission final : public QObject, public NotificationPermissionInterface {
    Q_OBJECT

public:
    QCoro::Task<> requestPermission() override {
        ++requests;
        // A signal is not remembered: a release() sent before this point would be lost and the
        // request would stay open. The test therefore waits until requests is 1 before it
        // releases.
        auto waiting = qCoro(this, &HeldPermission::released);
        co_await waiting;
    }
    void release() { emit released(); }
    int requests = 0;

signals:
    // The body of this signal is generated by moc, which is why the file ends by including its own
    // .moc; without that include the class would not link.
    void released();
};
}  // namespace

TEST(BootControllerTest, TheBootAwaitsTheNotificationPermissionAfterTheConsent) {
    for (const bool consentedBefore : {false, true}) {
        SCOPED_TRACE(consentedBefore ? "consent stored before" : "consent asked now");
        BootFixture boot;
        // Run to its end before the splash is entered, so the boot finds the consent stored and
        // does not ask.
        if (consentedBefore) boot.run(boot.storage->write("legal.consent_accepted", true));
        auto permission = std::make_shared<HeldPermission>();
        // The fixture's constructor has already filled the registry, so the swap is made here,
        // before the boot starts.
        ServiceRegistry::instance().remove<NotificationPermissionInterface>();
        ServiceRegistry::instance().put<NotificationPermissionInterface>(permission);
        // Holds the consent count at the moment the request is first seen; -1 means not sampled
        // yet. A stored consent gives 0 and a fresh one gives 1. If the permission were asked
        // before the consent, the second case would read 0 as well.
        int shownAtRequest = -1;
        boot.enterSplash();
        ASSERT_TRUE(boot.pumpUntil([&] {
            if (permission->requests == 1 && shownAtRequest < 0) shownAtRequest = boot.consentsShown;
            return permission->requests == 1;
        }));
        EXPECT_EQ(shownAtRequest, consentedBefore ? 0 : 1) << "asked after the consent";
        // While the system's question is open nothing else comes up.
        boot.pumpUntil([] { return false; }, 100ms, 500ms);
        // The condition of the wait above is never met, so it pumps for its full 500 ms of real
        // time. At pace 20 that is at most 10 s of fake time in which a navigation or an upgrade
        // request could show up.
        EXPECT_TRUE(boot.navigator.calls.isEmpty());
        EXPECT_TRUE(boot.requestsTo("/api/v1/app/upgrade/check").isEmpty()) << "no update sheet over it";
        permission->release();
        ASSERT_TRUE(boot.runBootToEnd());
        EXPECT_EQ(boot.navigator.calls, QStringList{"replaceAll /login"});
        EXPECT_EQ(permission->requests, 1);
    }
}

TEST(BootControllerTest, AnOfflineStartWaitsForTheNetworkAndResumes) {
    BootFixture boot;
    boot.goOffline();
    boot.enterSplash();
    ASSERT_TRUE(boot.runBootToEnd());
    EXPECT_TRUE(boot.statuses.contains("boot.waitingNetwork"));
    EXPECT_TRUE(boot.lines().contains("[I] boot: waiting for network (cap 12s)"));
    // The link stays down for the whole test. The fake service still listens, so a probe of the
    // network stack can succeed and end the wait, unlike in the next test.
    EXPECT_TRUE(boot.lines().contains("[I] boot: network reachable, resuming"));
    EXPECT_EQ(boot.navigator.calls, QStringList{"replaceAll /login"});
}

TEST(BootControllerTest, TheNetworkWaitEndsAfterTwelveSecondsAndIsNotRepeated) {
    // The stack probe reaches nothing: both families point at a closed port.
    FakeService closedService;
    // Gives a port on which nothing accepts connections. Its service is declared before the
    // fixture and so outlives it.
    FakeEndpoint* closed = closedService.addEndpoint(FakeEndpoint::Kind::closed, QHostAddress::LocalHost);
    NetworkStackService::Settings stack;
    stack.v4Targets = {"127.0.0.1"};
    stack.v6Targets = {"::1"};
    stack.port = closed->port();
    BootFixture::Options options;
    // The targets have to go in through the options, because the constructor registers the stack
    // service before the rest of the start-up table.
    options.stackSettings = stack;
    BootFixture boot(options);
    boot.goOffline();
    makeServiceUnreachable(boot);

    BootController& controller = boot.enterSplash();
    ASSERT_TRUE(boot.runBootToEnd());

    const QList<TimedLogLine> waits = boot.linesStartingWith("[I] boot: waiting for network");
    const QList<TimedLogLine> timedOut = boot.linesStartingWith("[W] boot: network wait timed out");
    ASSERT_EQ(waits.size(), 1);
    ASSERT_EQ(timedOut.size(), 1);
    // Both times come from the fake monotonic clock. At pace 20 the twelve seconds take about 0.6
    // s of real time at best.
    EXPECT_GE(timedOut.first().at - waits.first().at, 12s);
    // The cap is checked before each probe: every probe started inside the
    // twelve seconds, and none followed once they had passed. (How long the
    // last probe and pause took depends on the sockets, not on the cap.)
    const QList<TimedLogLine> probes = boot.linesStartingWith("[D] [stack] probing");
    ASSERT_GE(probes.size(), 2);
    for (const TimedLogLine& probe : probes) {
        // Probes logged before the wait began do not belong to it and say nothing about the cap.
        if (probe.at < waits.first().at) continue;
        EXPECT_LT(probe.at - waits.first().at, 12s);
        EXPECT_LT(probe.at, timedOut.first().at);
    }
    // Still offline at the first failed attempt: the used wait answers at
    // once and the boot fails there.
    EXPECT_TRUE(boot.linesStartingWith(kConnectPrefix).isEmpty());
    EXPECT_TRUE(controller.failed());
    EXPECT_EQ(controller.status(), "boot.failed");
    // First the step that failed, then the type of the error. The step is the connect step,
    // because the early wait had already timed out and the boot had moved on. status() cannot tell
    // this, as it reads boot.failed by now.
    EXPECT_EQ(controller.shortError(), "boot.connecting\nApiException");
}

TEST(BootControllerTest, AnUnreachableServiceIsTriedFourTimesWithGrowingPausesThenWaitsForTheNetworkOnce) {
    BootFixture boot;
    makeServiceUnreachable(boot);
    BootController& controller = boot.enterSplash();
    ASSERT_TRUE(boot.runBootToEnd());

    const QList<TimedLogLine> attempts = boot.linesStartingWith(kConnectPrefix);
    // Four attempts give three retry lines, 1/4 to 3/4: the fourth failure leads to the network
    // wait instead of another pause.
    ASSERT_EQ(attempts.size(), 3);
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(attempts[n - 1].text.startsWith(kConnectPrefix + QString::number(n) + "/4 failed, retrying: "))
            << attempts[n - 1].text.toStdString();
    // After each fail-over (a new race, as nothing was verified) the pause
    // is the attempt number times 300 ms before the next attempt starts.
    for (int n = 1; n <= 3; ++n) {
        std::optional<std::chrono::milliseconds> resolved;
        std::optional<std::chrono::milliseconds> next;
        for (const TimedLogLine& line : boot.logged) {
            // Starts the search at the n-th failure. The first resolved line from there marks the
            // end of the fail-over, and the first connecting status after it marks the next
            // attempt; later matches belong to later attempts.
            if (line.at < attempts[n - 1].at) continue;
            if (!resolved && line.text.startsWith("[I] endpoint resolved: ")) resolved = line.at;
            if (resolved && line.text == "[D] boot status: boot.connecting") {
                next = line.at;
                break;
            }
        }
        ASSERT_TRUE(resolved && next) << n;
        EXPECT_GE(*next - *resolved, n * 300ms) << n;
        // For n = 2 the gap has to lie from 600 ms up to, but not including, 750 ms. The margin
        // leaves room for the pump, which moves fake time by up to 100 ms a turn, so a timer can
        // be noticed that much late.
        EXPECT_LT(*next - *resolved, n * 300ms + 150ms) << n;
    }
    // The fourth failure waits for the network, and the stack probe finds
    // none either: the boot fails after the one wait.
    EXPECT_EQ(boot.linesStartingWith("[I] boot: waiting for network").size(), 1);
    EXPECT_TRUE(boot.lines().contains("[W] boot: network wait timed out"));
    EXPECT_TRUE(controller.failed());
    EXPECT_EQ(controller.status(), "boot.failed");
    // The step that failed last was the wait.
    EXPECT_EQ(controller.shortError(), "boot.waitingNetwork\nApiException");
    // A network failure without a code is not counted and offers no reset.
    EXPECT_EQ(controller.failureCount(), 0);
    EXPECT_FALSE(controller.resetOffered());
    EXPECT_TRUE(boot.navigator.calls.isEmpty());
}

TEST(BootControllerTest, AHandshakeRateLimitBlocksRetryForSixtySecondsOnTheMonotonicClock) {
    BootFixture boot;
    boot.service.envelope().setHandshakeMode(FakeEnvelope::HandshakeMode::limit);
    BootController& controller = boot.enterSplash();
    ASSERT_TRUE(boot.runBootToEnd());
    ASSERT_TRUE(controller.failed());
    EXPECT_EQ(controller.failureCount(), 0);
    EXPECT_FALSE(controller.resetOffered());
    // From here on the service would accept a handshake, so the failures that follow come from the
    // controller's own block and not from a new refusal.
    boot.service.envelope().setHandshakeMode(FakeEnvelope::HandshakeMode::signedAnswer);

    ASSERT_TRUE(controller.retryBlockedUntil());
    // The whole seconds left, as the log line gives them.
    auto secondsLeft = [&] {
        // The cast cuts off fractions, so 59.9 s reads as 59. The optional may be dereferenced
        // because the assertion above has found it set.
        return std::chrono::duration_cast<std::chrono::seconds>(*controller.retryBlockedUntil() -
                                                                Clock::instance().monotonic())
            .count();
    };
    // Both values are allowed because the pump may have moved the clock since the limit was hit.
    // Nothing pumps between this reading and the call of retry(), so the log line must give the
    // same number.
    const auto left = secondsLeft();
    EXPECT_TRUE(left == 59 || left == 60) << left;
    boot.run(controller.retry());
    EXPECT_TRUE(controller.failed());
    ASSERT_EQ(boot.linesStartingWith(kSuppressedPrefix).size(), 1);
    EXPECT_EQ(boot.linesStartingWith(kSuppressedPrefix).last().text,
              kSuppressedPrefix + QString::number(left) + "s left)");

    // A wall clock set forward changes nothing; 30 s of monotonic time do.
    boot.time->setWallTime(boot.time->nowUtc().addSecs(3600));
    // With 59 s left before, the next line has to say 29. A block kept on the wall clock would
    // have run out with the hour added above.
    boot.time->advance(30s);
    boot.run(controller.retry());
    EXPECT_TRUE(controller.failed());
    EXPECT_EQ(boot.linesStartingWith(kSuppressedPrefix).last().text,
              kSuppressedPrefix + QString::number(left - 30) + "s left)");

    boot.time->advance(30s);
    boot.run(controller.retry());
    // The count stays at the two earlier lines: with 60 s advanced in all, the block is over and
    // this retry went through to the login.
    EXPECT_EQ(boot.linesStartingWith(kSuppressedPrefix).size(), 2);
    EXPECT_EQ(boot.navigator.calls, QStringList{"replaceAll /login"});
}

TEST(BootControllerTest, AClockSkewShowsTheAlertAndBootsAgain) {
    BootFixture boot;
    QStringList alerts;
    bool failedWhileShown = true;
    // failedWhileShown starts as true, so an alert that never appears cannot pass for one shown
    // without a failure.
    BootUi::setAlertPresenter([&](QString title, QString message, QString button) -> QCoro::Task<> {
        alerts << title << message << button;
        failedWhileShown = boot.controller() && boot.controller()->failed();
        co_return;
    });
    // Forced for one registration only. The boot that follows the alert therefore succeeds, and
    // the test calls no retry().
    boot.service.envelope().forceCode("APP_ENC_TIMESTAMP_SKEW", 1, QString::fromLatin1(kRegisterPath));
    boot.enterSplash();
    ASSERT_TRUE(boot.runBootToEnd());

    EXPECT_EQ(alerts,
              (QStringList{appText("boot.clockSkew.title"), appText("boot.clockSkew.body"), appText("boot.retry")}));
    EXPECT_FALSE(failedWhileShown);
    EXPECT_TRUE(boot.lines().contains("[E] boot failed"));
    EXPECT_EQ(boot.navigator.calls, QStringList{"replaceAll /login"});
}

TEST(BootControllerTest, AServiceCodeOffersResetOnlyAfterTheSecondCountedFailure) {
    BootFixture boot;
    QStringList copied;
    BootUi::setClipboardWriter([&](const QString& text) { copied << text; });
    forceDeviceCode(boot, 2);
    BootController& controller = boot.enterSplash();
    ASSERT_TRUE(boot.runBootToEnd());

    ASSERT_TRUE(controller.failed());
    // A service code counts towards the reset, while the network failure and the rate limit in the
    // tests above leave the count at 0. The offer comes at 2.
    EXPECT_EQ(controller.failureCount(), 1);
    EXPECT_FALSE(controller.resetOffered());
    // A service code is not retried in the connect step.
    EXPECT_TRUE(boot.linesStartingWith(kConnectPrefix).isEmpty());
    EXPECT_EQ(controller.shortError(), "boot.preparingDevice\nApiException");

    boot.run(controller.copyErrorDetails());
    EXPECT_TRUE(controller.copied());
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(copied.first(), controller.fullErrorDetails());
    EXPECT_TRUE(copied.first().startsWith("boot.preparingDevice\n"));
    EXPECT_TRUE(copied.first().contains("ApiException: "));
    // Addresses of the race report are masked.
    EXPECT_FALSE(copied.first().contains("127.0.0.1")) << copied.first().toStdString();

    boot.run(controller.retry());
    ASSERT_TRUE(controller.failed());
    EXPECT_EQ(controller.failureCount(), 2);
    EXPECT_TRUE(controller.resetOffered());
    // The retry failed with details of its own, so the mark for having copied the earlier ones is
    // cleared.
    EXPECT_FALSE(controller.copied());
}

TEST(BootControllerTest, ResetLocalDataWipesTheStoresAndBootsAgain) {
    BootFixture boot;
    QStringList questions;
    BootUi::setConfirmPresenter([&](QString title, QString, QString label) -> QCoro::Task<bool> {
        questions << title << label;
        co_return true;
    });
    boot.run(boot.storage->write("some.setting", "kept?"));
    // With the consent stored, the first boot does not ask for it. The single consent counted at
    // the end can therefore only come from the boot after the wipe.
    boot.run(boot.storage->write("legal.consent_accepted", true));
    forceDeviceCode(boot, 1);
    BootController& controller = boot.enterSplash();
    ASSERT_TRUE(boot.runBootToEnd());
    ASSERT_TRUE(controller.failed());

    // Called directly, since one counted failure does not yet offer the reset. The task covers the
    // question, the wipe and the new boot, so the login has been reached when it is done.
    TaskProbe<void> reset = boot.run(controller.resetData());
    EXPECT_TRUE(reset.isDone());
    EXPECT_EQ(questions, (QStringList{appText("boot.resetData.confirmTitle"), appText("boot.resetData")}));
    EXPECT_FALSE(boot.storage->contains("some.setting"));
    EXPECT_EQ(boot.navigator.calls, QStringList{"replaceAll /login"});
    // The wiped consent is asked for again.
    EXPECT_EQ(boot.consentsShown, 1);
}

TEST(BootControllerTest, AStorageFailureShowsTheStorageMessageAndOffersReset) {
    BootFixture boot;
    // Closed only after the fixture's start-up registration is complete, so the failure falls into
    // the boot's device step.
    boot.secureStore->close();
    BootController& controller = boot.enterSplash();
    ASSERT_TRUE(boot.runBootToEnd());
    ASSERT_TRUE(controller.failed());
    EXPECT_EQ(controller.status(), "boot.failedStorage");
    EXPECT_EQ(controller.shortError(), "boot.preparingDevice\nStorageUnavailableException");
    // Offered at the first counted failure, whereas a service code needs two.
    EXPECT_TRUE(controller.resetOffered());
    EXPECT_EQ(controller.failureCount(), 1);
}

TEST(BootControllerTest, AFailedRegionDetectionDoesNotStopTheBoot) {
    BootFixture boot;
    // Consent given before; the closed store then fails the region's writes.
    boot.run(boot.storage->write("legal.consent_accepted", true));
    // Only the key-value store is closed. The secure store stays open, so the device step still
    // works and the boot can reach the login.
    boot.storage->close();
    boot.enterSplash();
    ASSERT_TRUE(boot.runBootToEnd());
    EXPECT_TRUE(boot.lines().contains("[W] region detection failed (non-fatal)"));
    EXPECT_EQ(boot.navigator.calls, QStringList{"replaceAll /login"});
}

namespace {
class ForcedUpgrade final : public UpgradeCheckInterface {
public:
    QCoro::Task<bool> checkAtStartup() override {
        ++checks;
        // True means that the update is forced: the boot stops without navigating and without
        // failing.
        co_return true;
    }
    int checks = 0;
};
}  // namespace

TEST(BootControllerTest, AForcedUpdateEndsTheBootOnTheSplash) {
    BootFixture boot;
    auto upgrade = std::make_shared<ForcedUpgrade>();
    // In place of the upgrade controller the start-up table registered.
    ServiceRegistry::instance().remove<UpgradeCheckInterface>();
    ServiceRegistry::instance().put<UpgradeCheckInterface>(upgrade);
    BootController& controller = boot.enterSplash();
    // runBootToEnd() would not do here: a stopped boot neither navigates nor fails, so it would
    // pump until its 60 s limit and return false.
    ASSERT_TRUE(boot.pumpUntil([&] { return upgrade->checks == 1; }));
    // False on purpose, so the full 300 ms of real time pass and a navigation made after the check
    // would still be recorded.
    boot.pumpUntil([] { return false; }, 10ms, 300ms);
    EXPECT_TRUE(boot.navigator.calls.isEmpty());
    EXPECT_FALSE(controller.failed());
    EXPECT_EQ(controller.status(), "boot.loadingConfig");
    // The hold on the session's own navigation is dropped here too, although this boot never
    // reaches a route.
    EXPECT_FALSE(ServiceRegistry::instance().get<SessionService>().holdLoginRedirect());
}

TEST(BootControllerTest, TheServicesForcedFlagStopsTheBootEvenWhereTheUpdateCannotBeObtained) {
    // The upgrade controller of the start-up table against the fake service:
    // an optional update lets the boot go on; a forced one, even when this
    // build cannot obtain it and its sheet could be closed, keeps the splash.
    struct Case {
        FakeUpgrade::Mode mode;
        // Whether the boot leaves the splash. Where it does not, the loop waits for the log line
        // of the stop, for want of a navigation or a failure to wait on.
        bool ends;
    };
    for (const Case c : {Case{FakeUpgrade::Mode::optional, true}, Case{FakeUpgrade::Mode::forcedAppStoreOnly, false}}) {
        BootFixture boot;
        boot.service.upgrade().setMode(c.mode);
        BootController& controller = boot.enterSplash();
        if (c.ends) {
            ASSERT_TRUE(boot.runBootToEnd());
            EXPECT_EQ(boot.navigator.calls, QStringList{"replaceAll /login"});
        } else {
            ASSERT_TRUE(boot.pumpUntil([&] { return !boot.lines().filter("boot stopped: forced update").isEmpty(); }));
            EXPECT_TRUE(boot.navigator.calls.isEmpty());
            EXPECT_FALSE(controller.failed());
        }
        EXPECT_EQ(boot.requestsTo("/api/v1/app/upgrade/check").size(), 1);
    }
}

TEST(BootControllerTest, ASignedInBootLoadsTheUserAndNodesAndEndsOnTheShell) {
    BootFixture boot;
    boot.enterSplash();
    ASSERT_TRUE(boot.runBootToEnd());
    ASSERT_EQ(boot.navigator.calls, QStringList{"replaceAll /login"});

    // Comes after a complete signed-out boot, which has picked the endpoint and registered the
    // device.
    signIn(boot);
    if (testing::Test::HasFatalFailure()) return;

    boot.navigator.calls.clear();
    boot.enterSplash();
    ASSERT_TRUE(boot.runBootToEnd());
    EXPECT_EQ(boot.navigator.calls, QStringList{"replaceAll /shell"});
    EXPECT_FALSE(boot.requestsTo(kUserInfoPath).isEmpty());
    EXPECT_FALSE(boot.requestsTo("/api/v1/app/subscribe/nodes").isEmpty());
    EXPECT_FALSE(boot.requestsTo("/api/v1/app/config/bundleFull").isEmpty());
}

TEST(BootControllerTest, TheStartUpAsksTheSystemExtensionStateOnce) {
    BootFixture boot;
    // No splash is entered: the start-up registration in the fixture's constructor makes this
    // call. The pump's result can be ignored, since without a call the count below would be 0 and
    // fail.
    boot.pumpUntil([&] { return !boot.host.callsTo(NativeHost::kAppleVpnChannel, "sysex.status").isEmpty(); });
    EXPECT_EQ(boot.host.callsTo(NativeHost::kAppleVpnChannel, "sysex.status").size(), 1);
}

TEST(BootControllerTest, AFasterPlainHttpCandidateYieldsToHttpsAndTheTokenNeverTravelsInTheClear) {
    BootFixture boot;
    // Fake time runs no faster than real time: the 50 ms of real time stay well inside the grace.
    boot.pace = 1;
    // Puts the https hello behind the plain one, so the choice below cannot be the result of https
    // simply being faster.
    boot.https->setHelloAnswer(lateHello(50ms));
    boot.enterSplash();
    ASSERT_TRUE(boot.runBootToEnd());
    ASSERT_EQ(boot.navigator.calls, QStringList{"replaceAll /login"});
    EXPECT_TRUE(AppConfig::baseUrl().startsWith("https://")) << AppConfig::baseUrl().toStdString();

    signIn(boot);
    if (testing::Test::HasFatalFailure()) return;
    boot.navigator.calls.clear();
    boot.enterSplash();
    ASSERT_TRUE(boot.runBootToEnd());
    EXPECT_EQ(boot.navigator.calls, QStringList{"replaceAll /shell"});
    EXPECT_TRUE(AppConfig::baseUrl().startsWith("https://")) << AppConfig::baseUrl().toStdString();

    // Counted so the loop cannot pass with nothing to check: if no request carried the header, the
    // expectation after it fails.
    int withToken = 0;
    for (const FakeRequest& request : boot.service.requests()) {
        if (!request.hasHeader("Authorization")) continue;
        ++withToken;
        EXPECT_TRUE(request.endpoint.startsWith("https://"))
            << request.path.toStdString() << " went to " << request.endpoint.toStdString();
    }
    EXPECT_GT(withToken, 0);
    EXPECT_EQ(boot.linesStartingWith("[I] endpoint: https://").size(), 2) << boot.lines().join('\n').toStdString();
}

TEST(BootControllerTest, TheConnectStepFailsOverToTheNextVerifiedHttpsCandidateFirst) {
    BootFixture::Options options;
    options.moreHttpsRelays = {QHostAddress("127.0.0.7")};
    BootFixture boot(options);
    ASSERT_TRUE(boot.relays.value(0)) << "127.0.0.7 cannot listen on the https port";
    FakeEndpoint* second = boot.relays[0];
    // Fake time-outs last at least as long in real time as the delays below.
    boot.pace = 1;
    // The first TLS endpoint wins the race; the second says hello 300 ms
    // later (real time, so a loaded machine keeps the order). The first
    // drops every connection after its hello, long after the second has
    // said hello too.
    second->setHelloAnswer(lateHello(300ms));
    FakeAnswer dropped = FakeAnswer::ok(FakeJson::object());
    // A broken connection is a network failure, which the connect step retries; a service code
    // would end the boot instead. The drop comes at 1200 ms and the second hello at 300 ms, which
    // leaves about 900 ms for the second endpoint to be verified first.
    dropped.cutOffHalfWay = true;
    dropped.delay = 1200ms;
    boot.https->setAnswerOutsideHello(dropped);

    boot.enterSplash();
    ASSERT_TRUE(boot.runBootToEnd());
    EXPECT_EQ(boot.navigator.calls, QStringList{"replaceAll /login"});
    EXPECT_TRUE(boot.lines().contains("[I] endpoint resolved: " + boot.https->url() + " (verified=true)"))
        << boot.lines().join('\n').toStdString();
    EXPECT_EQ(boot.linesStartingWith(kConnectPrefix + "1/4 failed, retrying: ").size(), 1);
    EXPECT_TRUE(boot.lines().contains("[I] boot connect failover → " + second->url()))
        << boot.lines().join('\n').toStdString();
    // Applied to every client of the service.
    ServiceRegistry& registry = ServiceRegistry::instance();
    EXPECT_EQ(AppConfig::baseUrl(), second->url());
    // Each client keeps a base URL of its own, so a fail-over that missed one would leave it
    // talking to the endpoint that drops connections.
    EXPECT_EQ(registry.get<ApiClient>().baseUrl(), second->url());
    EXPECT_EQ(registry.get<HandshakeApi>().baseUrl(), second->url());
    EXPECT_EQ(registry.get<DeviceApi>().baseUrl(), second->url());
    const QList<FakeRequest> registrations = boot.requestsTo(kRegisterPath);
    ASSERT_FALSE(registrations.isEmpty());
    EXPECT_EQ(registrations.last().endpoint, second->url());
}

TEST(BootControllerTest, AnUnverifiedRaceRescuesAndBootsOnTheRescuedEndpoint) {
    BootFixture boot;
    // The endpoints are reachable and answer with status 200, but the content is not a valid
    // hello. With both kinds answering so, the race has no verified candidate and the boot turns
    // to the rescue.
    const FakeAnswer notHello = FakeAnswer::raw(200, R"({"hello":false})", "application/json");
    boot.https->setHelloAnswer(notHello);
    boot.http->setHelloAnswer(notHello);
    // The rescue document below names just an address, so this endpoint listens on the same port
    // as the normal https one.
    FakeEndpoint* rescued =
        boot.service.addEndpoint(FakeEndpoint::Kind::https, QHostAddress("127.0.0.16"), boot.https->port());
    ASSERT_TRUE(rescued) << "127.0.0.16 cannot listen on the https port";
    // Built with the fake service's own rescue key and signing key, so the document matches what
    // the client expects from this service.
    const FakeRescueDocument producer(boot.service.rescueKey(), boot.service.rescueSigningPrivateKey());
    boot.service.setAnswer("/rescue/config.txt",
                           FakeAnswer::raw(200, producer.make(FakeJson{{"relay_ips", {"127.0.0.16"}}}, std::nullopt)));

    boot.enterSplash();
    ASSERT_TRUE(boot.runBootToEnd());
    EXPECT_EQ(boot.navigator.calls, QStringList{"replaceAll /login"});
    EXPECT_EQ(boot.statuses.mid(0, 4),
              (QStringList{"boot.initializing", "boot.resolvingEndpoint", "boot.rescuing", "boot.preparingDevice"}));
    EXPECT_TRUE(boot.lines().contains("[I] endpoint resolved: " + rescued->url() + " (verified=true)"))
        << boot.lines().join('\n').toStdString();
    EXPECT_EQ(ServiceRegistry::instance().get<ApiClient>().baseUrl(), rescued->url());
    const QList<FakeRequest> registrations = boot.requestsTo(kRegisterPath);
    // One registration in total shows that none was tried on the unverified endpoints before the
    // rescue.
    ASSERT_EQ(registrations.size(), 1);
    EXPECT_EQ(registrations[0].endpoint, rescued->url());
}

TEST(BootControllerTest, ANativeSideThatNeverAnswersTheRegionSignalsDoesNotStallTheBoot) {
    BootFixture boot;
    // Overrides the ready answer the fixture gave for this call. The two waits of 3 s pass in fake
    // time, at pace 20 about 0.3 s of real time.
    boot.host.hang(NativeHost::kDeviceRegionChannel, "getSignals");
    boot.enterSplash();
    ASSERT_TRUE(boot.runBootToEnd());
    EXPECT_EQ(boot.navigator.calls, QStringList{"replaceAll /login"});
    const QList<TimedLogLine> timedOut =
        boot.linesStartingWith("[W] [region] signals channel timed out after 3s, using the locale");
    // The registration's metadata and the region detection each waited 3 s at most.
    EXPECT_EQ(timedOut.size(), 2);
    EXPECT_FALSE(boot.requestsTo(kRegisterPath).isEmpty());
}

#include "boot_controller_test.moc"
