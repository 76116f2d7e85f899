/*
 * Inline builders that fill request, response and exception objects by hand, so error mapping can
 * be tested without a network.
 */
#pragma once

#include "api/api_exception.h"
#include "api/transport_error.h"

#include <optional>

// Small builders for the error values the API tests feed to the mapping code.
inline HttpRequest requestTo(const QString& path) {
    HttpRequest request;
    request.baseUrl = QStringLiteral("https://edge.test");
    request.path = path;
    return request;
}

inline HttpResponse answer(int status, WireJson body) {
    HttpResponse response;
    response.statusCode = status;
    response.body = std::move(body);
    return response;
}

// With just a kind, the error has no response and no wrapped cause, as when no answer arrived. The
// request path is fixed, so a test that checks the path must expect this one.
inline TransportError transportError(TransportErrorKind kind, std::optional<HttpResponse> response = std::nullopt,
                                     TransportError::WrappedError wrapped = nullptr,
                                     QString message = QStringLiteral("transport message")) {
    return TransportError(requestTo("/api/v1/app/user/info"), kind, std::move(message), std::move(response),
                          std::move(wrapped));
}

// Code and errors stay unset unless given, which keeps "absent" distinct from an empty value.
inline ApiException apiException(QString message, std::optional<QString> code = std::nullopt,
                                 std::optional<WireJson> errors = std::nullopt) {
    ApiException::Fields fields;
    fields.message = std::move(message);
    fields.code = std::move(code);
    fields.errors = std::move(errors);
    return ApiException(std::move(fields));
}
