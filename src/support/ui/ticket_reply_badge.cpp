/*
 * Draws a small badge, a pulsing icon followed by a translated text, and sizes itself to that
 * text. The pulse drives repaints through its changed signal, and each repaint reads the icon's
 * opacity from it. widthForText and paintEvent add up the same padding, icon and gap, so a change
 * to one has to be made in the other.
 */
#include "support/ui/ticket_reply_badge.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/paint/always_on_pulse.h"
#include "core/ui/paint/app_animation.h"
#include "support/ui/ticket_icons.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

using namespace std::chrono_literals;

namespace {
const TextStyle kStyle{12, 600, 1.3, {}};
}  // namespace

TicketReplyBadge::TicketReplyBadge(QWidget* parent)
    : QWidget(parent), m_pulse(new AlwaysOnPulse(1200ms, true, this, easeInOutCurve())) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_pulse, &AlwaysOnPulse::changed, this, qOverload<>(&QWidget::update));
}

QString TicketReplyBadge::text() const {
    return appText(QStringLiteral("tickets.reply.newBadge"));
}

double TicketReplyBadge::iconOpacity() const {
    // Maps a pulse value of 0 to 0.5, 0.5 to 0.75 and 1 to full opacity.
    return 0.5 + 0.5 * m_pulse->value();
}

int TicketReplyBadge::widthForText() {
    const PlainTextLayout layout(appText(QStringLiteral("tickets.reply.newBadge")), kStyle);
    // Padding, icon and gap take 16 + 15 + 5 = 36; a text 63.2 wide makes 99.2, rounded up to 100
    // so that its end is not cut.
    return static_cast<int>(std::ceil(2 * kPaddingX + kIcon + kGap + layout.naturalWidth()));
}

QSize TicketReplyBadge::sizeHint() const {
    return QSize(widthForText(), kHeight);
}

void TicketReplyBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor brand = AppPalette::of(this).brand;
    QColor fill = brand;
    fill.setAlphaF(0.10);
    QColor outline = brand;
    outline.setAlphaF(0.25);
    // Half a pixel in on each side, so the 1 wide outline, which is centred on its path, stays
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, kRadius, kRadius);
    // Only the icon pulses; restore brings back full opacity for the text.
    painter.save();
    painter.setOpacity(iconOpacity());
    AppIcons::paint(painter, QRectF(kPaddingX, (height() - kIcon) / 2, kIcon, kIcon), TicketIcons::markUnreadChatAlt,
                    kIcon, brand);
    painter.restore();
    PlainTextLayout layout(text(), kStyle.withColor(brand));
    layout.setWrap(false);
    const QSizeF size = layout.layout(width());
    layout.paint(painter, QPointF(kPaddingX + kIcon + kGap, (height() - size.height()) / 2));
}

void TicketReplyBadge::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // The width depends on the translation, so the parent layout has to ask for the size hint
        // again; a repaint alone would keep the old width.
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

#include "moc_ticket_reply_badge.cpp"
