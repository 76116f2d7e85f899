#include "platform/url_launcher.h"

#include "core/app_log.h"
#include "core/async.h"
#include "platform/desktop_opener.h"

#include <QDesktopServices>

namespace {
UrlLauncher::Opener& installedOpener() {
    static UrlLauncher::Opener opener;
    return opener;
}

QCoro::Task<> runDesktopOpener(QUrl url, UrlLauncher::FailureHandler onFailed) {
    QCoro::Task<FileOpenResult> opening = DesktopOpener::open(url.toString(QUrl::FullyEncoded));
    const FileOpenResult result = co_await opening;
    if (result.ok()) co_return;
    // Only the scheme: the address itself may carry anything.
    AppLog::warn(QStringLiteral("open link: nothing opened it (") + url.scheme() + QStringLiteral("): ") +
                 result.message);
    if (onFailed) onFailed();
}
}  // namespace

namespace UrlLauncher {

bool open(const QUrl& url, FailureHandler onFailed) {
    if (const Opener& opener = installedOpener()) return opener(url);
    // macOS's settings panes have no counterpart here; handed to the
    // desktop, the address would only raise a "no application" prompt.
    if (url.scheme() == QLatin1String(kSystemSettingsScheme)) return false;
    if (!DesktopOpener::isAvailable()) return QDesktopServices::openUrl(url);
    fireAndForget(runDesktopOpener(url, std::move(onFailed)));
    return true;
}

void setOpener(Opener opener) {
    installedOpener() = std::move(opener);
}

}  // namespace UrlLauncher
