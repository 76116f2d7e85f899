#pragma once

#include "platform/error_reporter.h"
#include "platform/telemetry.h"

#include <QByteArray>
#include <QString>

// The identifiers of the maker's analytics and error-reporting projects,
// the TV pairing label and the client's URL scheme.
// They are deployment settings, not code: they come from a file in the
// resources ("deployment/deployment.json"), which a deployment replaces.
class DeploymentSettings {
public:
    static constexpr char kResourcePath[] = ":/deployment/deployment.json";

    // Parses the settings file; StateError naming what is missing, empty or
    // malformed (a TV pairing salt that is not 10 ASCII characters).
    static DeploymentSettings fromJson(const QByteArray& json);
    // The settings of this build, read from the resources at the first call;
    // StateError when the file is missing or incomplete.
    static const DeploymentSettings& builtIn();

    AnalyticsBackendOptions analytics;
    QString errorReportingDsn;
    // The HKDF salt label of the TV pairing ("tv_companion.pairing_salt"),
    // fixed by the TV application's makers: exactly 10 ASCII characters.
    QByteArray tvPairingSalt = QByteArrayLiteral("vesk-tv-v1");
    // The client's own URL scheme ("deep_links.scheme"), which its links use.
    QString urlScheme = QStringLiteral("veskvpn");
};
