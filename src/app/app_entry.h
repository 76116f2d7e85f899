#pragma once

#include "app/app_bootstrap.h"

#include <QCoro/QCoroTask>
#include <QSize>
#include <QStringList>

#include <exception>
#include <functional>

#if defined(VESK_APP_LIBRARY)
#define APP_EXPORT __attribute__((visibility("default")))
#else
#define APP_EXPORT
#endif

class AppWindow;
class QWidget;

// The start of the client in its window. main() runs runMain() under a
// guard: any failure is logged, marked on disk and answered with the
// bootstrap failure app, whose Retry runs runMain() again. Everything a
// failed run registered or opened is discarded (registrations removed,
// stores closed) before anything else happens.
class AppEntry {
public:
    static constexpr QSize kMinimumWindowSize{576, 448};
    static constexpr QSize kInitialWindowSize{768, 720};

    // Installs `window` as the platform's window controller while it lives.
    explicit AppEntry(AppWindow& window);
    ~AppEntry();
    AppEntry(const AppEntry&) = delete;
    AppEntry& operator=(const AppEntry&) = delete;

    // Completes when the first app runs (the app root or the failure app);
    // never fails.
    QCoro::Task<> main(QStringList arguments);
    // Window set-up, bootstrap, the back-ends, the error hooks, the app root;
    // fails with whatever a step throws.
    QCoro::Task<> runMain(QStringList arguments);

    // Test seam: builds the app root in place of AppRoot.
    using AppRootFactory = std::function<QWidget*(const BootstrapResult&)>;
    void setAppRootFactory(AppRootFactory factory) { m_appRootFactory = std::move(factory); }

private:
    QCoro::Task<> retryRun(QStringList arguments);
    void runAppRoot(const BootstrapResult& result);
    void showFailure(const std::exception_ptr& failure, const QStringList& arguments);
    void discardRun();

    AppWindow& m_window;
    // The stores of the current run, closed when the run is discarded.
    BootstrapResult m_run;
    AppRootFactory m_appRootFactory;
};

// The one entry point of App. The shell has created the application object
// and installed its native host; this runs the client until it quits and
// answers the exit code.
APP_EXPORT int appMain(const QStringList& arguments);
