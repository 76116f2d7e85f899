#include "connection/networksetup_output.h"

namespace {

constexpr char kLocalHost[] = "127.0.0.1";

// The rest of the line after `label`, trimmed.
QString valueAfter(const QString& line, QLatin1String label) {
    return line.mid(label.size()).trimmed();
}

}  // namespace

QStringList networkServiceNames(const QString& listing) {
    QStringList names;
    for (const QString& line : listing.split(u'\n')) {
        const QString name = line.trimmed();
        if (!name.isEmpty() && !name.contains(u'*')) names.append(name);
    }
    return names;
}

bool infoShowsIpAddress(const QString& info) {
    static const QLatin1String label("IP address:");
    for (const QString& line : info.split(u'\n')) {
        if (!line.startsWith(label)) continue;
        const QString value = valueAfter(line, label);
        if (!value.isEmpty() && value != u"none") return true;
    }
    return false;
}

bool proxyOutputIsLocal(const QString& output, int port) {
    bool enabled = false;
    QString server;
    int readPort = 0;
    static const QLatin1String enabledLabel("Enabled:");
    static const QLatin1String serverLabel("Server:");
    static const QLatin1String portLabel("Port:");
    for (const QString& line : output.split(u'\n')) {
        if (line.startsWith(enabledLabel)) {
            enabled = line.contains(u"Yes");
        } else if (line.startsWith(serverLabel)) {
            server = valueAfter(line, serverLabel);
        } else if (line.startsWith(portLabel)) {
            bool ok = false;
            const int value = valueAfter(line, portLabel).toInt(&ok);
            readPort = ok ? value : 0;
        }
    }
    return enabled && server == QLatin1String(kLocalHost) && readPort == port;
}
