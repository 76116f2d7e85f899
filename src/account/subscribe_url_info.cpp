#include "account/subscribe_url_info.h"

SubscribeUrlInfo SubscribeUrlInfo::fromData(const WireJson& data) {
    SubscribeUrlInfo info;
    if (!data.is_object()) return info;
    const WireJson& url = jsonMember(data, "subscribe_url");
    if (url.is_string()) info.subscribeUrl = url.get<QString>();
    // Only 1 counts: true, "true" and "yes" leave the limit off.
    info.ttlEnabled = jsonInt(data, "ttl_enable") == 1;
    info.ttlMinutes = jsonInt(data, "ttl_minutes");
    return info;
}
