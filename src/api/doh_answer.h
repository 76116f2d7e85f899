#pragma once

#include <QByteArray>
#include <QStringList>

// One DNS-over-HTTPS answer in the JSON form ("application/dns-json").
struct DohAnswer {
    static constexpr qint64 kDefaultTtlSeconds = 300;
    static constexpr qint64 kMinTtlSeconds = 60;

    // The public IPv4 addresses of the "Answer" records of type 1, in order.
    QStringList ips;
    // How long the addresses may be kept: the smallest TTL of the records
    // taken (300 s for one without), at least 60 s.
    qint64 lifetimeSeconds = kDefaultTtlSeconds;

    // An empty body gives no addresses; a body that is no JSON object throws
    // StateError.
    static DohAnswer parse(const QByteArray& body);
};
