/*
 * Lays out and paints a plan's features as rows of a circled icon and wrapped text. One routine,
 * layOut, both measures and paints: heightForWidth calls it without a painter and paintEvent with
 * one, so the height reported and the rows drawn cannot drift apart. setItems replaces the rows
 * and asks for a new layout, as the height depends on the texts and the width.
 */
#include "shop/ui/plan_feature_list.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "shop/ui/plan_icons.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace {
const TextStyle kTextStyle{14, 500, 1.4, {}};
const TextStyle kHighlightStyle{14, 700, 1.4, {}};
constexpr qreal kIcon = 14;
constexpr qreal kTextGap = 10;
const QColor kHighlightIcon(0x69, 0x36, 0x82);
const QColor kHighlightCircle(0xD8, 0x87, 0x59);
const QColor kGradientFrom(0xC4, 0x39, 0x45);
const QColor kGradientTo(0x69, 0x36, 0x82);

// Paints `text` filled with the horizontal gradient across its own box.
void paintGradientText(QPainter& painter, PlainTextLayout& text, const QPointF& origin, const QSizeF& size) {
    // The mask is sized in device pixels to stay sharp on dense screens: a text of 100 × 20 at
    // ratio 2 gets 200 × 40 pixels. At least one pixel each way keeps the image valid for an empty
    // text.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage mask(
        QSize(std::max(1, int(std::ceil(size.width() * ratio))), std::max(1, int(std::ceil(size.height() * ratio)))),
        QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(ratio);
    // A new QImage has undefined contents, and leftover alpha would show up as gradient.
    mask.fill(Qt::transparent);
    {
        // The inner block ends this painter before the mask is drawn.
        QPainter inner(&mask);
        inner.setRenderHint(QPainter::Antialiasing);
        text.paint(inner, QPointF(0, 0));
        // SourceIn keeps the gradient only where the text left alpha, so the glyph edges stay
        // smooth.
        inner.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QLinearGradient gradient(0, 0, size.width(), 0);
        gradient.setColorAt(0, kGradientFrom);
        gradient.setColorAt(1, kGradientTo);
        inner.fillRect(QRectF(QPointF(0, 0), size), gradient);
    }
    painter.drawImage(origin, mask);
}
}  // namespace

PlanFeatureList::PlanFeatureList(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PlanFeatureList::setItems(QList<PlanFeatureItem> items) {
    m_items = std::move(items);
    // Both calls are needed: new texts can change the height, or keep it and only need a repaint.
    updateGeometry();
    update();
}

QSize PlanFeatureList::sizeHint() const {
    return QSize(320, heightForWidth(320));
}

int PlanFeatureList::heightForWidth(int width) const {
    return layOut(width, nullptr);
}

int PlanFeatureList::layOut(int width, QPainter* painter) const {
    const AppPalette palette = AppPalette::of(this);
    const qreal textLeft = kCircle + kTextGap;
    // At a width of 320 the text gets 320 - 32 = 288; the floor of 40 keeps very narrow widths
    // from giving zero or less.
    const qreal textWidth = std::max<qreal>(40, width - textLeft);
    qreal y = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        const PlanFeatureItem& item = m_items[i];
        if (i > 0) y += kRowGap;
        // Black only supplies opaque alpha here; paintGradientText replaces the colour.
        PlainTextLayout text(item.text, item.highlight ? kHighlightStyle.withColor(Qt::black)
                                                       : kTextStyle.withColor(palette.textPrimary));
        const QSizeF size = text.layout(textWidth);
        const qreal rowHeight = std::max<qreal>(kCircle, size.height());
        if (painter) {
            // Beside the first line of the text.
            const qreal firstLine = std::max<qreal>(kCircle, kTextStyle.lineHeight());
            // A text no taller than the circle makes a row of 22 with the circle at its top. For a
            // taller one the circle is centred on the first line: a line height of 26 would move
            // it down by 2.
            const qreal circleTop =
                size.height() <= kCircle ? y + (rowHeight - kCircle) / 2 : y + (firstLine - kCircle) / 2;
            const QRectF circle(0, circleTop, kCircle, kCircle);
            painter->setPen(Qt::NoPen);
            painter->setBrush(item.highlight ? withOpacity(kHighlightCircle, 0.15)
                                             : withOpacity(palette.textSecondary, 0.10));
            painter->drawEllipse(circle);
            AppIcons::paint(*painter, circle, featureIconFor(item.icon), kIcon,
                            item.highlight ? kHighlightIcon : palette.textSecondary);
            const QPointF origin(textLeft, y + (rowHeight - size.height()) / 2);
            if (item.highlight)
                paintGradientText(*painter, text, origin, size);
            else
                text.paint(*painter, origin);
        }
        y += rowHeight;
    }
    // Rounded up so the last row is not cut. Three rows of 22 with two gaps of 8 give 82; no items
    // give 0.
    return static_cast<int>(std::ceil(y));
}

void PlanFeatureList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    layOut(width(), &painter);
}

#include "moc_plan_feature_list.cpp"
