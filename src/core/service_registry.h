#pragma once

// The registry of long-lived services and controllers, found by type.
// Eager registrations hold an instance for the rest of the run; lazy ones
// create their instance at the first lookup and can be removed with the
// route that made them. Code that may run while a service is absent asks
// isRegistered<T>() first and skips its step otherwise.

#include "core/errors.h"

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

// Optional hooks of a registered object: onInit right after it is created
// and registered, onClose when its registration is removed.
class RegistryLifecycle {
public:
    virtual ~RegistryLifecycle() = default;
    virtual void onInit() {}
    virtual void onClose() {}
};

class ServiceRegistry {
public:
    // The process-wide registry.
    static ServiceRegistry& instance();

    // Registers `object` under T (replacing nothing: a second registration of
    // the same type is a StateError) and runs its start hook.
    template <typename T>
    T& put(std::shared_ptr<T> object) {
        T& ref = *object;
        insert(typeid(T), Entry{std::shared_ptr<void>(object), lifecycleOf(object.get()), {}, false});
        if (RegistryLifecycle* hooks = lifecycleOf(&ref)) hooks->onInit();
        return ref;
    }

    template <typename T, typename... Args>
    T& emplace(Args&&... args) {
        return put<T>(std::make_shared<T>(std::forward<Args>(args)...));
    }

    // Registers a factory that makes the instance at the first lookup. A
    // re-creatable factory builds a new instance when looked up after removal.
    template <typename T>
    void putLazy(std::function<std::shared_ptr<T>()> factory, bool recreatable = false) {
        auto make = [factory = std::move(factory)]() -> std::pair<std::shared_ptr<void>, RegistryLifecycle*> {
            std::shared_ptr<T> object = factory();
            return {std::shared_ptr<void>(object), lifecycleOf(object.get())};
        };
        insert(typeid(T), Entry{nullptr, nullptr, std::move(make), recreatable});
    }

    template <typename T>
    bool isRegistered() const {
        return m_entries.contains(typeid(T));
    }

    // The registered instance; StateError when T is not registered.
    template <typename T>
    T& get() {
        return *static_cast<T*>(resolve(typeid(T), typeName<T>()));
    }

    // The registered instance or nullptr.
    template <typename T>
    T* find() {
        return isRegistered<T>() ? &get<T>() : nullptr;
    }

    // Removes T's registration and runs its close hook. A re-creatable lazy
    // registration keeps its factory, so the next lookup builds it anew.
    template <typename T>
    void remove() {
        removeEntry(typeid(T));
    }

    // Drops every registration, newest first (tests and shutdown).
    void clear();

    int size() const { return static_cast<int>(m_entries.size()); }

private:
    struct Entry {
        std::shared_ptr<void> object;
        RegistryLifecycle* hooks = nullptr;
        std::function<std::pair<std::shared_ptr<void>, RegistryLifecycle*>()> factory;
        bool recreatable = false;
    };

    template <typename T>
    static RegistryLifecycle* lifecycleOf(T* object) {
        if constexpr (std::is_base_of_v<RegistryLifecycle, T>)
            return static_cast<RegistryLifecycle*>(object);
        else
            return nullptr;
    }

    template <typename T>
    static std::string typeName() {
        return typeid(T).name();
    }

    void insert(std::type_index type, Entry entry);
    void* resolve(std::type_index type, const std::string& name);
    void removeEntry(std::type_index type);

    std::unordered_map<std::type_index, Entry> m_entries;
    std::vector<std::type_index> m_order;
};
