#pragma once

#include "referral/activity_reward.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>

// How the activity services reach the reward dialog without knowing
// widgets: the screens' layer installs the presenter at start-up
// (installActivityUi, src/referral/ui/); tests install their own. Without
// one nothing is shown.
class ActivityUi {
public:
    struct RewardDialogContent {
        QString title;
        QString subtitle;
        QList<ActivityRewardLabel> labels;
        // Shown in place of the rows when there are none.
        QString emptyText;
    };
    // Shows the reward dialog; completes when it has closed (at once when
    // nothing can be shown).
    using RewardDialogPresenter = std::function<QCoro::Task<>(RewardDialogContent content)>;

    static void setRewardDialogPresenter(RewardDialogPresenter presenter);
    static QCoro::Task<> showRewardDialog(RewardDialogContent content);

    static void resetForTesting();
};
