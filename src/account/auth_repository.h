#pragma once

#include "account/auth_result.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class AuthApi;

// Turns the sign-in answers into results. Only the login maps the service's
// special codes to the next step of the sign-in (MigrateRequiredException,
// TotpRequiredException, DeviceLimitException); the registrations pass the
// same codes on as they came.
class AuthRepository {
public:
    explicit AuthRepository(AuthApi& api);

    QCoro::Task<bool> sendEmailCode(QString email, bool isForget);
    QCoro::Task<bool> resetPassword(QString email, QString code, QString password);
    QCoro::Task<QuickRegisterResult> quickRegister(std::optional<QString> inviteCode);
    // `register` is a keyword.
    QCoro::Task<AuthResult> register_(QString email, std::optional<QString> code, std::optional<QString> inviteCode,
                                      QString password);
    QCoro::Task<AuthResult> login(bool confirmMigrate, QString email, QString password,
                                  std::optional<QString> totpCode);

private:
    AuthApi& m_api;
};
