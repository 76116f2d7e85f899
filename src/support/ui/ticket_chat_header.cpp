/*
 * Paints a title line and, while a ticket is set, a status line with a dot under it, the block
 * centred vertically. setTicket() stores the data, and the texts and colours are looked up at each
 * paint, so a language change needs no more than a repaint. The height depends on whether there is
 * a ticket, not on the width.
 */
#include "support/ui/ticket_chat_header.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "support/ui/ticket_status_chip.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace {
const TextStyle kChatTitleStyle{17, 600, 1.3, {}};
const TextStyle kStatusStyle{12, 600, 1.3, {}};
}  // namespace

TicketChatHeader::TicketChatHeader(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TicketChatHeader"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void TicketChatHeader::setTicket(const std::optional<Ticket>& ticket) {
    if (m_ticket == ticket) return;
    // Only gaining or losing the ticket adds or removes a line. Another subject or state keeps the
    // height, and a repaint is enough.
    const bool lines = m_ticket.has_value() != ticket.has_value();
    m_ticket = ticket;
    if (lines) updateGeometry();
    update();
}

QString TicketChatHeader::titleText() const {
    if (!m_ticket || m_ticket->subject.isEmpty()) return appText(QStringLiteral("profile.tickets"));
    return m_ticket->subject;
}

QString TicketChatHeader::statusText() const {
    return m_ticket ? appText(ticketStatusLabel(*m_ticket).key) : QString();
}

// Both texts keep to one line, so the width doesn't matter. Lines of 22.1 and 15.6 with the gap of
// 2 make 39.7, rounded up to 40.
int TicketChatHeader::heightForWidth(int) const {
    qreal height = kChatTitleStyle.lineHeight();
    if (m_ticket) height += kLineGap + kStatusStyle.lineHeight();
    return static_cast<int>(std::ceil(height));
}

QSize TicketChatHeader::sizeHint() const {
    return QSize(240, heightForWidth(240));
}

void TicketChatHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    PlainTextLayout title(titleText(), kChatTitleStyle.withColor(palette.textPrimary));
    title.setMaxLines(1);
    title.layout(width());
    // A block of 40 in a header 56 high starts at 8.
    const qreal top = (height() - heightForWidth(width())) / 2.0;
    title.paint(painter, QPointF(0, top));
    if (!m_ticket) return;
    const TicketStatusLabel label = ticketStatusLabel(*m_ticket);
    const QColor color = TicketStatusChip::colorOf(label.tone, palette);
    const qreal lineTop = top + kChatTitleStyle.lineHeight() + kLineGap;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, lineTop + (kStatusStyle.lineHeight() - kDot) / 2, kDot, kDot));
    PlainTextLayout status(appText(label.key), kStatusStyle.withColor(color));
    status.setMaxLines(1);
    // The text starts 12 from the left, after the dot and a gap of 6, so the same 12 come off its
    // width.
    status.layout(width() - kDot - 6);
    status.paint(painter, QPointF(kDot + 6, lineTop));
}

void TicketChatHeader::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) update();
    QWidget::changeEvent(event);
}

#include "moc_ticket_chat_header.cpp"
