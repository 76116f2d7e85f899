/*
 * Draws an order's status as a tinted pill and tells how wide it is. The numeric status is stored
 * as an OrderStatusText, a translation key with a tone; words and colour are looked up from these
 * at each use, so a new language or palette leaves nothing stored out of date. One width formula
 * serves both sizeHint() and the static widthFor(), with which OrderRow reserves room without
 * needing a pill.
 */
#include "shop/ui/order_status_pill.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/text_style.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
const TextStyle kPillStyle{12, 600, 1.3, {}};

// Padding, dot and gap take 2 * 8 + 6 + 5 = 27, so a text 40 wide makes a pill of 67.
qreal widthOf(const QString& text) {
    const QFontMetricsF metrics(kPillStyle.font());
    return 2 * OrderStatusPill::kPaddingX + OrderStatusPill::kDot + OrderStatusPill::kGap +
           metrics.horizontalAdvance(text);
}
}  // namespace

QColor orderStatusColor(const AppPalette& palette, OrderStatusTone tone) {
    switch (tone) {
        case OrderStatusTone::amber:
            return palette.amber;
        case OrderStatusTone::accent:
            return palette.accent;
        case OrderStatusTone::success:
            return palette.success;
        case OrderStatusTone::secondary:
            break;
    }
    return palette.textSecondary;
}

OrderStatusPill::OrderStatusPill(qint64 status, QWidget* parent) : QWidget(parent), m_text(orderStatusText(status)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Mouse events go through to the widget below, so a tap on the pill counts as a tap on its
    // row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void OrderStatusPill::setStatus(qint64 status) {
    const OrderStatusText text = orderStatusText(status);
    // Statuses that share key and tone look alike, so neither layout nor painting is needed.
    if (text == m_text) return;
    m_text = text;
    updateGeometry();
    update();
}

QString OrderStatusPill::text() const {
    return appText(m_text.key);
}

QColor OrderStatusPill::color() const {
    return orderStatusColor(AppPalette::of(this), m_text.tone);
}

qreal OrderStatusPill::widthFor(const OrderStatusText& text) {
    return widthOf(appText(text.key));
}

QSize OrderStatusPill::sizeHint() const {
    return QSize(static_cast<int>(std::ceil(widthOf(text()))), static_cast<int>(kHeight));
}

void OrderStatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = color();
    // Keeps the pill at its own height, centred, if the widget is given a taller box.
    const QRectF box(0, (height() - kHeight) / 2, width(), kHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(colour, kTintOpacity));
    painter.drawRoundedRect(box, kHeight / 2, kHeight / 2);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(box.left() + kPaddingX, box.center().y() - kDot / 2, kDot, kDot));
    painter.setFont(kPillStyle.font());
    painter.setPen(colour);
    const QFontMetricsF metrics(painter.font());
    const qreal left = box.left() + kPaddingX + kDot + kGap;
    drawCachedText(painter, QPointF(left, box.center().y() + (metrics.ascent() - metrics.descent()) / 2), text());
}

void OrderStatusPill::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // The key stays the same but its words change width, so the parent must ask for the size
        // again.
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

#include "moc_order_status_pill.cpp"
