#include "shell/linux_native_host.h"

#include "core/app_log.h"
#include "core/app_paths.h"
#include "platform/method_channel.h"
#include "platform/platform_exception.h"
#include "shell/apple_vpn_control.h"
#include "shell/apple_vpn_stand_in.h"
#include "shell/autostart_entry.h"
#include "shell/stand_in_core.h"
#include "shell/system_proxy_bridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

// The core's working folder, "core" in the application-support directory
// ($VESK_APP_SUPPORT_DIR when set), made on demand with mode 700: the core's
// configuration, rule sets and logs there are this user's alone. A folder
// left wider by an earlier build is narrowed; a link or a folder of another
// user is refused.
QCoro::Task<QVariant> coreWorkingDir(QVariantMap) {
    const QString supportDir = AppPaths::applicationSupportDirectory();
    if (supportDir.isEmpty())
        return MethodChannel::fail(PlatformException("NO_SUPPORT_DIR", "no application-support directory"));
    const QString path = QDir::cleanPath(QFileInfo(supportDir + "/core").absoluteFilePath());
    const QByteArray native = QFile::encodeName(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) ||
        (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST))
        return MethodChannel::fail(PlatformException("IO_ERROR", "cannot create " + path));
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return MethodChannel::fail(PlatformException("IO_ERROR", path + " is not a directory"));
    if (info.st_uid != ::geteuid())
        return MethodChannel::fail(PlatformException("IO_ERROR", path + " belongs to another user"));
    if ((info.st_mode & 07777) != S_IRWXU && ::chmod(native.constData(), S_IRWXU) != 0)
        return MethodChannel::fail(PlatformException("IO_ERROR", "cannot restrict " + path));
    return MethodChannel::ready(path);
}

// Where the system says the device is: the region and language of the
// locale ($LC_ALL, $LC_MESSAGES or $LANG as the C library reads them), the
// time zone ($TZ or the system's). A desktop has no SIM and this shell does
// not judge whether a VPN is in use.
QCoro::Task<QVariant> deviceRegionSignals(QVariantMap) {
    const QLocale locale = QLocale::system();
    const QString region =
        locale.territory() == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(locale.territory());
    QVariantMap answer{
        {"region", region},
        {"timezone", QString::fromUtf8(QTimeZone::systemTimeZoneId())},
        {"language_tag", locale.language() == QLocale::C ? QString() : locale.name().replace(u'_', u'-')},
        {"sim_country", QString()},
        {"vpn_suspected", false},
    };
    return MethodChannel::ready(answer);
}

}  // namespace

LinuxNativeHost::LinuxNativeHost() = default;

LinuxNativeHost::~LinuxNativeHost() = default;

void LinuxNativeHost::registerChannels() {
    methodChannel(kVpnChannel).setHandler("core.workingDir", coreWorkingDir);
    registerDesktopChannels();
    methodChannel(kDeviceRegionChannel).setHandler("getSignals", deviceRegionSignals);
    // Linux asks no permission for the local network: it is always usable.
    methodChannel(kLocalNetChannel).setHandler("check", [](QVariantMap) { return MethodChannel::ready(true); });
    if (!m_core) m_core = std::make_unique<StandInCore>(StandInCore::Settings::fromEnvironment());
    m_core->registerOn(methodChannel(kVpnChannel));
    if (!m_systemProxy)
        m_systemProxy = std::make_unique<SystemProxyBridge>(SystemProxyBridge::socketPathFromEnvironment(),
                                                            eventChannel(kAppleVpnStatusChannel));
    m_systemProxy->registerOn(methodChannel(kAppleVpnChannel));
    if (!m_appleVpn) {
        AppleVpnStandIn::Settings settings;
        settings.statePath = qEnvironmentVariable("VESK_APPLE_VPN_STATE");
        if (settings.statePath.isEmpty() && !AppPaths::applicationSupportDirectory().isEmpty())
            settings.statePath = AppPaths::applicationSupportDirectory() + "/native/apple_vpn.json";
        settings.coreWorkingDir = &LinuxNativeHost::coreWorkingDirPath;
        // The mixed port dials what the core may dial.
        settings.allowDestination = [core = m_core.get()](const QString& host) {
            return core->isAllowedDestination(host);
        };
        m_appleVpn = std::make_unique<AppleVpnStandIn>(std::move(settings), eventChannel(kAppleVpnStatusChannel),
                                                       eventChannel(kAppleVpnSysexChannel), m_systemProxy.get());
        const QString control = qEnvironmentVariable("VESK_APPLE_VPN_CONTROL");
        if (!control.isEmpty()) {
            m_control = std::make_unique<AppleVpnControl>(*m_appleVpn);
            if (!m_control->listen(control))
                AppLog::warn("apple vpn control: cannot listen at " + control + ": " + m_control->errorString());
        }
    }
    m_appleVpn->registerOn(methodChannel(kAppleVpnChannel));
}

QString LinuxNativeHost::executablePath() const {
    return m_executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : m_executablePath;
}

// The login item is an XDG autostart entry; the dock has no Linux
// counterpart, so its visibility is only kept.
void LinuxNativeHost::registerDesktopChannels() {
    MethodChannel& vpn = methodChannel(kVpnChannel);
    vpn.setHandler("login.status",
                   [this](QVariantMap) { return MethodChannel::ready(AutostartEntry(executablePath()).status()); });
    vpn.setHandler("login.setEnabled", [this](QVariantMap args) {
        const QVariant enabled = MethodChannel::bareArgumentOf(args);
        if (enabled.metaType() != QMetaType::fromType<bool>())
            return MethodChannel::fail(PlatformException("INVALID_ARGUMENTS", "login.setEnabled takes a bool"));
        return MethodChannel::ready(AutostartEntry(executablePath()).setEnabled(enabled.toBool()));
    });
    vpn.setHandler("login.launchedAtLogin", [this](QVariantMap) {
        return MethodChannel::ready(
            m_launchArguments.contains(QString::fromLatin1(AutostartEntry::kLaunchedAtLoginArgument)));
    });
    vpn.setHandler("dock.setVisible", [this](QVariantMap args) {
        const QVariant visible = MethodChannel::bareArgumentOf(args);
        if (visible.metaType() != QMetaType::fromType<bool>())
            return MethodChannel::fail(PlatformException("INVALID_ARGUMENTS", "dock.setVisible takes a bool"));
        m_dockVisible = visible.toBool();
        return MethodChannel::ready(QVariant());
    });
}

QString LinuxNativeHost::coreWorkingDirPath() {
    const QString supportDir = AppPaths::applicationSupportDirectory();
    if (supportDir.isEmpty()) return QString();
    const QString path = QDir::cleanPath(QFileInfo(supportDir + "/core").absoluteFilePath());
    return QDir().mkpath(path) ? path : QString();
}
