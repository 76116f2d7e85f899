/*
 * Chooses the addresses to test for one provider and one address family. sampleProvider draws
 * random addresses from the ranges, adds the unblocked history entries as seeds, then draws more
 * near those seeds. The range texts are parsed to numbers, an address is drawn as an offset from a
 * start, and the result is formatted back to text, because duplicates and exclusions are compared
 * as text. The draws share CdnRandom's state, so a seeded run repeats only when the calls come in
 * the same order.
 */
#include "nodes/cdn_sampling.h"

#include "core/app_log.h"
#include "nodes/cdn_random.h"

#include <algorithm>

namespace {

// Decimal digits only, at most `maxDigits` of them.
std::optional<quint32> decimal(QStringView text, int maxDigits) {
    // The length cap also rules out overflow, as three digits reach at most 999. An empty part is
    // refused, so "1..2.3" is no address.
    if (text.isEmpty() || text.size() > maxDigits) return std::nullopt;
    quint32 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + quint32(c.unicode() - u'0');
    }
    return value;
}

Ipv6Value lowBits(int count) {
    // A count of 128 takes all ones directly instead of shifting by 128; lowBits(8) is 256 − 1 =
    // 255.
    return count >= 128 ? ~Ipv6Value(0) : (Ipv6Value(1) << count) - 1;
}

QList<CdnIpv4Range> v4Ranges(const QStringList& texts) {
    QList<CdnIpv4Range> ranges;
    for (const QString& text : texts) {
        if (text.contains(u':')) continue;
        // An entry that does not parse is dropped and the others still count.
        if (const std::optional<CdnIpv4Range> range = parseV4Cidr(text)) ranges.append(*range);
    }
    return ranges;
}

QList<CdnIpv6Range> v6Ranges(const QStringList& texts) {
    QList<CdnIpv6Range> ranges;
    for (const QString& text : texts) {
        if (!text.contains(u':')) continue;
        if (const std::optional<CdnIpv6Range> range = parseV6Cidr(text)) ranges.append(*range);
    }
    return ranges;
}

// One IPv6 address can be written in several ways; a single form lets the set match the texts
// formatV6 produces.
QSet<QString> canonicalSet(const QSet<QString>& texts) {
    QSet<QString> canonical;
    for (const QString& text : texts) canonical.insert(canonicalIp(text));
    return canonical;
}

// At most 5 × count draws; a drawn text joins the result unless excluded or there already.
template <typename Draw>
QStringList drawDistinct(int count, const QSet<QString>& excluded, Draw draw) {
    QStringList result;
    QSet<QString> taken;
    // The limit ends the loop when the ranges hold fewer free addresses than asked for: one /30
    // has two usable IPv4 addresses, so a count of 10 stops after 50 draws with at most two
    // results. A negative count draws nothing.
    for (qint64 attempt = 0; attempt < 5 * qint64(count) && result.size() < count; ++attempt) {
        const QString address = draw();
        if (excluded.contains(address) || taken.contains(address)) continue;
        taken.insert(address);
        result.append(address);
    }
    return result;
}

// The count must be at least 1, since below() throws for 0; the samplers therefore return early
// when they have no range, span or block.
qsizetype pick(qsizetype count) {
    return qsizetype(CdnRandom::instance().below(quint64(count)));
}

}  // namespace

QStringList CdnGoodIps::value(const QString& historyKey) const {
    for (const auto& [key, addresses] : lists)
        if (key == historyKey) return addresses;
    return {};
}

void CdnGoodIps::set(const QString& historyKey, QStringList addresses) {
    for (auto& entry : lists) {
        if (entry.first == historyKey) {
            entry.second = std::move(addresses);
            return;
        }
    }
    lists.append({historyKey, std::move(addresses)});
}

QString cdnHistoryKey(const QString& providerKey, bool isV6) {
    return providerKey + (isV6 ? QStringLiteral("|v6") : QStringLiteral("|v4"));
}

std::optional<quint32> parseV4(const QString& text) {
    const QList<QStringView> parts = QStringView(text).split(u'.');
    if (parts.size() != 4) return std::nullopt;
    quint32 address = 0;
    for (const QStringView part : parts) {
        const std::optional<quint32> octet = decimal(part, 3);
        if (!octet || *octet > 255) return std::nullopt;
        address = (address << 8) | *octet;
    }
    return address;
}

std::optional<CdnIpv4Range> parseV4Cidr(const QString& text) {
    if (text.count(u'/') != 1) return std::nullopt;
    const qsizetype slash = text.indexOf(u'/');
    const std::optional<quint32> address = parseV4(text.left(slash));
    const std::optional<quint32> prefix = decimal(QStringView(text).mid(slash + 1), 2);
    if (!address || !prefix || *prefix > 32) return std::nullopt;
    const quint64 size = quint64(1) << (32 - *prefix);
    return CdnIpv4Range{quint32(*address & ~(size - 1)), size};
}

std::optional<CdnIpv6Range> parseV6Cidr(const QString& text) {
    const qsizetype slash = text.indexOf(u'/');
    if (slash < 0) return std::nullopt;
    const std::optional<quint32> prefix = decimal(QStringView(text).mid(slash + 1), 3);
    if (!prefix || *prefix > 127) return std::nullopt;
    const std::optional<Ipv6Value> address = parseIpv6(text.left(slash));
    if (!address) return std::nullopt;
    const int hostBits = 128 - int(*prefix);
    return CdnIpv6Range{*address & ~lowBits(hostBits), hostBits};
}

QString formatV4(quint32 address) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xff)
        .arg((address >> 8) & 0xff)
        .arg(address & 0xff);
}

QString formatV6(Ipv6Value address) {
    return compressIpv6(formatIpv6Groups(address));
}

QStringList sampleV4(const QStringList& ranges, int count, const QSet<QString>& excluded) {
    QList<CdnIpv4Range> usable = v4Ranges(ranges);
    // Sizes 1 and 2 must go before the draw: size − 2 would wrap around or give below() a bound of
    // 0.
    usable.removeIf([](const CdnIpv4Range& range) { return range.size <= 2; });
    if (usable.isEmpty()) return {};
    return drawDistinct(count, excluded, [&usable] {
        const CdnIpv4Range& range = usable[pick(usable.size())];
        // The offset runs from 1 to size − 2, which in a /24 means .1 to .254.
        return formatV4(quint32(range.start + 1 + CdnRandom::instance().below(range.size - 2)));
    });
}

QStringList sampleV6(const QStringList& ranges, int count, const QSet<QString>& excluded) {
    const QList<CdnIpv6Range> usable = v6Ranges(ranges);
    if (usable.isEmpty()) return {};
    return drawDistinct(count, canonicalSet(excluded), [&usable] {
        const CdnIpv6Range& range = usable[pick(usable.size())];
        // The start has its host bits cleared, so adding hostBits random bits cannot leave the
        // range.
        return formatV6(range.start + CdnRandom::instance().bits(range.hostBits));
    });
}

QStringList nearV4(const QStringList& ranges, const QStringList& seeds, int count, const QSet<QString>& excluded) {
    const QList<CdnIpv4Range> parsed = v4Ranges(ranges);
    if (parsed.isEmpty() || seeds.isEmpty()) return {};
    struct Span {
        quint64 low;
        quint64 high;
    };
    QList<Span> spans;
    for (const QString& seedText : seeds) {
        const std::optional<quint32> seed = parseV4(seedText);
        if (!seed) continue;
        const auto holder = std::find_if(parsed.begin(), parsed.end(), [&seed](const CdnIpv4Range& range) {
            // The first comparison keeps the unsigned subtraction from wrapping for a seed below
            // the range.
            return *seed >= range.start && *seed - range.start < range.size;
        });
        if (holder == parsed.end()) continue;
        const quint64 base = *seed & 0xffffff00u;
        const quint64 low = std::max(base + 1, quint64(holder->start) + 1);
        const quint64 high = std::min(base + 256, quint64(holder->start) + holder->size) - 1;
        // For a /32 range low ends up above high, and the bound of the later draw would be wrong
        // without this check.
        if (high >= low) spans.append({low, high});
    }
    if (spans.isEmpty()) return {};
    QSet<QString> without = excluded;
    for (const QString& seed : seeds) without.insert(seed);
    return drawDistinct(count, without, [&spans] {
        // Two seeds in the same /24 add their span twice, so it is picked more often.
        const Span& span = spans[pick(spans.size())];
        return formatV4(quint32(span.low + CdnRandom::instance().below(span.high - span.low + 1)));
    });
}

QStringList nearV6(const QStringList& ranges, const QStringList& seeds, int count, const QSet<QString>& excluded) {
    const QList<CdnIpv6Range> parsed = v6Ranges(ranges);
    if (parsed.isEmpty() || seeds.isEmpty()) return {};
    struct Block {
        Ipv6Value start;
        int bits;
    };
    QList<Block> blocks;
    for (const QString& seedText : seeds) {
        const std::optional<Ipv6Value> seed = parseIpv6(seedText);
        if (!seed) continue;
        const auto holder = std::find_if(parsed.begin(), parsed.end(), [&seed](const CdnIpv6Range& range) {
            // The largest offset is compared instead of the size, because a /0 would have 2^128
            // addresses, one more than 128 bits can express.
            return *seed >= range.start && *seed - range.start <= lowBits(range.hostBits);
        });
        if (holder == parsed.end()) continue;
        // At most 80 low bits vary. In a /32 range (96 host bits) the draw stays in the seed's
        // /48; in a /64 range all 64 host bits vary. Since bits never exceeds hostBits, the block
        // lies inside the range.
        const int bits = std::min(holder->hostBits, 80);
        blocks.append({*seed & ~lowBits(bits), bits});
    }
    if (blocks.isEmpty()) return {};
    QSet<QString> without = canonicalSet(excluded);
    for (const QString& seed : seeds) without.insert(canonicalIp(seed));
    return drawDistinct(count, without, [&blocks] {
        const Block& block = blocks[pick(blocks.size())];
        return formatV6(block.start + CdnRandom::instance().bits(block.bits));
    });
}

void sampleProvider(const CdnProvider& provider, bool isV6, int count, const CdnGoodIps& history,
                    QList<CdnCandidate>& candidates) {
    if (count <= 0) return;
    const QSet<QString> blocked(provider.blockedIps.begin(), provider.blockedIps.end());
    const QStringList random =
        isV6 ? sampleV6(provider.cidrs, count, blocked) : sampleV4(provider.cidrs, count, blocked);
    QStringList chosen = random;
    QSet<QString> inSet(random.begin(), random.end());

    // History entries are compared in canonical form, so another spelling of a blocked address is
    // left out too.
    const QSet<QString> blockedCanonical = canonicalSet(blocked);
    QStringList seeds;
    for (const QString& address : history.value(cdnHistoryKey(provider.key, isV6)))
        if (!blockedCanonical.contains(canonicalIp(address))) seeds.append(address);
    for (const QString& seed : std::as_const(seeds)) {
        // A seed the random draw already found is not listed twice, but it stays in seeds and
        // still attracts near addresses.
        if (inSet.contains(seed)) continue;
        inSet.insert(seed);
        chosen.append(seed);
    }

    QStringList near;
    if (!seeds.isEmpty()) {
        // The seeds count towards the total: 5 seeds leave 15 − 5 = 10 near addresses, 10 seeds
        // leave 24 − 10 = 14. From 24 seeds on the result is zero or negative and nothing is
        // drawn.
        const int nearCount = int(std::min<qsizetype>(3 * seeds.size(), 24) - seeds.size());
        const QSet<QString> excluded = blocked | inSet;
        near = isV6 ? nearV6(provider.cidrs, seeds, nearCount, excluded)
                    : nearV4(provider.cidrs, seeds, nearCount, excluded);
        for (const QString& address : std::as_const(near)) {
            if (inSet.contains(address)) continue;
            inSet.insert(address);
            chosen.append(address);
        }
    }
    // extraSeeds counts all kept history entries, including those already among the random
    // addresses.
    AppLog::debug("[cdn] " + provider.key + (isV6 ? " v6" : " v4") + ": random=" + QString::number(random.size()) +
                  " extraSeeds=" + QString::number(seeds.size()) + " extraNear=" + QString::number(near.size()));
    for (const QString& address : std::as_const(chosen)) candidates.append(CdnCandidate{address, provider.key, isV6});
}
