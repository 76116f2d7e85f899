#pragma once

#include "referral/notice.h"
#include "referral/referral_enums.h"

#include <QList>

// How the unread-notice popup closed and which notices the user looked at:
// each once, in the order they were first shown. Callers branch on the
// action's name, never on its position.
struct UnreadPopupResult {
    UnreadPopupAction action = UnreadPopupAction::dismissed;
    QList<Notice> notices;

    bool operator==(const UnreadPopupResult&) const = default;
};
