#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/celebration_card.h"

class PlainTextView;
class PrimaryButton;
class QVBoxLayout;
class RewardCelebration;

// The card both reward announcements share: a celebration card of radius
// 24 with the celebration band with its burst of 18
// particles over 1.2 s and the badge, the centred title and subtitle, the
// announcement's own lines (`content()`), which scroll in a low window, and a
// full-width OK button that closes the enclosing layer, always in view.
class RewardCard : public CelebrationCard {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 24;

    // `random` gives the particles' values (a fresh unseeded source when none).
    explicit RewardCard(AppIcon badge, const EntranceAndBurst::RandomSource& random = {}, QWidget* parent = nullptr);

    PlainTextView* titleView() const { return m_title; }
    PlainTextView* subtitleView() const { return m_subtitle; }
    PrimaryButton* okButton() const { return m_ok; }
    RewardCelebration* celebration() const { return m_celebration; }

protected:
    // Where the announcement puts its lines, between the subtitle and OK.
    QVBoxLayout* content() const { return m_content; }

private:
    RewardCelebration* m_celebration;
    PlainTextView* m_title;
    PlainTextView* m_subtitle;
    QVBoxLayout* m_content;
    PrimaryButton* m_ok;
};
