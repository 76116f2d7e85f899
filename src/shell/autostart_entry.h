#pragma once

#include <QString>

#include <optional>

// Launch at login on a Linux desktop: an XDG autostart entry,
// "<autostart dir>/com.veskvpn.veskvpn.desktop", that starts the client with
// "--launched-at-login". The folder is $XDG_CONFIG_HOME/autostart (an
// absolute XDG_CONFIG_HOME only, as the XDG base directory rules say; else
// ~/.config/autostart).
class AutostartEntry {
public:
    static constexpr char kFileName[] = "com.veskvpn.veskvpn.desktop";
    static constexpr char kLaunchedAtLoginArgument[] = "--launched-at-login";

    // `executable` is the absolute path of the program the entry starts.
    explicit AutostartEntry(QString executable);

    // The folder the desktop reads autostart entries from.
    static QString folder();
    QString entryPath() const;

    // "enabled" while the entry exists and is not Hidden=true, "unavailable"
    // when the folder cannot be written, else "notRegistered". Never
    // "requiresApproval": nothing asks the user on Linux.
    QString status() const;
    // Writes the entry (atomically) or removes it, then answers status();
    // "unavailable" when the folder or the file cannot be written.
    QString setEnabled(bool enabled);

    // The entry's text for the executable; none for a path that an entry
    // cannot hold (not absolute, or with a control character).
    static std::optional<QByteArray> entryText(const QString& executable);
    // The Exec value's quoted first argument (the desktop entry rules:
    // double quotes, the reserved characters escaped, "%" doubled).
    static QString quoteExecArgument(const QString& argument);

private:
    QString m_executable;
};
