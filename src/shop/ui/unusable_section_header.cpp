/*
 * Paints the tappable section title and a chevron whose angle follows an animation between 0 and
 * 1. setOpen() starts the animation, each value change schedules a repaint, and paintEvent() reads
 * the current value. A tap merely calls onTap: nothing here flips the open state, so that takes a
 * call to setOpen().
 */
#include "shop/ui/unusable_section_header.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/paint/app_animation.h"

#include <QPainter>

namespace {
constexpr qreal kChevronBox = 24;
constexpr qreal kChevronSize = 22;
constexpr qreal kSidePadding = 4;
const TextStyle kHeaderTitleStyle{14, 600, 1.35, {}};
}  // namespace

UnusableSectionHeader::UnusableSectionHeader(int count, bool open, std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent),
      m_count(count),
      m_open(open),
      m_turn(new AppAnimation(kTurnDuration, easeOutCubicCurve(), this)) {
    // The starting value is set before the signal is connected and without animating, so a header
    // created open shows its chevron turned from the first paint.
    m_turn->setValue(open ? 1 : 0);
    connect(m_turn, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setOnTap(std::move(onTap));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString UnusableSectionHeader::title() const {
    return appText(QStringLiteral("coupons.section.expired"), {{QStringLiteral("n"), QString::number(m_count)}});
}

void UnusableSectionHeader::setOpen(bool open) {
    // A repeated call with the same state must not start the turn again.
    if (m_open == open) return;
    m_open = open;
    m_turn->animateTo(open ? 1 : 0);
}

double UnusableSectionHeader::turn() const {
    return m_turn->value();
}

QSize UnusableSectionHeader::sizeHint() const {
    return QSize(360, kHeight);
}

void UnusableSectionHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    paintInk(painter, palette.textSecondary);
    PlainTextLayout text(title(), kHeaderTitleStyle.withColor(palette.textSecondary));
    text.setMaxLines(1);
    text.setEllipsis(true);
    // At width 360 the title gets 360 - 8 - 24 - 8 = 320, the last 8 being the gap before the
    // chevron. The floor of 1 keeps the layout width positive in a very narrow header.
    const QSizeF size = text.layout(std::max<qreal>(1, width() - 2 * kSidePadding - kChevronBox - 8));
    text.paint(painter, QPointF(kSidePadding, (height() - size.height()) / 2));

    const QRectF chevron(width() - kSidePadding - kChevronBox, (height() - kChevronBox) / 2, kChevronBox, kChevronBox);
    painter.save();
    // The origin moves to the chevron's centre first, so the rotation turns it in place and the
    // box is given as -12 to 12. Halfway through, at 0.5, the angle is 90 degrees.
    painter.translate(chevron.center());
    painter.rotate(180.0 * m_turn->value());
    AppIcons::paint(painter, QRectF(-kChevronBox / 2, -kChevronBox / 2, kChevronBox, kChevronBox), AppIcons::expandMore,
                    kChevronSize, palette.textSecondary);
    painter.restore();
}

#include "moc_unusable_section_header.cpp"
