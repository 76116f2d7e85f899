#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

// Header fields of one request or answer, in the order they were set. Names
// compare without regard to case, as HTTP defines them.
class HttpHeaders {
public:
    using Entry = std::pair<QString, QString>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Entry> entries);

    std::optional<QString> value(QStringView name) const;
    bool contains(QStringView name) const;
    // Replaces every field of that name by one with this value.
    void set(const QString& name, const QString& value);
    void remove(QStringView name);
    // Sets each field of `defaults` that is not set here yet.
    void addMissing(const HttpHeaders& defaults);

    const QList<Entry>& entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }

private:
    QList<Entry> m_entries;
};
