#include "core/service_registry.h"

#include <algorithm>

ServiceRegistry& ServiceRegistry::instance() {
    static ServiceRegistry registry;
    return registry;
}

void ServiceRegistry::insert(std::type_index type, Entry entry) {
    if (m_entries.contains(type)) throw StateError(std::string("already registered: ") + type.name());
    m_entries.emplace(type, std::move(entry));
    m_order.push_back(type);
}

void* ServiceRegistry::resolve(std::type_index type, const std::string& name) {
    const auto it = m_entries.find(type);
    if (it == m_entries.end()) throw StateError("not registered: " + name);
    Entry& entry = it->second;
    if (!entry.object) {
        auto [object, hooks] = entry.factory();
        entry.object = std::move(object);
        entry.hooks = hooks;
        if (entry.hooks) entry.hooks->onInit();
    }
    return entry.object.get();
}

void ServiceRegistry::removeEntry(std::type_index type) {
    const auto it = m_entries.find(type);
    if (it == m_entries.end()) return;
    Entry entry = std::move(it->second);
    if (entry.recreatable && entry.factory) {
        it->second = Entry{nullptr, nullptr, entry.factory, true};
    } else {
        m_entries.erase(it);
        m_order.erase(std::remove(m_order.begin(), m_order.end(), type), m_order.end());
    }
    if (entry.object && entry.hooks) entry.hooks->onClose();
}

void ServiceRegistry::clear() {
    while (!m_order.empty()) {
        const std::type_index type = m_order.back();
        const auto it = m_entries.find(type);
        if (it != m_entries.end()) it->second.recreatable = false;
        removeEntry(type);
    }
}
