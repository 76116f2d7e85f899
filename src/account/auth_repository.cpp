/*
 * Sits between the sign-in flow and AuthApi: it forwards each request and turns the returned data
 * maps into result records. Failures pass through as they came, except in login, which catches
 * everything, looks for an ApiException in or behind the failure and exchanges certain codes for
 * exceptions of their own. The AuthApi is held by reference and must outlive the repository.
 */
#include "account/auth_repository.h"

#include "account/auth_api.h"
#include "account/auth_exceptions.h"
#include "api/api_exception.h"
#include "api/transport_error.h"

namespace {
// An exception_ptr does not reveal its type, so the failure is thrown again and sorted by the
// handlers. Null means that no ApiException is involved.
const ApiException* apiExceptionBehind(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& error) {
        return &error;
    } catch (const TransportError& error) {
        return error.apiException();
    } catch (...) {
        return nullptr;
    }
}

// The login's failure as the caller sees it: the special codes of an
// ApiException (itself or the cause of a transport error) become their
// exceptions; anything else is the failure unchanged.
std::exception_ptr mapLoginFailure(std::exception_ptr failure) {
    // The exception object lives as long as `failure` holds it.
    const ApiException* api = apiExceptionBehind(failure);
    // Without a code there is nothing to map, and the check must come before the optional is
    // dereferenced.
    if (!api || !api->code()) return failure;
    const QString& code = *api->code();
    if (code == u"APP_MIGRATE_REQUIRED") return std::make_exception_ptr(MigrateRequiredException());
    if (code == u"APP_TOTP_REQUIRED") return std::make_exception_ptr(TotpRequiredException());
    // The limit details are read from the exception's data, so the same code without data leaves
    // the failure unchanged.
    if (code == u"APP_DEVICE_LIMIT_REACHED" && api->data())
        return std::make_exception_ptr(DeviceLimitException(DeviceLimitInfo::fromJson(*api->data()), api->message()));
    return failure;
}
}  // namespace

AuthRepository::AuthRepository(AuthApi& api) : m_api(api) {}

QCoro::Task<bool> AuthRepository::sendEmailCode(QString email, bool isForget) {
    // Returns the API's task directly, so its result and its failures reach the caller untouched.
    return m_api.sendEmailCode(std::move(email), isForget);
}

QCoro::Task<bool> AuthRepository::resetPassword(QString email, QString code, QString password) {
    return m_api.resetPasswordWithCode(std::move(email), std::move(code), std::move(password));
}

QCoro::Task<QuickRegisterResult> AuthRepository::quickRegister(std::optional<QString> inviteCode) {
    QCoro::Task<WireJson> requesting = m_api.signInAnonymously(std::move(inviteCode));
    const WireJson data = co_await requesting;
    co_return QuickRegisterResult::fromJson(data);
}

QCoro::Task<AuthResult> AuthRepository::register_(QString email, std::optional<QString> code,
                                                  std::optional<QString> inviteCode, QString password) {
    QCoro::Task<WireJson> requesting =
        m_api.registerAccount(std::move(email), std::move(code), std::move(inviteCode), std::move(password));
    const WireJson data = co_await requesting;
    co_return AuthResult::fromJson(data);
}

QCoro::Task<AuthResult> AuthRepository::login(bool confirmMigrate, QString email, QString password,
                                              std::optional<QString> totpCode) {
    std::exception_ptr failure;
    try {
        // The try covers the request, the check of the answer and the reading of the record. A
        // StateError or WireTypeError raised on the way is caught too, but leaves unchanged
        // because it carries no ApiException.
        QCoro::Task<WireJson> requesting =
            m_api.requestLogin(confirmMigrate, std::move(email), std::move(password), std::move(totpCode));
        const WireJson data = co_await requesting;
        co_return AuthResult::fromJson(data);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached only after a failure, since success returns inside the try.
    std::rethrow_exception(mapLoginFailure(failure));
}
