#pragma once

#include "account/user_info.h"
#include "account/user_subscription.h"
#include "core/wire_json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class AppConfigBundleService;
class RuleSetService;

// What the profile screen shows of the account, apart from its widgets.

// The header's second line: the plan's name and "profile.expires.short"
// (date and whole days left, 0 once passed) joined by " · ", for a
// subscription with a plan and an expiry above 0; else "home.no_subscription".
QString profilePlanLine(const std::optional<UserInfo>& info, const std::optional<UserSubscription>& subscription);
// Whether the membership badge shows: a promoter (is_promoter 1) with a
// promoter plan id of 1 or more.
bool showsMembershipBadge(const std::optional<UserInfo>& info);

// The time of the last rule-set update in which every set was current, from
// "rule_set.last_updated" (epoch milliseconds); none below 1 or without the
// service.
std::optional<qint64> lastRuleSetUpdateTime(RuleSetService* ruleSets);
// The footer's second line: "profile.ruleSetUpdated", a blank, then how long
// ago the last complete update was, or "profile.ruleSetBuiltIn".
QString ruleSetAgeLine(std::optional<qint64> updatedAtMs);
// The footer's first line: "brand.wordmark", " V", version, "+", build, " OFFICIAL".
QString versionLine(const QString& version, const QString& buildNumber);

// The application's version and build number, read from the package
// information at the first successful ask and kept for the process; none
// while the platform cannot say.
std::optional<std::pair<QString, QString>> profilePackageInfo();
// Forgets the kept package information (tests install other readers).
void resetProfilePackageInfoForTesting();

// The pull of the profile page: the user data (a refresh younger than 30 s
// is joined) and, when the tickets service is registered, the tickets; one
// "error.network" toast when either failed. Never fails.
QCoro::Task<> refreshProfile();

// The registered configuration bundle, or none.
AppConfigBundleService* tryFindConfigBundle();
// "CN" while the region service says mainland China, else "DEFAULT".
QString websiteRegionKey();
// A bundle value as a map: a map as is, a text holding a JSON object decoded;
// none for anything else (a text that does not decode included).
std::optional<WireJson> readConfigMap(const WireJson& value);
// The web site for this device's region from "app.brand.website_urls": the
// region's entry, else "DEFAULT"'s, each only as a non-empty text; none when
// neither.
std::optional<QString> websiteUrlForRegion(const AppConfigBundleService& bundle,
                                           const QString& regionKey = websiteRegionKey());
// The product's own web site, used when the bundle names none.
QString builtInWebsiteUrl();
