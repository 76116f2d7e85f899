/*
 * Arranges a card as two nested columns and paints its surface, border and ink. The outer column
 * has no margins and holds the footer, so the strip reaches the card's edges; the padded column
 * inside it holds the content. Subclasses swap the content as a whole, and the old widgets are
 * hidden and deleted later.
 */
#include "shop/ui/subscription_card_frame.h"

#include "core/ui/kit/app_palette.h"

#include <QPainter>
#include <QVBoxLayout>

SubscriptionCardFrame::SubscriptionCardFrame(QMargins padding, QWidget* parent)
    : TappableWidget(parent), m_padded(new QVBoxLayout), m_outer(new QVBoxLayout(this)) {
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(0);
    m_padded->setContentsMargins(padding);
    m_padded->setSpacing(0);
    m_outer->addLayout(m_padded);
    // As high as its content at the width it gets (wrapped texts included).
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Removes the footer first, so a card that wants one must call setFooter after this. Null leaves
// the card empty.
void SubscriptionCardFrame::setContent(QWidget* content) {
    setFooter(nullptr);
    if (m_content) {
        // Hidden at once because deleteLater keeps the old widget alive until the event loop runs;
        // the delay also lets a handler of that widget finish.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    if (content) m_padded->addWidget(content);
    updateGeometry();
}

void SubscriptionCardFrame::setFooter(QWidget* footer) {
    if (m_footer) {
        m_footer->hide();
        m_footer->deleteLater();
    }
    m_footer = footer;
    if (footer) m_outer->addWidget(footer);
    updateGeometry();
}

QPainterPath SubscriptionCardFrame::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return path;
}

void SubscriptionCardFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withOpacity(palette.textSecondary, 0.14), 1));
    painter.setBrush(palette.surface);
    // The border's centre line lies 0.5 inside the edge, so its radius is 15.5 and the outer edge
    // keeps the full 16.
    painter.drawRoundedRect(box, kRadius - 0.5, kRadius - 0.5);
    // Drawn last, or the surface fill would cover it.
    paintInk(painter, palette.textPrimary);
}

#include "moc_subscription_card_frame.cpp"
