/*
 * Runs the client's start through AppEntry::main on fake time, a fake native host and temporary
 * folders, and checks what the window ends up with: the app root, or the failure screen with its
 * retry and reset. A test first prepares the data file, the marker, the device locale or a root
 * factory; newStart() then makes a window and an entry, and start() runs main to its end. Results
 * are read from the window and from what the run left on disk, such as the failure marker, the
 * daily log and the back ends' files. Much of the state is process-wide, so TearDown takes the
 * entry and window down before it resets the rest.
 */
#include "app/app_entry.h"
#include "app/ui/app_root.h"
#include "app/ui/bootstrap_failure_app.h"
#include "app/ui/bootstrap_failure_screen.h"
#include "core/app_config.h"
#include "core/app_log.h"
#include "core/app_paths.h"
#include "core/app_settings_controller.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/bootstrap_failure.h"
#include "core/device_locale.h"
#include "core/error_reporting.h"
#include "core/errors.h"
#include "core/first_frame_gate.h"
#include "core/local_storage.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/ui/frame/app_window.h"
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"
#include "core/ui/paint/progress_ring.h"
#include "core/wire_json.h"
#include "platform/json_lines_file.h"
#include "platform/local_error_reporter.h"
#include "platform/local_telemetry.h"
#include "support/build_paths.h"
#include "support/fake_native_host.h"
#include "support/fake_time.h"
#include "support/fake_tray_backend.h"
#include "support/read_only_dir.h"
#include "support/scoped_support_dir.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {
const QString kVpn = NativeHost::kVpnChannel;

// Counts the paint events of one widget.
// The paint events of a widget and everything in it (pages that fill their
// whole box are drawn in place of what lies under them), per widget.
class PaintCounter : public QObject {
public:
    // The filter sits on the application, so it also sees paints of children that are added later.
    // The counter is a child of the widget it watches and goes away with it.
    explicit PaintCounter(QWidget* widget) : QObject(widget), m_root(widget) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    int count = 0;
    // The most paint events one widget of the tree received.
    int most = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // An application-wide filter sees events for objects of every kind; the isWidgetType()
        // check is what makes the cast below valid.
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            // isAncestorOf() is false for the widget itself, so the root needs its own comparison.
            if (widget == m_root || m_root->isAncestorOf(widget)) {
                ++count;
                // If the root and two children are painted once each, count is 3 and most is 1. A
                // second paint of one child makes them 4 and 2, so most tells a repeated frame
                // from a deep tree.
                most = std::max(most, ++m_byWidget[widget]);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_root;
    // The pointers serve as keys and are not dereferenced.
    QHash<const QWidget*, int> m_byWidget;
};

// Reads the named locale's table directly and not the current one, so the expected text does not
// move with the locale the start has chosen.
QString bootTextIn(const char* locale, const char* key) {
    return AppTranslations::instance().table(QString::fromLatin1(locale))->value(QString::fromLatin1(key));
}

class AppEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_support.isValid());
        AppPaths::setDocumentsDirectory(m_documents.path());
        Telemetry::setInstance(&m_telemetry);
        ErrorReporter::setInstance(&m_reporter);
        // Pins the device locale so that results do not depend on the machine. The failure screen
        // is expected in en_US for it.
        DeviceLocale::setOverrideForTesting(QStringLiteral("de-DE"));
        // The reply to the question a start without --minimized puts to the native side. With
        // false the window stays visible.
        m_host.answer(kVpn, "login.launchedAtLogin", false);
    }
    void TearDown() override {
        // The entry was built with a reference to the window, so it goes first. Pending events
        // then run while the services are still registered, and only after that is the registry
        // cleared.
        m_entry.reset();
        m_window.reset();
        pumpEvents();
        ServiceRegistry::instance().clear();
        setToolkitErrorHook({});
        setUncaughtErrorHook({});
        // The telemetry and reporter objects are members of this fixture, so the process-wide
        // pointers to them have to be dropped before the members are destroyed.
        Telemetry::setInstance(nullptr);
        ErrorReporter::setInstance(nullptr);
        AppConfig::resetForTesting();
        AppLog::setSinkForTesting(nullptr, {});
        AppPaths::setDocumentsDirectory({});
        DeviceLocale::setOverrideForTesting(std::nullopt);
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }

    // A new process start: a new window and entry.
    void newStart() {
        // Entry before window, as in TearDown. The support folder is left alone, so a second start
        // in one test finds the marker, log and data of the first.
        m_entry.reset();
        m_window.reset();
        pumpEvents();
        m_window = std::make_unique<AppWindow>();
        m_entry = std::make_unique<AppEntry>(*m_window);
    }

    // Lets the events and the zero-delay timers of the start run out.
    void settle(std::chrono::milliseconds by = 0ms) {
        // Only the first round moves the clock by the given time, so settle(1s) advances one
        // second and not eight. The later rounds advance by zero, which lets zero-delay timers
        // started by earlier rounds fire in turn.
        for (int round = 0; round < 8; ++round) {
            pumpEvents();
            m_time->advance(round == 0 ? by : 0ms);
        }
        // Delivers the events that the last advance posted.
        pumpEvents();
    }

    void start(QStringList arguments = {"veskvpn"}) {
        // An entry that is already there is kept, so a test can call newStart(), set a root
        // factory and then call start(). For a second start in the same test, newStart() has to
        // come first.
        if (!m_entry) newStart();
        TaskProbe<void> main(m_entry->main(std::move(arguments)));
        settle();
        ASSERT_TRUE(main.isDone());
        // A failed start still completes main: the error ends up on the failure screen and in the
        // marker, not in the task.
        EXPECT_FALSE(main.hasFailed()) << "main never fails";
    }

    // A folder under the data file's name makes the read fail whatever rights the user has, which
    // permission bits would not do for root.
    void breakTheDataFile() { ASSERT_TRUE(QDir(m_support.path()).mkdir(LocalStorage::kDataFileName)); }
    void repairTheDataFile() { ASSERT_TRUE(QDir(m_support.filePath(LocalStorage::kDataFileName)).removeRecursively()); }

    // Null whenever the window runs something else, so this also tells the two outcomes of a start
    // apart.
    BootstrapFailureApp* failureApp() const { return qobject_cast<BootstrapFailureApp*>(m_window->app()); }
    BootstrapFailureScreen* failureScreen() const { return failureApp() ? failureApp()->screen() : nullptr; }
    // The marker has the error's type name on its first line and, after a failure without a reset,
    // a 0 on its second.
    QString marker() const { return QString::fromUtf8(m_support.readFile(kBootstrapFailureFileName)); }
    // The file name can be fixed because the log's day comes from the fake clock.
    QString dailyLog() const { return QString::fromUtf8(m_support.readFile("logs/app-20250307.log")); }
    // An entry without a kind falls back to an empty string and is simply not counted.
    static int countKind(const std::vector<WireJson>& entries, const char* kind) {
        return int(std::count_if(entries.begin(), entries.end(),
                                 [kind](const WireJson& entry) { return entry.value("kind", "") == kind; }));
    }
    // Read back from the file and not from the object, so a back end started again by a retry
    // would show up as a second entry.
    int telemetryStarts() const { return countKind(JsonLinesFile::read(LocalTelemetry::filePath()), "start"); }
    int reporterStarts() const { return countKind(JsonLinesFile::read(LocalErrorReporter::filePath()), "start"); }

    ConfirmDialog* openDialog() const {
        // Searches the window's whole widget tree; null when no dialog is in it, which the tests
        // check before they tap.
        const QList<ConfirmDialog*> dialogs = m_window->findChildren<ConfirmDialog*>();
        return dialogs.isEmpty() ? nullptr : dialogs.last();
    }

    void screenshot(const QString& name) {
        const QString dir = buildpaths::screenshotDir();
        // mkpath() also succeeds when the folder exists, so the tests can share it.
        QDir().mkpath(dir);
        EXPECT_TRUE(m_window->grab().save(dir + "/" + name + ".png"));
    }

    // Members are made in this order and destroyed in reverse. The fake clock is therefore in
    // place before anything below it is made, and it goes last.
    ScopedFakeTime m_time;
    ScopedSupportDir m_support;
    QTemporaryDir m_documents;
    LocalTelemetry m_telemetry;
    LocalErrorReporter m_reporter;
    FakeNativeHost m_host;
    // Made by a test that wants a tray; it outlives the registry's clear.
    std::unique_ptr<FakeTrayBackend> m_tray;
    std::unique_ptr<AppWindow> m_window;
    std::unique_ptr<AppEntry> m_entry;
    // Initialised with the fixture, before SetUp and the start can change the locale, so TearDown
    // puts back what was there before the test.
    std::optional<QString> m_savedLocale = AppTranslations::instance().currentLocale();
};
}  // namespace

TEST_F(AppEntryTest, AGoodStartSetsTheWindowUpAndRunsTheAppRoot) {
    start();
    ASSERT_TRUE(qobject_cast<AppRoot*>(m_window->app()));
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(m_window->windowTitle(), "VeskVPN");
    EXPECT_EQ(m_window->minimumSize(), QSize(576, 448));
    EXPECT_EQ(m_window->size(), QSize(768, 720));
    const QPoint screenCentre = m_window->screen()->availableGeometry().center();
    // Within the frame's margins, which are only known once it is shown.
    EXPECT_LE((m_window->geometry().center() - screenCentre).manhattanLength(), 4);
    EXPECT_EQ(m_window->titleBarStyle(), WindowController::TitleBarStyle::hidden);
    EXPECT_TRUE(m_window->windowButtonsVisible());
    EXPECT_EQ(telemetryStarts(), 1);
    EXPECT_EQ(reporterStarts(), 1);
    EXPECT_FALSE(m_support.exists(kBootstrapFailureFileName));

    // Closing is only reported: it never quits by itself.
    int closeRequests = 0;
    // The context object of the connection. It is declared after the counter and so destroyed
    // before it, which ends the connection before the captured reference could dangle when
    // TearDown destroys the window.
    QObject listening;
    QObject::connect(m_window.get(), &AppWindow::closeRequested, &listening, [&closeRequests] { ++closeRequests; });
    // close() returns false when the close event was refused. The window stays up, and the request
    // reaches the listener once.
    EXPECT_FALSE(m_window->close());
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(closeRequests, 1);
}

TEST_F(AppEntryTest, AKeyValueFileThatIsAFolderShowsTheFailureScreenInTheDeviceLocale) {
    struct Case {
        const char* device;
        const char* texts;
    };
    // de-DE is expected to get the en_US texts, zh-CN its own zh_CN ones.
    for (const Case c : {Case{"de-DE", "en_US"}, Case{"zh-CN", "zh_CN"}}) {
        SCOPED_TRACE(c.device);
        DeviceLocale::setOverrideForTesting(QString::fromLatin1(c.device));
        breakTheDataFile();
        // Needed on the second pass, where start() would otherwise reuse the entry of the first
        // case.
        newStart();
        start();
        BootstrapFailureScreen* screen = failureScreen();
        ASSERT_TRUE(screen);
        EXPECT_EQ(marker(), "FileSystemError\n0");
        EXPECT_TRUE(m_window->isVisible()) << "the first frame is released";
        EXPECT_FALSE(m_window->isPreventClose()) << "the failure app can be closed";
        EXPECT_TRUE(m_window->windowTitle().isEmpty());
        EXPECT_EQ(screen->messageView()->text(), bootTextIn(c.texts, "boot.bootstrapFailed.body"));
        // The first line is the type name, the same in both languages; the second is the cause in
        // the screen's language.
        EXPECT_EQ(screen->errorTypeView()->text(),
                  "FileSystemError\n" + bootTextIn(c.texts, "boot.cause.folderInPlace"));
        EXPECT_EQ(screen->retryButton()->label(), bootTextIn(c.texts, "boot.retry"));
        EXPECT_EQ(screen->resetButton()->label(), bootTextIn(c.texts, "boot.resetData"));
        EXPECT_TRUE(screen->retryButton()->isVisible() && screen->retryButton()->isTapEnabled());
        EXPECT_TRUE(screen->resetButton()->isVisible() && screen->resetButton()->isTapEnabled());
        EXPECT_FALSE(screen->progressRing()->isVisible());
        // Logged once the daily file is open; nothing started, nothing registered.
        EXPECT_TRUE(dailyLog().contains("[E] bootstrap failed | cannot read ")) << dailyLog().toStdString();
        // The store is read before the back ends start, so a failure there leaves no start entry.
        EXPECT_EQ(telemetryStarts(), 0);
        EXPECT_FALSE(ServiceRegistry::instance().isRegistered<AppSettingsController>());
        screenshot(QStringLiteral("bootstrap_failure_%1_device_%2").arg(c.texts, c.device));
        // The folder and the marker are both removed, so a marker found in the next case can only
        // come from that case's own failure.
        repairTheDataFile();
        QFile::remove(m_support.filePath(kBootstrapFailureFileName));
    }
}

TEST_F(AppEntryTest, WithoutASupportDirectoryTheFailureIsMarkedInAPrivateTemporaryDirectory) {
    QTemporaryDir temp;
    const QByteArray savedTemp = qgetenv("TMPDIR");
    // Set before the start, because without a support folder the marker is written below the
    // temporary directory.
    qputenv("TMPDIR", temp.path().toUtf8());
    AppPaths::setApplicationSupportUnavailableForTesting(true);
    start();
    // Both overrides are undone before the first assertion, as a fatal one would leave the test
    // and pass them on to later tests.
    AppPaths::setApplicationSupportUnavailableForTesting(false);
    qputenv("TMPDIR", savedTemp);

    ASSERT_TRUE(failureScreen());
    // This error has no cause to name, so the view holds the type alone, without a second line.
    EXPECT_EQ(failureScreen()->errorTypeView()->text(), "StateError");
    // The folder name carries the user id, veskvpn-1000 for user 1000, which keeps users who share
    // one temporary directory apart.
    QFile marker(temp.path() + "/veskvpn-" + QString::number(::getuid()) + "/" + kBootstrapFailureFileName);
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.readAll(), "StateError\n0");
}

TEST_F(AppEntryTest, ResetMarksTheFailureAndTheNextGoodStartLogsTheRecovery) {
    breakTheDataFile();
    start();
    ASSERT_TRUE(failureScreen());
    failureScreen()->resetButton()->tap();
    settle(1s);
    ConfirmDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->confirmButton()->label(), bootTextIn("en_US", "boot.resetData"));
    ASSERT_TRUE(dialog->cancelButton());
    EXPECT_EQ(dialog->cancelButton()->label(), "Cancel");
    screenshot(QStringLiteral("bootstrap_failure_reset_question_en_US"));
    // Confirming runs the reset and then a retry, so the test does not tap the retry button
    // itself.
    dialog->confirmButton()->tap();
    settle(1s);

    // The reset moves the folder aside, so the retry after it starts the app.
    EXPECT_TRUE(qobject_cast<AppRoot*>(m_window->app())) << "the retry after the reset succeeds";
    // One renamed copy is left: the damaged entry is moved aside and not deleted.
    EXPECT_EQ(QDir(m_support.path()).entryList({"local_storage.json.damaged-*"}).size(), 1);

    newStart();
    start();
    EXPECT_TRUE(qobject_cast<AppRoot*>(m_window->app()));
    // The line takes the error type from the marker and says whether a reset took place. The
    // marker is gone by the end, so it cannot be reported on a later start.
    EXPECT_TRUE(dailyLog().contains("[W] recovered from bootstrap failure (FileSystemError, reset=true)"))
        << dailyLog().toStdString();
    EXPECT_FALSE(m_support.exists(kBootstrapFailureFileName));
}

TEST_F(AppEntryTest, OnAReadOnlyFolderTheScreenNamesTheCauseAndTheResetDoesNotClaimSuccess) {
    // The content is valid, so it is the folder that makes the start fail and not the data.
    ASSERT_TRUE(m_support.writeFile(LocalStorage::kDataFileName, R"({"onboarding_done":true})"));
    ReadOnlyDirectory readOnly(m_support.path());
    // Where the folder could not be made read-only, for instance because the user may write
    // regardless of permission bits, the start would succeed and the test would prove nothing.
    if (!readOnly.isActive()) GTEST_SKIP() << readOnly.how().toStdString();
    start();
    BootstrapFailureScreen* screen = failureScreen();
    ASSERT_TRUE(screen);
    const QString cause = bootTextIn("en_US", "boot.cause.readOnly");
    // Compared with a literal too, as checking the screen against the table alone would pass with
    // any wording.
    EXPECT_EQ(cause, "cannot write the application's data folder: read-only");
    EXPECT_EQ(screen->errorTypeView()->text(), "FileSystemError\n" + cause);

    screen->resetButton()->tap();
    settle(1s);
    ConfirmDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    dialog->confirmButton()->tap();
    settle(1s);
    readOnly.release();

    // The same object as before the reset: a reset that fails leads to no retry, so no new screen
    // replaces this one.
    ASSERT_EQ(failureScreen(), screen);
    EXPECT_EQ(screen->messageView()->text(), bootTextIn("en_US", "boot.resetFailed"));
    EXPECT_NE(screen->messageView()->text(), bootTextIn("en_US", "boot.resetDone"));
    EXPECT_EQ(screen->errorTypeView()->text(), "FileSystemError\n" + cause);
    EXPECT_TRUE(screen->retryButton()->isVisible() && screen->resetButton()->isVisible());
    // The settings are byte for byte those written at the top; the failed reset has not touched
    // them.
    EXPECT_EQ(m_support.readFile(LocalStorage::kDataFileName), R"({"onboarding_done":true})");
    screenshot(QStringLiteral("bootstrap_failure_reset_failed_en_US"));
}

TEST_F(AppEntryTest, AMarkerWithAnEmptyFirstLineStaysAndGivesNoLine) {
    // With no type name on the first line there is nothing to report, so a good start neither logs
    // a recovery nor removes the marker.
    ASSERT_TRUE(m_support.writeFile(kBootstrapFailureFileName, "\n1"));
    start();
    EXPECT_TRUE(qobject_cast<AppRoot*>(m_window->app()));
    EXPECT_TRUE(m_support.exists(kBootstrapFailureFileName));
    EXPECT_FALSE(dailyLog().contains("recovered from bootstrap failure"));
}

TEST_F(AppEntryTest, ADoubleRetryRunsOnceAndTheBackEndsStartOnce) {
    // The first app root fails after both back-ends started; the retry's
    // start waits 10 ms on the native side, so the second tap comes while it runs.
    int roots = 0;
    newStart();
    m_entry->setAppRootFactory([&roots](const BootstrapResult& result) -> QWidget* {
        // Only the first call throws; the retry's call gets a real root.
        if (++roots == 1) throw StateError("root failed");
        return new AppRoot(result.localStorage, result.secureStore);
    });
    start();
    ASSERT_TRUE(failureScreen());
    EXPECT_EQ(marker(), "StateError\n0");
    EXPECT_EQ(telemetryStarts(), 1);
    EXPECT_EQ(reporterStarts(), 1);

    // Replaces the immediate reply of SetUp with one that takes 10 ms, which keeps the retry
    // suspended when the second call arrives.
    m_host.answer(kVpn, "login.launchedAtLogin", false, 10ms);
    BootstrapFailureScreen* screen = failureScreen();
    screen->retry();
    screen->retry();
    settle(10ms);
    // One failed root and one from the retry. Had both retries run, this would be 3.
    EXPECT_EQ(roots, 2);
    EXPECT_TRUE(qobject_cast<AppRoot*>(m_window->app()));
    EXPECT_TRUE(m_window->isPreventClose()) << "the app root's window intercepts closing again";
    EXPECT_EQ(telemetryStarts(), 1);
    EXPECT_EQ(reporterStarts(), 1);
    EXPECT_EQ(m_host.callsTo(kVpn, "login.launchedAtLogin").size(), 1);
}

TEST_F(AppEntryTest, ALibraryErrorIsShownAndMarkedByItsFamilyName) {
    // A JSON parse error from the library: its C++ type name would differ per compiler and library version.
    newStart();
    m_entry->setAppRootFactory([](const BootstrapResult&) -> QWidget* {
        // The text stops after the colon, so parse() throws and the return below is not reached.
        const WireJson broken = WireJson::parse("{\"locale\":");
        return broken.is_object() ? new QWidget : nullptr;
    });
    start();
    ASSERT_TRUE(failureScreen());
    EXPECT_EQ(failureScreen()->errorTypeView()->text(), "ParseError");
    EXPECT_EQ(marker(), "ParseError\n0");
    EXPECT_EQ(failureApp()->controller()->errorTypeName(), "ParseError");
}

TEST_F(AppEntryTest, NothingOfAFailedRunOutlivesItsRetry) {
    // Held outside the factory so that the first run's store stays alive after the failure, like a
    // reference that some late task still has.
    std::shared_ptr<LocalStorage> failedStore;
    newStart();
    m_entry->setAppRootFactory([&](const BootstrapResult& result) -> QWidget* {
        if (!failedStore) {
            // Registers the services, then fails: the registry is full when it does.
            delete new AppRoot(result.localStorage, result.secureStore);
            // Set before the throw, so the retry finds it filled and takes the good path.
            failedStore = result.localStorage;
            throw StateError("root failed");
        }
        return new AppRoot(result.localStorage, result.secureStore);
    });
    // Written before start(), because main reads the file. The ja_JP value serves as a trace that
    // would show the old settings coming back.
    ASSERT_TRUE(m_support.writeFile(LocalStorage::kDataFileName, R"({"locale":"ja_JP"})"));
    start();
    ASSERT_TRUE(failureScreen());
    ASSERT_TRUE(failedStore);
    EXPECT_EQ(ServiceRegistry::instance().size(), 0);
    // Closed, not just released: this test still holds a reference, so the store would otherwise
    // remain writable.
    EXPECT_TRUE(failedStore->isClosed());

    failureScreen()->resetButton()->tap();
    settle(1s);
    ASSERT_TRUE(openDialog());
    openDialog()->confirmButton()->tap();
    settle(1s);
    ASSERT_TRUE(qobject_cast<AppRoot*>(m_window->app())) << "the retry after the reset succeeds";

    // The left-over store cannot bring the wiped settings back.
    TaskProbe<void> late(failedStore->write("theme_mode", "dark"));
    settle();
    EXPECT_TRUE(late.hasFailed());
    EXPECT_FALSE(m_support.readFile(LocalStorage::kDataFileName).contains("ja_JP"));
    // Comparing addresses is sound here because failedStore is still alive, so the new store
    // cannot have been given the same one.
    EXPECT_NE(&ServiceRegistry::instance().get<LocalStorage>(), failedStore.get());
    EXPECT_EQ(ServiceRegistry::instance().get<AppSettingsController>().localeMode(), LocaleMode::system);
}

TEST_F(AppEntryTest, AMinimisedStartDrawsTheAppRootOnceAndThenHidesTheWindow) {
    // The tray decides how a minimised start ends: with one the window is hidden, without one it
    // is minimised, as the next test shows.
    m_tray = std::make_unique<FakeTrayBackend>();
    newStart();
    PaintCounter* paints = nullptr;
    m_entry->setAppRootFactory([&paints](const BootstrapResult& result) -> QWidget* {
        auto* root = new AppRoot(result.localStorage, result.secureStore);
        // Attached inside the factory, before the entry receives the root, so the first paint is
        // not missed.
        paints = new PaintCounter(root);
        return root;
    });
    start({"veskvpn", "--minimized"});
    ASSERT_TRUE(paints);
    EXPECT_GE(paints->count, 1) << "the root's first frame is drawn";
    // count may be above 1, since each child adds its own paint; most stays at 1 when no widget
    // was drawn twice.
    EXPECT_EQ(paints->most, 1) << "once";
    EXPECT_GE(m_window->frameCount(), 1u);
    EXPECT_FALSE(m_window->isVisible());
    // The flag has already settled the question, so the native side is not asked.
    EXPECT_TRUE(m_host.callsTo(kVpn, "login.launchedAtLogin").isEmpty());
    EXPECT_TRUE(m_tray->iconVisible()) << "the client lives in the tray";
}

TEST_F(AppEntryTest, AMinimisedStartWithoutATrayMinimisesTheWindowInstead) {
    start({"veskvpn", "--minimized"});
    EXPECT_GE(m_window->frameCount(), 1u);
    EXPECT_TRUE(m_window->isMinimized()) << "the taskbar can still bring it back";
    // The controller counts a minimised window as not visible.
    EXPECT_FALSE(m_window->controller().isVisible());
}

TEST_F(AppEntryTest, ANormalStartStaysVisibleAfterItsFirstFrame) {
    start();
    EXPECT_GE(m_window->frameCount(), 1u);
    EXPECT_TRUE(m_window->isVisible());
    // Without the flag the start has to ask the native side, once, whether the login launched it.
    EXPECT_EQ(m_host.callsTo(kVpn, "login.launchedAtLogin").size(), 1);
}

// The start's deferred work (disk, buses, worker threads) waits for the first
// drawn frame of the app root or of the failure screen, then runs.
TEST_F(AppEntryTest, DeferredStartWorkRunsOnlyOnceTheFirstFrameIsDrawn) {
    // The broken case comes last, so the data file needs no repair between the two.
    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "failure screen" : "app root");
        if (broken) breakTheDataFile();
        newStart();
        TaskProbe<void> main(m_entry->main({"veskvpn"}));
        // main has run up to its first suspension and no events have been handled yet. On the
        // second pass this also shows that a new start closes the gate the first pass had opened.
        EXPECT_FALSE(FirstFrameGate::instance().isOpen());
        // An empty optional means the work never ran, which a plain 0 could not tell from work
        // that ran before any frame.
        std::optional<quint64> framesWhenRun;
        FirstFrameGate::instance().whenOpen([this, &framesWhenRun] { framesWhenRun = m_window->frameCount(); });
        settle();
        ASSERT_TRUE(main.isDone());
        EXPECT_EQ(failureApp() != nullptr, broken);
        ASSERT_TRUE(framesWhenRun.has_value());
        EXPECT_GE(*framesWhenRun, 1u);
        EXPECT_TRUE(FirstFrameGate::instance().isOpen());
    }
}

TEST_F(AppEntryTest, TheWindowIsNotShownWhileItsFirstFrameIsHeld) {
    newStart();
    m_window->resize(AppEntry::kInitialWindowSize);
    // The hold has to come before show(), which then leaves the window hidden until
    // releaseFirstFrame().
    m_window->holdFirstFrame();
    m_window->show();
    // Gives the window the chance to appear before the checks say that it has not.
    pumpEvents();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(m_window->frameCount(), 0u);
    m_window->releaseFirstFrame();
    settle();
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_GE(m_window->frameCount(), 1u);

    // A window that is drawn and still draws one more frame for a callback.
    const quint64 drawn = m_window->frameCount();
    bool ran = false;
    m_window->addPostFrameCallback([&ran] { ran = true; });
    EXPECT_FALSE(ran);
    settle();
    EXPECT_TRUE(ran);
    // Exactly one more: the callback asks for a frame by itself, without a repaint from elsewhere,
    // and does not leave the window redrawing.
    EXPECT_EQ(m_window->frameCount(), drawn + 1);
}
