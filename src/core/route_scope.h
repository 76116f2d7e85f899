#pragma once

#include "core/service_registry.h"

#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

// The registrations a route makes for itself: lazy factories installed when
// the route is entered and removed, with their close hooks, when it is left.
// A type that is registered already when the route is entered keeps its
// registration, which outlives the route.
class RouteScope {
public:
    explicit RouteScope(ServiceRegistry& registry = ServiceRegistry::instance()) : m_registry(registry) {}
    RouteScope(const RouteScope&) = delete;
    RouteScope& operator=(const RouteScope&) = delete;
    ~RouteScope() { leave(); }

    // Declares one registration of the route; the factory looks its inputs
    // up when it runs.
    template <typename T>
    void addLazy(std::function<std::shared_ptr<T>()> factory, bool recreatable = false, QString tag = {}) {
        m_registrations.push_back([factory = std::move(factory), recreatable, tag](ServiceRegistry& registry,
                                                                                   ServiceRegistry::ScopeId scope) {
            registry.putLazyInScope<T>(scope, factory, recreatable, tag);
        });
    }

    void enter() {
        if (m_scope != 0) return;
        m_scope = m_registry.openScope();
        for (const auto& registration : m_registrations) registration(m_registry, m_scope);
    }

    void leave() {
        if (m_scope == 0) return;
        m_registry.closeScope(std::exchange(m_scope, 0));
    }

    bool isEntered() const { return m_scope != 0; }

    // The parameters of the path the route is entered by (its ":param"
    // segments and query items), for registrations that depend on them.
    void setParameters(QVariantMap parameters) { m_parameters = std::move(parameters); }
    const QVariantMap& parameters() const { return m_parameters; }

private:
    ServiceRegistry& m_registry;
    std::vector<std::function<void(ServiceRegistry&, ServiceRegistry::ScopeId)>> m_registrations;
    ServiceRegistry::ScopeId m_scope = 0;
    QVariantMap m_parameters;
};
