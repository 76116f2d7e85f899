/*
 * Checks which errors are dropped, merely logged, recorded in telemetry or sent as reports, and
 * that reporter options, screenshots and deployment settings follow their rules. The fixture
 * installs a local telemetry and a local reporter as the process-wide instances, and the tests
 * read back the JSON lines files these write. Time is fake, so work left for a later turn, such as
 * the disk-full alert, runs when a test advances the clock. Tests that look at written reports
 * start the reporter first, and those about uncaught errors then install the hooks. The deployment
 * settings tests at the end need no fixture.
 */
#include "core/error_reporting.h"
#include "core/app_config.h"
#include "core/async.h"
#include "core/deployment_settings.h"
#include "core/errors.h"
#include "core/secret_on_screen.h"
#include "platform/json_lines_file.h"
#include "platform/local_error_reporter.h"
#include "platform/local_telemetry.h"
#include "platform/platform_exception.h"
#include "support/fake_time.h"
#include "support/log_capture.h"
#include "support/scoped_support_dir.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEvent>
#include <QRegularExpression>
#include <QWidget>

#include <system_error>

using namespace std::chrono_literals;

namespace {
// Any failure on the network path (an API answer, the HTTP transport, a socket).
class NetworkFailureForTest : public std::runtime_error, public NetworkPathError {
public:
    NetworkFailureForTest() : std::runtime_error("connection reset by peer") {}
};

// The exception is stored under the static type E, so callers must pass the concrete error and not
// a reference to its base, or the type under test would be sliced away.
template <typename E>
std::exception_ptr error(E e) {
    return std::make_exception_ptr(std::move(e));
}

// Leaving out the code gives an error that has a path but no OS error, which is the form the
// closed-log cases need.
std::exception_ptr fileError(const QString& message, const QString& path, std::optional<int> code = std::nullopt) {
    return error(FileSystemError(message, path, code));
}

// Throws from its event handler, as a defect in a screen would.
class ThrowingObject : public QObject {
public:
    // Other event types keep the normal QObject handling, so the object fails for QEvent::User and
    // nothing else.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) throw StateError("handler broke");
        return QObject::event(event);
    }
};

// The sleep suspends the task before it throws, so the failure comes out of a resumed coroutine
// and not out of the call that started it. The exception is taken by value because the coroutine
// has to hold it across that suspension.
QCoro::Task<> failingTask(std::exception_ptr failure) {
    co_await TimerService::instance().sleepFor(0ms);
    std::rethrow_exception(failure);
}

// The counter belongs to the fixture, so this presenter must not be called after the fixture is
// gone.
QCoro::Task<> countAlert(int* shown, QString title, QString message) {
    ++*shown;
    EXPECT_EQ(title, "error.disk_full_title");
    EXPECT_EQ(message, "error.disk_full_message");
    co_return;
}

class ErrorReportingTest : public ::testing::Test {
protected:
    // The directory check comes first because a failed ASSERT leaves SetUp at once, before the
    // globals point at this fixture.
    void SetUp() override {
        ASSERT_TRUE(m_support.isValid());
        Telemetry::setInstance(&m_telemetry);
        ErrorReporter::setInstance(&m_reporter);
        // The mark that the dialog was already shown outlives a single test. Without this reset, a
        // disk-full test that runs after another one would count no alert.
        resetDiskFullDialogForTesting();
        setAlertPresenter([this](QString title, QString message) { return countAlert(&m_alerts, title, message); });
        AppConfig::init(AppFlavor::prod);
    }
    // The globals set in SetUp refer to members of this fixture. They are cleared here because the
    // members are destroyed right after TearDown. The hooks are cleared too, so that those
    // installed by one test do not act in the next.
    void TearDown() override {
        setAlertPresenter({});
        setToolkitErrorHook({});
        setUncaughtErrorHook({});
        Telemetry::setInstance(nullptr);
        ErrorReporter::setInstance(nullptr);
        AppConfig::resetForTesting();
    }

    // The options have to be filled in before start() takes them over by move, since the filter
    // reaches the reporter through them as beforeSend.
    void startReporter() {
        ErrorReportingOptions options;
        configureErrorReporting(options);
        runTaskNow(m_reporter.start(std::move(options), {}));
    }
    // Advancing by zero lets work that is due now finish without moving the clock. result() then
    // rethrows a failure of the task, so a broken start fails the test instead of passing
    // unnoticed.
    void runTaskNow(QCoro::Task<> task) {
        TaskProbe<void> probe(std::move(task));
        m_time->advance(0ms);
        probe.result();
    }

    // The file is read again on each call, so a list fetched earlier does not show entries written
    // later.
    std::vector<WireJson> telemetry() const { return JsonLinesFile::read(LocalTelemetry::filePath()); }
    std::vector<WireJson> reports() const { return JsonLinesFile::read(LocalErrorReporter::filePath()); }
    // An entry without a kind counts as having an empty one, so it is skipped.
    static std::vector<WireJson> ofKind(const std::vector<WireJson>& entries, const char* kind) {
        std::vector<WireJson> found;
        for (const WireJson& entry : entries)
            if (entry.value("kind", "") == kind) found.push_back(entry);
        return found;
    }

    // Declaration order matters: the fake clock and the support directory are built before the
    // telemetry and the reporter and destroyed after them.
    ScopedFakeTime m_time;
    ScopedSupportDir m_support;
    LocalTelemetry m_telemetry;
    LocalErrorReporter m_reporter;
    int m_alerts = 0;
};
}  // namespace

TEST_F(ErrorReportingTest, TheFilterDropsExpectedTroubleAndSendsTheRest) {
    struct Case {
        const char* what;
        std::exception_ptr error;
        bool sent;
    };
    // The near misses mark the limits of the rules. A closed log is dropped when its name holds
    // eight digits, as in app-20250307.log, while app-2025037.log with seven is sent. The message
    // must match as a whole too, so "File closed early" is sent. The wrapped network error shows
    // that the filter looks inside a MechanismError.
    const Case cases[] = {
        {"network path error", error(NetworkFailureForTest()), false},
        {"wrapped network path error", error(MechanismError(error(NetworkFailureForTest()), "fireAndForget")), false},
        {"disk full 28", fileError("cannot write", "/a/local_storage.json", 28), false},
        {"disk full 39", fileError("cannot write", "/a/x", 39), false},
        {"store write on a full disk", error(FileSystemError(QStringLiteral("cannot write /a/x: No space left"), 28)),
         false},
        {"disk full 112", fileError("cannot write", "/a/x", 112), false},
        {"bare OS error 28", error(std::system_error(28, std::generic_category())), false},
        {"other OS error", fileError("cannot write", "/a/x", 13), true},
        {"daily log closed", fileError("File closed", "/s/logs/app-20250307.log"), false},
        {"core log closed", fileError("File closed", "/s/logs/core.log"), true},
        {"not a daily log name", fileError("File closed", "/s/logs/app-2025037.log"), true},
        {"other message on the daily log", fileError("File closed early", "/s/logs/app-20250307.log"), true},
        {"closed without path", fileError("File closed", ""), true},
        {"no active stream", error(PlatformException("error", "No active stream to cancel")), false},
        {"other platform error", error(PlatformException("error", "No active stream")), true},
        {"defect", error(StateError("AppConfig not initialized")), true},
    };
    for (const Case& c : cases) {
        // An empty result means the event is dropped, and a value means it goes on to be sent.
        const std::optional<ErrorEvent> kept = filterErrorReport(ErrorEvent{c.error, {}, {}, {}});
        EXPECT_EQ(kept.has_value(), c.sent) << c.what;
    }
    // Five of the rows are disk-full errors, and the alert is put off to a later turn. The count
    // is therefore read after a zero advance, and it must be one, not five.
    m_time->advance(0ms);
    EXPECT_EQ(m_alerts, 1) << "the disk-full dialog shows once per run";
}

TEST_F(ErrorReportingTest, DiskFullFromTheHookAndTheFilterShowsTheDialogOnce) {
    LogCapture log(*m_time);
    EXPECT_TRUE(onUncaughtError(fileError("cannot write", "/a/x", 28), {}));
    EXPECT_EQ(m_alerts, 0) << "shown on a later turn";
    // The second trigger comes through the filter while the first alert is still waiting, so the
    // two entry points must share one mark.
    filterErrorReport(ErrorEvent{fileError("cannot write", "/a/y", 112), {}, {}, {}});
    m_time->advance(0ms);
    EXPECT_EQ(m_alerts, 1);
    // This error arrives after the alert has been shown, which must not start a new round.
    EXPECT_TRUE(onUncaughtError(error(std::system_error(39, std::generic_category())), {}));
    m_time->advance(0ms);
    EXPECT_EQ(m_alerts, 1);
    // Three disk-full errors were raised but two lines are expected: the hook writes one for each
    // of its two calls, and the filter writes none.
    EXPECT_EQ(log.lines().filter("device storage full (not reported)").size(), 2);
}

TEST_F(ErrorReportingTest, TheUncaughtHookLogsExpectedTroubleAndRecordsDefects) {
    LogCapture log(*m_time);
    struct Case {
        std::exception_ptr error;
        QString line;
    };
    // Each expected kind has a warning of its own, with the error's text after the bar.
    const Case cases[] = {
        {error(NetworkFailureForTest()), "[W] unhandled network error (not reported) | connection reset by peer"},
        {fileError("File closed", "/s/logs/app-20250307.log"),
         "[W] log sink died (not reported) | File closed, path = '/s/logs/app-20250307.log'"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(onUncaughtError(c.error, {}));
        EXPECT_TRUE(log.lines().contains(c.line)) << c.line.toStdString();
    }
    // Expected trouble must leave no error entry behind, which also means that the single entry
    // checked below comes from the defect.
    EXPECT_TRUE(ofKind(telemetry(), "error").empty());

    // The key is set before the error, because the entry carries the custom keys known when it is
    // recorded.
    m_telemetry.setCustomKey("vpn_status", "VpnStatus.connected");
    EXPECT_TRUE(onUncaughtError(error(StateError("broken")), "#0 somewhere"));
    const std::vector<WireJson> recorded = ofKind(telemetry(), "error");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0]["type"], "StateError");
    EXPECT_EQ(recorded[0]["message"], "broken");
    EXPECT_EQ(recorded[0]["stack"], "#0 somewhere");
    EXPECT_EQ(recorded[0]["custom_keys"]["vpn_status"], "VpnStatus.connected");
}

TEST_F(ErrorReportingTest, ToolkitErrorsAreCaughtByTheApplicationAndReported) {
    startReporter();
    installErrorHooks();
    ThrowingObject receiver;
    receiver.setObjectName("connectButton");
    QEvent event(QEvent::User);
    // The event must go through the application, whose notify step catches the exception. Calling
    // receiver.event() directly would throw into the test.
    EXPECT_FALSE(QCoreApplication::sendEvent(&receiver, &event)) << "the event counts as not handled";

    // One exception leaves two traces: a toolkit_error entry in telemetry, whose context names the
    // event type and the object, and an event in the reporter.
    const std::vector<WireJson> toolkit = ofKind(telemetry(), "toolkit_error");
    ASSERT_EQ(toolkit.size(), 1u);
    EXPECT_EQ(toolkit[0]["type"], "StateError");
    EXPECT_EQ(toolkit[0]["context"], "while delivering User to QObject 'connectButton'");
    const std::vector<WireJson> events = ofKind(reports(), "event");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["mechanism"], "QApplication.notify");
    EXPECT_EQ(events[0]["type"], "StateError");
}

TEST_F(ErrorReportingTest, AnIgnorableToolkitErrorIsOnlyLogged) {
    LogCapture log(*m_time);
    startReporter();
    installErrorHooks();
    // The error is handed over directly, without a failing event. The reporter is running and the
    // hooks are in place, so the empty lists below come from the error being ignorable.
    reportToolkitError({error(PlatformException("error", "No active stream to cancel")), "cancel", {}, {}});
    EXPECT_TRUE(log.lines().contains(
        "[W] ignorable framework error (not reported) | PlatformException(error, No active stream to cancel)"));
    EXPECT_TRUE(ofKind(telemetry(), "toolkit_error").empty());
    EXPECT_TRUE(ofKind(reports(), "event").empty());
}

TEST_F(ErrorReportingTest, UncaughtAsyncErrorsReachTheReporterThroughItsFilter) {
    LogCapture log(*m_time);
    startReporter();
    installErrorHooks();
    // This comes before the failures so that it is already a breadcrumb when the StateError is
    // captured.
    reportErrorEvent("vpn", "sysex request failed");
    fireAndForget(failingTask(error(StateError("lost"))));
    fireAndForget(failingTask(error(NetworkFailureForTest())));
    // Both tasks are still asleep until this turn, and then both fail in it.
    m_time->advance(0ms);

    const std::vector<WireJson> events = ofKind(reports(), "event");
    ASSERT_EQ(events.size(), 1u) << "the network error is filtered out";
    EXPECT_EQ(events[0]["type"], "StateError");
    EXPECT_EQ(events[0]["mechanism"], "fireAndForget");
    ASSERT_EQ(events[0]["breadcrumbs"].size(), 1u);
    EXPECT_EQ(events[0]["breadcrumbs"][0]["category"], "vpn");
    // Two tasks failed but one entry is expected, as the network error ends in the log alone.
    EXPECT_EQ(ofKind(telemetry(), "error").size(), 1u);
    EXPECT_TRUE(log.lines().contains("[W] unhandled network error (not reported) | connection reset by peer"));
}

TEST_F(ErrorReportingTest, NoScreenshotWhileTheTwoFactorPageIsShown) {
    startReporter();
    EXPECT_FALSE(allowScreenshot(ErrorEvent{nullptr, {}, {}, "/profile/totp"}, false));
    EXPECT_TRUE(allowScreenshot(ErrorEvent{nullptr, {}, {}, "/shell"}, false));
    // The recorded route applies to the captures that follow it, so each navigation has to come
    // before its captureError.
    m_reporter.recordNavigation("/profile/totp");
    m_reporter.captureError(error(StateError("a")), {}, {});
    m_reporter.recordNavigation("/shell");
    m_reporter.captureError(error(StateError("b")), {}, {});
    const std::vector<WireJson> events = ofKind(reports(), "event");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["route"], "/profile/totp");
    EXPECT_EQ(events[0]["screenshot"], false);
    EXPECT_EQ(events[1]["screenshot"], true);
}

TEST_F(ErrorReportingTest, NoScreenshotWhileAnElementShowingASecretIsVisible) {
    startReporter();
    // This route permits screenshots, so a refusal below can come only from the secret widget.
    m_reporter.recordNavigation("/login");
    // It has no parent and is created with new because the test deletes it while it is visible.
    auto* secret = new QWidget;
    SecretOnScreen::watch(secret);
    // A visible window that is not watched must not block screenshots.
    QWidget other;
    other.show();
    m_reporter.captureError(error(StateError("before showing")), {}, {});
    secret->show();
    m_reporter.captureError(error(StateError("while shown")), {}, {});
    secret->hide();
    m_reporter.captureError(error(StateError("after hiding")), {}, {});
    // The widget is deleted without being hidden first, so its destruction alone has to release
    // the flag.
    secret->show();
    delete secret;
    m_reporter.captureError(error(StateError("after closing")), {}, {});

    const std::vector<WireJson> events = ofKind(reports(), "event");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0]["screenshot"], true);
    EXPECT_EQ(events[1]["screenshot"], false);
    EXPECT_EQ(events[2]["screenshot"], true);
    EXPECT_EQ(events[3]["screenshot"], true) << "a secret that is gone no longer holds the flag";
}

TEST_F(ErrorReportingTest, TheReporterOptionsFollowAppConfigAndTheDeploymentSettings) {
    // SetUp has already initialized the configuration, so it is undone here to reach the failure.
    AppConfig::resetForTesting();
    ErrorReportingOptions options;
    try {
        configureErrorReporting(options);
        FAIL() << "configured without AppConfig";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "AppConfig not initialized. Call AppConfig.init() in bootstrap.");
    }
    AppConfig::init(AppFlavor::prod);
    configureErrorReporting(options);
    EXPECT_EQ(options.environment, "production");
    EXPECT_EQ(options.dsn, DeploymentSettings::builtIn().errorReportingDsn);
    EXPECT_EQ(options.tracesSampleRate, 0.0);
    EXPECT_FALSE(options.captureFailedRequests);
    EXPECT_TRUE(options.attachScreenshot);
    // This is an ASSERT because the next check calls the function, which must not be empty.
    ASSERT_TRUE(options.beforeSend);
    EXPECT_FALSE(options.beforeSend(ErrorEvent{error(NetworkFailureForTest()), {}, {}, {}}));
}

TEST_F(ErrorReportingTest, TheAnalyticsBackendStartsWithTheDeploymentsProject) {
    EXPECT_FALSE(m_telemetry.hasApp());
    runTaskNow(startAnalyticsBackend());
    EXPECT_TRUE(m_telemetry.hasApp());
    const std::vector<WireJson> starts = ofKind(telemetry(), "start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["project_id"].get<QString>(), DeploymentSettings::builtIn().analytics.projectId);
    EXPECT_EQ(starts[0]["app_id"].get<QString>(), DeploymentSettings::builtIn().analytics.appId);
}

TEST(DeploymentSettingsTest, TheBuiltInFileHoldsEveryIdentifierInItsForm) {
    const DeploymentSettings& settings = DeploymentSettings::builtIn();
    const AnalyticsBackendOptions& analytics = settings.analytics;
    EXPECT_EQ(analytics.apiKey.size(), 39);
    EXPECT_TRUE(QRegularExpression("^\\d+$").match(analytics.messagingSenderId).hasMatch());
    // For an id such as 1:123:ios:ab the part at index 1 is 123, which must equal the sender id. A
    // missing part reads as empty and cannot match, since the sender id was just required to have
    // digits.
    EXPECT_EQ(analytics.appId.split(':').value(1), analytics.messagingSenderId);
    EXPECT_TRUE(QRegularExpression("^1:\\d+:ios:[0-9a-f]+$").match(analytics.appId).hasMatch())
        << analytics.appId.toStdString();
    EXPECT_FALSE(analytics.projectId.isEmpty());
    EXPECT_FALSE(analytics.storageBucket.isEmpty());
    EXPECT_TRUE(analytics.bundleId.startsWith("com.veskvpn."));
    EXPECT_TRUE(
        QRegularExpression("^https://[0-9a-f]{32}@[a-z0-9.-]+/\\d+$").match(settings.errorReportingDsn).hasMatch())
        << settings.errorReportingDsn.toStdString();
}

TEST(DeploymentSettingsTest, AnIncompleteFileIsRefusedByName) {
    // All other fields are filled in, so the error can name only the DSN.
    const QByteArray missingDsn =
        R"({"analytics":{"api_key":"k","app_id":"a","messaging_sender_id":"1","project_id":"p",)"
        R"("storage_bucket":"b","bundle_id":"c"},"error_reporting":{"dsn":""}})";
    try {
        DeploymentSettings::fromJson(missingDsn);
        FAIL() << "accepted an empty DSN";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "deployment settings: error_reporting.dsn is missing");
    }
    // A missing section and text that is not JSON must both surface as StateError, so callers need
    // to catch just one type.
    EXPECT_THROW(DeploymentSettings::fromJson(R"({"error_reporting":{"dsn":"x"}})"), StateError);
    EXPECT_THROW(DeploymentSettings::fromJson("not json"), StateError);
}

TEST(DeploymentSettingsTest, TheTvPairingSaltIsTenAsciiCharactersOrTheDefault) {
    // The closing brace is left off on purpose: each case below either adds it or first appends a
    // tv_companion section.
    const QByteArray base =
        R"({"analytics":{"api_key":"k","app_id":"a","messaging_sender_id":"1","project_id":"p",)"
        R"("storage_bucket":"b","bundle_id":"c"},"error_reporting":{"dsn":"x"})";
    EXPECT_EQ(DeploymentSettings::fromJson(base + "}").tvPairingSalt, "vesk-tv-v1");
    EXPECT_EQ(DeploymentSettings::fromJson(base + R"(,"tv_companion":{"pairing_salt":"maker-tv-2"}})").tvPairingSalt,
              "maker-tv-2");
    EXPECT_EQ(DeploymentSettings::builtIn().tvPairingSalt.size(), 10);
    // The literals carry their own quotes, so 7 arrives as a number. The third has ten characters,
    // one of them outside ASCII, so it fails on that and not on length. An empty salt is refused
    // too; the default applies when the section is absent.
    for (const char* salt : {R"("short")", R"("eleven-char")", R"("caf\u00e9-tv-v1")", R"("")", "7"}) {
        EXPECT_THROW(DeploymentSettings::fromJson(base + R"(,"tv_companion":{"pairing_salt":)" + salt + "}}"),
                     StateError)
            << salt;
    }
}
