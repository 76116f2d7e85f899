#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/paint/particle_burst_painter.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class AppAnimation;

// The celebration badge's motion at t (0 … 1, clamped): one full turn on
// the ease-out curve (0, 0, 0.58, 1) and a growth from 0.6 to full size on
// the back-out curve (0.175, 0.885, 0.32, 1.275), which overshoots a little
// before it settles; both about the badge's centre.
struct CelebrationBadgeMotion {
    qreal turn = 0;  // radians
    qreal scale = 1;

    static CelebrationBadgeMotion at(double t);
};

// The animated band at the top of the reward dialogs, 140 high across the
// width: a diagonal wash from the brand colour (24 %) to the accent (14 %),
// the particle burst of `animation` over it (ParticleBurstPainter), and in
// the centre the 72 × 72 badge (a radial fill of the brand colour, its glow
// at 45 %, blur 24, spread 2, and a white icon 36 high) turning and growing
// with the animation. Its top corners follow the card's radius. It repaints
// on every change of the animation's value and takes no taps.
class RewardCelebration : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 140;
    static constexpr qreal kBadge = 72;
    static constexpr qreal kIcon = 36;

    RewardCelebration(AppAnimation* animation, QList<BurstParticle> particles, AppIcon icon, qreal topRadius,
                      QWidget* parent = nullptr);

    double progress() const;
    const QList<BurstParticle>& particles() const { return m_particles; }
    // Where the badge is drawn now, in the band's coordinates, and its motion.
    QRectF badgeRect() const;
    CelebrationBadgeMotion badgeMotion() const { return CelebrationBadgeMotion::at(progress()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<AppAnimation> m_animation;
    QList<BurstParticle> m_particles;
    AppIcon m_icon;
    qreal m_topRadius;
};
