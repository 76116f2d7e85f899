#include "app/app_entry.h"
#include "core/app_log.h"
#include "core/app_paths.h"
#include "core/deployment_settings.h"
#include "core/ui/frame/app_application.h"
#include "deep_link_hand_over.h"
#include "linux_native_host.h"
#include "platform/freedesktop_notifications.h"
#include "qt_tray_backend.h"
#include "quit_shortcut.h"
#include "second_start.h"
#include "single_instance_lock.h"
#include "start_warm_up.h"

namespace {
// The client's URL scheme; the default when the settings cannot be read
// (the client's own start then reports that).
QString urlScheme() {
    try {
        return DeploymentSettings::builtIn().urlScheme;
    } catch (...) {
        return DeploymentSettings().urlScheme;
    }
}
}  // namespace

// The Linux stand-in of the native application shell: it owns the process,
// answers the native channels and runs App.
int main(int argc, char** argv) {
    // Fontconfig reads its configuration while the toolkit connects to the display.
    StartWarmUp warmUp;
    AppApplication application(argc, argv);
    QApplication::setOrganizationName("VeskVPN");
    QApplication::setOrganizationDomain("veskvpn.com");
    QApplication::setApplicationName("VeskVPN");
    QApplication::setApplicationVersion(VESK_VERSION);

    // A client that runs already takes this start over (its link, or its
    // window brought forward), and this start ends; two clients never share
    // the application-support folder.
    const QString scheme = urlScheme();
    const std::optional<QString> link = DeepLinkHandOver::linkFromArguments(QApplication::arguments(), scheme);
    const QString handOverPath = DeepLinkHandOver::socketPath();
    SingleInstanceLock folderLock(AppPaths::applicationSupportDirectory());
    if (const std::optional<int> ended = settleSecondStart(folderLock, handOverPath, link)) {
        warmUp.finish();
        return *ended;
    }
    // The TLS back-end loads while the window's first frame is built.
    warmUp.applicationReady();

    LinuxNativeHost host;
    host.setLaunchArguments(QApplication::arguments());
    host.registerChannels();
    DeepLinkHandOver handOver(scheme, link);
    if (!handOver.listen(handOverPath)) AppLog::warn("deep-link hand-over not listening: " + handOver.errorString());
    handOver.registerOn(host);
    QObject::connect(&handOver, &DeepLinkHandOver::showRequested, &handOver, &bringWindowForward);
    QObject::connect(&handOver, &DeepLinkHandOver::linkReceived, &handOver, &bringWindowForward);
    NativeHost::setInstance(&host);
    QtTrayBackend tray;
    TrayBackend::setInstance(&tray);
    FreedesktopNotifications notifications;
    DesktopNotifications::setInstance(&notifications);
    // Ctrl+Q ends the client as the application menu's Quit does on macOS,
    // with or without a tray icon.
    QuitShortcut quitShortcut(application);
    const int code = appMain(QApplication::arguments());
    DesktopNotifications::setInstance(nullptr);
    TrayBackend::setInstance(nullptr);
    NativeHost::setInstance(nullptr);
    // Before the application object goes.
    warmUp.finish();
    return code;
}
