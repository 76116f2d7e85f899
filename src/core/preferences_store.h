#pragma once

#include "core/wire_json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The client's preferences store: a small map of text keys to text, integer
// and bool values in its own file of the application-support directory,
// standing in for the platform's preferences facility. It holds the entries
// of the encrypted secret store and their migration counters. Every change is
// written through at once with an atomic replace; a change that cannot be
// written is undone and throws FileSystemError. UI thread only.
class PreferencesStore {
public:
    static constexpr char kFileName[] = "preferences.json";

    // The store of the application-support directory, loaded once per run and
    // shared; a load that failed is tried again by the next call. Throws
    // StateError without a support directory and FileSystemError when the file
    // exists but cannot be read. Content that is not a JSON object (a damaged
    // file) is logged and the store starts empty.
    static QCoro::Task<std::shared_ptr<PreferencesStore>> open();
    // Loads the store at `path` without sharing it.
    static std::shared_ptr<PreferencesStore> load(const QString& path);

    QString path() const { return m_path; }

    bool contains(const QString& key) const;
    QStringList keys() const;
    // The value when it exists and has that type.
    std::optional<QString> getString(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;

    void setString(const QString& key, const QString& value);
    void setInt(const QString& key, qint64 value);
    void setBool(const QString& key, bool value);
    void remove(const QString& key);
    // Removes every key the predicate accepts, in one write.
    void removeWhere(const std::function<bool(const QString&)>& predicate);

private:
    PreferencesStore(QString path, WireJson content);
    void commit(WireJson next);

    QString m_path;
    WireJson m_content;
};
