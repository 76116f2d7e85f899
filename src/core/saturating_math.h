#pragma once

// Whole-number arithmetic on numbers that come from outside (amounts of
// money, byte counts, times, counts, percentages): the service may send
// anything that fits in 64 bits, and a sum, difference or product of such
// numbers must not wrap around to the other end of the range (a huge total
// reading as a negative one). Each result stops at the nearest bound
// instead. Every such sum, difference and product in the client goes
// through these.

#include <QtGlobal>

#include <cmath>
#include <limits>

inline constexpr qint64 kSaturatedMax = std::numeric_limits<qint64>::max();
inline constexpr qint64 kSaturatedMin = std::numeric_limits<qint64>::min();

// A 128-bit intermediate brought back into 64 bits.
constexpr qint64 saturated(__int128 value) {
    if (value > kSaturatedMax) return kSaturatedMax;
    if (value < kSaturatedMin) return kSaturatedMin;
    return static_cast<qint64>(value);
}

constexpr qint64 saturatingAdd(qint64 a, qint64 b) {
    return saturated(static_cast<__int128>(a) + b);
}

constexpr qint64 saturatingSub(qint64 a, qint64 b) {
    return saturated(static_cast<__int128>(a) - b);
}

// A product of two 64-bit values always fits in 128 bits.
constexpr qint64 saturatingMul(qint64 a, qint64 b) {
    return saturated(static_cast<__int128>(a) * b);
}

// A real number truncated toward zero; beyond the range the nearest bound,
// and 0 for a value that is not a number.
inline qint64 saturatedFromReal(double value) {
    if (std::isnan(value)) return 0;
    const double truncated = std::trunc(value);
    if (truncated >= static_cast<double>(kSaturatedMax)) return kSaturatedMax;
    if (truncated <= static_cast<double>(kSaturatedMin)) return kSaturatedMin;
    return static_cast<qint64>(truncated);
}

// A 64-bit value brought into the range of int.
constexpr int saturatedToInt(qint64 value) {
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}
