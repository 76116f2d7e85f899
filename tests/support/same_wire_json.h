#pragma once

// Whether two JSON values are the same down to their kinds: nlohmann's ==
// takes 1, 1u and 1.0 for equal, while a reader must give back the very
// kind the text had (and the very bits of a floating number, its sign too).

#include "core/wire_json.h"

#include <cstring>

inline bool sameWireJson(const WireJson& a, const WireJson& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case WireJson::value_t::object: {
            if (a.size() != b.size()) return false;
            for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
                if (x.key() != y.key() || !sameWireJson(x.value(), y.value())) return false;
            return true;
        }
        case WireJson::value_t::array: {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!sameWireJson(a[i], b[i])) return false;
            return true;
        }
        case WireJson::value_t::number_float: {
            const double x = a.get<double>();
            const double y = b.get<double>();
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        default:
            return a == b;
    }
}
