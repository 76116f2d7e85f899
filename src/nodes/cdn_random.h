#pragma once

#include "api/ip_address.h"

#include <QtGlobal>

#include <random>

// The one pseudo-random generator of the CDN address sampling, for the whole
// process. Not a cryptographic source: it only spreads test addresses over
// the providers' ranges. Seeded from the system's entropy at first use;
// tests seed it to repeat a run.
class CdnRandom {
public:
    static constexpr quint64 kMaxBound = quint64(1) << 32;

    static CdnRandom& instance();

    void seed(quint64 seed) { m_engine.seed(seed); }
    // Uniform in 0 … bound − 1; the bound must be 1 … 2^32 (ArgumentError otherwise).
    quint64 below(quint64 bound);
    // `count` random bits (0 … 128), drawn in chunks of at most 30 bits,
    // each chunk appended below the bits drawn before it.
    Ipv6Value bits(int count);

private:
    CdnRandom();

    std::mt19937_64 m_engine;
};
