#pragma once

#include "core/core_enums.h"

#include <QString>
#include <QStringView>

class DistributionChannel;

// The process-wide settings bootstrap fixes first: flavour, the service's base
// URL and the product name. There is none until init(); every accessor before
// that throws StateError, so a service that runs too early fails loudly
// instead of talking to a wrong host.
class AppConfig {
public:
    // The distribution channel this build ships through.
    static constexpr QStringView kBuildChannelId = u"macos_developer_id";

    // Creates the instance, replacing any earlier one.
    static void init(AppFlavor flavour);
    static bool isInitialized();

    static AppFlavor flavour();
    static QString baseUrl();
    static void setBaseUrl(const QString& baseUrl);
    static QString productName();

    // The row of DistributionChannel::table() for kBuildChannelId; needs no init().
    static const DistributionChannel& activeChannel();
    // Lets a test run as another channel of the table; an empty id puts the
    // build's channel back. Throws ArgumentError for an id not in the table.
    static void setActiveChannelForTesting(const QString& id);

    static void resetForTesting();

private:
    AppConfig(AppFlavor flavour, QString baseUrl, QString productName);
    static AppConfig& instance();

    AppFlavor m_flavour;
    QString m_baseUrl;
    QString m_productName;
};
