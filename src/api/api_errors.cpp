/*
 * Interprets API failures for the rest of the client: which text to show, which service code lies
 * behind an error, and whether it is a refusal, a sequence mismatch or a clock problem. The tests
 * look through a TransportError to the ApiException it wraps, so they accept either type.
 * Overloads for an exception_ptr rethrow it, catch it and pass it to the overload for a
 * std::exception, with a fixed answer for null or foreign values. Apart from the clock check,
 * which also reads the last clock evidence and the monotonic clock, the results depend on the
 * error and the current translations.
 */
#include "api/api_errors.h"

#include "api/api_exception.h"
#include "api/clock_evidence.h"
#include "api/transport_error.h"
#include "core/app_translations.h"
#include "core/clock.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace {
constexpr qsizetype kDisplayLimit = 300;
constexpr qsizetype kDetailLimit = 160;
// An offset of up to one minute, in either direction, is not blamed for a failure.
constexpr qint64 kClockSkewToleranceMs = 60'000;
// Clock evidence older than ten minutes is ignored.
constexpr std::chrono::seconds kClockEvidenceMaxAge{600};

const QHash<QString, QString>& codeKeys() {
    // Several codes may share a key, so the key does not lead back to the code; callers that need
    // to tell codes apart use apiErrorCode. The lookup is exact, including case.
    static const QHash<QString, QString> table{
        {"APP_AUTH_MISSING_TOKEN", "error.session_expired"},
        {"APP_AUTH_INVALID_TOKEN", "error.session_expired"},
        {"APP_AUTH_DEVICE_MISMATCH", "error.session_expired"},
        {"APP_AUTH_SCOPE_FORBIDDEN", "error.session_expired"},
        {"APP_AUTH_USER_BANNED", "error.account_suspended"},
        {"APP_DEV_STATUS_KICKED", "error.device_kicked"},
        {"APP_DEV_STATUS_BANNED", "error.device_banned"},
        {"APP_DEV_RATE_LIMITED", "error.rate_limited"},
        {"APP_DEV_MISSING_HEADER", "error.transport"},
        {"APP_DEV_MALFORMED", "error.transport"},
        {"APP_DEV_TIMESTAMP_SKEW", "error.transport"},
        {"APP_DEV_NONCE_REPLAY", "error.transport"},
        {"APP_DEV_UNKNOWN", "error.transport"},
        {"APP_DEV_SIG_INVALID", "error.transport"},
        {"APP_ENC_EMPTY_BODY", "error.transport"},
        {"APP_ENC_MALFORMED", "error.transport"},
        {"APP_ENC_TIMESTAMP_SKEW", "error.transport"},
        {"APP_ENC_UNKNOWN_SID", "error.transport"},
        {"APP_ENC_NONCE_REPLAY", "error.transport"},
        {"APP_ENC_DECRYPT_FAIL", "error.transport"},
        {"APP_ENC_ENCRYPT_FAIL", "error.transport"},
    };
    return table;
}

// Internal failures of the envelope that mean nothing to a user.
const QRegularExpression& envelopeErrorPattern() {
    // The words match anywhere in the text and in any case, so "Decryption failed" is caught
    // through "decrypt".
    static const QRegularExpression pattern("seal|core_key_id|envelope|decrypt|encrypt|handshake|ecdh",
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The text of a JSON value as a user would read it: strings without quotes.
QString valueText(const WireJson& value) {
    if (value.is_string()) return value.get<QString>();
    return toWireText(value);
}

// Runs `body` on the exception inside `error`; `fallback` for a null pointer
// or a thrown value that is not a std::exception.
template <typename T>
T withException(const std::exception_ptr& error, T fallback, const std::function<T(const std::exception&)>& body) {
    // An exception_ptr can only be examined by rethrowing it. The body runs inside the handler,
    // where the reference is valid, and must return a value that does not point into the
    // exception. Whatever the body itself throws is not caught here and goes on to the caller.
    if (!error) return fallback;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return body(e);
    } catch (...) {
        return fallback;
    }
}

// The ApiException behind an error: itself, or the one a transport error wraps.
const ApiException* unwrapApiException(const std::exception& error) {
    // The result points into the given error or what it wraps, so it must not be kept longer than
    // that error. It is null for other exception types and for a transport error that wraps no
    // ApiException.
    if (const auto* api = dynamic_cast<const ApiException*>(&error)) return api;
    if (const auto* transport = dynamic_cast<const TransportError*>(&error)) return transport->apiException();
    return nullptr;
}

}  // namespace

QString apiText(const QString& key) {
    return appText(key);
}

std::optional<QString> apiErrorKeyForCode(QStringView code) {
    const auto found = codeKeys().constFind(code.toString());
    if (found == codeKeys().constEnd()) return std::nullopt;
    return *found;
}

QString apiErrorMessage(const std::exception& error) {
    if (const auto* api = dynamic_cast<const ApiException*>(&error)) return apiExceptionMessage(*api);
    if (const auto* transport = dynamic_cast<const TransportError*>(&error)) {
        // These kinds are settled before the wrapped exception is looked at. A connection time-out
        // therefore shows the "error.connection" text here, even though ApiErrorInterceptor may
        // have stored the time-out text in the ApiException.
        switch (transport->kind()) {
            case TransportErrorKind::connectionError:
            case TransportErrorKind::connectionTimeout:
                return apiText("error.connection");
            case TransportErrorKind::sendTimeout:
            case TransportErrorKind::receiveTimeout:
                return apiText("error.timeout");
            default:
                break;
        }
        // Reached by the remaining kinds, such as badResponse and cancel: the wrapped exception
        // comes first, then the transport's own message, and the generic text if that is empty.
        if (const ApiException* wrapped = transport->apiException()) return apiExceptionMessage(*wrapped);
        if (!transport->message().isEmpty()) return transport->message();
    }
    return apiText("error.generic");
}

QString apiErrorMessage(const std::exception_ptr& error) {
    return withException<QString>(error, apiText("error.generic"),
                                  [](const std::exception& e) { return apiErrorMessage(e); });
}

QString apiExceptionMessage(const ApiException& exception) {
    const std::optional<QString>& code = exception.code();
    // Has to come before the pattern test below, which would turn a message mentioning "seal" into
    // the internal-error text and lose the advice to update. An absent code equals neither
    // literal.
    if (code == u"APP_SUB_UNKNOWN_SEAL_KEY" || code == u"APP_SUB_NO_SEAL_KEY") return apiText("error.update_required");
    const QString text = firstErrorText(exception);
    // The test runs on the text finally chosen, so a field error that mentions the envelope is
    // hidden as well.
    if (envelopeErrorPattern().match(text).hasMatch()) return apiText("error.internal");
    return text;
}

QString firstErrorText(const ApiException& exception) {
    const std::optional<WireJson>& errors = exception.errors();
    if (errors && errors->is_object() && !errors->empty()) {
        // For {"email": ["Taken", "Too long"]} this gives "Taken". Later fields and later list
        // elements are not shown.
        const WireJson& first = errors->begin().value();
        if (first.is_array() && !first.empty()) return valueText(first.front());
        return valueText(first);
    }
    return exception.message();
}

std::optional<QString> apiErrorCode(const std::exception& error) {
    const ApiException* api = unwrapApiException(error);
    if (!api) return std::nullopt;
    // The exception's own code wins; the body of its cause is only searched when there is none.
    // That search checks the type but not the length, so it can return an empty text.
    if (api->code()) return api->code();
    if (const WireJson* body = api->causeBody(); body && body->is_object()) {
        const auto code = body->find("error_code");
        if (code != body->end() && code->is_string()) return code->get<QString>();
    }
    return std::nullopt;
}

std::optional<QString> apiErrorCode(const std::exception_ptr& error) {
    return withException<std::optional<QString>>(error, std::nullopt,
                                                 [](const std::exception& e) { return apiErrorCode(e); });
}

bool isRefusalByService(const std::exception& error) {
    const ApiException* api = unwrapApiException(error);
    if (!api || !api->statusCode()) return false;
    const int status = *api->statusCode();
    // Both a fitting status and a code are needed: 404 with a code is a refusal, while 404 without
    // one, 429 and 500 are not.
    if (status < 400 || status > 499 || status == 408 || status == 429) return false;
    const std::optional<QString> code = apiErrorCode(error);
    // Guards against the empty text that apiErrorCode can take from a body.
    return code && !code->isEmpty();
}

bool isRefusalByService(const std::exception_ptr& error) {
    return withException<bool>(error, false, [](const std::exception& e) { return isRefusalByService(e); });
}

bool isSeqMismatch(const std::exception& error) {
    const ApiException* api = unwrapApiException(error);
    // Compares the exception's own code only, without the search of the cause's body that
    // apiErrorCode adds.
    return api && api->code() == u"SEQ_MISMATCH";
}

bool isSeqMismatch(const std::exception_ptr& error) {
    return withException<bool>(error, false, [](const std::exception& e) { return isSeqMismatch(e); });
}

bool isClockSkewError(const std::exception& error) {
    const std::optional<QString> code = apiErrorCode(error);
    // The service's own verdict is enough and needs no clock evidence; the steps below only serve
    // errors without these codes.
    if (code == u"APP_DEV_TIMESTAMP_SKEW" || code == u"APP_ENC_TIMESTAMP_SKEW") return true;

    const std::optional<ClockEvidence> evidence = ClockEvidence::last();
    if (!evidence) return false;
    // Age is measured on the monotonic clock, so correcting the system time in between does not
    // make the evidence look older or newer.
    if (Clock::instance().monotonic() - evidence->measuredAt > kClockEvidenceMaxAge) return false;
    // An offset of exactly 60000 ms is still tolerated; 60001 ms or -60001 ms goes on to the text
    // test.
    if (std::llabs(evidence->offsetMs) <= kClockSkewToleranceMs) return false;

    // Lower-cased once, because the phrases below are in lower case and contains() is
    // case-sensitive by default.
    const QString text = QString::fromUtf8(error.what()).toLower();
    // A certificate looks not yet valid to a clock that runs behind and expired to one that runs
    // ahead, so the wording must agree with the sign of the offset. "Certificate has expired" with
    // an offset of +120000 ms is thus not put down to the clock.
    if (text.contains(u"not yet valid") && evidence->offsetMs > 0) return true;
    return text.contains(u"certificate") && text.contains(u"expired") && evidence->offsetMs < 0;
}

bool isClockSkewError(const std::exception_ptr& error) {
    return withException<bool>(error, false, [](const std::exception& e) { return isClockSkewError(e); });
}

QString truncateForDisplay(const QString& text) {
    // A text of exactly 300 stays as it is. A longer one ends up at 301, since the ellipsis is
    // added on top of the limit.
    if (text.size() <= kDisplayLimit) return text;
    return text.left(kDisplayLimit) + QChar(0x2026);
}

QString truncateErrorDetail(const QString& text) {
    // ApiErrorInterceptor applies this to the exception's text only and puts the type name in
    // front afterwards, so the stored details can exceed 160 characters.
    return text.size() > kDetailLimit ? text.left(kDetailLimit) : text;
}
