/*
 * Shows a thin indeterminate bar by combining two animations: one fades the bar in and out, the
 * other moves its segments. setBusy starts the cycle and turns the fade towards its new end, and
 * the cycle is stopped only when a fade-out finishes. Both animations trigger repaints, in which
 * the cycle value becomes up to two filled stretches.
 */
#include "core/ui/paint/shell_highlight_frame.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/paint/app_animation.h"

#include <QPainter>

#include <algorithm>

using namespace std::chrono_literals;

namespace {
// The Material indeterminate bar: two lines whose ends run on their own
// curves within one 1.8 s cycle.
constexpr double kCycle = 1800;

// Turns t into milliseconds and gives the curve's value for the part of the window already passed,
// held at the ends outside it. For t = 0.5, a window from 333 lasting 750 is (900 − 333) / 750 =
// 0.756 through.
double interval(double t, double begin, double length, const QEasingCurve& curve) {
    const double local = std::clamp((t * kCycle - begin) / length, 0.0, 1.0);
    return curve.valueForProgress(local);
}
}  // namespace

ShellHighlightFrame::ShellHighlightFrame(QWidget* parent)
    : QWidget(parent),
      m_fade(new AppAnimation(180ms, QEasingCurve(QEasingCurve::Linear), this)),
      m_cycle(new AppAnimation(1800ms, QEasingCurve(QEasingCurve::Linear), this)) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_fade, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_cycle, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // The bar's cycle stops once it has faded out.
    connect(m_fade, &AppAnimation::finished, this, [this] {
        // A finished fade-in arrives here too, and must leave the cycle running.
        if (!m_busy) m_cycle->stop();
    });
}

void ShellHighlightFrame::setBusy(bool busy) {
    if (busy == m_busy) return;
    m_busy = busy;
    // When work resumes during a fade-out the cycle still runs, so the bar goes on without a jump.
    if (busy && !m_cycle->isAnimating()) m_cycle->repeat();
    m_fade->animateTo(busy ? 1 : 0);
}

double ShellHighlightFrame::barOpacity() const {
    return m_fade->value();
}

QList<QPair<qreal, qreal>> ShellHighlightFrame::segments(double t, qreal width) {
    static const QEasingCurve head1 = cubicCurve(0.2, 0.0, 0.8, 1.0);
    static const QEasingCurve tail1 = cubicCurve(0.4, 0.0, 1.0, 1.0);
    static const QEasingCurve head2 = cubicCurve(0.0, 0.0, 0.65, 1.0);
    static const QEasingCurve tail2 = cubicCurve(0.10, 0.0, 0.45, 1.0);
    QList<QPair<qreal, qreal>> result;
    const double h1 = interval(t, 0, 750, head1);
    const double t1 = interval(t, 333, 750, tail1);
    const double h2 = interval(t, 1000, 567, head2);
    // This tail ends at 1267 + 533 = 1800, the end of the cycle, so the bar is empty where it
    // wraps.
    const double t2 = interval(t, 1267, 533, tail2);
    // Before both ends start they are 0 and after both arrive they are 1, so the comparison drops
    // empty segments.
    if (h1 > t1) result.append({t1 * width, h1 * width});
    if (h2 > t2) result.append({t2 * width, h2 * width});
    return result;
}

void ShellHighlightFrame::paintEvent(QPaintEvent*) {
    const double opacity = barOpacity();
    if (opacity <= 0) return;
    QPainter painter(this);
    painter.setOpacity(opacity);
    const QColor brand = AppPalette::of(this).brand;
    for (const auto& [from, to] : segments(m_cycle->value(), width()))
        painter.fillRect(QRectF(from, 0, to - from, height()), brand);
}

#include "moc_shell_highlight_frame.cpp"
