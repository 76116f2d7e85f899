#pragma once

#include "api/api_enums.h"
#include "api/http_request.h"
#include "api/http_response.h"
#include "core/errors.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

class ApiException;

// The failure below HTTP that a TransportError wraps: the socket's or the TLS
// layer's own words ("connection refused", "failed host lookup: …",
// "connection reset by peer", "certificate verify failed: …"), so that
// probes can tell the causes apart by text.
class NetworkFailure : public std::runtime_error, public NetworkPathError, public NamedError {
public:
    explicit NetworkFailure(const QString& text);
    QString typeName() const override { return QStringLiteral("NetworkFailure"); }
};

// How a failed HTTP request travels through the interceptors: the request,
// the kind of failure, the answer when one arrived, the wrapped error (an
// ApiException once the error interceptor has mapped it) and a message.
class TransportError : public std::exception, public NetworkPathError, public NamedError {
public:
    using WrappedError = std::shared_ptr<const std::exception>;

    TransportError(HttpRequest request, TransportErrorKind kind, QString message,
                   std::optional<HttpResponse> response = std::nullopt, WrappedError error = nullptr);

    const HttpRequest& request() const { return m_request; }
    HttpRequest& request() { return m_request; }
    TransportErrorKind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    const std::optional<HttpResponse>& response() const { return m_response; }
    std::optional<int> statusCode() const;
    const WrappedError& error() const { return m_error; }
    // The wrapped error when it is an ApiException, else nullptr.
    const ApiException* apiException() const;

    // "TransportError(<kind>): <message>", then " | <wrapped type>: <wrapped text>".
    const char* what() const noexcept override;
    QString typeName() const override { return QStringLiteral("TransportError"); }

private:
    HttpRequest m_request;
    TransportErrorKind m_kind;
    QString m_message;
    std::optional<HttpResponse> m_response;
    WrappedError m_error;
    std::string m_what;
};

template <typename E>
TransportError::WrappedError wrapError(E error) {
    return std::make_shared<const E>(std::move(error));
}

// Whether retrying the request on another endpoint may help: time-outs,
// connection errors and HTTP 502, 503 and 504 are; an unknown failure without
// an answer is, unless it wraps an ApiException that says otherwise.
bool isTransientError(const TransportError& error);
