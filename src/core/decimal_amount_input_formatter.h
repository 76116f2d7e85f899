#pragma once

#include "core/input_formatters.h"

// Keeps an amount field to a decimal with at most two places. Digit
// filtering is left to the field's other formatters.
class DecimalAmountInputFormatter {
public:
    static constexpr int kMaxDecimals = 2;

    TextEditValue operator()(const TextEditValue& oldValue, const TextEditValue& newValue) const;
};
