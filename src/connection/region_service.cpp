/*
 * Collects hints about the device's country, weighs them in a fixed order and publishes the
 * result. A detection reads the signals, the stored country and the override, lets decideRegion
 * choose, and may ask once for the public address's country to settle a doubtful case. The outcome
 * goes to memory, to the store when the verdict says so, to the isCn flag and to the VPN settings'
 * region. A server override is stored apart and outranks the other inputs, and a locked region
 * stops detection.
 */
#include "connection/region_service.h"

#include "api/config_api.h"
#include "api/endpoint_overrides.h"
#include "api/http_client.h"
#include "api/ip_address.h"
#include "api/site_config_service.h"
#include "connection/vpn_settings_controller.h"
#include "core/app_format.h"
#include "core/app_log.h"
#include "core/async.h"
#include "core/enum_text.h"
#include "core/local_storage.h"

#include <QLocale>
#include <QPointer>
#include <QRegularExpression>

#include <memory>
#include <vector>

namespace {

QString text(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("null");
}

// Lets an empty stored value count as absent, so the rules need to handle only one form of
// "nothing".
std::optional<QString> nonEmpty(const QString& value) {
    if (value.isEmpty()) return std::nullopt;
    return value;
}

// An answer without a public address is turned into a failure, so it does not count as a result in
// the race between the echo services.
QCoro::Task<QString> fetchAddressFrom(HttpClient& client, QString url) {
    HttpRequest request;
    request.method = QStringLiteral("GET");
    request.path = url;
    QCoro::Task<HttpResponse> fetching = client.fetch(std::move(request));
    const HttpResponse response = co_await fetching;
    const std::optional<QString> address = firstPublicIpv4In(QString::fromUtf8(response.bytes));
    if (!address) throw std::runtime_error("no public address in the answer");
    co_return *address;
}

QCoro::Task<> redetect(RegionService* service, SiteConfigService* site) {
    QPointer<RegionService> guard(service);
    bool detected = false;
    try {
        QCoro::Task<> refreshing = site->refresh();
        co_await refreshing;
        if (site->loaded() && guard) {
            QCoro::Task<std::optional<QString>> detecting = guard->detect(site->config().clientIpRegion);
            co_await detecting;
            // Set only after detect has finished, so a failed refresh, an unloaded configuration
            // or a throwing detection all lead to the second attempt below.
            detected = true;
        }
    } catch (const std::exception& error) {
        AppLog::debug(QStringLiteral("[region] redetect with the site's address failed: ") +
                      QString::fromUtf8(error.what()));
    }
    if (detected || !guard) co_return;
    // Runs without an address country, so the verdict rests on the device's signals, the stored
    // values and possibly the echo probe.
    QCoro::Task<std::optional<QString>> fallback = guard->detect();
    co_await fallback;
}

}  // namespace

// Matches the whole zone name, case included; a missing zone counts as no.
bool isChinaTimezone(const std::optional<QString>& timezone) {
    static const QStringList zones{"Asia/Shanghai", "Asia/Urumqi",  "Asia/Chongqing",
                                   "Asia/Harbin",   "Asia/Kashgar", "PRC"};
    return timezone && zones.contains(*timezone);
}

// The script decides before the country: "zh_Hans_HK" is simplified and "zh-Hant-CN" is not.
// Without a script the first two-letter part decides, so "zh-CN" passes and "zh-TW" fails. A bare
// "zh" counts as simplified.
bool isSimplifiedChinese(const std::optional<QString>& tag) {
    if (!tag || tag->isEmpty()) return false;
    const QStringList parts = QString(*tag).replace(u'_', u'-').toLower().split(u'-');
    if (parts.first() != u"zh") return false;
    const QStringList rest = parts.mid(1);
    if (rest.contains(u"hant")) return false;
    if (rest.contains(u"hans")) return true;
    for (const QString& part : rest)
        if (part.size() == 2) return part == u"cn";
    return true;
}

// Pure function of its inputs, so detect can run it again with the echo answer added. Example:
// zone Asia/Shanghai, language en-US, region US and no address give US from "region" with
// needsEcho set. With echo CN the second run gives CN from "echo"; with another echo country it
// stays US and asks no more.
RegionVerdict decideRegion(const std::optional<QString>& override, const std::optional<QString>& persisted,
                           const RegionInputs& inputs, const std::optional<QString>& echo) {
    std::optional<QString> trusted;
    // An untrusted or blank address country is dropped here, so the rules below see only a
    // trimmed, upper-case code or none.
    if (inputs.ipTrusted && inputs.ipCountry) {
        const QString country = inputs.ipCountry->trimmed().toUpper();
        if (!country.isEmpty()) trusted = country;
    }
    const bool chinaZone = isChinaTimezone(inputs.timezone);
    // Only the time zone hints at China, and no address says where the device is.
    const bool wantsEcho = chinaZone && !trusted && !echo;
    const QString cn = QStringLiteral("CN");

    if (override && !override->isEmpty()) return {override->toUpper(), "override", true, false};
    // A stored CN outranks the fresh signals, so only an override can lead away from it. It is
    // already in the store and needs no new write.
    if (persisted == cn) return {cn, "sticky", false, false};
    if (inputs.region == cn) return {cn, "region", true, false};
    if (chinaZone && isSimplifiedChinese(inputs.languageTag)) return {cn, "tz_lang", true, false};
    // The SIM country is compared in lower case, while the other country values are compared with
    // upper-case CN.
    if (inputs.simCountry == u"cn") return {cn, "sim", true, false};
    // The address alone is weaker evidence than address and time zone together: this verdict is
    // persisted and becomes sticky, whereas the address-only CN rule below is not stored.
    if (trusted == cn && chinaZone) return {cn, "ip_tz", true, false};
    if (echo == cn) return {cn, "echo", true, false};
    if (trusted == cn) return {cn, "ip", false, wantsEcho};
    // Without a trusted address the system region is the best remaining hint. It is stored even
    // when an echo is still wanted, because the probe may bring no answer.
    if (!trusted && inputs.region && !inputs.region->isEmpty()) return {inputs.region, "region", true, wantsEcho};
    // Nothing usable was found, so the stored country stands; it may be none.
    if (!trusted) return {persisted, "cached", false, wantsEcho};
    return {trusted, "ip", true, false};
}

// Five dotted groups give no match, since neither the first four nor the last four stand alone. A
// group such as 999 fits the pattern but is dropped by the literal check, and the search goes on
// to the next candidate.
std::optional<QString> firstPublicIpv4In(const QString& text) {
    // Whole addresses only: no digit or "digit." right before, no digit or
    // ".digit" right after.
    static const QRegularExpression pattern(QStringLiteral(R"((?<!\d)(?<!\d\.)\d{1,3}(?:\.\d{1,3}){3}(?!\d)(?!\.\d))"));
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QString candidate = matches.next().captured(0);
        if (isIpv4Literal(candidate) && isPublicIpv4(candidate)) return candidate;
    }
    return std::nullopt;
}

// Takes only the echo services and certificates; the time limits keep their defaults.
RegionService::Settings RegionService::Settings::fromOverrides() {
    Settings settings;
    settings.ipEchoUrls = EndpointOverrides::current().ipEchoUrls;
    settings.extraCaCertificates = EndpointOverrides::current().extraCaCertificates;
    return settings;
}

RegionService::RegionService(LocalStorage& storage, VpnSettingsController& vpnSettings, Settings settings,
                             QObject* parent)
    : QObject(parent), m_storage(storage), m_vpnSettings(vpnSettings), m_settings(std::move(settings)) {}

RegionService::~RegionService() = default;

void RegionService::onInit() {
    // Publishes the flag from the stored country before any detection has run, so a start without
    // fresh signals keeps the last persisted verdict.
    setIsCn(currentCountry() == u"CN");
    const QString override = storedOverride();
    if (!override.isEmpty()) m_source = QStringLiteral("override");
    AppLog::debug("[region] init: persisted=" + m_storage.getString(kCountryKey) + " override=" + override +
                  " isCn=" + formatFlag(m_isCn));
}

// The country in memory comes first because it may hold a verdict that was deliberately not
// persisted, such as CN from the address alone.
std::optional<QString> RegionService::currentCountry() const {
    if (m_country) return m_country;
    return nonEmpty(m_storage.getString(kCountryKey));
}

QString RegionService::storedOverride() {
    return m_storage.getString(kOverrideKey);
}

// The member is set before the signal, so a slot that reads isCn sees the new value.
void RegionService::setIsCn(bool isCn) {
    if (m_isCn == isCn) return;
    m_isCn = isCn;
    emit isCnChanged(isCn);
}

QCoro::Task<std::optional<QString>> RegionService::detect(std::optional<QString> ipCountry, bool useIp) {
    QPointer<RegionService> self(this);
    // A locked region leaves the flag, the source and the store untouched; the caller gets the
    // country already known.
    if (m_vpnSettings.regionLocked()) {
        AppLog::debug(QStringLiteral("[region] detect skipped: the region is locked"));
        co_return currentCountry();
    }
    QCoro::Task<RegionSignals> fetching = fetchSignals();
    const RegionSignals found = co_await fetching;
    // The service may be destroyed during a wait, so the guard is checked before members are used
    // again.
    if (!self) co_return std::nullopt;

    // The address says where the traffic leaves, so it is not trusted when a VPN is suspected or
    // the caller rules it out.
    RegionInputs inputs{ipCountry,       useIp && !found.vpnSuspected, found.region, found.timezone, found.languageTag,
                        found.simCountry};
    AppLog::debug("[region] signals: ip=" + text(ipCountry) + " trusted=" + formatFlag(inputs.ipTrusted) +
                  " (useIp=" + formatFlag(useIp) + " vpnSuspected=" + formatFlag(found.vpnSuspected) +
                  ") region=" + text(found.region) + " tz=" + text(found.timezone) +
                  " lang=" + text(found.languageTag) + " sim=" + text(found.simCountry));

    const std::optional<QString> persisted = nonEmpty(m_storage.getString(kCountryKey));
    const std::optional<QString> override = nonEmpty(storedOverride());
    RegionVerdict verdict = decideRegion(override, persisted, inputs);
    if (verdict.needsEcho && !m_echoProbed) {
        // Set before the wait, so an overlapping detection cannot start a second probe. A failed
        // probe is not repeated by this service object either.
        m_echoProbed = true;
        QCoro::Task<std::optional<QString>> probing = echoProbe();
        const std::optional<QString> echo = co_await probing;
        if (!self) co_return std::nullopt;
        // Override and stored country are the values read before the probe, so both runs judge the
        // same state apart from the echo.
        if (echo) verdict = decideRegion(override, persisted, inputs, echo);
    }

    m_source = verdict.source;
    if (verdict.country) {
        m_country = verdict.country;
        if (verdict.persist) {
            QCoro::Task<> storing = m_storage.write(kCountryKey, verdict.country->toStdString());
            co_await storing;
            if (!self) co_return std::nullopt;
        }
    }
    // A verdict without a country falls back to the known one. If CN came from the address alone
    // earlier, it is only in memory, and this keeps the flag on when later signals say nothing.
    setIsCn(verdict.country.value_or(currentCountry().value_or(QString())) == u"CN");
    AppLog::info("[region] verdict: " + text(verdict.country) + " source=" + verdict.source +
                 " persist=" + formatFlag(verdict.persist) + " isCn=" + formatFlag(m_isCn));
    QCoro::Task<> applying = applyDetected(m_isCn ? DetectedRegion::cn : DetectedRegion::global);
    co_await applying;
    if (!self) co_return std::nullopt;
    co_return verdict.country ? verdict.country : currentCountry();
}

// Records the two-way result under its own key, then passes it to the VPN settings. The setter is
// called even for an unchanged region; only the log line depends on a difference.
QCoro::Task<> RegionService::applyDetected(DetectedRegion region) {
    const QString name = region == DetectedRegion::cn ? QStringLiteral("cn") : QStringLiteral("global");
    QCoro::Task<> storing = m_storage.write(kDetectedRegionKey, name.toStdString());
    co_await storing;
    const CoreRegion core = region == DetectedRegion::cn ? CoreRegion::cn : CoreRegion::global;
    if (core != m_vpnSettings.currentRegion()) AppLog::info("region applied: " + name);
    QCoro::Task<> setting = m_vpnSettings.setRegion(core);
    co_await setting;
}

// A code is trimmed and upper-cased, so " cn " is stored as "CN". None or a blank code clears a
// stored override.
QCoro::Task<> RegionService::applyServerOverride(std::optional<QString> code) {
    QPointer<RegionService> self(this);
    const std::optional<QString> c = code ? std::optional<QString>(code->trimmed().toUpper()) : std::nullopt;
    const QString stored = storedOverride();
    if (c && !c->isEmpty()) {
        // Both values must match: the override may already be stored while the current country
        // differs, and then it has to be applied again.
        if (stored == *c && currentCountry() == *c) co_return;
        // QCoro tasks start at once, so both writes are under way before the first wait. Memory
        // and flag change only after both have succeeded.
        QCoro::Task<> storingOverride = m_storage.write(kOverrideKey, c->toStdString());
        QCoro::Task<> storingCountry = m_storage.write(kCountryKey, c->toStdString());
        co_await storingOverride;
        co_await storingCountry;
        if (!self) co_return;
        m_country = c;
        m_source = QStringLiteral("override");
        setIsCn(*c == u"CN");
        AppLog::info("[region] server override applied: " + *c);
        // With a locked region the override still changes country and flag, but the VPN settings
        // keep their region.
        if (!m_vpnSettings.regionLocked()) {
            QCoro::Task<> applying = applyDetected(m_isCn ? DetectedRegion::cn : DetectedRegion::global);
            co_await applying;
        }
        co_return;
    }
    if (stored.isEmpty()) co_return;
    // Only the override is emptied. The stored country and the current flag stay, so a CN set by
    // the override remains sticky for later detections.
    QCoro::Task<> clearing = m_storage.write(kOverrideKey, std::string());
    co_await clearing;
    AppLog::info(QStringLiteral("[region] server override cleared, auto detection resumes next boot"));
}

QCoro::Task<RegionSignals> RegionService::fetchSignals() {
    return fetchRegionSignals();
}

// Finds the public address first, then has the configuration service name its country. A missing
// address, service or country and a failed request all end as none, which leaves the first verdict
// in force.
QCoro::Task<std::optional<QString>> RegionService::echoProbe() {
    QCoro::Task<std::optional<QString>> looking = lookupPublicIp();
    const std::optional<QString> ip = co_await looking;
    if (!ip) {
        AppLog::debug(QStringLiteral("[region] echo probe skipped: no public address"));
        co_return std::nullopt;
    }
    ConfigApi* api = ServiceRegistry::instance().find<ConfigApi>();
    if (!api) co_return std::nullopt;
    try {
        QCoro::Task<WireJson> resolving = api->resolveGeo(*ip);
        const WireJson data = co_await resolving;
        const auto country = data.find("country");
        // Thrown to the handler below, so a malformed answer is logged and treated like a failed
        // request.
        if (country == data.end() || !country->is_string()) throw std::runtime_error("no country in the answer");
        const QString code = QString::fromStdString(country->get<std::string>()).trimmed().toUpper();
        if (code.isEmpty()) throw std::runtime_error("an empty country");
        AppLog::info("[region] echo probe: country=" + code);
        co_return code;
    } catch (const std::exception& error) {
        AppLog::debug("[region] echo probe failed: " + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> RegionService::lookupPublicIp() {
    // No echo services configured means no outside request at all.
    if (m_settings.ipEchoUrls.isEmpty()) co_return std::nullopt;
    HttpClient::Options options;
    options.connectTimeout = m_settings.ipRequestTimeout;
    options.sendTimeout = m_settings.ipRequestTimeout;
    options.receiveTimeout = m_settings.ipRequestTimeout;
    // The services answer plain text, which fetchAddressFrom searches itself.
    options.decodeJson = false;
    options.extraCaCertificates = m_settings.extraCaCertificates;
    // Requests still running when the lookup ends finish on their own; the
    // client goes with the lookup.
    auto client = std::make_unique<HttpClient>(std::move(options));
    std::vector<QCoro::Task<QString>> requests;
    for (const QString& url : m_settings.ipEchoUrls) requests.push_back(fetchAddressFrom(*client, url));
    std::optional<QString> address;
    try {
        // The limits per request cover connecting, sending and receiving separately, 2 s each by
        // default, so one slow request could outlast them combined. The outer 2.5 s bounds the
        // whole lookup.
        QCoro::Task<QString> racing = withTimeout(firstOf(std::move(requests)), m_settings.ipLookupLimit);
        address = co_await racing;
    } catch (const std::exception& error) {
        AppLog::debug("[region] public address lookup failed: " + QString::fromUtf8(error.what()));
    }
    co_return address;
}

void redetectRegion() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    auto* region = registry.find<RegionService>();
    auto* site = registry.find<SiteConfigService>();
    // A device already counted as CN is left alone, because a disconnect gives no reason to look
    // again.
    if (!region || region->isCn() || !site) return;
    fireAndForget(redetect(region, site));
}

#include "moc_region_service.cpp"
