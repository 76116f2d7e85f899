#include "connection/networksetup_output.h"

#include <utility>

namespace {

constexpr char kLocalHost[] = "127.0.0.1";

// The rest of the line after `label`, trimmed.
QString valueAfter(const QString& line, QLatin1String label) {
    return line.mid(label.size()).trimmed();
}

}  // namespace

QStringList networkServiceNames(const QString& listing) {
    // The tool's first line explains the asterisk; a name that begins with
    // one is a disabled service. Every other name is a service, as the
    // privileged helper lists them, whatever words it holds.
    QStringList lines = listing.split(u'\n');
    lines.removeFirst();
    QStringList names;
    for (const QString& line : std::as_const(lines)) {
        const QString name = line.trimmed();
        if (!name.isEmpty() && !name.startsWith(u'*')) names.append(name);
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
