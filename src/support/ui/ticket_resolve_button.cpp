/*
 * Draws a tappable button with a check icon and a translated label, all in the palette's error
 * colour. Taps and their ink come from TappableWidget, which gets the callback in the constructor;
 * this class supplies the size, the shape and the painting. The size hint and paintEvent place
 * padding, icon and gap in the same way and have to change together.
 */
#include "support/ui/ticket_resolve_button.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
const TextStyle kButtonStyle{13, 600, 1.3, {}};
}  // namespace

TicketResolveButton::TicketResolveButton(std::function<void()> onTap, QWidget* parent) : TappableWidget(parent) {
    setObjectName(QStringLiteral("TicketResolveButton"));
    setOnTap(std::move(onTap));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString TicketResolveButton::text() const {
    return appText(QStringLiteral("tickets.resolve"));
}

QSize TicketResolveButton::sizeHint() const {
    const PlainTextLayout layout(text(), kButtonStyle);
    // Rounded up to whole pixels, as a truncated width could cut the end of the label.
    return QSize(static_cast<int>(std::ceil(2 * kPaddingX + kIcon + kGap + layout.naturalWidth())), kHeight);
}

QPainterPath TicketResolveButton::tapShape() const {
    QPainterPath path;
    // The same rounded box that paintEvent fills, so the tap shape matches what is seen.
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return path;
}

void TicketResolveButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor error = AppPalette::of(this).error;
    QColor fill = error;
    fill.setAlphaF(0.10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
    // Painted over the fill but under the icon and label, which keeps both crisp while the ink
    // shows.
    paintInk(painter, error);
    AppIcons::paint(painter, QRectF(kPaddingX, (height() - kIcon) / 2, kIcon, kIcon), AppIcons::checkCircle, kIcon,
                    error);
    PlainTextLayout label(text(), kButtonStyle.withColor(error));
    label.setWrap(false);
    const QSizeF size = label.layout(width());
    label.paint(painter, QPointF(kPaddingX + kIcon + kGap, (height() - size.height()) / 2));
}

void TicketResolveButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // Another language gives another label width, so the layout must ask for the size hint
        // again before the repaint can fit.
        updateGeometry();
        update();
    }
    TappableWidget::changeEvent(event);
}

#include "moc_ticket_resolve_button.cpp"
