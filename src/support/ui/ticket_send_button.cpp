/*
 * Draws the round send button and switches it between ready, sending and waiting. setState stores
 * both flags, starts or resets the spinner's turn, then refreshes the tap state and repaints.
 * isTapEnabled works from those flags, and paintEvent asks it whether to fade the button, so look
 * and behaviour agree.
 */
#include "support/ui/ticket_send_button.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/progress_ring.h"
#include "support/ui/ticket_icons.h"

#include <QPainter>
#include <QPainterPath>

TicketSendButton::TicketSendButton(std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent), m_turn(new AppAnimation(ProgressRing::kCycle, QEasingCurve(QEasingCurve::Linear), this)) {
    setObjectName(QStringLiteral("TicketSendButton"));
    setOnTap(std::move(onTap));
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    connect(m_turn, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void TicketSendButton::setState(bool sending, bool waiting) {
    if (m_sending == sending && m_waiting == waiting) return;
    m_waiting = waiting;
    // The turn is touched only when sending itself changes, so a change of waiting alone does not
    // restart a running spinner.
    if (sending != m_sending) {
        m_sending = sending;
        if (sending)
            m_turn->repeat();
        else
            m_turn->setValue(0);
    }
    // Comes after both flags are stored, because isTapEnabled reads them.
    refreshTapState();
    update();
}

bool TicketSendButton::isTapEnabled() const {
    return hasTapAction() && !m_sending && !m_waiting;
}

QPainterPath TicketSendButton::tapShape() const {
    QPainterPath path;
    path.addEllipse(QRectF(rect()));
    return path;
}

void TicketSendButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    if (!isTapEnabled()) painter.setOpacity(kDisabledOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.brand);
    painter.drawEllipse(QRectF(rect()));
    paintInk(painter, Qt::white);
    // At size 44 this box runs from 12 to 32 on both axes; the spinner is inset by 1 to 18 × 18.
    const QRectF centre(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20);
    if (m_sending)
        paintProgressRing(painter, centre.adjusted(1, 1, -1, -1), 2, Qt::white, m_turn->value());
    else
        AppIcons::paint(painter, centre, TicketIcons::send, 20, Qt::white);
}

#include "moc_ticket_send_button.cpp"
