#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/paint/entrance_and_burst.h"
#include "referral/activity_reward.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class OverlayHost;
class PlainTextView;
class PrimaryButton;
class RewardCelebration;
class StatTile;
class TransitionEffect;

// The announcement of rewards just received (a granted activity reward, a
// check-in): a card at most 360 wide that fades in (ease-out) and grows from
// 0.85 (back-out) over 480 ms; the celebration band with a burst of 18
// particles over 1.2 s; the title, the centred subtitle, one tile per reward
// label 10 apart (or the empty text when there are none) and a full-width
// OK button that closes it.
class RewardDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCardWidth = 360;
    static constexpr qreal kRadius = 24;
    static constexpr int kShadowMargin = 24;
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
    PlainTextView* titleView() const { return m_title; }
    PlainTextView* subtitleView() const { return m_subtitle; }
    PrimaryButton* okButton() const { return m_ok; }
    RewardCelebration* celebration() const { return m_celebration; }
    const EntranceAndBurst& motion() const { return *m_motion; }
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

    QList<ActivityRewardLabel> m_labels;
    EntranceAndBurst* m_motion;
    RewardCelebration* m_celebration;
    PlainTextView* m_title;
    PlainTextView* m_subtitle;
    PlainTextView* m_empty = nullptr;
    QList<StatTile*> m_tiles;
    PrimaryButton* m_ok;
    TransitionEffect* m_effect = nullptr;
};

// Shows RewardDialog over a barrier of black at 55 % (a tap on it closes the
// dialog) on `host`, else on the current screen; completes when it has
// closed, at once when there is no screen.
QCoro::Task<> showRewardDialog(QString emptyText, QList<ActivityRewardLabel> labels, QString subtitle, QString title,
                               OverlayHost* host = nullptr);
