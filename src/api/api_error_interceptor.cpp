/*
 * Rewraps a transport failure so that it carries an ApiException with a text for the user and the
 * details the service sent. The text is chosen by rising priority: the transport's own message,
 * then either the service's message and the translation for its code, or, without a JSON object as
 * body, a text for the kind of failure. The original error is kept as the cause.
 */
#include "api/api_error_interceptor.h"

#include "api/api_errors.h"
#include "api/api_exception.h"
#include "core/errors.h"

namespace {
std::optional<QString> nonEmptyString(const WireJson& object, const char* key) {
    const auto found = object.find(key);
    // Missing, of another type and empty all count as absent, so the caller keeps the text it
    // already had.
    if (found == object.end() || !found->is_string()) return std::nullopt;
    QString text = found->get<QString>();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

std::optional<WireJson> objectMember(const WireJson& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_object()) return std::nullopt;
    // Returns a copy, because the error that owns the body is moved away before the mapping ends.
    return *found;
}
}  // namespace

QCoro::Task<ErrorStep> ApiErrorInterceptor::onError(TransportError error) {
    co_return map(std::move(error));
}

TransportError ApiErrorInterceptor::map(TransportError error) {
    // An error that already wraps an ApiException passes unchanged, so mapping twice does not nest
    // the wrappers.
    if (error.apiException()) return error;

    ApiException::Fields fields;
    fields.message = error.message().isEmpty() ? apiText("error.network") : error.message();

    const WireJson* body = error.response() ? &error.response()->body : nullptr;
    if (body && body->is_object()) {
        if (std::optional<QString> message = nonEmptyString(*body, "message")) fields.message = *message;
        fields.errors = objectMember(*body, "errors");
        if (std::optional<QString> code = nonEmptyString(*body, "error_code")) {
            fields.code = code;
            // A known code overrides the service's message: APP_DEV_RATE_LIMITED shows the text of
            // "error.rate_limited". An unknown code is still stored, but the message stays.
            if (std::optional<QString> key = apiErrorKeyForCode(*code)) fields.message = apiText(*key);
        }
        fields.data = objectMember(*body, "data");
    } else {
        switch (error.kind()) {
            case TransportErrorKind::connectionTimeout:
            case TransportErrorKind::sendTimeout:
            case TransportErrorKind::receiveTimeout:
                fields.message = apiText("error.timeout");
                break;
            case TransportErrorKind::cancel:
                fields.message = apiText("error.cancelled");
                break;
            case TransportErrorKind::connectionError:
                fields.message = apiText("error.connection");
                break;
            // These kinds keep the message chosen at the start.
            case TransportErrorKind::badCertificate:
            case TransportErrorKind::badResponse:
            case TransportErrorKind::unknown:
                break;
        }
    }

    if (const auto& wrapped = error.error())
        fields.details = exceptionTypeName(*wrapped) + ": " + truncateErrorDetail(QString::fromUtf8(wrapped->what()));
    fields.statusCode = error.statusCode();
    fields.transient = isTransientError(error);

    // Everything the new error needs is copied out first, since the old error and the fields are
    // both moved from below.
    const QString message = fields.message;
    HttpRequest request = error.request();
    const TransportErrorKind kind = error.kind();
    std::optional<HttpResponse> response = error.response();
    fields.cause = std::shared_ptr<const std::exception>(wrapError(std::move(error)));
    // The outer error keeps the kind, request and response, so code that decides by kind, such as
    // apiErrorMessage, still works after the mapping.
    return TransportError(std::move(request), kind, message, std::move(response),
                          wrapError(ApiException(std::move(fields))));
}
