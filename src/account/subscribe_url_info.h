#pragma once

#include "core/wire_json.h"

#include <QString>

// The subscription URL the service hands out for other clients, and whether
// (and after how many minutes) it expires.
struct SubscribeUrlInfo {
    QString subscribeUrl;
    bool ttlEnabled = false;
    qint64 ttlMinutes = 0;

    // From the answer's "data": "subscribe_url" when it is a text (else ""),
    // "ttl_enable" on only when it reads as the integer 1, "ttl_minutes" read
    // leniently. Anything that is not an object gives the empty info.
    static SubscribeUrlInfo fromData(const WireJson& data);

    bool operator==(const SubscribeUrlInfo&) const = default;
};
