/*
 * Draws a short text centred on a rounded background and sizes itself to that text. set() replaces
 * colours and text together, then asks for both a new layout and a repaint, since a new text can
 * change the width.
 */
#include "nodes/ui/latency_badge_pill.h"

#include "core/ui/kit/plain_text_layout.h"

#include <QPainter>

#include <cmath>

namespace {
const TextStyle kTextStyle{12, 600, 1.3, {}};
constexpr int kPaddingX = 8;
constexpr int kPaddingY = 2;
}  // namespace

LatencyBadgePill::LatencyBadgePill(QColor background, QColor textColor, QString text, QWidget* parent)
    : QWidget(parent), m_background(std::move(background)), m_textColor(std::move(textColor)), m_text(std::move(text)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LatencyBadgePill::set(QColor background, QColor textColor, QString text) {
    m_background = std::move(background);
    m_textColor = std::move(textColor);
    m_text = std::move(text);
    updateGeometry();
    update();
}

QSize LatencyBadgePill::sizeHint() const {
    PlainTextLayout text(m_text, kTextStyle);
    // Rounding up keeps a fractional text width from being cut: 30.2 becomes 31, plus 8 on each
    // side gives 47.
    return QSize(static_cast<int>(std::ceil(text.naturalWidth())) + 2 * kPaddingX,
                 static_cast<int>(std::ceil(kTextStyle.lineHeight())) + 2 * kPaddingY);
}

void LatencyBadgePill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    // Half the height as radius makes the ends full half circles at whatever height the pill gets.
    const qreal radius = box.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    painter.drawRoundedRect(box, radius, radius);
    PlainTextLayout text(m_text, kTextStyle.withColor(m_textColor));
    text.setMaxLines(1);
    text.setAlignment(Qt::AlignHCenter);
    const QSizeF size = text.layout(box.width() - 2 * kPaddingX);
    text.paint(painter, QPointF(kPaddingX, box.center().y() - size.height() / 2));
}

#include "moc_latency_badge_pill.cpp"
