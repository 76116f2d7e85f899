#include "app/app_bootstrap.h"

#include "core/app_config.h"
#include "core/app_format.h"
#include "core/app_log.h"
#include "core/app_paths.h"
#include "core/app_settings_controller.h"
#include "core/distribution_channel.h"
#include "core/errors.h"
#include "core/local_storage.h"
#include "core/secure_store.h"
#include "core/service_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QCoro::Task<BootstrapResult> bootstrapApp() {
    if (!QCoreApplication::instance()) throw StateError("bootstrapApp: no application object");

    const std::optional<QString> logs = AppPaths::logsDirectory();

    const DistributionChannel& channel = AppConfig::activeChannel();
    AppLog::info(QStringLiteral("boot channel=") + channel.id + QStringLiteral(" platform=") + channel.platformName() +
                 QStringLiteral(" compat=") + formatFlag(channel.compat) + QStringLiteral(" helper=") +
                 formatFlag(channel.helper));

    // The daily file comes up beside the start, not before it: the boot line
    // above reaches the console only, everything from here on the file too.
    // Opening it cannot fail the start; without it logging stays on the console.
    if (logs) AppLog::openDailyLogFile(*logs);

    AppConfig::init(AppFlavor::prod);
    const bool fresh = co_await isFreshInstall();

    std::shared_ptr<LocalStorage> localStorage = co_await openLocalStorage();
    std::shared_ptr<SecureStore> secureStore = openSecureStore(fresh);

    ServiceRegistry& registry = ServiceRegistry::instance();
    AppSettingsController& settings =
        registry.put<AppSettingsController>(std::make_shared<AppSettingsController>(*localStorage));
    settings.load();

    BootstrapResult result{std::move(localStorage), std::move(secureStore)};
    co_return result;
}

QCoro::Task<bool> isFreshInstall() {
    const QStringList directories{AppPaths::applicationSupportDirectory(), AppPaths::documentsDirectory()};
    for (const QString& directory : directories) {
        if (directory.isEmpty()) co_return false;
        if (QFileInfo::exists(QDir(directory).filePath(QLatin1String(LocalStorage::kDataFileName)))) co_return false;
    }
    co_return true;
}
