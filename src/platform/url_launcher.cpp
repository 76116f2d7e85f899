#include "platform/url_launcher.h"

#include <QDesktopServices>

namespace {
UrlLauncher::Opener& installedOpener() {
    static UrlLauncher::Opener opener;
    return opener;
}
}  // namespace

namespace UrlLauncher {

bool open(const QUrl& url) {
    if (const Opener& opener = installedOpener()) return opener(url);
    // macOS's settings panes have no counterpart here; handed to the
    // desktop, the address would only raise a "no application" prompt.
    if (url.scheme() == QLatin1String(kSystemSettingsScheme)) return false;
    return QDesktopServices::openUrl(url);
}

void setOpener(Opener opener) {
    installedOpener() = std::move(opener);
}

}  // namespace UrlLauncher
