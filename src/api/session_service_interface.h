#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// What the API client needs of the signed-in session. The session service
// implements it and is registered under this type as well, so the API code
// can look it up without depending on the account subsystem.
class SessionServiceInterface {
public:
    virtual ~SessionServiceInterface() = default;

    virtual bool isSignedIn() const = 0;
    // The session token held in memory; empty when there is none.
    virtual QString sessionToken() const = 0;
    // Ends the session (does nothing unless signed in); never throws. A
    // missing reason is logged as "http_401".
    virtual QCoro::Task<> clearSession(std::optional<QString> reason, std::optional<QString> path) = 0;
};
