/*
 * Supplies the random numbers of the address sampling from one shared engine, building wide values
 * from repeated bounded draws.
 */
#include "nodes/cdn_random.h"

#include "core/errors.h"

#include <algorithm>
#include <string>

CdnRandom::CdnRandom() : m_engine(std::random_device{}()) {}

CdnRandom& CdnRandom::instance() {
    static CdnRandom generator;
    return generator;
}

quint64 CdnRandom::below(quint64 bound) {
    if (bound < 1 || bound > kMaxBound)
        throw ArgumentError("random bound " + std::to_string(bound) + " is outside 1 … 2^32");
    std::uniform_int_distribution<quint64> draw(0, bound - 1);
    return draw(m_engine);
}

Ipv6Value CdnRandom::bits(int count) {
    count = std::clamp(count, 0, 128);
    Ipv6Value value = 0;
    while (count > 0) {
        const int chunk = std::min(count, 30);
        // For 80 bits the chunks are 30, 30 and 20; a bound of at most 2^30 stays within
        // kMaxBound.
        value = (value << chunk) | below(quint64(1) << chunk);
        count -= chunk;
    }
    return value;
}
