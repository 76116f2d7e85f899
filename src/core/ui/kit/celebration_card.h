#pragma once

#include "core/ui/kit/modal_frame.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/paint/entrance_and_burst.h"

class TransitionEffect;

// The card under the celebratory announcements (rewards, a completed
// order): a modal frame at most 360 wide on the surface colour with rounded
// corners and a soft shadow (the widget is larger by the shadow's room); it
// fades in (ease-out) and grows from 0.85 with a slight overshoot over
// 480 ms while its burst plays. The announcement gives its header (its band,
// drawn from `motion()`), its lines, which scroll when the window is low,
// and its buttons, which stay in view under them.
class CelebrationCard : public ModalFrame {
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

    // The layer of an announcement over a barrier of black at 55 %: its own
    // entrance, and the window's edges kept only as far as the shadow's room
    // does not already keep them, so a low window leaves the lines more room.
    static ModalLayer::Options layerOptions(bool barrierDismissible);

protected:
    // `random` gives the particles' values (a fresh unseeded source when none).
    // `bottomPadding` lies between the buttons and the card's lower edge; the
    // gaps are the frame's.
    CelebrationCard(const BurstSpec& burst, qreal radius, int bottomPadding, int headerGap, int actionsGap,
                    const EntranceAndBurst::RandomSource& random = {}, QWidget* parent = nullptr);
    EntranceAndBurst* motionDriver() const { return m_motion; }
    void paintEvent(QPaintEvent* event) override;

private:
    void applyEntrance();

    EntranceAndBurst* m_motion;
    qreal m_radius;
    TransitionEffect* m_effect = nullptr;
};
