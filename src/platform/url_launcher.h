#pragma once

#include <QUrl>

#include <functional>

// The one way the client hands an address to the desktop (the browser, the
// mail program). Tests put an opener of their own in place of the system's
// and look at the addresses it was given.
namespace UrlLauncher {

using Opener = std::function<bool(const QUrl& url)>;

// The scheme of macOS's system settings panes, which opens nothing here.
inline constexpr char kSystemSettingsScheme[] = "x-apple.systempreferences";

// Hands the address on; false when the desktop could not open it (always
// for a system settings pane).
bool open(const QUrl& url);

// Replaces the system's opener; an empty one puts it back.
void setOpener(Opener opener);

}  // namespace UrlLauncher
