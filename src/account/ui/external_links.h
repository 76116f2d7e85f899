#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

// Asks first ("profile.external_link.*", with the host the link leads to
// under the message), then hands the URL to the system browser. A URL that
// is not openableWebLink, or that no browser opens, shows the error
// toast "profile.website.failed". Cancelling opens nothing. Never fails.
QCoro::Task<> openExternalLinkWithConfirm(QString url);

// The help group's links. Terms and privacy need the configuration bundle
// (without it, the info toast "profile.not_configured"); its item, else the
// service's own page. The web site is the bundle's for this region, else
// the product's own.
QCoro::Task<> openTermsLink();
QCoro::Task<> openPrivacyLink();
QCoro::Task<> openOfficialWebsite();
