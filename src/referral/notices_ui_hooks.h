#pragma once

#include "referral/notice.h"
#include "referral/unread_popup_result.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// How the notices service reaches the screen without knowing widgets: the
// screens' layer installs the presenter at start-up (installNoticesUi,
// src/referral/ui/); tests install their own. Without one nothing is shown.
class NoticesUi {
public:
    // Shows the urgent notice (its title, and its content as a notice body)
    // and answers true for "common.ok", false for "common.dontShowAgain" or a
    // dismissal, and none when nothing could be shown (no window up).
    using UrgentNoticePresenter = std::function<QCoro::Task<std::optional<bool>>(QString title, QString content)>;

    static void setUrgentNoticePresenter(UrgentNoticePresenter presenter);
    static QCoro::Task<std::optional<bool>> showUrgentNotice(QString title, QString content);

    // Shows the unread-notice popup and answers how it closed; without a
    // presenter, (dismissed, none).
    using UnreadPopupPresenter = std::function<QCoro::Task<UnreadPopupResult>(QList<Notice> notices)>;
    static void setUnreadPopupPresenter(UnreadPopupPresenter presenter);
    static QCoro::Task<UnreadPopupResult> showUnreadPopup(QList<Notice> notices);

    static void resetForTesting();
};
