#pragma once

#include "core/wire_json.h"

#include <QString>

#include <optional>

// A successful sign-in, from the "data" map of its answer.
struct AuthResult {
    // The session token every later request carries ("auth_data").
    QString authData;
    // The second token ("token"): kept beside the session, read by nothing.
    QString token;
    // "user_id" through parseUserId.
    std::optional<qint64> userId;

    // Throws WireTypeError when "auth_data" or "token" is not a text.
    static AuthResult fromJson(const WireJson& data);
};

// The answer of the anonymous registration: the credentials the service
// made for the new account, and the sign-in itself.
struct QuickRegisterResult {
    QString email;
    QString password;
    AuthResult auth;

    static QuickRegisterResult fromJson(const WireJson& data);
};
