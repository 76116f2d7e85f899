/*
 * Compares the system's proxy settings with the running connection and publishes a change in the
 * result to the bridge. One check lists the services that have an address, sets the proxy on those
 * not seen before, then reads back both proxies of each service until one is wrong. Every reading
 * is a separate run of the command-line tool, while setting goes through the native channel. As a
 * check suspends many times, it tests after the listing and after the verification that the bridge
 * still exists and still wants the result.
 */
#include "connection/system_proxy_tamper_check.h"

#include "connection/networksetup_output.h"
#include "core/app_log.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/errors.h"
#include "platform/method_channel.h"
#include "platform/native_host.h"
#include "platform/platform_exception.h"

#include <QCoro/QCoroProcess>
#include <QProcess>
#include <QSet>

#include <algorithm>

namespace {

constexpr char kDefaultTool[] = "/usr/sbin/networksetup";

QString& toolOverride() {
    static QString path;
    return path;
}

}  // namespace

// An override wins over the environment variable, and that over the default. The choice is made
// afresh for each run, so a new override takes effect with the next one; a variable set to nothing
// counts as unset.
QString networksetupToolPath() {
    if (!toolOverride().isEmpty()) return toolOverride();
    const QString configured = qEnvironmentVariable("VESK_NETWORKSETUP");
    return configured.isEmpty() ? QString::fromLatin1(kDefaultTool) : configured;
}

void setNetworksetupToolPath(const QString& path) {
    toolOverride() = path;
}

QCoro::Task<NetworksetupRun> runNetworksetup(QStringList arguments) {
    QProcess process;
    // Separate channels keep error text out of `output`, which is parsed line by line.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const QString tool = networksetupToolPath();
    QCoro::Task<bool> starting = qCoro(process).start(tool, arguments, QIODevice::ReadOnly);
    if (!co_await starting) throw FileSystemError("cannot start: " + process.errorString(), tool);
    QCoro::Task<bool> finishing = qCoro(process).waitForFinished(std::chrono::seconds(30));
    if (!co_await finishing) {
        process.kill();
        throw FileSystemError(QStringLiteral("did not finish"), tool);
    }
    NetworksetupRun run;
    // A crashed tool has no meaningful exit code; -1 makes it fail the callers' comparison with 0.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    co_return run;
}

QCoro::Task<QStringList> listProxiedNetworkServices(QPointer<QObject> owner) {
    // A null `owner` can mean that none was given or that it has been destroyed, so the difference
    // is recorded before the first await.
    const bool owned = !owner.isNull();
    QCoro::Task<NetworksetupRun> listing = runNetworksetup({QStringLiteral("-listallnetworkservices")});
    const NetworksetupRun run = co_await listing;
    QStringList services;
    if (run.exitCode != 0) co_return services;
    for (const QString& name : networkServiceNames(run.output)) {
        // One more tool run follows for each service, so a vanished owner saves the rest. The
        // result is then empty, not a partial list.
        if (owned && !owner) co_return QStringList();
        QCoro::Task<bool> asking = serviceHasIpAddress(name);
        if (co_await asking) services.append(name);
    }
    co_return services;
}

QCoro::Task<bool> serviceHasIpAddress(QString service) {
    QCoro::Task<NetworksetupRun> asking = runNetworksetup({QStringLiteral("-getinfo"), service});
    const NetworksetupRun run = co_await asking;
    co_return run.exitCode == 0 && infoShowsIpAddress(run.output);
}

// A non-zero exit counts as a wrong proxy. A tool that can't be started or times out throws
// instead, and verifySystemProxy lets that pass as fine.
QCoro::Task<bool> readServiceProxyOk(QString service, bool secure, int port) {
    const QString verb = secure ? QStringLiteral("-getsecurewebproxy") : QStringLiteral("-getwebproxy");
    QCoro::Task<NetworksetupRun> reading = runNetworksetup({verb, service});
    const NetworksetupRun run = co_await reading;
    co_return run.exitCode == 0 && proxyOutputIsLocal(run.output, port);
}

QCoro::Task<bool> verifySystemProxy(QStringList services, int port) {
    if (services.isEmpty()) co_return true;
    try {
        for (const QString& service : std::as_const(services)) {
            QCoro::Task<bool> web = readServiceProxyOk(service, false, port);
            if (!co_await web) co_return false;
            QCoro::Task<bool> secure = readServiceProxyOk(service, true, port);
            if (!co_await secure) co_return false;
        }
    } catch (...) {
        // An error says nothing about the proxy settings, so it must not raise the tamper warning.
        AppLog::warn("[proxy-check] error: " + exceptionText(std::current_exception()));
    }
    co_return true;
}

// Every failure ends in the log, so one refused service doesn't keep the caller's loop from the
// next.
QCoro::Task<> setProxyForService(QString service, int port) {
    const QString prefix = "[proxy-check] setProxyForService \"" + service + "\"";
    try {
        NativeHost* host = NativeHost::instance();
        if (!host) throw StateError("no native host");
        QCoro::Task<QVariant> call =
            host->methodChannel(NativeHost::kAppleVpnChannel)
                .invoke(QStringLiteral("compat.setProxyForService"),
                        {{QStringLiteral("service"), service}, {QStringLiteral("port"), port}});
        co_await call;
    } catch (const PlatformException& error) {
        AppLog::warn(prefix + " failed: " + error.message());
    } catch (...) {
        AppLog::warn(prefix + " failed", LogError(std::current_exception()));
    }
}

QCoro::Task<> checkSystemProxyTamper(QPointer<AppleVpnBridge> bridge) {
    if (!bridge || bridge->status() != VpnStatus::connected || !bridge->isSystemProxyAttempt()) co_return;
    // The port is copied before the first await; the loop that sets proxies can then run without
    // touching the bridge.
    const int port = bridge->port();
    QStringList services;
    try {
        QCoro::Task<QStringList> listing = listProxiedNetworkServices(bridge.data());
        services = co_await listing;
    } catch (...) {
        AppLog::warn("[proxy-check] error: " + exceptionText(std::current_exception()));
        // The known services stay untouched on a failed listing, so a new one is still recognised
        // by the next check.
        co_return;
    }
    if (!bridge || !bridge->isTamperCheckRunning()) co_return;

    const QSet<QString> current(services.begin(), services.end());
    const QSet<QString> known = bridge->knownServices();
    QStringList added;
    // With {Wi-Fi} known and Wi-Fi, Ethernet listed, only Ethernet is added; a name listed twice
    // is added once.
    for (const QString& service : std::as_const(services))
        if (!known.contains(service) && !added.contains(service)) added.append(service);
    // The set is replaced, not merged, so a service that disappears and returns counts as new
    // again. It is stored before the proxies are set, so a failed setting isn't repeated by the
    // next check and shows up in the verification instead.
    bridge->setKnownServices(current);
    if (!added.isEmpty()) {
        AppLog::info("[proxy-check] new interfaces detected: {" + added.join(QStringLiteral(", ")) +
                     "}, setting proxy");
        for (const QString& service : std::as_const(added)) {
            QCoro::Task<> setting = setProxyForService(service, port);
            co_await setting;
        }
    }

    QCoro::Task<bool> verifying = verifySystemProxy(services, port);
    const bool ok = co_await verifying;
    if (!bridge || !bridge->isTamperCheckRunning()) co_return;

    // Warm-up gives fresh settings time to take hold. With 2 checks left, a failure leaves 1,
    // another leaves 0, and only the one after that is published; a good check ends the warm-up at
    // once.
    if (bridge->warmUpChecks() > 0) {
        bridge->setWarmUpChecks(ok ? 0 : bridge->warmUpChecks() - 1);
        co_return;
    }
    // `tampered` and `ok` have opposite senses, so differing values mean no change. False and
    // false is new tampering, true and true is a recovery; only these two go on to publish.
    if (bridge->tampered() != ok) co_return;
    AppLog::info(QStringLiteral("[proxy-check] tamper state changed → tampered=") +
                 (ok ? QStringLiteral("false") : QStringLiteral("true")));
    bridge->publishTampered(!ok);
    if (!ok) AppToast::warning(appText(QStringLiteral("vpn.compat.tampered.toast")));
}

AppleVpnBridge::TamperCheck systemProxyTamperCheck() {
    AppleVpnBridge::TamperCheck check;
    // The lambda captures nothing, so its coroutine doesn't depend on the lambda object after
    // suspending. It passes no owner, and a failed listing becomes an empty one.
    check.listServices = []() -> QCoro::Task<QStringList> {
        try {
            QCoro::Task<QStringList> listing = listProxiedNetworkServices();
            QStringList services = co_await listing;
            co_return services;
        } catch (...) {
            AppLog::warn("[proxy-check] error: " + exceptionText(std::current_exception()));
        }
        co_return QStringList();
    };
    check.check = [](QPointer<AppleVpnBridge> bridge) { return checkSystemProxyTamper(std::move(bridge)); };
    return check;
}
