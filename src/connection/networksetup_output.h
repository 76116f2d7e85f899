#pragma once

// Readers of what the network configuration tool prints, for the
// system-proxy tamper check.

#include <QString>
#include <QStringList>

// The service names of "-listallnetworkservices": each line after the first
// (the tool's note on the asterisk) trimmed, without empty lines and the
// names that begin with "*" (disabled services).
QStringList networkServiceNames(const QString& listing);
// Whether "-getinfo" shows an IP address (a value other than "none").
bool infoShowsIpAddress(const QString& info);
// Whether "-getwebproxy" or "-getsecurewebproxy" shows the proxy on, at
// 127.0.0.1 and `port`.
bool proxyOutputIsLocal(const QString& output, int port);
