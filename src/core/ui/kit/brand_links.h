#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// The terms and privacy pages: the configuration bundle's
// "app.brand.tos_url" / "app.brand.privacy_url" when it holds a non-empty
// text, else the service's own pages.
QString legalTermsUrl();
QString legalPrivacyUrl();

// Opens the URL that `url` answers in the system browser. Without a
// configuration bundle, with an empty or unusable URL, or with a scheme
// other than http or https, it shows the "profile.not_configured" info
// toast instead; a launch that fails is told as launchExternalUrl does.
void openBrandLink(const std::function<QString()>& url);

// Hands `url` to the system's URL launcher. When nothing opens it (no
// browser, as on a bare desktop) the user is told with the error toast
// "profile.website.failed" and the failure is logged; answers whether it
// was opened.
bool launchExternalUrl(const QUrl& url);
