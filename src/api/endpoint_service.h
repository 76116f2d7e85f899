#pragma once

#include "api/endpoint_overrides.h"
#include "api/endpoint_race_report.h"
#include "core/service_registry.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class DnsResolver;
class EndpointSelector;
class RescueConfigService;

// Finds a reachable endpoint of the service: races the built-in endpoints
// (edge hosts, relay domain, relay addresses on several ports) with the
// hello probe and, when none answers, fetches the rescue configuration and
// races its endpoints instead. Its start hook makes the resolver, the
// selector and the rescue service, once.
class EndpointService : public QObject, public RegistryLifecycle {
    Q_OBJECT
public:
    // The endpoint settings in effect when the start hook runs.
    explicit EndpointService(QObject* parent = nullptr);
    // Fixed settings (tests, benchmarks).
    explicit EndpointService(EndpointOverrides settings, QObject* parent = nullptr);
    ~EndpointService() override;

    void onInit() override;

    // Races the current selector's candidates; answers its base URL, the
    // fallback when nothing answered. StateError before the start hook.
    QCoro::Task<QString> resolve();
    // The base URL of a race over the rescued endpoints (which replace the
    // selector for the rest of the run), none without a usable rescue
    // configuration. The caller checks isResolvedEndpointVerified().
    QCoro::Task<std::optional<QString>> rescue();
    bool isResolvedEndpointVerified() const;

    // Null before the start hook.
    EndpointSelector* selector() const { return m_selector.get(); }
    DnsResolver* resolver() const { return m_resolver.get(); }
    RescueConfigService* rescueService() const { return m_rescue.get(); }
    std::optional<EndpointRaceReport> lastReport() const;

private:
    std::optional<EndpointOverrides> m_fixedSettings;
    EndpointOverrides m_settings;
    std::shared_ptr<DnsResolver> m_resolver;
    std::shared_ptr<EndpointSelector> m_selector;
    std::shared_ptr<RescueConfigService> m_rescue;
};
