#pragma once

#include "core/wire_json.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// Keys in the order they were first set; what the race's bookkeeping and its
// report keep per relay domain and per probe outcome.
template <typename V>
class OrderedMap {
public:
    using Entries = QList<std::pair<QString, V>>;

    V& operator[](const QString& key) {
        for (auto& entry : m_entries)
            if (entry.first == key) return entry.second;
        m_entries.append({key, V{}});
        return m_entries.back().second;
    }
    std::optional<V> value(const QString& key) const {
        for (const auto& entry : m_entries)
            if (entry.first == key) return entry.second;
        return std::nullopt;
    }
    const Entries& entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }
    void clear() { m_entries.clear(); }

private:
    Entries m_entries;
};

// What one endpoint race found, copied when it ended: the DNS source and the
// number of addresses per relay domain, the number of candidates, how many
// probes ended with each outcome, the winner and whether it won a hello.
struct EndpointRaceReport {
    OrderedMap<QString> dnsSource;
    OrderedMap<int> dnsCount;
    int candidates = 0;
    OrderedMap<int> outcomes;
    std::optional<QString> winner;
    bool helloVerified = false;

    // {"dns_source", "dns_count", "candidates", "outcomes", "winner", "hello_verified"}.
    WireJson toJson() const;
    // "dns[relay.example=doh(2)] candidates=12 outcomes[timeout:10 ok:2] winner=https://…".
    QString summary() const;
};
