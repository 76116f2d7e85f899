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

TextEditValue insertedText(const TextEditValue& oldValue, const TextEditValue& newValue) {
    const QString& before = oldValue.text;
    const QString& after = newValue.text;
    const qsizetype cursor = std::clamp<qsizetype>(newValue.cursor, 0, after.size());
    // The edit ends at the cursor: what precedes it and matches the old text
    // was there before, and so is what follows it and matches the old end.
    qsizetype head = 0;
    while (head < cursor && head < before.size() && before[head] == after[head]) ++head;
    qsizetype tail = 0;
    while (tail < after.size() - cursor && tail < before.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    const QString put = after.mid(head, after.size() - head - tail);
    return TextEditValue{put, static_cast<int>(put.size())};
}
