/*
 * Measures and paints a card with a title and an optional message, and hands new cards to the
 * current overlay host. cardHeightForWidth() and paintEvent() lay out the same texts in the same
 * styles and paddings, so a change to one must be made in the other or the text no longer fits its
 * card.
 */
#include "core/ui/kit/app_snack_bar.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/paint/box_shadow.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr int kPaddingX = 16;
constexpr int kPaddingY = 12;
constexpr qreal kRadius = 12;
constexpr qreal kGap = 2;
const TextStyle kTitleStyle{14, 600, 1.4, {}};
const TextStyle kMessageStyle{13, 400, 1.4, {}};
const BoxShadow kShadow{QColor(0, 0, 0, 31), QPointF(0, 6), 18, 0};
}  // namespace

AppSnackBar::AppSnackBar(const QString& title, const QString& message, QWidget* parent)
    : OverlayCard(parent), m_title(title), m_message(message) {
    setObjectName(QStringLiteral("AppSnackBar"));
}

int AppSnackBar::cardHeightForWidth(int width) const {
    const qreal inner = std::max(1, width - 2 * kPaddingX);
    qreal height = PlainTextLayout(m_title, kTitleStyle).layout(inner).height();
    if (!m_message.isEmpty()) height += kGap + PlainTextLayout(m_message, kMessageStyle).layout(inner).height();
    // A title 20 high and a message 18 high give 20 + 2 + 18 = 40, plus 24 of padding = 64.
    // Without a message the gap goes too.
    return static_cast<int>(std::ceil(height)) + 2 * kPaddingY;
}

QMargins AppSnackBar::shadowMargins() const {
    // A Gaussian blur has practically faded out three sigmas away. The downward offset moves room
    // from the top to the bottom: a blur of 30 with offset 6 needs 24 above and 36 below.
    const int blur = static_cast<int>(std::ceil(3 * kShadow.sigma()));
    const int offsetY = static_cast<int>(kShadow.offset.y());
    return QMargins(blur, std::max(0, blur - offsetY), blur, blur + offsetY);
}

void AppSnackBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QRectF card(cardRect());
    paintBoxShadow(painter, card, CornerRadii::all(kRadius), kShadow);
    painter.setPen(QPen(palette.brandTint, 0.8));
    painter.setBrush(palette.surface);
    // Inset by half the 0.8 pen, so that the outline stays inside the card.
    painter.drawRoundedRect(card.adjusted(0.4, 0.4, -0.4, -0.4), kRadius, kRadius);
    const qreal inner = card.width() - 2 * kPaddingX;
    PlainTextLayout title(m_title, kTitleStyle.withColor(palette.textPrimary));
    const qreal titleHeight = title.layout(inner).height();
    title.paint(painter, card.topLeft() + QPointF(kPaddingX, kPaddingY));
    if (m_message.isEmpty()) return;
    PlainTextLayout message(m_message, kMessageStyle.withColor(palette.textSecondary));
    message.layout(inner);
    message.paint(painter, card.topLeft() + QPointF(kPaddingX, kPaddingY + titleHeight + kGap));
}

void showSnackBar(const QString& title, const QString& message) {
    OverlayHost* host = OverlayHost::current();
    if (!host) return;
    host->showSnackBar(new AppSnackBar(title, message), AppSnackBar::kDuration);
}

#include "moc_app_snack_bar.cpp"
