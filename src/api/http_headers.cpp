/*
 * Keeps header fields in a plain list that is searched from the front, with one case-blind name
 * comparison behind lookup, replacement, removal and merging.
 */
#include "api/http_headers.h"

// Goes through set(), so a name listed twice ends as one field with the last value.
HttpHeaders::HttpHeaders(std::initializer_list<Entry> entries) {
    for (const Entry& entry : entries) set(entry.first, entry.second);
}

namespace {
// Case folding keeps the length, so names of different lengths never match.
bool sameName(QStringView a, QStringView b) {
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}
}  // namespace

std::optional<QString> HttpHeaders::value(QStringView name) const {
    for (const Entry& entry : m_entries)
        if (sameName(name, entry.first)) return entry.second;
    return std::nullopt;
}

bool HttpHeaders::contains(QStringView name) const {
    return value(name).has_value();
}

void HttpHeaders::set(const QString& name, const QString& value) {
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (!sameName(name, m_entries[i].first)) continue;
        // The field keeps its place and its first spelling: setting "accept" over "Accept" changes
        // only the value. The loop below runs backwards so that a removal does not shift the
        // entries still to be checked.
        m_entries[i].second = value;
        // Later duplicates would contradict the value just set.
        for (qsizetype j = m_entries.size() - 1; j > i; --j)
            if (sameName(name, m_entries[j].first)) m_entries.removeAt(j);
        return;
    }
    m_entries.append({name, value});
}

void HttpHeaders::remove(QStringView name) {
    m_entries.removeIf([name](const Entry& entry) { return sameName(name, entry.first); });
}

// Each append is seen by the next contains(), so of several defaults with one name only the first
// is added.
void HttpHeaders::addMissing(const HttpHeaders& defaults) {
    for (const Entry& entry : defaults.m_entries)
        if (!contains(entry.first)) m_entries.append(entry);
}
