#pragma once

#include "core/core_enums.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <span>

// One way the client reaches its users: the store or package it ships in and
// how it updates there. Rows come only from the built-in table and never
// change, so callers keep references and compare them by address.
class DistributionChannel {
public:
    static std::span<const DistributionChannel> table();
    // Throws ArgumentError for an id that is not in the table.
    static const DistributionChannel& byId(QStringView id);

    // The platform as the service names it ("macos").
    QString platformName() const { return enumValueName(platform); }

    const QString id;
    const AppPlatform platform;
    const QString storeKind;
    const QString bundleId;
    // Set only where a privileged helper ships beside the client.
    const std::optional<QString> helperBundleId;
    const bool compat;
    const bool helper;
    const UpdateStrategy updateStrategy;

private:
    DistributionChannel(QString id, AppPlatform platform, QString storeKind, QString bundleId,
                        std::optional<QString> helperBundleId, bool compat, bool helper, UpdateStrategy updateStrategy);
};
