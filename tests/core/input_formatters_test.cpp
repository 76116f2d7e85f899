#include "core/input_formatters.h"
#include "core/decimal_amount_input_formatter.h"

#include <gtest/gtest.h>

namespace {
TextEditValue typed(const char* text) {
    const QString value = QString::fromUtf8(text);
    return {value, static_cast<int>(value.size())};
}

struct EditCase {
    const char* before;
    const char* after;
    const char* kept;
    int cursor;
};
}  // namespace

TEST(DecimalAmountInputFormatterTest, KeepsAtMostTwoDecimalsAndOnePoint) {
    const EditCase cases[] = {
        {"12.34", "12.345", "12.34", 5},  // a third decimal is refused
        {"1.2", "1.2.3", "1.2", 3},       // a second point is refused
        {"", ".", "0.", 2},               // a lone point becomes 0. with the cursor after it
        {"5", "", "", 0},                 // clearing is accepted
        {"10", "100", "100", 3},          // no point at all
        {"12", "12.", "12.", 3},
        {"12.3", "12.34", "12.34", 5},
    };
    const DecimalAmountInputFormatter format;
    for (const auto& c : cases) {
        const TextEditValue kept = format(typed(c.before), typed(c.after));
        EXPECT_EQ(kept.text, QString::fromUtf8(c.kept)) << c.before << " -> " << c.after;
        EXPECT_EQ(kept.cursor, c.cursor) << c.before << " -> " << c.after;
    }
}

TEST(InputFormattersTest, FilteringKeepsAllowedCharactersAndMovesTheCursor) {
    const InputFormatter digits = filteringInputFormatter(QRegularExpression("[0-9]"));
    const TextEditValue kept = digits(typed("12"), TextEditValue{"1a2b3", 4});
    EXPECT_EQ(kept.text, "123");
    EXPECT_EQ(kept.cursor, 2);
}

TEST(InputFormattersTest, LengthLimitCutsAnOverlongEditAndRefusesTypingAtTheLimit) {
    const InputFormatter limit = lengthLimitingInputFormatter(4);
    EXPECT_EQ(limit(typed("12"), typed("123")).text, "123");
    EXPECT_EQ(limit(typed("12"), typed("123456")).text, "1234");
    EXPECT_EQ(limit(typed("1234"), typed("12345")).text, "1234");
}

TEST(InputFormattersTest, InsertedTextIsWhatOneEditPutIn) {
    struct Case {
        const char* before;
        const char* after;
        int cursor;
        const char* put;
    };
    const Case cases[] = {
        {"secret", "secretx", 7, "x"},    // typed at the end
        {"secret", "sexcret", 3, "x"},    // typed in the middle
        {"aaa", "aaaa", 2, "a"},          // the same letter as its neighbours
        {"secret", "x", 1, "x"},          // everything selected, then typed over
        {"secret", "secpqret", 5, "pq"},  // a paste
        {"secret", "secre", 5, ""},       // a backspace
        {"secret", "ecret", 0, ""},       // a forward delete
        {"", "p", 1, "p"},
    };
    for (const Case& c : cases) {
        const TextEditValue put = insertedText(typed(c.before), TextEditValue{QString::fromUtf8(c.after), c.cursor});
        EXPECT_EQ(put.text, QString::fromUtf8(c.put)) << c.before << " -> " << c.after;
        EXPECT_EQ(put.cursor, put.text.size()) << c.before << " -> " << c.after;
    }
}
