/*
 * Measures and paints one ticket as a card; the status chip and the reply badge are child widgets,
 * the rest is drawn in paintEvent. heightFor(), placeChildren() and paintEvent() each lay the
 * subject out anew at the width from subjectWidth(), so a change to one of these reckonings must
 * be made in the others, or the badge and the time row no longer fit the text.
 */
#include "support/ui/ticket_card.h"

#include "core/app_format.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "support/ui/ticket_icons.h"
#include "support/ui/ticket_reply_badge.h"
#include "support/ui/ticket_status_chip.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
const TextStyle kSubjectStyle{17, 600, 1.35, {}};
const TextStyle kTimeStyle{13, 400, 1.35, {}};

QString subjectOf(const Ticket& ticket) {
    return ticket.subject.isEmpty() ? QStringLiteral("—") : ticket.subject;
}

PlainTextLayout subjectLayout(const Ticket& ticket, const QColor& color) {
    PlainTextLayout layout(subjectOf(ticket), kSubjectStyle.withColor(color));
    layout.setMaxLines(2);
    return layout;
}

qreal subjectWidth(const Ticket& ticket, int width) {
    // The chip's width depends on its label: at a card width of 360 and a chip of 70, 360 − 32 −
    // 10 − 70 leaves 248. The floor of 40 keeps the width positive on very narrow cards.
    return std::max<qreal>(40, width - 2 * TicketCard::kPadding - TicketCard::kChipGap -
                                   TicketStatusChip::widthFor(ticketStatusLabel(ticket)));
}
}  // namespace

TicketCard::TicketCard(Ticket ticket, bool unread, std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent),
      m_ticket(std::move(ticket)),
      m_chip(new TicketStatusChip(ticketStatusLabel(m_ticket), this)) {
    setObjectName(QStringLiteral("TicketCard"));
    // The pointer doubles as the unread flag: heightForWidth() adds the badge's row when it isn't
    // null.
    if (unread) m_badge = new TicketReplyBadge(this);
    setOnTap(std::move(onTap));
    setCursor(Qt::PointingHandCursor);
    placeChildren();
}

QString TicketCard::subjectText() const {
    return subjectOf(m_ticket);
}

QString TicketCard::timeText() const {
    return formatDateTimeOrDash(m_ticket.updatedAt);
}

QColor TicketCard::outlineColor() const {
    const AppPalette palette = AppPalette::of(this);
    if (!emphasised()) return palette.brandTint;
    QColor outline = palette.brand;
    outline.setAlphaF(0.22);
    return outline;
}

int TicketCard::heightFor(const Ticket& ticket, bool unread, int width) {
    PlainTextLayout subject = subjectLayout(ticket, {});
    // At least the chip's height, so that a short subject doesn't let the chip reach into the next
    // row.
    const qreal subjectHeight =
        std::max<qreal>(subject.layout(subjectWidth(ticket, width)).height(), TicketStatusChip::kHeight);
    // A subject block of 46 and a time line of 18 give 32 + 46 + 10 + 18 = 106, before the badge's
    // row. Fractions are rounded up, so the last row isn't cut off.
    qreal height = 2 * kPadding + subjectHeight + kRowGap + kTimeStyle.lineHeight();
    if (unread) height += kRowGap + TicketReplyBadge::kHeight;
    return static_cast<int>(std::ceil(height));
}

QSize TicketCard::sizeHint() const {
    const int width = std::max(this->width(), 360);
    return QSize(width, heightForWidth(width));
}

QPainterPath TicketCard::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return path;
}

void TicketCard::placeChildren() {
    const QSize chip = m_chip->sizeHint();
    m_chip->setGeometry(static_cast<int>(width() - kPadding - chip.width()), static_cast<int>(kPadding), chip.width(),
                        chip.height());
    if (!m_badge) return;
    PlainTextLayout subject = subjectLayout(m_ticket, {});
    const qreal subjectHeight =
        std::max<qreal>(subject.layout(subjectWidth(m_ticket, width())).height(), TicketStatusChip::kHeight);
    const QSize badge = m_badge->sizeHint();
    // The top follows the same sum as heightFor(), padding, subject block and gap, rounded up so
    // that the badge doesn't touch the text.
    m_badge->setGeometry(static_cast<int>(kPadding), static_cast<int>(std::ceil(kPadding + subjectHeight + kRowGap)),
                         badge.width(), badge.height());
}

void TicketCard::resizeEvent(QResizeEvent* event) {
    placeChildren();
    TappableWidget::resizeEvent(event);
}

void TicketCard::changeEvent(QEvent* event) {
    // A translated chip label may have another width, which changes the subject's width, perhaps
    // its line count, and with it the card's height.
    if (event->type() == QEvent::LanguageChange) {
        placeChildren();
        updateGeometry();
        update();
    }
    TappableWidget::changeEvent(event);
}

void TicketCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // Half a pixel inwards, so that the outline, 1 wide, lies wholly inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(outlineColor(), 1));
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(box, kRadius, kRadius);
    // Comes after the surface, which would cover it, and before the texts and icons, which stay on
    // top.
    paintInk(painter, palette.brand);

    PlainTextLayout subject = subjectLayout(m_ticket, palette.textPrimary);
    subject.layout(subjectWidth(m_ticket, width()));
    subject.paint(painter, QPointF(kPadding, kPadding));

    // Reckoned from the bottom edge, so the row needs no knowledge of the badge above it.
    const qreal bottomRow = height() - kPadding - kTimeStyle.lineHeight();
    const qreal rowMiddle = bottomRow + kTimeStyle.lineHeight() / 2;
    AppIcons::paint(painter, QRectF(kPadding, rowMiddle - kIcon / 2, kIcon, kIcon), TicketIcons::schedule, kIcon,
                    palette.textSecondary);
    PlainTextLayout time(timeText(), kTimeStyle.withColor(palette.textSecondary));
    time.setMaxLines(1);
    // At a width of 360 this leaves 360 − 48 − 30 = 282: the text runs from 37 to at most 319, and
    // the arrow's box begins at 329.
    time.layout(width() - 3 * kPadding - 2 * kIcon);
    time.paint(painter, QPointF(kPadding + kIcon + 6, bottomRow));
    AppIcons::paint(painter, QRectF(width() - kPadding - kIcon, rowMiddle - kIcon / 2, kIcon, kIcon),
                    TicketIcons::arrowForwardIos, 13, palette.textSecondary);
}

#include "moc_ticket_card.cpp"
