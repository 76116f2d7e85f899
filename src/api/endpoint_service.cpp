/*
 * Owns the resolver, the selector and the rescue service and runs races on them. onInit builds the
 * three from one copy of the settings and must run before resolve() or rescue(). resolve() races
 * the current selector, while rescue() fetches other endpoints, puts a new selector in place and
 * races that. The status methods read whichever selector is current.
 */
#include "api/endpoint_service.h"

#include "api/dns_resolver.h"
#include "api/endpoint_selector.h"
#include "api/rescue_config_service.h"
#include "core/errors.h"

#include <QPointer>

namespace {

// An empty dohUrls means the list from the settings. Plain servers, port and certificates come
// from the settings in both cases.
DnsResolver::Settings resolverSettings(const EndpointOverrides& settings, const QStringList& dohUrls) {
    DnsResolver::Settings resolver;
    // A rescued list is asked all at once as the override's is, so it has
    // the same bound.
    resolver.dohUrls = dohUrls.isEmpty() ? settings.dohUrls : dohUrls.mid(0, EndpointOverrides::kMaxListEntries);
    resolver.plainServers = settings.dnsServers;
    resolver.plainPort = settings.dnsPort;
    resolver.extraCaCertificates = settings.extraCaCertificates;
    return resolver;
}

// httpsGrace and probesAtOnce are not set here, so they keep the selector's defaults.
EndpointSelector::Settings builtInSelector(const EndpointOverrides& settings) {
    EndpointSelector::Settings selector;
    selector.defaultHost = settings.edgeHosts.value(0);
    selector.directDomains = settings.edgeHosts;
    // An empty name is left out, or the selector would try to resolve it.
    if (!settings.relayDomain.isEmpty()) selector.relayDomains = {settings.relayDomain};
    selector.relayIps = settings.relayIps;
    selector.httpsPorts = settings.httpsPorts;
    selector.httpPorts = settings.httpPorts;
    selector.extraCaCertificates = settings.extraCaCertificates;
    return selector;
}

RescueConfigService::Settings rescueSettings(const EndpointOverrides& settings) {
    RescueConfigService::Settings rescue;
    rescue.rescueUrls = settings.rescueUrls;
    rescue.rescueKey = settings.rescueKey;
    rescue.rescuePublicKey = settings.rescuePublicKey;
    rescue.extraCaCertificates = settings.extraCaCertificates;
    return rescue;
}

}  // namespace

EndpointService::EndpointService(QObject* parent) : QObject(parent) {}

EndpointService::EndpointService(EndpointOverrides settings, QObject* parent)
    : QObject(parent), m_fixedSettings(std::move(settings)) {}

EndpointService::~EndpointService() = default;

void EndpointService::onInit() {
    // A second call changes nothing, so a selector put in place by rescue() stays.
    if (m_selector) return;
    m_settings = m_fixedSettings ? *m_fixedSettings : EndpointOverrides::current();
    m_resolver = std::make_shared<DnsResolver>(resolverSettings(m_settings, {}));
    m_selector = std::make_shared<EndpointSelector>(builtInSelector(m_settings), m_resolver);
    m_rescue = std::make_shared<RescueConfigService>(rescueSettings(m_settings), m_resolver);
}

QCoro::Task<QString> EndpointService::resolve() {
    if (!m_selector) throw StateError("EndpointService used before its start hook");
    // Held by the race itself: a rescue may replace the selector meanwhile.
    const std::shared_ptr<EndpointSelector> selector = m_selector;
    QCoro::Task<QString> racing = selector->race();
    const QString url = co_await racing;
    co_return url;
}

QCoro::Task<std::optional<QString>> EndpointService::rescue() {
    if (!m_rescue) throw StateError("EndpointService used before its start hook");
    // The service may be destroyed while the fetch is suspended. self is then null, and the check
    // after the await returns before m_settings is read; rescueService keeps the fetching object
    // alive meanwhile.
    QPointer<EndpointService> self(this);
    const std::shared_ptr<RescueConfigService> rescueService = m_rescue;
    QCoro::Task<std::optional<RescueConfig>> fetching = rescueService->fetch();
    const std::optional<RescueConfig> config = co_await fetching;
    if (!config || !self) co_return std::nullopt;
    // DoH addresses alone are not enough: without a host there is nothing to race, and the current
    // selector stays.
    if (config->relayDomain.isEmpty() && config->relayIps.isEmpty() && config->cf.isEmpty() && config->cft.isEmpty())
        co_return std::nullopt;

    // The rescued selector gets a resolver of its own; m_resolver and m_rescue remain as onInit
    // made them.
    auto resolver = std::make_shared<DnsResolver>(resolverSettings(m_settings, config->doh));
    // Starts from the built-in settings to keep the ports and certificates; the host lists are
    // replaced below, not added to.
    EndpointSelector::Settings selectorSettings = builtInSelector(m_settings);
    selectorSettings.defaultHost = config->cf.isEmpty() ? m_settings.edgeHosts.value(0) : config->cf;
    selectorSettings.directDomains.clear();
    if (!config->cf.isEmpty()) selectorSettings.directDomains.append(config->cf);
    if (!config->cft.isEmpty()) selectorSettings.directDomains.append(config->cft);
    selectorSettings.relayDomains.clear();
    if (!config->relayDomain.isEmpty()) selectorSettings.relayDomains = {config->relayDomain};
    selectorSettings.relayIps = config->relayIps;
    auto selector = std::make_shared<EndpointSelector>(std::move(selectorSettings), std::move(resolver));
    // In place before its race ends, so until then isResolvedEndpointVerified() answers false. The
    // local pointer keeps this selector alive if another rescue replaces it, and nothing after the
    // await touches this service.
    m_selector = selector;

    QCoro::Task<QString> racing = selector->race();
    const QString url = co_await racing;
    co_return std::optional<QString>(url);
}

bool EndpointService::isResolvedEndpointVerified() const {
    return m_selector && m_selector->isVerified();
}

std::optional<EndpointRaceReport> EndpointService::lastReport() const {
    if (!m_selector) return std::nullopt;
    return m_selector->lastReport();
}

// Before the start hook the view is returned as constructed; afterwards baseUrl stays empty until
// the selector has one.
EndpointSelectorView EndpointService::currentSelector() const {
    EndpointSelectorView view;
    if (!m_selector) return view;
    view.baseUrl = m_selector->baseUrl();
    view.relayDomains = m_selector->relayDomains();
    view.directDomains = m_selector->directDomains();
    view.defaultHost = m_selector->defaultHost();
    return view;
}

#include "moc_endpoint_service.cpp"
