#pragma once

#include "core/wire_json.h"

#include <QString>
#include <QStringList>

// One CDN provider of "/api/v1/app/cdn/ip-ranges": its key (as nodes name it
// in "cdn_provider"), its address ranges (IPv6 when the text holds ":"),
// the addresses never to test and the URL its speed test downloads.
struct CdnProvider {
    QString key;
    QStringList cidrs;
    QStringList blockedIps;
    QString speedTestUrl;

    // "key", "cidrs", "blocked_ips", "speed_test_url"; a member of the wrong
    // type reads as its default, list elements as their text form.
    static CdnProvider fromJson(const WireJson& object);
};
