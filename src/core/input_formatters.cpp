#include "core/input_formatters.h"

#include <algorithm>

InputFormatter filteringInputFormatter(QRegularExpression allowed) {
    return [allowed = std::move(allowed)](const TextEditValue&, const TextEditValue& newValue) {
        TextEditValue kept;
        for (qsizetype i = 0; i < newValue.text.size(); ++i) {
            const QString character(newValue.text[i]);
            if (allowed.match(character).hasMatch()) {
                kept.text += character;
                if (i < newValue.cursor) ++kept.cursor;
            }
        }
        return kept;
    };
}

InputFormatter lengthLimitingInputFormatter(int maxLength) {
    return [maxLength](const TextEditValue& oldValue, const TextEditValue& newValue) {
        if (newValue.text.size() <= maxLength) return newValue;
        // A paste that does not fit is cut to the limit rather than dropped.
        if (oldValue.text.size() >= maxLength) return oldValue;
        TextEditValue cut{newValue.text.left(maxLength), std::min(newValue.cursor, maxLength)};
        return cut;
    };
}
