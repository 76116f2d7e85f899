#pragma once

#include "core/errors.h"
#include "core/wire_json.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>

// The one error every API call fails with. `message` is the text for the
// user (already translated, the service's own "message", or a fixed English
// text for local failures); `code` the service's "error_code" or a local code;
// `transient` tells whether another endpoint may do better.
class ApiException final : public std::exception, public NetworkPathError, public NamedError {
public:
    // The underlying failure: the transport error, or the answer body of a
    // malformed answer.
    using Cause = std::variant<std::monostate, WireJson, std::shared_ptr<const std::exception>>;

    struct Fields {
        QString message;
        std::optional<int> statusCode;
        std::optional<QString> code;
        std::optional<WireJson> errors;
        std::optional<WireJson> data;
        Cause cause;
        std::optional<QString> details;
        bool transient = false;
    };

    explicit ApiException(Fields fields);

    const QString& message() const { return m_fields.message; }
    const std::optional<int>& statusCode() const { return m_fields.statusCode; }
    const std::optional<QString>& code() const { return m_fields.code; }
    // The service's field errors ("errors"), a JSON object.
    const std::optional<WireJson>& errors() const { return m_fields.errors; }
    // The "data" member of the error answer, a JSON object.
    const std::optional<WireJson>& data() const { return m_fields.data; }
    const Cause& cause() const { return m_fields.cause; }
    // The cause when it is an answer body, else nullptr.
    const WireJson* causeBody() const;
    // The cause when it is an error, else nullptr.
    const std::exception* causeError() const;
    const std::optional<QString>& details() const { return m_fields.details; }
    bool transient() const { return m_fields.transient; }

    // "ApiException(" + status (or null) + "): " + message, then " [" + details + "]".
    QString toString() const;
    const char* what() const noexcept override { return m_what.c_str(); }
    QString typeName() const override { return QStringLiteral("ApiException"); }

private:
    Fields m_fields;
    std::string m_what;
};
