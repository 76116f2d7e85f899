#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The helper's settings, all from its command line. Nothing a client sends
// can change them.
struct HelperOptions {
    static constexpr char kDefaultSocketDirectory[] = "/run/veskvpn";
    static constexpr char kTeamKeyFileName[] = "team.pub";

    // Where the listening socket lives; must be private to the helper's user.
    QString socketDirectory = kDefaultSocketDirectory;
    // The network configuration tool.
    QString networksetup;
    // PEM file of the trusted team's Ed25519 public key; by default
    // "team.pub" beside the helper's executable.
    QString teamKeyPath;
    std::chrono::milliseconds pollInterval{1000};

    // `arguments` as QCoreApplication::arguments() gives them; on a bad
    // command line the text for the user is put into `error`.
    static std::optional<HelperOptions> parse(const QStringList& arguments, const QString& executableDir,
                                              QString* error);
    QString socketPath() const;
};
