/*
 * Starts the client in its window and keeps a failed start recoverable. appMain() launches main()
 * and enters the event loop; main() holds the first frame, then awaits runMain(), which sets up
 * the window, opens the stores, installs the hooks and shows the app root. If a step throws, the
 * run's registrations and stores are discarded and a failure app takes the window, with retryRun()
 * as its way back into runMain(). The stores of the current run sit in m_run, so that discardRun()
 * can close them whichever step failed.
 */
#include "app/app_entry.h"

#include "account/ui/sign_in_ui.h"
#include "api/endpoint_overrides.h"
#include "app/ui/app_root.h"
#include "app/ui/boot_ui.h"
#include "app/ui/bootstrap_failure_app.h"
#include "connection/ui/connection_ui.h"
#include "core/app_config.h"
#include "core/app_log.h"
#include "core/app_settings_controller.h"
#include "core/async.h"
#include "core/bootstrap_failure.h"
#include "core/error_reporting.h"
#include "core/first_frame_gate.h"
#include "core/local_storage.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/timer_service.h"
#include "core/ui/frame/app_window.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/network_image_cache.h"
#include "core/ui/kit/system_theme.h"
#include "home/launch_minimized.h"
#include "home/ui/close_dialog.h"
#include "home/ui/legal_consent_dialog.h"
#include "platform/error_reporter.h"
#include "platform/gui_app_lifecycle.h"
#include "platform/process_clock.h"
#include "platform/telemetry.h"
#include "referral/ui/activity_ui.h"
#include "referral/ui/event_ui.h"
#include "referral/ui/notices_ui.h"
#include "shop/ui/payment_ui.h"
#include "support/ui/invite_bind_dialog.h"
#include "support/ui/upgrade_dialog.h"

#include <QApplication>

using namespace std::chrono_literals;

AppEntry::AppEntry(AppWindow& window) : m_window(window) {
    WindowController::setInstance(&window.controller());
}

AppEntry::~AppEntry() {
    // Nothing held for the first frame waits past the entry.
    FirstFrameGate::instance().open();
    // Cleared only while it still points at this window's controller, so a controller installed
    // since then stays in place.
    if (WindowController::instance() == &m_window.controller()) WindowController::setInstance(nullptr);
    setAlertPresenter({});
}

QCoro::Task<> AppEntry::main(QStringList arguments) {
    m_window.holdFirstFrame();
    // The start hooks' disk, bus and thread work waits for the first frame.
    FirstFrameGate::instance().hold();
    // The exception is carried out of the handler, so the run's task and its own references to the
    // stores are gone before discardRun() closes them.
    std::exception_ptr failure;
    try {
        QCoro::Task<> run = runMain(arguments);
        co_await run;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    discardRun();
    AppLog::error(QStringLiteral("bootstrap failed"), LogError(failure));
    recordBootstrapFailure(failure);
    showFailure(failure, arguments);
}

QCoro::Task<> AppEntry::runMain(QStringList arguments) {
    WindowController& window = m_window.controller();
    window.ensureInitialized();
    window.setMinimumSize(kMinimumWindowSize);
    window.setSize(kInitialWindowSize);
    window.center();
    window.setTitleBarStyle(WindowController::TitleBarStyle::hidden, true);
    // Closing is the desktop shell's to handle; it never quits by itself.
    window.setPreventClose(true);

    QCoro::Task<BootstrapResult> bootstrap = bootstrapApp();
    const BootstrapResult result = co_await bootstrap;
    // Kept before any later step can throw, because discardRun() closes only what m_run holds.
    m_run = result;
    // A broken override fails the start: it must never fall back to the
    // outside addresses it was meant to replace.
    if (EndpointOverrides::installFromArguments(arguments)) {
        // Has to follow bootstrapApp(), which runs AppConfig::init(), and precede the making of
        // the handshake and device clients, which copy the base URL into their settings.
        AppConfig::setBaseUrl(EndpointOverrides::current().defaultBaseUrl());
        AppLog::info("endpoint override installed, base url " + AppConfig::baseUrl());
    }
    // Site icons from the override's servers are trusted as its API is.
    NetworkImageCache::instance().setExtraCaCertificates(EndpointOverrides::current().extraCaCertificates);

    // On a retry both back-ends run already and are not started again.
    if (!Telemetry::instance().hasApp()) {
        QCoro::Task<> analytics = startAnalyticsBackend();
        co_await analytics;
    }
    installErrorHooks();
    setAlertPresenter([](QString title, QString message) { return showAlertDialog(title, message); });
    installConnectionUi();
    installSignInUi();
    installBootUi();
    installLegalConsentUi();
    installDesktopShellUi();
    installEventUi();
    installNoticesUi();
    installActivityUi();
    installUpgradeUi();
    installDeepLinkUi();
    installPaymentUi();
    ErrorReporter& reporter = ErrorReporter::instance();
    // The root runs either directly or from the callback given to start(). The callback captures
    // result by value and so holds its own references to the stores.
    if (reporter.isEnabled()) {
        runAppRoot(result);
    } else {
        ErrorReportingOptions options;
        configureErrorReporting(options);
        QCoro::Task<> started = reporter.start(std::move(options), [this, result] { runAppRoot(result); });
        co_await started;
    }

    // Reached only when no step above has thrown; it is not awaited, so it does not hold back the
    // first frame.
    fireAndForget(noteRecoveredBootstrap());
    m_window.releaseFirstFrame();
    // Console only: the start-up benchmark times the first drawn frame by it.
    m_window.addPostFrameCallback([] {
        AppLog::debug(QStringLiteral("first frame drawn") + sinceProcessStartText());
        FirstFrameGate::instance().open();
    });
    window.setMinimumSize(kMinimumWindowSize);

    // Awaited after the frame is released, so the answer cannot delay drawing. A throw here still
    // fails the whole run, although the app root is already in the window.
    const bool minimized = co_await launchedMinimized(arguments);
    // The desktop shell starts once the app has been drawn.
    m_window.addPostFrameCallback([minimized] {
        TimerService::instance().singleShot(0ms, [minimized] { fireAndForget(startDesktopShell(minimized)); });
    });
}

// Unlike main(), passes a failure on to its caller, the failure app, instead of logging it and
// opening another one. The failed attempt is discarded before the rethrow, so the next retry
// starts with an empty registry and no open stores.
QCoro::Task<> AppEntry::retryRun(QStringList arguments) {
    discardRun();
    std::exception_ptr failure;
    try {
        QCoro::Task<> run = runMain(arguments);
        co_await run;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    discardRun();
    std::rethrow_exception(failure);
}

void AppEntry::runAppRoot(const BootstrapResult& result) {
    QWidget* root = m_appRootFactory ? m_appRootFactory(result) : new AppRoot(result.localStorage, result.secureStore);
    // Relies on bootstrapApp() having registered and loaded the settings controller.
    const ThemeMode mode = ServiceRegistry::instance().get<AppSettingsController>().themeMode();
    m_window.runApp(root, AppConfig::productName(), appThemeFor(mode));
    // A missing lifecycle, or one of another type, gives null here and is skipped.
    if (auto* lifecycle = dynamic_cast<GuiAppLifecycle*>(ServiceRegistry::instance().find<AppLifecycle>()))
        lifecycle->setMainWindow(&m_window);
}

void AppEntry::showFailure(const std::exception_ptr& failure, const QStringList& arguments) {
    // Undoes the setPreventClose(true) of runMain(), as no desktop shell is there to handle
    // closing. Errors are swallowed because the failure app must appear even when the window
    // controller is what failed.
    try {
        m_window.controller().setPreventClose(false);
    } catch (...) {
    }
    // runMain() may have thrown before its own release, which would leave the failure app undrawn.
    m_window.releaseFirstFrame();
    m_window.addPostFrameCallback([] { FirstFrameGate::instance().open(); });
    auto* app = new BootstrapFailureApp(failure, [this, arguments] { return retryRun(arguments); });
    // The system theme is used because discardRun() has removed the settings controller that knows
    // the chosen one.
    m_window.runApp(app, QString(), appThemeFor(ThemeMode::system));
}

void AppEntry::discardRun() {
    // Controllers first: they may hold the stores.
    ServiceRegistry::instance().clear();
    // The stores are closed explicitly, since other shared pointers may still keep them alive.
    // Resetting m_run afterwards lets a repeated call pass over them.
    if (m_run.localStorage) m_run.localStorage->close();
    if (m_run.secureStore) m_run.secureStore->close();
    m_run = {};
}

int appMain(const QStringList& arguments) {
    AppWindow window;
    int code = 0;
    {
        // The inner block destroys the entry before the window, whose controller the destructor
        // still uses.
        AppEntry entry(window);
        // Not awaited: exec() has to run for the start's asynchronous steps to go on.
        fireAndForget(entry.main(arguments));
        code = QApplication::exec();
        // Registered services go while the entry still holds the stores in m_run, the same order
        // as in discardRun().
        ServiceRegistry::instance().clear();
    }
    return code;
}
