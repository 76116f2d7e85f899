#pragma once

#include "core/wire_json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class ApiClient;

// The sign-in requests of the service API: e-mail codes, password reset,
// anonymous and e-mail registration and the password login. Bodies carry
// their members in a fixed order; optional members are left out, never sent
// empty.
class AuthApi {
public:
    static constexpr char kSendEmailCodePath[] = "/api/v1/app/auth/sendEmailVerify";
    static constexpr char kForgetPath[] = "/api/v1/app/auth/forget";
    static constexpr char kAnonymousPath[] = "/api/v1/app/auth/anonymous";
    static constexpr char kRegisterPath[] = "/api/v1/app/auth/register";
    static constexpr char kLoginPath[] = "/api/v1/app/auth/login";

    explicit AuthApi(ApiClient& client);

    // True only when "data" is the JSON value true.
    QCoro::Task<bool> sendEmailCode(QString email, bool isForget);
    QCoro::Task<bool> resetPasswordWithCode(QString email, QString code, QString password);
    // The data maps of the sign-in answers (parseAuthResponse).
    QCoro::Task<WireJson> signInAnonymously(std::optional<QString> inviteCode);
    QCoro::Task<WireJson> registerAccount(QString email, std::optional<QString> code, std::optional<QString> inviteCode,
                                          QString password);
    QCoro::Task<WireJson> requestLogin(bool confirmMigrate, QString email, QString password,
                                       std::optional<QString> totpCode);

private:
    ApiClient& m_client;
};

// The "data" member of a sign-in answer when it is a map; otherwise a
// StateError "Invalid auth response: " and the answer, cut short and without
// its secret members.
WireJson parseAuthResponse(const WireJson& answer);
