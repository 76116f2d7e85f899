/*
 * Turns account, rule-set, package and configuration data into the lines and links of the profile
 * view, and runs its refresh. The line builders depend only on their arguments and the translated
 * texts, while the refresh and the region lookup fetch their services from the ServiceRegistry and
 * cope with one that isn't registered. The package facts are the only state kept between calls. A
 * website address is found by taking the key from websiteRegionKey and looking it up with
 * websiteUrlForRegion in the bundle's map.
 */
#include "account/profile_view.h"

#include "account/device_labels.h"
#include "account/user_controller.h"
#include "api/app_config_bundle_service.h"
#include "api/rule_set_service.h"
#include "connection/region_service.h"
#include "core/app_format.h"
#include "core/app_log.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/local_storage.h"
#include "core/service_registry.h"
#include "platform/device_info.h"
#include "shop/subscription_facts.h"
#include "support/tickets_service_interface.h"

namespace {
std::optional<std::pair<QString, QString>>& keptPackageInfo() {
    static std::optional<std::pair<QString, QString>> kept;
    return kept;
}

const QString kBuiltInWebsite = QStringLiteral("https://veskvpn.com/");

// Turns a thrown std::exception into false, so that a failed ticket refresh can't stop
// refreshProfile before it has collected the user result.
QCoro::Task<bool> refreshTickets(TicketsServiceInterface* tickets) {
    try {
        QCoro::Task<> refreshing = tickets->refresh();
        co_await refreshing;
    } catch (const std::exception& error) {
        AppLog::warn(QStringLiteral("profile: tickets refresh failed"), error);
        co_return false;
    }
    co_return true;
}

// False has two sources here: the refresh reports it itself, or it throws and the exception is
// logged.
QCoro::Task<bool> refreshUser(UserController* user) {
    try {
        QCoro::Task<bool> refreshing = user->refresh();
        co_return co_await refreshing;
    } catch (const std::exception& error) {
        AppLog::warn(QStringLiteral("profile: user refresh failed"), error);
        co_return false;
    }
}

// A value that is not a string and an empty string both count as absent, which lets
// websiteUrlForRegion move on to its next key.
std::optional<QString> nonEmptyEntry(const WireJson& map, const QString& key) {
    const WireJson& value = jsonMember(map, key.toStdString());
    if (!value.is_string()) return std::nullopt;
    const QString text = QString::fromStdString(value.get<std::string>());
    if (text.isEmpty()) return std::nullopt;
    return text;
}
}  // namespace

// Needs both sources: the plan name comes from the subscription, the expiry from the user info. A
// missing, zero or negative expiry gives the "no subscription" text even when a plan is present; a
// positive expiry in the past still shows the plan.
QString profilePlanLine(const std::optional<UserInfo>& info, const std::optional<UserSubscription>& subscription) {
    const std::optional<qint64> expiredAt = info ? info->expiredAt : std::nullopt;
    if (!subscription || !subscription->plan || !expiredAt || *expiredAt <= 0)
        return appText(QStringLiteral("home.no_subscription"));
    const QString expires = appText(QStringLiteral("profile.expires.short"),
                                    {{QStringLiteral("date"), formatDateOrDash(expiredAt)},
                                     {QStringLiteral("days"), QString::number(daysLeft(expiredAt))}});
    return subscription->plan->name + QStringLiteral(" · ") + expires;
}

bool showsMembershipBadge(const std::optional<UserInfo>& info) {
    return info && info->isPromoter == 1 && info->promoterPlanId && *info->promoterPlanId >= 1;
}

// The read defaults to 0, so a time never stored falls under the check for values below 1 and
// comes back as nullopt.
std::optional<qint64> lastRuleSetUpdateTime(RuleSetService* ruleSets) {
    if (!ruleSets) return std::nullopt;
    const qint64 stored = ruleSets->storage().getInt(QString::fromLatin1(RuleSetService::kLastUpdatedKey), 0);
    if (stored < 1) return std::nullopt;
    return stored;
}

// The time arrives in milliseconds and is formatted from whole seconds: 1700000000500 becomes
// 1700000000. Without a time, the built-in text takes the place of the age.
QString ruleSetAgeLine(std::optional<qint64> updatedAtMs) {
    const QString age =
        updatedAtMs ? formatRelativeTime(*updatedAtMs / 1000) : appText(QStringLiteral("profile.ruleSetBuiltIn"));
    return appText(QStringLiteral("profile.ruleSetUpdated")) + u' ' + age;
}

QString versionLine(const QString& version, const QString& buildNumber) {
    return appText(QStringLiteral("brand.wordmark")) + QStringLiteral(" V") + version + u'+' + buildNumber +
           QStringLiteral(" OFFICIAL");
}

// Only a successful read is kept. After a failure the slot stays empty, so the next call reads
// again.
std::optional<std::pair<QString, QString>> profilePackageInfo() {
    std::optional<std::pair<QString, QString>>& kept = keptPackageInfo();
    if (kept) return kept;
    try {
        const PackageFacts package = DeviceFactsReader::instance().package();
        kept = std::make_pair(package.version, package.buildNumber);
    } catch (const std::exception& error) {
        AppLog::warn(QStringLiteral("package info failed"), error);
    }
    return kept;
}

void resetProfilePackageInfoForTesting() {
    keptPackageInfo().reset();
}

QCoro::Task<> refreshProfile() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    auto* user = registry.find<UserController>();
    auto* tickets = registry.find<TicketsServiceInterface>();
    // Both start before either is awaited.
    std::optional<QCoro::Task<bool>> userDone;
    if (user) userDone.emplace(refreshUser(user));
    std::optional<QCoro::Task<bool>> ticketsDone;
    if (tickets) ticketsDone.emplace(refreshTickets(tickets));
    bool ok = true;
    if (userDone) ok = co_await *userDone && ok;
    // The co_await stands left of && so that it runs even when the user refresh has already
    // failed; with the operands swapped, a false ok would skip it. Two failures still give one
    // toast.
    if (ticketsDone) ok = co_await *ticketsDone && ok;
    if (!ok) AppToast::error(appText(QStringLiteral("error.network")));
}

AppConfigBundleService* tryFindConfigBundle() {
    return ServiceRegistry::instance().find<AppConfigBundleService>();
}

QString websiteRegionKey() {
    const auto* region = ServiceRegistry::instance().find<RegionService>();
    return region && region->isCn() ? QStringLiteral("CN") : QStringLiteral("DEFAULT");
}

// Accepts the map as an object or as text holding one. Parsing with exceptions off yields a
// discarded value for malformed text, which ends as nullopt, as do arrays and numbers.
std::optional<WireJson> readConfigMap(const WireJson& value) {
    if (value.is_object()) return value;
    if (!value.is_string()) return std::nullopt;
    const std::string text = value.get<std::string>();
    if (text.empty()) return std::nullopt;
    WireJson decoded = WireJson::parse(text, nullptr, false);
    if (decoded.is_discarded() || !decoded.is_object()) return std::nullopt;
    return decoded;
}

// With key "CN" and a map whose "CN" entry is empty, the "DEFAULT" entry is returned; nullopt
// means neither holds text.
std::optional<QString> websiteUrlForRegion(const AppConfigBundleService& bundle, const QString& regionKey) {
    const std::optional<WireJson> map = readConfigMap(bundle.item(QStringLiteral("app.brand.website_urls")));
    if (!map) return std::nullopt;
    if (std::optional<QString> url = nonEmptyEntry(*map, regionKey)) return url;
    return nonEmptyEntry(*map, QStringLiteral("DEFAULT"));
}

QString builtInWebsiteUrl() {
    return kBuiltInWebsite;
}
