#include "core/service_registry.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

ServiceRegistry& ServiceRegistry::instance() {
    static ServiceRegistry registry;
    return registry;
}

ServiceRegistry::~ServiceRegistry() {
    clear();
}

QString ServiceRegistry::keyName(const Key& key) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(key.type.name(), nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : key.type.name());
    std::free(demangled);
    return key.tag.isEmpty() ? name : name + u'#' + key.tag;
}

bool ServiceRegistry::contains(const Key& key) const {
    const auto it = m_entries.find(key);
    return it != m_entries.end() && !isBetweenVisits(it->second);
}

std::vector<ServiceRegistry::Key> ServiceRegistry::registeredKeys() const {
    std::vector<Key> keys;
    for (const Key& key : m_order)
        if (contains(key)) keys.push_back(key);
    return keys;
}

void ServiceRegistry::insert(const Key& key, Entry entry) {
    // A route's registration between visits gives way to it.
    m_entries.insert_or_assign(key, std::move(entry));
    if (std::find(m_order.begin(), m_order.end(), key) == m_order.end()) m_order.push_back(key);
}

bool ServiceRegistry::putLazyFor(ScopeId scope, const Key& key, Factory factory, bool recreatable) {
    const auto it = m_entries.find(key);
    if (it == m_entries.end() || (scope == 0 && isBetweenVisits(it->second))) {
        insert(key, Entry{nullptr, nullptr, std::move(factory), recreatable, scope, scope != 0});
        return true;
    }
    Entry& entry = it->second;
    // A dormant re-creatable registration (its instance closed with an
    // earlier visit of a route) belongs to nobody: the entering route takes
    // it over, so the instance made on this visit is closed with this visit.
    if (scope == 0 || !isBetweenVisits(entry)) return false;
    entry.factory = std::move(factory);
    entry.recreatable = recreatable;
    entry.scope = scope;
    entry.routeBound = true;
    return true;
}

void* ServiceRegistry::resolve(const Key& key) {
    auto it = m_entries.find(key);
    // Outside its route a route's registration makes nothing.
    if (it == m_entries.end() || isBetweenVisits(it->second))
        throw StateError(("not registered: " + keyName(key)).toStdString());
    if (it->second.object) return it->second.object.get();
    // The factory may look other services up and register more; the map
    // keeps this entry in place, but it is found again to be sure it stayed.
    const Factory factory = it->second.factory;
    Made made = factory();
    it = m_entries.find(key);
    if (it == m_entries.end()) throw StateError(("removed while being created: " + keyName(key)).toStdString());
    Entry& entry = it->second;
    if (entry.object) return entry.object.get();
    entry.object = std::move(made.first);
    entry.hooks = made.second;
    void* object = entry.object.get();
    if (entry.hooks) entry.hooks->onInit();
    return object;
}

bool ServiceRegistry::remove(const Key& key) {
    const auto it = m_entries.find(key);
    if (it == m_entries.end() || isBetweenVisits(it->second)) return false;
    return removeEntry(key, false);
}

bool ServiceRegistry::removeEntry(const Key& key, bool scopeClosing) {
    const auto it = m_entries.find(key);
    if (it == m_entries.end()) return false;
    std::shared_ptr<void> object = std::move(it->second.object);
    RegistryLifecycle* hooks = std::exchange(it->second.hooks, nullptr);
    if (it->second.recreatable && it->second.factory) {
        // Removed during a visit, the next lookup makes this visit's next
        // instance; the visit's end leaves the factory for the next visit.
        if (scopeClosing) it->second.scope = 0;
    } else {
        m_entries.erase(it);
        m_order.erase(std::remove(m_order.begin(), m_order.end(), key), m_order.end());
    }
    // The instance lives until its close hook has run.
    if (object && hooks) hooks->onClose();
    return true;
}

ServiceRegistry::ScopeId ServiceRegistry::openScope() {
    return m_nextScope++;
}

void ServiceRegistry::closeScope(ScopeId scope) {
    if (scope == 0) return;
    std::vector<Key> owned;
    for (const Key& key : m_order) {
        const auto it = m_entries.find(key);
        if (it != m_entries.end() && it->second.scope == scope) owned.push_back(key);
    }
    for (auto key = owned.rbegin(); key != owned.rend(); ++key) removeEntry(*key, true);
}

void ServiceRegistry::clear() {
    while (!m_order.empty()) {
        const Key key = m_order.back();
        const auto it = m_entries.find(key);
        if (it == m_entries.end()) {
            m_order.pop_back();
            continue;
        }
        it->second.recreatable = false;
        removeEntry(key, false);
    }
}
