#pragma once

#include "core/ui/paint/entrance_and_burst.h"

#include <QWidget>

class TransitionEffect;

// The card under the celebratory announcements (rewards, a completed
// order): at most 360 wide on the surface colour with rounded corners and a
// soft shadow; it fades in (ease-out) and grows from 0.85 with a slight
// overshoot over 480 ms while its burst plays. The announcement lays out its
// own content (its layout's height decides the card's) and draws its band
// from `motion()`.
class CelebrationCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCardWidth = 360;
    // Room around the card for its shadow.
    static constexpr int kShadowMargin = 24;

    const EntranceAndBurst& motion() const { return *m_motion; }
    // The entrance's scale and opacity now.
    qreal entranceScale() const;
    qreal entranceOpacity() const;
    QRectF cardRect() const;
    qreal radius() const { return m_radius; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    // `random` gives the particles' values (a fresh unseeded source when none).
    CelebrationCard(const BurstSpec& burst, qreal radius, const EntranceAndBurst::RandomSource& random = {},
                    QWidget* parent = nullptr);
    EntranceAndBurst* motionDriver() const { return m_motion; }
    void paintEvent(QPaintEvent* event) override;

private:
    void applyEntrance();

    EntranceAndBurst* m_motion;
    qreal m_radius;
    TransitionEffect* m_effect = nullptr;
};
