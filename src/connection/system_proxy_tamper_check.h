#pragma once

#include "connection/apple_vpn_bridge.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>

// The system-proxy tamper check: while a system-proxy connection is up the
// bridge's timer runs it every 3 s. It lists the network services with an
// IPv4 address through the network configuration tool (read-only), has the
// native side set the proxy on services that appeared since the last check,
// and checks that every service's web and secure-web proxy still point at
// 127.0.0.1 and the connection's port. The tool is started directly with an
// argument list, never through a shell; its path is a setting.

// One run of the tool.
struct NetworksetupRun {
    int exitCode = 0;
    QString output;
};

// The tool's path: $VESK_NETWORKSETUP when set, else "/usr/sbin/networksetup".
QString networksetupToolPath();
// Replaces the path for the rest of the process (tests); empty restores the setting.
void setNetworksetupToolPath(const QString& path);

// Runs the tool with `arguments` and waits for it to exit. Throws when it
// cannot be started or does not finish.
QCoro::Task<NetworksetupRun> runNetworksetup(QStringList arguments);

// The services after the tool's first line that do not begin with "*" and
// have an IPv4 address, in the tool's order. `owner`, when given, ends the
// listing early once it is gone.
QCoro::Task<QStringList> listProxiedNetworkServices(QPointer<QObject> owner = {});
QCoro::Task<bool> serviceHasIpAddress(QString service);
QCoro::Task<bool> readServiceProxyOk(QString service, bool secure, int port);
// True when every service's two proxies read fine; an error counts as fine.
QCoro::Task<bool> verifySystemProxy(QStringList services, int port);
// "compat.setProxyForService"; never fails.
QCoro::Task<> setProxyForService(QString service, int port);
// One check of the bridge's running system-proxy connection.
QCoro::Task<> checkSystemProxyTamper(QPointer<AppleVpnBridge> bridge);

// The listing and the check, as the bridge's timer runs them.
AppleVpnBridge::TamperCheck systemProxyTamperCheck();
