/*
 * Turns the helper's command line into a HelperOptions value. The options are declared with their
 * defaults, read, copied and checked; the first problem ends the parse with a text in `error` and
 * no value, so a caller that gets options has passed every check. The socket's path is derived
 * later from the chosen directory.
 */
#include "helper_options.h"

#include "helper_config.h"
#include "proxy_monitor.h"

#include <QCommandLineParser>

std::optional<HelperOptions> HelperOptions::parse(const QStringList& arguments, const QString& executableDir,
                                                  QString* error) {
    QCommandLineParser parser;
    const QCommandLineOption socketDir("socket-dir", "Directory of the listening socket (mode 0700).", "dir",
                                       kDefaultSocketDirectory);
    const QCommandLineOption networksetup("networksetup", "Path of the network configuration tool.", "path",
                                          ProxyMonitor::kDefaultNetworksetup);
    const QCommandLineOption teamKey("team-key", "PEM file of the trusted team's Ed25519 public key.", "file");
    const QCommandLineOption pollInterval("poll-interval-ms", "Period of the proxy poll in milliseconds.", "ms",
                                          "1000");
    parser.addOptions({socketDir, networksetup, teamKey, pollInterval});
    // parse() returns false on a bad option, where process() would print the text and exit the
    // program itself.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = "unexpected argument: " + parser.positionalArguments().first();
        return std::nullopt;
    }
    HelperOptions options;
    options.socketDirectory = parser.value(socketDir);
    options.networksetup = parser.value(networksetup);
    // This default depends on where the executable lies, so it is built here and not declared with
    // the option.
    options.teamKeyPath =
        parser.isSet(teamKey) ? parser.value(teamKey) : executableDir + "/" + QString(kTeamKeyFileName);
    bool ok = false;
    const int interval = parser.value(pollInterval).toInt(&ok);
    // Text such as "1s", or a number too large for an int, clears `ok`; 0 converts but fails the
    // range.
    if (!ok || interval < 1 || interval > 3'600'000) {
        *error = "--poll-interval-ms must be a number of milliseconds from 1 to 3600000";
        return std::nullopt;
    }
    options.pollInterval = std::chrono::milliseconds(interval);
    if (options.socketDirectory.isEmpty() || options.networksetup.isEmpty()) {
        *error = "--socket-dir and --networksetup must not be empty";
        return std::nullopt;
    }
    return options;
}

QString HelperOptions::socketPath() const {
    return socketDirectory + "/" + QString(HelperConfig::machServiceName);
}
