#pragma once

#include "api/ip_address.h"
#include "nodes/cdn_provider.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// Sampling of the addresses a CDN optimisation tests: random addresses spread
// over a provider's ranges, the addresses that did well before (seeds) and a
// few random ones near each seed. Every draw comes from CdnRandom.

// One address to test, with its provider.
struct CdnCandidate {
    // Dotted decimal, or the canonical compressed IPv6 text.
    QString ip;
    QString providerKey;
    bool isV6 = false;

    bool operator==(const CdnCandidate&) const = default;
};

struct CdnIpv4Range {
    quint32 start = 0;
    // 1 … 2^32 addresses.
    quint64 size = 0;
};

struct CdnIpv6Range {
    Ipv6Value start = 0;
    // 1 … 128.
    int hostBits = 0;
};

// A country's good-address history: history key ("<provider>|v4" or
// "<provider>|v6") → addresses, best first, in stored order.
struct CdnGoodIps {
    QList<std::pair<QString, QStringList>> lists;

    // The key's list; empty when there is none.
    QStringList value(const QString& historyKey) const;
    // Replaces the key's list in place, or appends it.
    void set(const QString& historyKey, QStringList addresses);
    bool isEmpty() const { return lists.isEmpty(); }
};

// "<provider key>|v6" or "<provider key>|v4".
QString cdnHistoryKey(const QString& providerKey, bool isV6);

// Four "."-separated decimal numbers 0–255.
std::optional<quint32> parseV4(const QString& text);
// "a.b.c.d/p" with p 0–32; the start has its host bits cleared.
std::optional<CdnIpv4Range> parseV4Cidr(const QString& text);
// "address/p" with p 0–127 (a range needs a host bit); split at the first "/".
std::optional<CdnIpv6Range> parseV6Cidr(const QString& text);
QString formatV4(quint32 address);
// The canonical compressed text.
QString formatV6(Ipv6Value address);

// Up to `count` distinct random addresses of the IPv4 ranges, never a range's
// first or last address (so a /31 or /32 gives none), none of `excluded`;
// ranges are picked with equal chances whatever their size. At most
// 5 × count draws. In the order drawn.
QStringList sampleV4(const QStringList& ranges, int count, const QSet<QString>& excluded);
// The same over the IPv6 ranges, any address of a range (its first included);
// `excluded` is compared in canonical form.
QStringList sampleV6(const QStringList& ranges, int count, const QSet<QString>& excluded);
// Up to `count` random addresses in the /24 of each seed (.1 to .255) and
// inside the first range that holds it, never the range's first address,
// none of `excluded` or the seeds.
QStringList nearV4(const QStringList& ranges, const QStringList& seeds, int count, const QSet<QString>& excluded);
// Up to `count` random addresses sharing the seed's first 48 bits, or the
// whole prefix of the range that holds it when that is longer.
QStringList nearV6(const QStringList& ranges, const QStringList& seeds, int count, const QSet<QString>& excluded);

// Appends one provider's candidates of one family to `candidates`: random
// addresses, then the history's seeds that are not blocked, then addresses
// near the seeds (3 per seed in all, at most 24). Nothing for a count of 0.
void sampleProvider(const CdnProvider& provider, bool isV6, int count, const CdnGoodIps& history,
                    QList<CdnCandidate>& candidates);
