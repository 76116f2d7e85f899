/*
 * Joins version, build number and channel id into one text, such as "1.2.3+45 abc", and turns a
 * std::exception into "-".
 */
#include "support/describe_app_build.h"

#include "core/app_config.h"
#include "core/distribution_channel.h"
#include "platform/device_info.h"

QString describeAppBuild() {
    try {
        const PackageFacts package = DeviceFactsReader::instance().package();
        return package.version + u'+' + package.buildNumber + u' ' + AppConfig::activeChannel().id;
    } catch (const std::exception&) {
        return QStringLiteral("-");
    }
}
