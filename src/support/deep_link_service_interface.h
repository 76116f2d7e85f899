#pragma once

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QString>

#include <functional>
#include <optional>

class QObject;

// What the account needs of the deep-link service: the invite code a deep
// link left pending, its stored copy, binding it after a sign-in, and
// forgetting it. The service implements it and is registered under this
// type as well.
class DeepLinkServiceInterface {
public:
    virtual ~DeepLinkServiceInterface() = default;

    // Sets the observable pending invite code to none; the stored
    // "deep_link.invite_code" is removed by the caller.
    virtual void forgetPendingInviteCode() = 0;
    // The stored "deep_link.invite_code" when it is a non-empty text.
    virtual std::optional<QString> storedInviteCode() const = 0;
    // Calls `listener` with every new value of the pending invite code while
    // `context` lives; the connection ends the subscription.
    virtual QMetaObject::Connection subscribePendingInviteCode(
        QObject* context, std::function<void(const std::optional<QString>& code)> listener) = 0;
    // Binds a stored invite code to the signed-in account after asking the
    // user; never fails for the caller.
    virtual QCoro::Task<> bindPendingInvite() = 0;
};
