#pragma once

#include <QCoro/QCoroTask>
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

    static void resetForTesting();
};
