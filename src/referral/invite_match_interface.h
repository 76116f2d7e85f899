#pragma once

#include <QCoro/QCoroTask>

// What the boot needs of the invitations before the sign-in: an invite code
// matched by the client's address. The invite service implements it and is
// registered under this type as well.
class InviteMatchInterface {
public:
    virtual ~InviteMatchInterface() = default;
    // Once per installation and only without a deep-link invite code; never fails.
    virtual QCoro::Task<> prefetchInviteCodeByIpMatch() = 0;
};
