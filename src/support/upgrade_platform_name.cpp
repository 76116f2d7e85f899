#include "support/upgrade_platform_name.h"

#include "core/app_config.h"
#include "core/distribution_channel.h"

QString upgradePlatformNameFor(QStringView channelId) {
    // Only the developer-id build is spelt differently; the table keeps the
    // others explicit so a new channel is a deliberate row.
    struct Row {
        const char16_t* id;
        const char16_t* platform;
    };
    static constexpr Row kRows[] = {
        {u"ios_appstore", u"ios_appstore"},
        {u"macos_appstore", u"macos_appstore"},
        {u"macos_developer_id", u"macos_developerid"},
        {u"android_playstore", u"android_playstore"},
        {u"android_apk", u"android_apk"},
        {u"windows", u"windows"},
        {u"linux", u"linux"},
    };
    for (const Row& row : kRows)
        if (channelId == QStringView(row.id)) return QString::fromUtf16(row.platform);
    return channelId.toString();
}

QString upgradePlatformName() {
    return upgradePlatformNameFor(AppConfig::activeChannel().id);
}
