#pragma once

#include "core/ui/kit/reward_card.h"
#include "shop/giftcard_reward.h"

#include <QCoro/QCoroTask>

class RewardRow;

// The announcement of a redeemed code on the shared reward card (its band
// carries the gift badge): the title, the subtitle and the reward line.
class RedeemRewardDialog : public RewardCard {
    Q_OBJECT

public:
    static constexpr int kHeaderHeight = 140;
    static constexpr qreal kCircle = 72;

    explicit RedeemRewardDialog(GiftcardReward reward, QWidget* parent = nullptr);

    const GiftcardReward& reward() const { return m_reward; }
    // The line of the reward.
    static RewardRow* rewardRow(const GiftcardReward& reward);
    RewardRow* row() const { return m_row; }

private:
    GiftcardReward m_reward;
    RewardRow* m_row;
};

// Shows the dialog over a barrier of black at 55 %; completes when it closes
// (at once without a window).
QCoro::Task<> showRedeemRewardDialog(GiftcardReward reward);
