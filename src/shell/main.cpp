#include "app/app_entry.h"
#include "core/ui/frame/app_application.h"
#include "linux_native_host.h"
#include "qt_tray_backend.h"

// The Linux stand-in of the native application shell: it owns the process,
// answers the native channels and runs App.
int main(int argc, char** argv) {
    AppApplication application(argc, argv);
    QApplication::setOrganizationName("VeskVPN");
    QApplication::setOrganizationDomain("veskvpn.com");
    QApplication::setApplicationName("VeskVPN");
    QApplication::setApplicationVersion(VESK_VERSION);

    LinuxNativeHost host;
    host.setLaunchArguments(QApplication::arguments());
    host.registerChannels();
    NativeHost::setInstance(&host);
    QtTrayBackend tray;
    TrayBackend::setInstance(&tray);
    const int code = appMain(QApplication::arguments());
    TrayBackend::setInstance(nullptr);
    NativeHost::setInstance(nullptr);
    return code;
}
