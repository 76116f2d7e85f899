#pragma once

#include <QString>
#include <QStringView>

// The platform the update check names for a distribution channel id
// ("macos_developer_id" sends "macos_developerid"); an id the table does
// not know is sent as it is.
QString upgradePlatformNameFor(QStringView channelId);
// The platform of this build: that of AppConfig's active channel.
QString upgradePlatformName();
