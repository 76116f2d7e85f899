/*
 * Reads the site configuration's JSON into a SiteConfig, leniently. SiteConfig::fromJson starts
 * from the struct's defaults and overwrites them one after the other, passing the values through
 * small readers that decide what a missing or wrongly typed one becomes. The readers share no
 * state, so the fallback of a member depends only on the reader chosen for it.
 */
#include "api/site_config.h"

#include <cmath>
#include <limits>

namespace {

// An empty string counts as present: an empty "currency_symbol" stays empty and does not become
// "¥", because only a value that is not a string gives none.
std::optional<QString> optionalText(const WireJson& json, const char* key) {
    const WireJson& value = jsonMember(json, key);
    if (!value.is_string()) return std::nullopt;
    return value.get<QString>();
}

// True when the member is absent, else read leniently.
bool flagDefaultOn(const WireJson& json, const char* key) {
    // Absence is tested first, so a missing switch reads as true and json[key] is evaluated only
    // for a key that exists.
    return !json.contains(key) || jsonBool(json[key]);
}

// Whole currency units, a number or a numeric text, to hundredths.
int readWithdrawLimit(const WireJson& value) {
    std::optional<double> units;
    if (value.is_number()) {
        units = value.get<double>();
    } else if (value.is_string()) {
        bool ok = false;
        const double parsed = value.get<QString>().trimmed().toDouble(&ok);
        if (ok) units = parsed;
    }
    if (!units) return SiteConfig::kDefaultWithdrawLimit;
    // Rounding matters because decimal amounts are inexact in binary: 0.29 * 100.0 is slightly
    // below 29, and a bare cast would store 28.
    const double hundredths = std::round(*units * 100.0);
    // "inf", "nan" and amounts past an int are no limit the client can hold.
    if (!std::isfinite(hundredths) || hundredths > std::numeric_limits<int>::max() ||
        hundredths < std::numeric_limits<int>::min())
        return SiteConfig::kDefaultWithdrawLimit;
    // Only reached for a finite value within int's range; converting a double outside it would be
    // undefined behaviour.
    return static_cast<int>(hundredths);
}

QList<WithdrawMethod> readWithdrawMethods(const WireJson& value) {
    QList<WithdrawMethod> methods;
    if (!value.is_array()) return methods;
    // Accepts objects with "value" and "label" as well as plain strings, even mixed in one array.
    // Entries without a usable value are dropped, a missing label falls back to the value, and
    // order and duplicates are kept.
    for (const WireJson& item : value) {
        if (item.is_object()) {
            const QString method = jsonString(item, "value");
            if (method.isEmpty()) continue;
            const QString label = jsonString(item, "label");
            methods.append({method, label.isEmpty() ? method : label});
        } else if (item.is_string()) {
            const QString method = item.get<QString>();
            if (!method.isEmpty()) methods.append({method, method});
        }
    }
    return methods;
}

std::optional<UrgentNotice> readUrgentNotice(const WireJson& value) {
    if (!value.is_object()) return std::nullopt;
    UrgentNotice notice{optionalText(value, "title").value_or(QString()),
                        optionalText(value, "content").value_or(QString())};
    if (notice.title.isEmpty() && notice.content.isEmpty()) return std::nullopt;
    return notice;
}

}  // namespace

SiteConfig SiteConfig::fromJson(const WireJson& json) {
    SiteConfig config;
    if (!json.is_object()) return config;
    config.isEmailVerify = jsonBool(json, "is_email_verify");
    config.isInviteForce = jsonBool(json, "is_invite_force");
    config.isAnonymousRegister = jsonBool(json, "is_anonymous_register");
    config.isGiftcardEnable = flagDefaultOn(json, "is_giftcard_enable");
    config.withdrawClose = jsonBool(json, "withdraw_close");
    config.withdrawLimit = readWithdrawLimit(jsonMember(json, "withdraw_limit_yuan"));
    config.withdrawMethods = readWithdrawMethods(jsonMember(json, "withdraw_methods"));
    config.websiteUrl = optionalText(json, "website_url");
    config.clientIpRegion = optionalText(json, "client_ip_region");
    config.planChangeEnable = flagDefaultOn(json, "plan_change_enable");
    config.surplusEnable = jsonBool(json, "surplus_enable");
    config.currencySymbol = optionalText(json, "currency_symbol").value_or(QStringLiteral("¥"));
    config.urgentNotice = readUrgentNotice(jsonMember(json, "urgent_notice"));
    return config;
}
