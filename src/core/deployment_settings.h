#pragma once

#include "platform/error_reporter.h"
#include "platform/telemetry.h"

#include <QByteArray>
#include <QString>

// The identifiers of the maker's analytics and error-reporting projects.
// They are deployment settings, not code: they come from a file in the
// resources ("deployment/deployment.json"), which a deployment replaces.
class DeploymentSettings {
public:
    static constexpr char kResourcePath[] = ":/deployment/deployment.json";

    // Parses the settings file; StateError naming what is missing or empty.
    static DeploymentSettings fromJson(const QByteArray& json);
    // The settings of this build, read from the resources at the first call;
    // StateError when the file is missing or incomplete.
    static const DeploymentSettings& builtIn();

    AnalyticsBackendOptions analytics;
    QString errorReportingDsn;
};
