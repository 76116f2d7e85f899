#pragma once

#include "core/wire_json.h"

#include <QList>
#include <QString>

#include <optional>

// One way of withdrawing commission the site offers.
struct WithdrawMethod {
    QString value;
    QString label;
    bool operator==(const WithdrawMethod&) const = default;
};

// The site's urgent notice; present only when it has a title or a content.
struct UrgentNotice {
    QString title;
    QString content;
    bool operator==(const UrgentNotice&) const = default;
};

// The service's switches, limits and texts, as the site configuration sends
// them. The defaults are the values before the first load.
struct SiteConfig {
    static constexpr int kDefaultWithdrawLimit = 10000;

    bool isEmailVerify = false;
    bool isInviteForce = false;
    bool isAnonymousRegister = false;
    bool isGiftcardEnable = true;
    bool withdrawClose = false;
    // The smallest withdrawal, in hundredths of the currency unit.
    int withdrawLimit = kDefaultWithdrawLimit;
    QList<WithdrawMethod> withdrawMethods;
    std::optional<QString> websiteUrl;
    // The service's view of the country of the client's address.
    std::optional<QString> clientIpRegion;
    bool planChangeEnable = true;
    bool surplusEnable = false;
    QString currencySymbol = QStringLiteral("¥");
    std::optional<UrgentNotice> urgentNotice;

    // Reads the site "data" object leniently; a member that is missing or of
    // the wrong kind keeps its default. Anything but an object gives the defaults.
    static SiteConfig fromJson(const WireJson& json);

    bool operator==(const SiteConfig&) const = default;
};
