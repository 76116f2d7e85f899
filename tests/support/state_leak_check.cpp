/*
 * Records the process-wide state as a test starts, takes a second record as it ends, then reports
 * and undoes the differences. OnTestStart fills m_start and OnTestEnd consumes it, so one start
 * belongs to one end. Differences gather in a single list while the state is put back, and one
 * failure names them together. Objects are compared by address and not owned, so whatever was
 * installed at the start must still be alive at the end.
 */
#include "support/state_leak_check.h"

#include "core/app_navigator.h"
#include "core/app_translations.h"
#include "core/clock.h"
#include "core/service_registry.h"
#include "core/timer_service.h"
#include "platform/desktop_notifications.h"
#include "platform/device_info.h"
#include "platform/native_host.h"
#include "platform/tray_backend.h"
#include "platform/window_controller.h"

#include <QStringList>

#include <algorithm>
#include <vector>

// A null pointer means that nothing was installed. The clock, timer service and device facts come
// as references, so theirs are not null once taken.
struct StateLeakCheck::Snapshot {
    std::vector<ServiceRegistry::Key> registered;
    std::optional<QString> locale;
    Clock* clock = nullptr;
    TimerService* timers = nullptr;
    AppNavigator* navigator = nullptr;
    WindowController* window = nullptr;
    NativeHost* host = nullptr;
    TrayBackend* tray = nullptr;
    DesktopNotifications* notifications = nullptr;
    const DeviceFactsReader* deviceFacts = nullptr;

    static Snapshot take() {
        Snapshot now;
        now.registered = ServiceRegistry::instance().registeredKeys();
        now.locale = AppTranslations::instance().currentLocale();
        now.clock = &Clock::instance();
        now.timers = &TimerService::instance();
        now.navigator = AppNavigator::instance();
        now.window = WindowController::instance();
        now.host = NativeHost::instance();
        now.tray = TrayBackend::instance();
        now.notifications = DesktopNotifications::instance();
        now.deviceFacts = &DeviceFactsReader::instance();
        return now;
    }
};

// Defaulted here and not in the header, because the unique_ptr can destroy a Snapshot only where
// its type is complete.
StateLeakCheck::StateLeakCheck() = default;
StateLeakCheck::~StateLeakCheck() = default;

// The listener list owns the new object from here on, so no caller deletes it.
void StateLeakCheck::install() {
    // GoogleTest sends the end of a test to its listeners last first: one
    // appended after the printer checks before the printer reports.
    ::testing::UnitTest::GetInstance()->listeners().Append(new StateLeakCheck());
}

void StateLeakCheck::OnTestStart(const ::testing::TestInfo&) {
    m_start = std::make_unique<Snapshot>(Snapshot::take());
}

void StateLeakCheck::OnTestEnd(const ::testing::TestInfo&) {
    if (!m_start) return;
    const Snapshot& start = *m_start;
    // Taken before anything is put back, so the removals below cannot change what is compared.
    const Snapshot end = Snapshot::take();
    QStringList leaks;

    ServiceRegistry& registry = ServiceRegistry::instance();
    // With A registered at the start and A, B, C at the end, this becomes B, C: the report names
    // them in that order and the removal runs C, then B.
    std::vector<ServiceRegistry::Key> added;
    for (const ServiceRegistry::Key& key : end.registered)
        if (std::find(start.registered.begin(), start.registered.end(), key) == start.registered.end())
            added.push_back(key);
    for (const ServiceRegistry::Key& key : added) leaks << "registered " + ServiceRegistry::keyName(key);
    // Newest first, as the registry closes them.
    for (auto key = added.rbegin(); key != added.rend(); ++key) registry.remove(*key);

    if (end.locale != start.locale) {
        // The fallback text shows that the test cleared a locale that was set before.
        leaks << "the current locale " + end.locale.value_or(QStringLiteral("(none)"));
        AppTranslations::instance().setCurrentLocale(start.locale);
    }
    if (end.clock != start.clock) {
        leaks << QStringLiteral("a clock");
        Clock::setInstance(start.clock);
    }
    if (end.timers != start.timers) {
        leaks << QStringLiteral("a timer service");
        TimerService::setInstance(start.timers);
    }
    // Reports and restores one installed pointer. `before` is null when the test began with
    // nothing installed, and restoring then passes that null on.
    auto instanceLeak = [&leaks](auto* left, auto* before, const char* what, auto restore) {
        if (left == before) return;
        leaks << QString::fromLatin1(what);
        restore(before);
    };
    instanceLeak(end.navigator, start.navigator, "a navigator", [](AppNavigator* p) { AppNavigator::setInstance(p); });
    instanceLeak(end.window, start.window, "a window controller",
                 [](WindowController* p) { WindowController::setInstance(p); });
    instanceLeak(end.host, start.host, "a native host", [](NativeHost* p) { NativeHost::setInstance(p); });
    instanceLeak(end.tray, start.tray, "a tray backend", [](TrayBackend* p) { TrayBackend::setInstance(p); });
    instanceLeak(end.notifications, start.notifications, "a notification facility",
                 [](DesktopNotifications* p) { DesktopNotifications::setInstance(p); });
    instanceLeak(end.deviceFacts, start.deviceFacts, "device facts",
                 [](const DeviceFactsReader* p) { DeviceFactsReader::setInstance(p); });
    m_start.reset();
    if (!leaks.isEmpty()) ADD_FAILURE() << "the test left behind: " << leaks.join(QStringLiteral(", ")).toStdString();
}
