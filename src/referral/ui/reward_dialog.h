#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/reward_card.h"
#include "referral/activity_reward.h"

#include <QCoro/QCoroTask>
#include <QList>

class OverlayHost;
class StatTile;

// The announcement of rewards just received (a granted activity reward, a
// check-in) on the shared reward card: one tile per reward label 10 apart,
// or the empty text when there are none.
class RewardDialog : public RewardCard {
    Q_OBJECT

public:
    static constexpr int kTileGap = 10;
    // The badge's glyph (Material "celebration").
    static constexpr AppIcon kBadgeIcon{0xea65};

    // `random` gives the particles' values (a fresh unseeded source when none).
    RewardDialog(QString title, QString subtitle, QList<ActivityRewardLabel> labels, QString emptyText,
                 const EntranceAndBurst::RandomSource& random = {}, QWidget* parent = nullptr);

    const QList<ActivityRewardLabel>& labels() const { return m_labels; }
    const QList<StatTile*>& tiles() const { return m_tiles; }
    // The empty text's view; none when there are labels.
    PlainTextView* emptyView() const { return m_empty; }

private:
    QList<ActivityRewardLabel> m_labels;
    PlainTextView* m_empty = nullptr;
    QList<StatTile*> m_tiles;
};

// Shows RewardDialog over a barrier of black at 55 % (a tap on it closes the
// dialog) on `host`, else on the current screen; completes when it has
// closed, at once when there is no screen.
QCoro::Task<> showRewardDialog(QString emptyText, QList<ActivityRewardLabel> labels, QString subtitle, QString title,
                               OverlayHost* host = nullptr);
