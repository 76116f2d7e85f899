#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// The secret storage an earlier build used: the platform's secure key store,
// read under that build's service name with one of two option sets. The
// encrypted secret store imports from it once and the storage reset wipes
// it. Linux has no such storage (NoLegacySecretStore); tests install a
// scriptable one.
class LegacySecretStore {
public:
    // The two ways the earlier build stored an item; neither synchronised.
    enum class OptionSet { afterFirstUnlockThisDeviceOnly, whenUnlocked };

    virtual ~LegacySecretStore() = default;

    // The item's text, or none when the storage has no such item.
    virtual QCoro::Task<std::optional<QString>> read(QString name, OptionSet options) = 0;
    // Deletes the item; deleting a missing item succeeds.
    virtual QCoro::Task<> remove(QString name, OptionSet options) = 0;
    // Deletes every item stored with the option set.
    virtual QCoro::Task<> removeAll(OptionSet options) = 0;

    static LegacySecretStore& instance();
    // Installs a store for the process; nullptr restores the platform's one.
    static void setInstance(LegacySecretStore* store);
};

// The platform's legacy storage on Linux: there never was one, so it holds nothing.
class NoLegacySecretStore final : public LegacySecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString name, OptionSet options) override;
    QCoro::Task<> remove(QString name, OptionSet options) override;
    QCoro::Task<> removeAll(OptionSet options) override;
};
