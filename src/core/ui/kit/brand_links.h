#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// The terms and privacy pages: the configuration bundle's
// "app.brand.tos_url" / "app.brand.privacy_url" when it holds a non-empty
// text, else empty: the client has no legal address of its own.
QString legalTermsUrl();
QString legalPrivacyUrl();

// Opens the URL that `url` answers in the system browser. Without a
// configuration bundle or with an empty URL it shows the
// "profile.not_configured" info toast instead; a URL that is no web address
// (unusable, or a scheme other than http or https) and one that nothing
// opens give the "profile.website.failed" error toast.
void openBrandLink(const std::function<QString()>& url);

// What the user is told when nothing opened a link.
using LaunchFailure = std::function<void()>;
// The error toast "profile.website.failed".
void showLaunchFailed();

// Hands `url` to the system's URL launcher. When nothing opens it (no
// browser, as on a bare desktop) the failure is logged and `onFailed` runs,
// at once when the launcher refuses it, else once the desktop's opener has
// said so; answers whether the launcher took it.
bool launchExternalUrl(const QUrl& url, LaunchFailure onFailed = showLaunchFailed);
