/*
 * Starts the core services in a fixed order and hands the two stores to the caller. The log file
 * is opened on a later event loop turn, while the configuration is set, the stores are opened and
 * the settings controller is registered and loaded. Whether the install is fresh is read from the
 * disk and passed on to the secure store.
 */
#include "core/app_bootstrap.h"

#include "core/app_config.h"
#include "core/app_log.h"
#include "core/app_paths.h"
#include "core/app_settings_controller.h"
#include "core/distribution_channel.h"
#include "core/errors.h"
#include "core/local_storage.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/timer_service.h"
#include "support/log_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace std::chrono_literals;

namespace {
QString flagText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
}  // namespace

QCoro::Task<BootstrapResult> bootstrapApp() {
    if (!QCoreApplication::instance()) throw StateError("bootstrapApp: no application object");

    // Not awaited: the file opens on a later turn while the steps below go
    // on; lines logged before then reach the console only.
    TimerService::instance().singleShot(0ms, [] {
        if (const std::optional<QString> logs = LogFiles::logsDirectory()) AppLog::openDailyLogFile(*logs);
    });

    const DistributionChannel& channel = AppConfig::activeChannel();
    AppLog::info(QStringLiteral("boot channel=") + channel.id + QStringLiteral(" platform=") + channel.platformName() +
                 QStringLiteral(" compat=") + flagText(channel.compat) + QStringLiteral(" helper=") +
                 flagText(channel.helper));

    AppConfig::init(AppFlavor::prod);
    // Asked before the local storage is opened: the answer rests on its data file being absent,
    // and opening the storage could create that file.
    const bool fresh = co_await isFreshInstall();

    std::shared_ptr<LocalStorage> localStorage = co_await openLocalStorage();
    std::shared_ptr<SecureStore> secureStore = openSecureStore(fresh);

    ServiceRegistry& registry = ServiceRegistry::instance();
    // The controller is built on a reference to the storage, not on a shared pointer. Moving the
    // pointer into the result below leaves the object where it is, so that reference still holds.
    AppSettingsController& settings =
        registry.put<AppSettingsController>(std::make_shared<AppSettingsController>(*localStorage));
    settings.load();

    BootstrapResult result{std::move(localStorage), std::move(secureStore)};
    co_return result;
}

QCoro::Task<bool> isFreshInstall() {
    const QStringList directories{AppPaths::applicationSupportDirectory(), AppPaths::documentsDirectory()};
    for (const QString& directory : directories) {
        // An unknown directory cannot prove that the data file is absent, so the install counts as
        // not fresh.
        if (directory.isEmpty()) co_return false;
        if (QFileInfo::exists(QDir(directory).filePath(QLatin1String(LocalStorage::kDataFileName)))) co_return false;
    }
    co_return true;
}
