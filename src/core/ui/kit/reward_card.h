#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/paint/entrance_and_burst.h"

#include <QWidget>

class PlainTextView;
class PrimaryButton;
class QVBoxLayout;
class RewardCelebration;
class TransitionEffect;

// The card both reward announcements share: at most 360 wide (radius 24, a
// soft shadow), it fades in (ease-out) and grows from 0.85 with a slight
// overshoot over 480 ms; the celebration band with its burst of 18
// particles over 1.2 s and the badge, the centred title and subtitle, the
// announcement's own lines (`content()`), and a full-width OK button that
// closes the enclosing layer.
class RewardCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCardWidth = 360;
    static constexpr qreal kRadius = 24;
    // Room around the card for its shadow.
    static constexpr int kShadowMargin = 24;

    // `random` gives the particles' values (a fresh unseeded source when none).
    explicit RewardCard(AppIcon badge, const EntranceAndBurst::RandomSource& random = {}, QWidget* parent = nullptr);

    PlainTextView* titleView() const { return m_title; }
    PlainTextView* subtitleView() const { return m_subtitle; }
    PrimaryButton* okButton() const { return m_ok; }
    RewardCelebration* celebration() const { return m_celebration; }
    const EntranceAndBurst& motion() const { return *m_motion; }
    // The entrance's scale and opacity now.
    qreal entranceScale() const;
    qreal entranceOpacity() const;
    QRectF cardRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    // Where the announcement puts its lines, between the subtitle and OK.
    QVBoxLayout* content() const { return m_content; }
    void paintEvent(QPaintEvent* event) override;

private:
    void applyEntrance();

    EntranceAndBurst* m_motion;
    RewardCelebration* m_celebration;
    PlainTextView* m_title;
    PlainTextView* m_subtitle;
    QVBoxLayout* m_content;
    PrimaryButton* m_ok;
    TransitionEffect* m_effect = nullptr;
};
