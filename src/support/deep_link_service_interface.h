#pragma once

// What the account needs of the deep-link service: forgetting the invite
// code a deep link left pending. The service implements it and is
// registered under this type as well.
class DeepLinkServiceInterface {
public:
    virtual ~DeepLinkServiceInterface() = default;

    // Sets the observable pending invite code to none; the stored
    // "deep_link.invite_code" is removed by the caller.
    virtual void forgetPendingInviteCode() = 0;
};
