#pragma once

// The registry of long-lived services and controllers, found by type (and
// optionally a tag: instances of one type under different tags are separate).
// Eager registrations hold an instance until they are removed; lazy ones
// create their instance at the first lookup. Registering a type that is
// already registered keeps the registered instance. Code that may run while a
// service is absent asks isRegistered<T>() first and skips its step otherwise.

#include "core/errors.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <typeindex>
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
    struct Key {
        std::type_index type;
        QString tag;
        bool operator<(const Key& other) const { return type != other.type ? type < other.type : tag < other.tag; }
        bool operator==(const Key& other) const = default;
    };
    // Registrations made on behalf of one route; 0 is nobody's.
    using ScopeId = quint64;

    // The process-wide registry.
    static ServiceRegistry& instance();

    ServiceRegistry() = default;
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;
    ~ServiceRegistry();

    // Registers `object` under T and runs its start hook, unless T (with this
    // tag) is registered already: then `object` is dropped and the registered
    // instance is answered (a lazy one is created for it).
    template <typename T>
    T& put(std::shared_ptr<T> object, const QString& tag = {}) {
        const Key key{typeid(T), tag};
        if (contains(key)) return get<T>(tag);
        RegistryLifecycle* hooks = lifecycleOf(object.get());
        T& ref = *object;
        insert(key, Entry{std::shared_ptr<void>(std::move(object)), hooks, {}, false, 0, false});
        if (hooks) hooks->onInit();
        return ref;
    }

    // put() of a T built from `args`; nothing is built when T is registered.
    template <typename T, typename... Args>
    T& emplace(Args&&... args) {
        if (isRegistered<T>()) return get<T>();
        return put<T>(std::make_shared<T>(std::forward<Args>(args)...));
    }

    // Registers a factory that makes the instance at the first lookup. A
    // re-creatable factory stays after its registration is removed, so the
    // next lookup builds a new instance. False (and nothing changes) when T
    // is registered already. (A route's registrations work differently
    // between visits: see putLazyInScope.)
    template <typename T>
    bool putLazy(std::function<std::shared_ptr<T>()> factory, bool recreatable = false, const QString& tag = {}) {
        return putLazyFor(0, {typeid(T), tag}, wrapFactory<T>(std::move(factory)), recreatable);
    }

    template <typename T>
    bool isRegistered(const QString& tag = {}) const {
        return contains({typeid(T), tag});
    }

    // The registered instance (created now when lazy); StateError when T is
    // not registered.
    template <typename T>
    T& get(const QString& tag = {}) {
        return *static_cast<T*>(resolve({typeid(T), tag}));
    }

    // The registered instance or nullptr.
    template <typename T>
    T* find(const QString& tag = {}) {
        return isRegistered<T>(tag) ? &get<T>(tag) : nullptr;
    }

    // Removes T's registration and runs its close hook when an instance
    // exists. A re-creatable lazy registration keeps its factory (a route's
    // for the rest of the visit). False when T was not registered.
    template <typename T>
    bool remove(const QString& tag = {}) {
        return remove(Key{typeid(T), tag});
    }
    bool remove(const Key& key);

    // Route scopes (RouteScope): a lazy registration made for a scope is
    // removed when the scope closes. A re-creatable one stays for the
    // route's next visit, which takes it over, so each visit makes its own
    // instance and closes it when it ends. Between visits the type is not
    // registered: a late lookup (a timer or watcher of the last visit)
    // builds nothing outside the route, and a registration somebody else
    // makes then is theirs and outlives the route.
    ScopeId openScope();
    template <typename T>
    bool putLazyInScope(ScopeId scope, std::function<std::shared_ptr<T>()> factory, bool recreatable = false,
                        const QString& tag = {}) {
        return putLazyFor(scope, {typeid(T), tag}, wrapFactory<T>(std::move(factory)), recreatable);
    }
    // Removes the scope's registrations, newest first.
    void closeScope(ScopeId scope);

    // Drops every registration, newest first, running the close hooks.
    void clear();

    // The keys registered now, in the order they were first registered.
    std::vector<Key> registeredKeys() const;
    int size() const { return static_cast<int>(registeredKeys().size()); }
    // Keys in the order they were first registered.
    std::vector<Key> registrationOrder() const { return m_order; }
    // The C++ name of a key's type, with its tag ("HomeController#tab").
    static QString keyName(const Key& key);

private:
    using Made = std::pair<std::shared_ptr<void>, RegistryLifecycle*>;
    using Factory = std::function<Made()>;

    struct Entry {
        std::shared_ptr<void> object;
        RegistryLifecycle* hooks = nullptr;
        Factory factory;
        bool recreatable = false;
        ScopeId scope = 0;
        // Made for a route: between its visits nobody's.
        bool routeBound = false;
    };
    // A route's re-creatable registration between two visits.
    static bool isBetweenVisits(const Entry& entry) {
        return entry.routeBound && entry.scope == 0 && !entry.object && entry.recreatable;
    }

    template <typename T>
    static RegistryLifecycle* lifecycleOf(T* object) {
        if constexpr (std::is_base_of_v<RegistryLifecycle, T>)
            return static_cast<RegistryLifecycle*>(object);
        else
            return nullptr;
    }

    template <typename T>
    static Factory wrapFactory(std::function<std::shared_ptr<T>()> factory) {
        return [factory = std::move(factory)]() -> Made {
            std::shared_ptr<T> object = factory();
            if (!object) throw StateError("a registry factory made nothing");
            RegistryLifecycle* hooks = lifecycleOf(object.get());
            return {std::shared_ptr<void>(std::move(object)), hooks};
        };
    }

    bool contains(const Key& key) const;
    void insert(const Key& key, Entry entry);
    bool putLazyFor(ScopeId scope, const Key& key, Factory factory, bool recreatable);
    void* resolve(const Key& key);
    bool removeEntry(const Key& key, bool scopeClosing);

    std::map<Key, Entry> m_entries;
    std::vector<Key> m_order;
    ScopeId m_nextScope = 1;
};
