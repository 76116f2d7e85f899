/*
 * Builds the errors of the transport layer and decides which of them merit another attempt.
 * TransportError composes its full text once, in the constructor, while isTransientError judges by
 * the kind of failure first and looks at the status or the wrapped error only where the kind alone
 * does not settle it.
 */
#include "api/transport_error.h"

#include "api/api_exception.h"
#include "core/errors.h"

NetworkFailure::NetworkFailure(const QString& text) : std::runtime_error(text.toStdString()) {}

TransportError::TransportError(HttpRequest request, TransportErrorKind kind, QString message,
                               std::optional<HttpResponse> response, WrappedError error)
    : m_request(std::move(request)),
      m_kind(kind),
      m_message(std::move(message)),
      m_response(std::move(response)),
      m_error(std::move(error)) {
    // Uses the members, as the parameters have already been moved from. The text is stored because
    // what() returns a pointer that must stay valid after the call.
    QString text = "TransportError(" + enumValueName(m_kind) + "): " + m_message;
    if (m_error) text += " | " + exceptionTypeName(*m_error) + ": " + QString::fromUtf8(m_error->what());
    m_what = text.toStdString();
}

std::optional<int> TransportError::statusCode() const {
    if (!m_response) return std::nullopt;
    return m_response->statusCode;
}

const ApiException* TransportError::apiException() const {
    // A null wrapped error also ends as nullptr here.
    return dynamic_cast<const ApiException*>(m_error.get());
}

const char* TransportError::what() const noexcept {
    return m_what.c_str();
}

bool isTransientError(const TransportError& error) {
    switch (error.kind()) {
        case TransportErrorKind::connectionTimeout:
        case TransportErrorKind::sendTimeout:
        case TransportErrorKind::receiveTimeout:
        case TransportErrorKind::connectionError:
            return true;
        case TransportErrorKind::badResponse: {
            const std::optional<int> status = error.statusCode();
            // Without a response the status is empty and equals none of these, so the result is
            // false, as it is for a 500.
            return status == 502 || status == 503 || status == 504;
        }
        case TransportErrorKind::unknown:
            if (error.response()) return false;
            if (const ApiException* wrapped = error.apiException()) return wrapped->transient();
            return true;
        case TransportErrorKind::badCertificate:
        case TransportErrorKind::cancel:
            return false;
    }
    return false;
}
