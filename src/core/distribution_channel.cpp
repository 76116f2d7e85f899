/*
 * Holds the fixed table of channels through which the client ships and finds a row by its id. The
 * table is built at the first call and lives as long as the process, so the references that byId
 * returns stay valid and each row keeps one address.
 */
#include "core/distribution_channel.h"

#include "core/errors.h"

#include <array>

// compat and helper are neighbouring bools, so a row with the two swapped would still compile.
DistributionChannel::DistributionChannel(QString id, AppPlatform platform, QString storeKind, QString bundleId,
                                         std::optional<QString> helperBundleId, bool compat, bool helper,
                                         UpdateStrategy updateStrategy)
    : id(std::move(id)),
      platform(platform),
      storeKind(std::move(storeKind)),
      bundleId(std::move(bundleId)),
      helperBundleId(std::move(helperBundleId)),
      compat(compat),
      helper(helper),
      updateStrategy(updateStrategy) {}

std::span<const DistributionChannel> DistributionChannel::table() {
    // A static local is initialised once, even when several threads make the first call together.
    // Only ios_appstore has compat off, and only macos_developer_id has a helper, together with
    // its bundle id.
    static const auto kTable = [] {
        const QString bundle = QStringLiteral("com.veskvpn.veskvpn");
        return std::array{
            DistributionChannel(QStringLiteral("ios_appstore"), AppPlatform::ios, QStringLiteral("appstore"), bundle,
                                std::nullopt, false, false, UpdateStrategy::appstore),
            DistributionChannel(QStringLiteral("macos_appstore"), AppPlatform::macos, QStringLiteral("appstore"),
                                bundle, std::nullopt, true, false, UpdateStrategy::appstore),
            DistributionChannel(QStringLiteral("macos_developer_id"), AppPlatform::macos,
                                QStringLiteral("developer_id"), bundle, QStringLiteral("com.veskvpn.veskvpn.helper"),
                                true, true, UpdateStrategy::downloadAndRun),
            DistributionChannel(QStringLiteral("android_playstore"), AppPlatform::android, QStringLiteral("playstore"),
                                bundle, std::nullopt, true, false, UpdateStrategy::playstore),
            DistributionChannel(QStringLiteral("android_apk"), AppPlatform::android, QStringLiteral("apk"), bundle,
                                std::nullopt, true, false, UpdateStrategy::downloadAndRun),
            DistributionChannel(QStringLiteral("linux"), AppPlatform::linux, QStringLiteral("tarball"), bundle,
                                std::nullopt, true, false, UpdateStrategy::downloadAndRun),
            DistributionChannel(QStringLiteral("windows"), AppPlatform::windows, QStringLiteral("installer"), bundle,
                                std::nullopt, true, false, UpdateStrategy::downloadAndRun),
        };
    }();
    return kTable;
}

// The match is exact and case-sensitive: "linux" finds its row, "Linux" throws.
const DistributionChannel& DistributionChannel::byId(QStringView id) {
    for (const DistributionChannel& channel : table()) {
        if (channel.id == id) return channel;
    }
    throw ArgumentError("unknown channel: " + id.toString().toStdString());
}
