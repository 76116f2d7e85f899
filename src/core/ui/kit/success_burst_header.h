#pragma once

#include "core/ui/paint/celebration_burst_painter.h"

#include <QPointer>
#include <QWidget>

class AppAnimation;

// The animated head of success dialogs: a one-colour particle burst behind
// a tinted circle with a check-circle, 120 high. The animation belongs to
// the dialog that shows it.
class SuccessBurstHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 120;

    SuccessBurstHeader(AppAnimation* animation, QList<BurstParticle> particles, QColor color,
                       QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<AppAnimation> m_animation;
    QList<BurstParticle> m_particles;
    QColor m_color;
};
