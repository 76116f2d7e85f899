#include "shell/linux_native_host.h"

#include "core/app_paths.h"
#include "platform/method_channel.h"
#include "platform/platform_exception.h"
#include "shell/stand_in_core.h"
#include "shell/system_proxy_bridge.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The core's working folder, "core" in the application-support directory
// ($VESK_APP_SUPPORT_DIR when set), made on demand.
QCoro::Task<QVariant> coreWorkingDir(QVariantMap) {
    const QString supportDir = AppPaths::applicationSupportDirectory();
    if (supportDir.isEmpty())
        return MethodChannel::fail(PlatformException("NO_SUPPORT_DIR", "no application-support directory"));
    const QString path = QDir::cleanPath(QFileInfo(supportDir + "/core").absoluteFilePath());
    if (!QDir().mkpath(path)) return MethodChannel::fail(PlatformException("IO_ERROR", "cannot create " + path));
    return MethodChannel::ready(path);
}

}  // namespace

LinuxNativeHost::LinuxNativeHost() = default;

LinuxNativeHost::~LinuxNativeHost() = default;

void LinuxNativeHost::registerChannels() {
    methodChannel(kVpnChannel).setHandler("core.workingDir", coreWorkingDir);
    if (!m_core) m_core = std::make_unique<StandInCore>(StandInCore::Settings::fromEnvironment());
    m_core->registerOn(methodChannel(kVpnChannel));
    if (!m_systemProxy)
        m_systemProxy = std::make_unique<SystemProxyBridge>(SystemProxyBridge::socketPathFromEnvironment(),
                                                            eventChannel(kAppleVpnStatusChannel));
    m_systemProxy->registerOn(methodChannel(kAppleVpnChannel));
}
