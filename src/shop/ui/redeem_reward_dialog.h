#pragma once

#include "shop/giftcard_reward.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class EntranceAndBurst;
class PrimaryButton;
class RewardCelebration;
class RewardRow;
class TransitionEffect;

// The announcement of a redeemed code: a card at most 360 wide (radius 24,
// a soft shadow) that scales from 0.85 and fades in over 480 ms, with a
// 140-high header (a wash of the brand and accent colours, a burst of 18
// particles over 1200 ms, and the gift circle that grows and turns once),
// the title, the subtitle, the reward line and an OK button that closes it.
class RedeemRewardDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCardWidth = 360;
    static constexpr qreal kRadius = 24;
    static constexpr int kHeaderHeight = 140;
    static constexpr qreal kCircle = 72;
    // Room around the card for its shadow.
    static constexpr int kShadowMargin = 24;

    explicit RedeemRewardDialog(GiftcardReward reward, QWidget* parent = nullptr);

    const GiftcardReward& reward() const { return m_reward; }
    // The line of the reward.
    static RewardRow* rewardRow(const GiftcardReward& reward);
    RewardRow* row() const { return m_row; }
    PrimaryButton* okButton() const { return m_ok; }
    const EntranceAndBurst& motion() const { return *m_motion; }
    // The entrance's scale and opacity now.
    qreal entranceScale() const;
    qreal entranceOpacity() const;
    QRectF cardRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyEntrance();

    GiftcardReward m_reward;
    EntranceAndBurst* m_motion;
    RewardCelebration* m_header;
    RewardRow* m_row;
    PrimaryButton* m_ok;
    TransitionEffect* m_effect = nullptr;
};

// Shows the dialog over a barrier of black at 55 %; completes when it closes
// (at once without a window).
QCoro::Task<> showRedeemRewardDialog(GiftcardReward reward);
