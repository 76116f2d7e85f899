/*
 * Paints a ticket's state as a tinted pill with a dot and a translated label. The label holds a
 * translation key and a tone: the key is resolved again on each measure and paint, and the tone
 * picks a palette colour at paint time. Whatever can change the text must therefore update both
 * geometry and pixels.
 */
#include "support/ui/ticket_status_chip.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace {
const TextStyle kChipLabelStyle{12, 600, 1.3, {}};
}  // namespace

TicketStatusChip::TicketStatusChip(TicketStatusLabel label, QWidget* parent)
    : QWidget(parent), m_label(std::move(label)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TicketStatusChip::setLabel(TicketStatusLabel label) {
    m_label = std::move(label);
    updateGeometry();
    update();
}

QString TicketStatusChip::text() const {
    return appText(m_label.key);
}

QColor TicketStatusChip::colorOf(TicketStatusTone tone, const AppPalette& palette) {
    switch (tone) {
        case TicketStatusTone::brand:
            return palette.brand;
        case TicketStatusTone::accent:
            return palette.accent;
        case TicketStatusTone::secondary:
            break;
    }
    // Reached by the secondary tone, and by a value outside the enum.
    return palette.textSecondary;
}

int TicketStatusChip::widthFor(const TicketStatusLabel& label) {
    const PlainTextLayout layout(appText(label.key), kChipLabelStyle);
    // Rounded up so the label is not cut: 20 + 6 + 6 and a text of 41.3 give 73.3, so 74.
    return static_cast<int>(std::ceil(2 * kPaddingX + kDot + kGap + layout.naturalWidth()));
}

QSize TicketStatusChip::sizeHint() const {
    return QSize(widthFor(m_label), static_cast<int>(kHeight));
}

void TicketStatusChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = colorOf(m_label.tone, AppPalette::of(this));
    QColor fill = color;
    fill.setAlphaF(0.12);
    // Keeps the pill 24 high and centred when the widget is given more height.
    const QRectF box(0, (height() - kHeight) / 2, width(), kHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, kHeight / 2, kHeight / 2);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(kPaddingX, box.center().y() - kDot / 2, kDot, kDot));
    PlainTextLayout layout(text(), kChipLabelStyle.withColor(color));
    layout.setWrap(false);
    const QSizeF size = layout.layout(box.width());
    layout.paint(painter, QPointF(kPaddingX + kDot + kGap, box.center().y() - size.height() / 2));
}

void TicketStatusChip::changeEvent(QEvent* event) {
    // A translated label may have another width, so a repaint alone would leave the old size hint
    // in use.
    if (event->type() == QEvent::LanguageChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

#include "moc_ticket_status_chip.cpp"
