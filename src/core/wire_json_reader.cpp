/*
 * A recursive-descent JSON reader that moves one cursor over the bytes and builds the value in
 * place. The document method starts at readValue, which picks a reader by the first character;
 * objects and arrays call readValue again for their contents. A false from any step travels
 * straight up and ends as an empty optional, so half-built values and the cursor's position no
 * longer matter after a failure. That lets the readers write to their output before they know the
 * text is valid.
 */
#include "core/wire_json_reader.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

namespace {

// Containers nest by recursion, so this also bounds the stack used. The outermost container has
// depth 1.
constexpr int kMaxDepth = 64;
// 18 decimal digits always fit both 64-bit integer types.
constexpr std::ptrdiff_t kMaxIntegerDigits = 18;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits the code into groups of six bits behind a lead byte: U+20AC becomes E2 82 AC. It does not
// check for surrogates or the upper limit; readEscape passes in nothing of the kind.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The length of the well-formed UTF-8 sequence of more than one byte at
// `at`, or 0 (the table of RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF).
int utf8SequenceLength(const unsigned char* at, const unsigned char* end) {
    const unsigned char lead = at[0];
    // The position is tested before the byte is read, so a sequence cut off by the end of the
    // input gives 0 without reading past it.
    auto continues = [&](int i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return at + i < end && at[i] >= low && at[i] <= high;
    };
    if (lead >= 0xC2 && lead <= 0xDF) return continues(1) ? 2 : 0;
    // After E0 a second byte below A0 would be an overlong form; after ED, one above 9F would be a
    // surrogate. F0 and F4 narrow the second byte in the same way.
    if (lead == 0xE0) return continues(1, 0xA0) && continues(2) ? 3 : 0;
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return continues(1) && continues(2) ? 3 : 0;
    if (lead == 0xED) return continues(1, 0x80, 0x9F) && continues(2) ? 3 : 0;
    if (lead == 0xF0) return continues(1, 0x90) && continues(2) && continues(3) ? 4 : 0;
    if (lead >= 0xF1 && lead <= 0xF3) return continues(1) && continues(2) && continues(3) ? 4 : 0;
    if (lead == 0xF4) return continues(1, 0x80, 0x8F) && continues(2) && continues(3) ? 4 : 0;
    return 0;
}

// Holds two pointers into the caller's bytes and owns nothing, so the bytes must stay valid while
// it reads. The cursor is not rewound, so a reader serves for one document.
class Reader {
public:
    Reader(const char* begin, const char* end) : m_at(begin), m_end(end) {}

    std::optional<WireJson> document() {
        WireJson value;
        skipBlanks();
        if (!readValue(value, 0)) return std::nullopt;
        skipBlanks();
        // Anything but blanks after the value refuses the whole text, such as the second number in
        // "1 2".
        if (m_at != m_end) return std::nullopt;
        return value;
    }

private:
    void skipBlanks() {
        while (m_at != m_end && isBlank(*m_at)) ++m_at;
    }

    bool take(char c) {
        if (m_at == m_end || *m_at != c) return false;
        ++m_at;
        return true;
    }

    bool takeWord(std::string_view word) {
        // The remaining length is checked first because the view below would otherwise reach past
        // the end.
        if (m_end - m_at < static_cast<std::ptrdiff_t>(word.size())) return false;
        if (std::string_view(m_at, word.size()) != word) return false;
        m_at += word.size();
        return true;
    }

    bool readValue(WireJson& out, int depth) {
        if (m_at == m_end) return false;
        switch (*m_at) {
            case '{':
                return readObject(out, depth + 1);
            case '[':
                return readArray(out, depth + 1);
            case '"': {
                std::string text;
                if (!readString(text)) return false;
                out = std::move(text);
                return true;
            }
            case 't':
                // The value is set before the word is checked; if "trux" follows, the false result
                // discards it.
                out = true;
                return takeWord("true");
            case 'f':
                out = false;
                return takeWord("false");
            case 'n':
                out = nullptr;
                return takeWord("null");
            default:
                return readNumber(out);
        }
    }

    bool readObject(WireJson& out, int depth) {
        if (depth > kMaxDepth) return false;
        ++m_at;
        out = WireJson::object();
        // Refers to the storage inside out, so out must not be assigned again while the loop runs.
        auto& members = out.get_ref<WireJson::object_t&>();
        skipBlanks();
        if (take('}')) return true;
        while (true) {
            std::string key;
            // readString skips its first character unseen, so the quote has to be checked here.
            // This also refuses a trailing comma: in {"a":1,} the next character is a brace.
            if (m_at == m_end || *m_at != '"' || !readString(key)) return false;
            skipBlanks();
            if (!take(':')) return false;
            skipBlanks();
            // A repeated member keeps its first place and takes the last value.
            WireJson& slot = members[std::move(key)];
            // Nested reads fill the slot itself and add no member to this object, so the reference
            // stays valid during the call.
            if (!readValue(slot, depth)) return false;
            skipBlanks();
            if (take('}')) return true;
            if (!take(',')) return false;
            skipBlanks();
        }
    }

    bool readArray(WireJson& out, int depth) {
        if (depth > kMaxDepth) return false;
        ++m_at;
        out = WireJson::array();
        auto& items = out.get_ref<WireJson::array_t&>();
        skipBlanks();
        if (take(']')) return true;
        while (true) {
            // The item is added as null and filled in place. For "[1,]" the bracket then reaches
            // readNumber, which finds no digit and fails.
            items.emplace_back();
            if (!readValue(items.back(), depth)) return false;
            skipBlanks();
            if (take(']')) return true;
            if (!take(',')) return false;
            skipBlanks();
        }
    }

    // At the opening quote; leaves `m_at` after the closing one.
    bool readString(std::string& out) {
        ++m_at;
        // Start of the bytes not yet copied to out. Text without escapes is appended in one piece
        // at the closing quote.
        const char* run = m_at;
        while (true) {
            // The plain run: printable ASCII other than the quote and the backslash.
            while (m_at != m_end) {
                const auto c = static_cast<unsigned char>(*m_at);
                if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
                ++m_at;
            }
            if (m_at == m_end) return false;
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                out.append(run, m_at);
                ++m_at;
                return true;
            }
            // A raw control character, a line break for instance, is not allowed inside a JSON
            // string and must be escaped.
            if (c < 0x20) return false;
            if (c >= 0x80) {
                const int length = utf8SequenceLength(reinterpret_cast<const unsigned char*>(m_at),
                                                      reinterpret_cast<const unsigned char*>(m_end));
                if (length == 0) return false;
                // The sequence stays part of the run and is copied along with it later.
                m_at += length;
                continue;
            }
            // A backslash: the run so far, then the escaped character.
            out.append(run, m_at);
            if (!readEscape(out)) return false;
            // The escape has already been written in decoded form, so the next run begins behind
            // it.
            run = m_at;
        }
    }

    // At the backslash; leaves `m_at` after the escape.
    bool readEscape(std::string& out) {
        ++m_at;
        if (m_at == m_end) return false;
        const char c = *m_at++;
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out.push_back(c);
                return true;
            case 'b':
                out.push_back('\b');
                return true;
            case 'f':
                out.push_back('\f');
                return true;
            case 'n':
                out.push_back('\n');
                return true;
            case 'r':
                out.push_back('\r');
                return true;
            case 't':
                out.push_back('\t');
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        std::uint32_t code = 0;
        if (!readHex4(code)) return false;
        // A low surrogate with no high one before it stands for no character.
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            // A high surrogate must be followed by an escaped low one.
            std::uint32_t low = 0;
            if (!takeWord("\\u") || !readHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, code);
        return true;
    }

    // Shifts four digits into code, which the caller must have set to 0. The cursor moves only
    // when all four are valid.
    bool readHex4(std::uint32_t& code) {
        if (m_end - m_at < 4) return false;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(m_at[i]);
            if (digit < 0) return false;
            code = (code << 4) | static_cast<std::uint32_t>(digit);
        }
        m_at += 4;
        return true;
    }

    // The grammar -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, classified
    // as the full parser does: without a fraction or exponent an unsigned or
    // (with the sign) a signed integer, otherwise a floating number.
    bool readNumber(WireJson& out) {
        const char* start = m_at;
        const bool negative = take('-');
        const char* digits = m_at;
        if (m_at == m_end || !isDigit(*m_at)) return false;
        // A leading zero ends the integer part. In "01" the 1 is left over, and whoever reads on
        // refuses it as neither a separator nor the end.
        if (*m_at == '0') {
            ++m_at;
        } else {
            while (m_at != m_end && isDigit(*m_at)) ++m_at;
        }
        const std::ptrdiff_t integerDigits = m_at - digits;
        bool floating = false;
        if (m_at != m_end && *m_at == '.') {
            floating = true;
            ++m_at;
            if (m_at == m_end || !isDigit(*m_at)) return false;
            while (m_at != m_end && isDigit(*m_at)) ++m_at;
        }
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            floating = true;
            ++m_at;
            if (m_at != m_end && (*m_at == '+' || *m_at == '-')) ++m_at;
            if (m_at == m_end || !isDigit(*m_at)) return false;
            while (m_at != m_end && isDigit(*m_at)) ++m_at;
        }
        if (floating) {
            double value = 0;
            // from_chars ignores the locale, so the decimal point is always a dot. A number such
            // as 1e999 reports an error and is left to the full parser.
            const auto [end, error] = std::from_chars(start, m_at, value);
            if (error != std::errc() || end != m_at) return false;
            out = value;
            return true;
        }
        // Checked before the sum below, so neither the multiplication nor the cast to a signed
        // type can overflow: the largest magnitude is 999999999999999999, below 2^63.
        if (integerDigits > kMaxIntegerDigits) return false;
        std::uint64_t magnitude = 0;
        for (const char* d = digits; d != m_at; ++d) magnitude = magnitude * 10 + static_cast<std::uint64_t>(*d - '0');
        // The sign decides the stored type: "-5" becomes a signed integer and "5" an unsigned one,
        // which callers can tell apart with is_number_unsigned.
        if (negative)
            out = -static_cast<std::int64_t>(magnitude);
        else
            out = magnitude;
        return true;
    }

    const char* m_at;
    const char* m_end;
};

}  // namespace

// The result holds copies of the strings, so the bytes are needed only during this call.
std::optional<WireJson> readWireQuickly(QByteArrayView bytes) {
    return Reader(bytes.data(), bytes.data() + bytes.size()).document();
}
