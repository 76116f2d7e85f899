/*
 * Paints a centred progress ring and a one-line label directly, without child widgets. Two
 * animations drive it: one turns the ring, the other fades the label, and each change of either
 * schedules a repaint. Painting reads their current values along with the text and palette, so no
 * drawing state is kept between frames.
 */
#include "referral/ui/loading_more_row.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/loading_row_pulse.h"
#include "core/ui/paint/progress_ring.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace {
const TextStyle kStyle{13, 400, 1.35, {}};
constexpr qreal kRingGap = 8;
constexpr qreal kRingStroke = 2;
}  // namespace

LoadingMoreRow::LoadingMoreRow(QWidget* parent)
    : QWidget(parent),
      m_pulse(new LoadingRowPulse(this)),
      m_ring(new AppAnimation(ProgressRing::kCycle, QEasingCurve(QEasingCurve::Linear), this)) {
    setObjectName(QStringLiteral("LoadingMoreRow"));
    // Mouse events pass through to whatever lies beneath, so the row never takes a click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kRowHeight);
    connect(m_pulse, &AnimationPattern::changed, this, qOverload<>(&QWidget::update));
    connect(m_ring, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    m_ring->repeat();
}

QString LoadingMoreRow::text() const {
    return appText(QStringLiteral("activity.center.loadingMore"));
}

double LoadingMoreRow::textOpacity() const {
    static const QEasingCurve curve = easeInOutCurve();
    // Maps the eased pulse onto the upper half of the range: 0 gives 0.5 and 1 gives full opacity,
    // so the label never vanishes.
    return 0.5 + 0.5 * curve.valueForProgress(m_pulse->value());
}

QSize LoadingMoreRow::sizeHint() const {
    return QSize(200, kRowHeight);
}

void LoadingMoreRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    PlainTextLayout layout(text(), kStyle.withColor(palette.textSecondary));
    layout.setMaxLines(1);
    // The clamp keeps the text width from going negative when the row is narrower than ring plus
    // gap.
    const QSizeF size = layout.layout(std::max<qreal>(0, width() - kRing - kRingGap));
    const qreal content = kRing + kRingGap + size.width();
    const qreal left = (width() - content) / 2;
    const qreal middle = height() / 2.0;
    paintProgressRing(painter, QRectF(left, middle - kRing / 2, kRing, kRing), kRingStroke, palette.brand,
                      m_ring->value());
    // Set after the ring is drawn, so only the label fades.
    painter.setOpacity(textOpacity());
    layout.paint(painter, QPointF(left + kRing + kRingGap, middle - size.height() / 2));
}

void LoadingMoreRow::changeEvent(QEvent* event) {
    // The label is looked up at each paint, so a repaint is enough to show the new language.
    if (event->type() == QEvent::LanguageChange) update();
    QWidget::changeEvent(event);
}

#include "moc_loading_more_row.cpp"
