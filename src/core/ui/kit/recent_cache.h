#pragma once

#include <QHash>

#include <list>
#include <utility>

// The most recently used entries, up to a capacity; the least recently used
// one is dropped first. Not shared between threads: the text caches of the
// kit keep one per thread.
template <typename Key, typename Value>
class RecentCache {
public:
    explicit RecentCache(qsizetype capacity) : m_capacity(capacity) {}

    // The entry for `key`, now the most recent one; null when there is none.
    const Value* find(const Key& key) {
        const auto found = m_index.constFind(key);
        if (found == m_index.cend()) return nullptr;
        m_order.splice(m_order.begin(), m_order, found.value());
        return &found.value()->second;
    }

    // For a key find() did not find; the entry becomes the most recent one.
    const Value& insert(const Key& key, Value value) {
        m_order.emplace_front(key, std::move(value));
        m_index.insert(key, m_order.begin());
        if (m_order.size() > static_cast<size_t>(m_capacity)) {
            m_index.remove(m_order.back().first);
            m_order.pop_back();
        }
        return m_order.front().second;
    }

private:
    qsizetype m_capacity;
    std::list<std::pair<Key, Value>> m_order;
    QHash<Key, typename std::list<std::pair<Key, Value>>::iterator> m_index;
};
