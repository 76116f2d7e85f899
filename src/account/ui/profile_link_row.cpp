/*
 * Implements a tappable profile row with a chevron and an optional pulsing pill before it. The
 * chevron is painted by the row, while the pill is a child widget that repaints itself on each
 * animation change, so the row need not repaint with it. The row reserves room for both through
 * trailingWidth and places the pill by hand on resize; those two calculations must stay in step.
 */
#include "account/ui/profile_link_row.h"

#include "account/ui/account_icons.h"
#include "connection/ui/settings_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/always_on_pulse.h"

#include <QPainter>
#include <QtMath>

namespace {
constexpr qreal kChevronSize = 20;
constexpr qreal kPillIcon = 14;
constexpr int kPillPadding = 8;
constexpr int kPillIconGap = 4;
const TextStyle kPillStyle{11, 600, 1.3, {}};
}  // namespace

PulsingHintPill::PulsingHintPill(QString text, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_pulse(new AlwaysOnPulse(kHalfCycle, true, this)) {
    // Mouse events pass through to the row below, so a tap on the pill counts as a tap on the row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_pulse, &AnimationPattern::changed, this, qOverload<>(&QWidget::update));
    // No layout manages the pill, so it takes its size here, once; the row's width calculations
    // read that size.
    resize(sizeHint());
}

double PulsingHintPill::pulse() const {
    return m_pulse->value();
}

QSize PulsingHintPill::sizeHint() const {
    PlainTextLayout text(m_text, kPillStyle);
    return QSize(qCeil(kPillPadding * 2 + kPillIcon + kPillIconGap + text.naturalWidth()), kHeight);
}

void PulsingHintPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // The inset is half the 0.8 px pen width, so the outline falls just inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
    painter.setPen(QPen(withOpacity(palette.brand, outlineOpacity()), 0.8));
    painter.setBrush(withOpacity(palette.brand, fillOpacity()));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const QRectF icon(kPillPadding, (height() - kPillIcon) / 2.0, kPillIcon, kPillIcon);
    AppIcons::paint(painter, icon, AccountIcons::markChatUnread, kPillIcon, palette.brand);
    PlainTextLayout text(m_text, kPillStyle.withColor(palette.brand));
    text.setMaxLines(1);
    const qreal left = icon.right() + kPillIconGap;
    const QSizeF size = text.layout(std::max<qreal>(1, width() - left - kPillPadding));
    text.paint(painter, QPointF(left, (height() - size.height()) / 2));
}

ProfileLinkRow::ProfileLinkRow(AppIcon icon, QString title, std::optional<QString> subtitle,
                               std::optional<QString> hint, std::function<void()> onTap, QWidget* parent)
    : SettingsRow(icon, std::move(title), subtitle.value_or(QString()), std::move(onTap), parent) {
    // An empty hint counts as no hint, which leaves m_pill null.
    if (hint && !hint->isEmpty()) m_pill = new PulsingHintPill(*hint, this);
}

// A row without a pill reserves 20 px; a pill 100 px wide makes it 100 + 8 + 20 = 128.
qreal ProfileLinkRow::trailingWidth() const {
    return kChevronSize + (m_pill ? m_pill->width() + kHintGap : 0);
}

void ProfileLinkRow::paintTrailing(QPainter& painter, const QRectF& box) const {
    const QRectF chevron(box.right() - kChevronSize, box.center().y() - kChevronSize / 2, kChevronSize, kChevronSize);
    AppIcons::paint(painter, chevron, SettingsIcons::chevronRight, kChevronSize, AppPalette::of(this).textSecondary);
}

void ProfileLinkRow::resizeEvent(QResizeEvent* event) {
    SettingsRow::resizeEvent(event);
    if (!m_pill) return;
    // Works inwards from the right edge: row padding, chevron, gap. The result is the pill's right
    // edge, so its own width is still to be subtracted.
    const int right = width() - kPaddingX - static_cast<int>(kChevronSize) - kHintGap;
    m_pill->move(right - m_pill->width(), (height() - m_pill->height()) / 2);
}

#include "moc_profile_link_row.cpp"
