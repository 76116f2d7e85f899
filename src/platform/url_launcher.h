#pragma once

#include <QUrl>

#include <functional>

// The one way the client hands an address to the desktop (the browser, the
// mail program). Tests put an opener of their own in place of the system's
// and look at the addresses it was given.
namespace UrlLauncher {

using Opener = std::function<bool(const QUrl& url)>;
// Runs when the desktop's opener reports, after the launch, that nothing
// opened the address.
using FailureHandler = std::function<void()>;

// The scheme of macOS's system settings panes, which opens nothing here.
inline constexpr char kSystemSettingsScheme[] = "x-apple.systempreferences";

// Hands the address on; false when the desktop could not take it (always
// for a system settings pane). Where the desktop has xdg-open, it is run on
// the address and waited for (DesktopOpener): an exit that says nothing
// opened it is logged and calls `onFailed` on a later turn. A test's
// opener answers at once.
bool open(const QUrl& url, FailureHandler onFailed = {});

// Replaces the system's opener; an empty one puts it back.
void setOpener(Opener opener);

}  // namespace UrlLauncher
