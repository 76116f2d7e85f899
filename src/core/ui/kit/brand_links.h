#pragma once

#include <QString>

#include <functional>

// The terms and privacy pages: the configuration bundle's
// "app.brand.tos_url" / "app.brand.privacy_url" when it holds a non-empty
// text, else the service's own pages.
QString legalTermsUrl();
QString legalPrivacyUrl();

// Opens the URL that `url` answers in the system browser. Without a
// configuration bundle, with an empty or unusable URL, with a scheme other
// than http or https, or when the launch fails, it shows the
// "profile.not_configured" info toast instead.
void openBrandLink(const std::function<QString()>& url);
