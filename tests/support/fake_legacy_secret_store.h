#pragma once

#include "core/legacy_secret_store.h"

#include <QMap>
#include <QStringList>

#include <chrono>
#include <map>

// A scriptable stand-in for the earlier build's secret storage: items per
// option set, failures and delays per name or per option set (delays run on
// the installed timer service, so fake time drives them), and a log of calls
// such as "read whenUnlocked auth_token", "remove afterFirstUnlock auth_token"
// and "removeAll whenUnlocked".
class FakeLegacySecretStore final : public LegacySecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString name, OptionSet options) override;
    QCoro::Task<> remove(QString name, OptionSet options) override;
    QCoro::Task<> removeAll(OptionSet options) override;

    static QString optionText(OptionSet options);

    std::map<OptionSet, QMap<QString, QString>> items;
    // name → error text of a read (or remove) of that name
    QMap<QString, QString> readFailures;
    QMap<QString, std::chrono::milliseconds> readDelays;
    QMap<QString, QString> removeFailures;
    std::chrono::milliseconds removeDelay{0};
    std::map<OptionSet, QString> removeAllFailures;
    std::map<OptionSet, std::chrono::milliseconds> removeAllDelays;
    QStringList calls;
};

// Installs a FakeLegacySecretStore for the process while it lives.
class ScopedLegacySecretStore {
public:
    ScopedLegacySecretStore() { LegacySecretStore::setInstance(&m_store); }
    ~ScopedLegacySecretStore() { LegacySecretStore::setInstance(nullptr); }
    ScopedLegacySecretStore(const ScopedLegacySecretStore&) = delete;
    ScopedLegacySecretStore& operator=(const ScopedLegacySecretStore&) = delete;

    FakeLegacySecretStore& operator*() { return m_store; }
    FakeLegacySecretStore* operator->() { return &m_store; }

private:
    FakeLegacySecretStore m_store;
};
