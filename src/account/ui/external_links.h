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

// The help group's links. Terms and privacy are the configuration bundle's
// items: without the bundle or the item, the info toast
// "profile.not_configured" (no page of our own stands in). The web site is
// the bundle's for this region, else the product's own.
QCoro::Task<> openTermsLink();
QCoro::Task<> openPrivacyLink();
QCoro::Task<> openOfficialWebsite();
