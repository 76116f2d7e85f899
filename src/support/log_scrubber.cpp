/*
 * Masks secrets in raw log bytes in two passes. The first replaces the registered byte strings;
 * the second scans from left to right for known names and masks the values behind them, whatever
 * those values are. The recognisers for names only report the span of a value, and a single loop
 * does the copying and masking. Secrets have to be added before scrub is called, since it works
 * with the list as it stands at that moment.
 */
#include "support/log_scrubber.h"

#include "api/device_identity_service.h"
#include "api/session_service_interface.h"
#include "core/service_registry.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace {
// Compared byte for byte between their quotes, so "token_type" and "Token" do not match.
constexpr std::array<std::string_view, 5> kSecretMembers{"token", "auth_data", "management_token", "password",
                                                         "secret"};
// Has to stay in lower case: the comparison folds only the text, not this word.
constexpr std::string_view kAuthorization = "authorization";

// The bytes that make a word longer. Because the underscore counts, "authorization_code" is a
// different word and not a hit.
bool isWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool isOneOf(char c, std::string_view set) {
    return set.find(c) != std::string_view::npos;
}

// Folds ASCII letters only and does not depend on the locale, so the bytes of multi-byte
// characters stay as they are.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool startsWith(QByteArrayView text, qsizetype at, std::string_view word) {
    return at + qsizetype(word.size()) <= text.size() && std::equal(word.begin(), word.end(), text.data() + at);
}

bool startsWithNoCase(QByteArrayView text, qsizetype at, std::string_view word) {
    if (at + qsizetype(word.size()) > text.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[at + qsizetype(i)]) != word[i]) return false;
    return true;
}

// Line breaks are not blanks here, so a name at the end of a line never takes its value from the
// next one.
qsizetype skipBlanks(QByteArrayView text, qsizetype at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    return at;
}

// The quote at `at`: a plain one, or one escaped with a backslash (JSON that a
// log line carries inside a string). 0 when there is none.
qsizetype quoteLength(QByteArrayView text, qsizetype at) {
    if (at < text.size() && text[at] == '"') return 1;
    if (at + 1 < text.size() && text[at] == '\\' && text[at + 1] == '"') return 2;
    return 0;
}

// The end of a quoted value that starts after its opening quote: the
// position of the closing quote of the same kind, or the end of the line.
qsizetype quotedValueEnd(QByteArrayView text, qsizetype at, qsizetype quote) {
    while (at < text.size() && text[at] != '\n') {
        if (quote == 1) {
            if (text[at] == '\\') {
                // Steps over the escaped byte too, so in "ab\"cd" the inner quote does not end the
                // value and the whole of it is masked.
                at += 2;
                continue;
            }
            if (text[at] == '"') return at;
        } else if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '"') {
            return at;
        }
        ++at;
    }
    // The two-byte step can overshoot when a backslash is the last byte: from position 4 in a text
    // of 5 bytes it lands on 6, and the result must be 5.
    return std::min(at, text.size());
}

// Half-open: start belongs to the value, end does not. For a quoted value both quotes lie outside,
// so they survive the masking.
struct Span {
    qsizetype start;
    qsizetype end;
    bool quote;  // the mask goes in quotes (it replaces a bare JSON scalar)
};

// A member "name": value where `at` is the opening quote of the name.
std::optional<Span> secretMemberValue(QByteArrayView text, qsizetype at) {
    const qsizetype quote = quoteLength(text, at);
    if (quote == 0) return std::nullopt;
    for (const std::string_view name : kSecretMembers) {
        const qsizetype nameEnd = at + quote + qsizetype(name.size());
        // Both quotes around the name must be of the same kind. In "token":"abc" the name ends at
        // 6, the colon is at 7, and the value spans 9 to 12, which gives "token":"***".
        if (!startsWith(text, at + quote, name) || quoteLength(text, nameEnd) != quote) continue;
        qsizetype next = skipBlanks(text, nameEnd + quote);
        // Without a colon the quoted word is itself a value or plain text, not a member name.
        if (next >= text.size() || text[next] != ':') return std::nullopt;
        next = skipBlanks(text, next + 1);
        if (next >= text.size()) return std::nullopt;
        if (const qsizetype valueQuote = quoteLength(text, next); valueQuote > 0) {
            const qsizetype start = next + valueQuote;
            return Span{start, quotedValueEnd(text, start, valueQuote), false};
        }
        // An object is not replaced as a whole. The scan simply goes on into it and still finds
        // the secret members inside.
        if (text[next] == '{' || text[next] == '[' || startsWith(text, next, "null")) return std::nullopt;
        qsizetype end = next;
        while (end < text.size() && !isOneOf(text[end], ",}] \t\r\n\\")) ++end;
        if (end == next) return std::nullopt;
        // The mask brings its own quotes: "token":123 becomes "token":"***", which is still valid
        // JSON, while bare asterisks would not be.
        return Span{next, end, true};
    }
    return std::nullopt;
}

// "Authorization" followed by ":" or "=" (a closing quote may come between),
// where `at` is its first letter.
std::optional<Span> authorizationValue(QByteArrayView text, qsizetype at) {
    if (!startsWithNoCase(text, at, kAuthorization)) return std::nullopt;
    // This check and the one after the word make sure that it stands alone and is not part of a
    // longer name.
    if (at > 0 && isWordByte(text[at - 1])) return std::nullopt;
    qsizetype next = at + qsizetype(kAuthorization.size());
    if (next < text.size() && isWordByte(text[next])) return std::nullopt;
    // Adds nothing when no quote follows, so a header line and a JSON member continue on the same
    // path.
    next += quoteLength(text, next);
    next = skipBlanks(text, next);
    if (next >= text.size() || (text[next] != ':' && text[next] != '=')) return std::nullopt;
    next = skipBlanks(text, next + 1);
    if (const qsizetype valueQuote = quoteLength(text, next); valueQuote > 0) {
        const qsizetype start = next + valueQuote;
        return Span{start, quotedValueEnd(text, start, valueQuote), false};
    }
    // Blanks do not end a bare value, because the scheme and the credential belong together. In
    // "Authorization: Bearer abc" the span runs from 15 to 25, leaving "Authorization: ***".
    // Trailing blanks are then given back.
    qsizetype end = next;
    while (end < text.size() && !isOneOf(text[end], "\r\n\",;}]&\\")) ++end;
    while (end > next && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    if (end == next) return std::nullopt;
    return Span{next, end, false};
}

QByteArray maskMembers(const QByteArray& bytes) {
    const QByteArrayView text(bytes);
    QByteArray out;
    // Everything before this position is already in the output, masked where needed; the rest
    // still has to be copied.
    qsizetype copied = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char c = text[at];
        std::optional<Span> span;
        if (c == '"' || c == '\\')
            span = secretMemberValue(text, at);
        else if (c == 'a' || c == 'A')
            span = authorizationValue(text, at);
        if (!span) continue;
        if (out.isEmpty()) out.reserve(bytes.size());
        out.append(text.sliced(copied, span->start - copied));
        out.append(span->quote ? QByteArrayView("\"***\"") : QByteArrayView(LogScrubber::kMask));
        copied = span->end;
        // The loop's increment then lands on the end of the value, so masked bytes are not
        // searched again.
        at = std::max(at, span->end - 1);
    }
    // A span always ends after its name, so zero means that nothing was found, and the input is
    // returned without a rebuild.
    if (copied == 0) return bytes;
    out.append(text.sliced(copied));
    return out;
}
}  // namespace

void LogScrubber::addSecret(const QString& secret) {
    if (secret.isEmpty()) return;
    const QByteArray plain = secret.toUtf8();
    // The padded form goes first (longest first); the unpadded one also
    // catches it without its padding.
    const QByteArray padded = plain.toBase64();
    const QByteArray unpadded = plain.toBase64(QByteArray::OmitTrailingEquals);
    // Padded and unpadded forms coincide when the length is a multiple of three: "abc" gives
    // "YWJj" twice and is stored once, while "ab" gives "YWI=" and "YWI".
    for (const QByteArray& form : {plain, padded, unpadded})
        if (!m_literals.contains(form)) m_literals.append(form);
    // Sorted after every addition, so the order of the calls does not matter. If "abc" were
    // replaced before "abcd", the longer secret would leave its "d" behind.
    std::stable_sort(m_literals.begin(), m_literals.end(),
                     [](const QByteArray& a, const QByteArray& b) { return a.size() > b.size(); });
}

// Takes the values as they are at the time of the call; a token that changes later is not in the
// returned scrubber.
LogScrubber LogScrubber::forCurrentSession() {
    LogScrubber scrubber;
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (const auto* session = registry.find<SessionServiceInterface>()) scrubber.addSecret(session->sessionToken());
    if (const auto* identities = registry.find<DeviceIdentityService>())
        if (const std::optional<DeviceIdentity>& identity = identities->identity())
            scrubber.addSecret(identity->secret);
    return scrubber;
}

QByteArray LogScrubber::scrub(const QByteArray& bytes) const {
    QByteArray result = bytes;
    // Values masked here may be masked again by name in the second pass, which gives the same
    // three asterisks.
    for (const QByteArray& literal : m_literals) result.replace(literal, kMask);
    return maskMembers(result);
}
