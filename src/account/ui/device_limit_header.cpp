/*
 * Paints the card that sets the number of devices against the limit, without child widgets. Count
 * and limit are fixed at construction, and the text, ratio, bar and colour are all derived from
 * them when asked for. The size hint and the paint routine compute the row height from the same
 * constants, so a change to one must be made in the other or the bar will be cut off or float.
 */
#include "account/ui/device_limit_header.h"

#include "account/ui/account_icons.h"
#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/text_style.h"

#include <QEvent>
#include <QPainter>
#include <QtMath>

#include <algorithm>

namespace {
constexpr int kPaddingX = 16;
constexpr int kPaddingY = 14;
constexpr qreal kIconSize = 20;
constexpr int kIconGap = 10;
constexpr int kBarGap = 12;
const TextStyle kLabelStyle{14, 400, 1.4, {}};
const TextStyle kValueStyle{15, 700, 1.4, {}};
}  // namespace

QColor deviceLimitBarColor(double ratio, const AppPalette& palette) {
    // Tested from the top down: 3 of 3 gives error, 4 of 5 is exactly 0.8 and gives amber, 3 of 4
    // is 0.75 and gives brand.
    if (ratio >= 1) return palette.error;
    if (ratio >= 0.8) return palette.amber;
    return palette.brand;
}

DeviceLimitHeader::DeviceLimitHeader(int count, qint64 limit, QWidget* parent)
    : QWidget(parent), m_count(count), m_limit(limit) {
    setObjectName(QStringLiteral("DeviceLimitHeader"));
    // The fixed vertical policy makes a layout use the height of sizeHint().
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString DeviceLimitHeader::valueText() const {
    if (m_limit > 0) return QString::number(m_count) + QStringLiteral(" / ") + QString::number(m_limit);
    return QString::number(m_count) + QStringLiteral(" · ") + appText(QStringLiteral("plans.unlimited"));
}

double DeviceLimitHeader::ratio() const {
    // Also keeps the division below from a zero limit; a negative limit counts as none.
    if (m_limit <= 0) return 0;
    // 5 devices on a limit of 3 clamp to 1, so the fill cannot run past its track, while the text
    // still reads "5 / 3".
    return std::clamp(static_cast<double>(m_count) / static_cast<double>(m_limit), 0.0, 1.0);
}

QColor DeviceLimitHeader::barColor() const {
    return deviceLimitBarColor(ratio(), AppPalette::of(this));
}

QSize DeviceLimitHeader::sizeHint() const {
    const qreal line = std::max(kLabelStyle.lineHeight(), kValueStyle.lineHeight());
    const qreal bar = showsBar() ? kBarGap + kBarHeight : 0;
    // Padding takes 28, the row the taller of text and icon, and the bar with its gap another 16
    // when there is a limit.
    return QSize(320, qCeil(kPaddingY * 2 + std::max<qreal>(line, kIconSize) + bar));
}

QSize DeviceLimitHeader::minimumSizeHint() const {
    return QSize(160, sizeHint().height());
}

void DeviceLimitHeader::changeEvent(QEvent* event) {
    // The texts are looked up while painting, so a repaint is enough to show the new language.
    if (event->type() == QEvent::LanguageChange) update();
    QWidget::changeEvent(event);
}

void DeviceLimitHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette.brandTint, 0.8));
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(box, kRadius, kRadius);

    const qreal line = std::max<qreal>(std::max(kLabelStyle.lineHeight(), kValueStyle.lineHeight()), kIconSize);
    const qreal middle = kPaddingY + line / 2;
    const QRectF icon(kPaddingX, middle - kIconSize / 2, kIconSize, kIconSize);
    AppIcons::paint(painter, icon, AccountIcons::devices, kIconSize, palette.brand);

    // The value is laid out before the label because its width decides how much room the label
    // gets.
    PlainTextLayout value(valueText(), kValueStyle.withColor(palette.textPrimary));
    value.setMaxLines(1);
    const QSizeF valueSize = value.layout(std::max<qreal>(1, width() - 2 * kPaddingX));
    const qreal valueLeft = width() - kPaddingX - valueSize.width();
    value.paint(painter, QPointF(valueLeft, middle - valueSize.height() / 2));

    const qreal labelLeft = icon.right() + kIconGap;
    PlainTextLayout label(appText(QStringLiteral("devices.limit.label")),
                          kLabelStyle.withColor(palette.textSecondary));
    label.setMaxLines(1);
    // At a width of 320 with a value 40 wide, the value starts at 264 and the label at 46, which
    // leaves the label 264 - 8 - 46 = 210. The lower bound of 1 keeps the width positive on a very
    // narrow card.
    const QSizeF labelSize = label.layout(std::max<qreal>(1, valueLeft - 8 - labelLeft));
    label.paint(painter, QPointF(labelLeft, middle - labelSize.height() / 2));

    if (!showsBar()) return;
    const QRectF track(kPaddingX, kPaddingY + line + kBarGap, width() - 2 * kPaddingX, kBarHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.brandTint);
    painter.drawRoundedRect(track, kBarHeight / 2, kBarHeight / 2);
    // With no devices just the empty track is drawn.
    if (ratio() <= 0) return;
    painter.setBrush(barColor());
    // At a width of 320 the track is 288 wide, so 2 of 3 devices fill 192 of it.
    painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * ratio(), kBarHeight)), kBarHeight / 2,
                            kBarHeight / 2);
}

#include "moc_device_limit_header.cpp"
