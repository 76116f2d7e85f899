#pragma once

#include <QString>

class DeepLinkServiceInterface;
class LocalStorage;

// Helpers of the session clear that the sign-in flow uses too.

// Removes "deep_link.invite_code" from LocalStorage (when registered) and
// empties the deep-link service's pending invite code.
void clearPendingInviteCode(DeepLinkServiceInterface& deepLinks);

// Starts the removal of a stored key without waiting: the change applies in
// memory at once, and the store logs a failed write itself.
void startKeyRemoval(LocalStorage& storage, const QString& key);
