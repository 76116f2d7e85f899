/*
 * Turns a gift card reward into the icon, tone, label and value of one line and paints that line
 * by hand. rewardRowFor picks the content by the reward's kind, and the widget keeps it unchanged.
 * The palette is read at each paint, where the tone becomes a colour. The value is laid out before
 * the label, because the label gets the width the value leaves.
 */
#include "shop/ui/reward_row.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "shop/ui/plans_icons.h"

#include <QPainter>

namespace {
const TextStyle kLabelStyle{13, 400, 1.35, {}};
const TextStyle kValueStyle{14, 700, 1.35, {}};
constexpr qreal kCircle = 32;
constexpr qreal kIcon = 16;
constexpr qreal kRowPadding = 12;

QString tr(const char* key) {
    return appText(QString::fromLatin1(key));
}

// "days" as the number before it asks ("1 day").
QString daysUnit(const QString& number) {
    return appText(QStringLiteral("plans.redeem.reward.days"), {{QStringLiteral("n"), number}});
}
}  // namespace

QColor RewardRowContent::color(const AppPalette& palette) const {
    return tone == Tone::brand ? palette.brand : palette.accent;
}

// A kind without a line of its own leaves the switch and gets the generic gift card with an empty
// value, which the row then doesn't draw. For expireDays with value 30, the text is "+30 "
// followed by the unit that the translation gives for 30.
RewardRowContent rewardRowFor(const GiftcardReward& reward) {
    using Tone = RewardRowContent::Tone;
    const QString value = QString::number(reward.value);
    switch (reward.kind) {
        case GiftcardKind::balance:
            return {PlansIcons::accountBalanceWallet, Tone::accent, tr("plans.redeem.reward.balance"),
                    QStringLiteral("+") + formatMoneyWithCurrency(reward.value)};
        case GiftcardKind::expireDays:
            return {PlansIcons::schedule, Tone::accent, tr("plans.redeem.reward.expire"),
                    QStringLiteral("+") + value + u' ' + daysUnit(value)};
        case GiftcardKind::trafficGB:
            return {PlansIcons::bolt, Tone::brand, tr("plans.redeem.reward.traffic"),
                    QStringLiteral("+") + value + QStringLiteral(" GB")};
        case GiftcardKind::trafficReset:
            return {AppIcons::refresh, Tone::brand, tr("plans.redeem.reward.reset"),
                    tr("plans.redeem.reward.resetDone")};
        case GiftcardKind::plan:
            // A plan with value 0 has no end, so it gets the "forever" text instead of a count of
            // 0 days.
            return {AppIcons::workspacePremium, Tone::accent, tr("plans.redeem.reward.plan"),
                    reward.value == 0 ? tr("plans.redeem.reward.planForever") : value + u' ' + daysUnit(value)};
        case GiftcardKind::unknown:
            break;
    }
    return {PlansIcons::cardGiftcard, Tone::brand, tr("plans.redeem.reward.generic"), QString()};
}

RewardRow::RewardRow(RewardRowContent content, QWidget* parent) : QWidget(parent), m_content(std::move(content)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
}

void RewardRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QColor color = m_content.color(palette);
    painter.setPen(QPen(withOpacity(color, 0.18), 0.8));
    painter.setBrush(withOpacity(color, 0.08));
    // The inset of 0.4 is half the pen's width, so the border's outer edge falls on the widget's
    // edge and isn't clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4), 12, 12);
    // At the fixed height of 56 the top is (56 - 32) / 2 = 12, the same as the left padding.
    const QRectF circle(kRowPadding, (height() - kCircle) / 2, kCircle, kCircle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(color, 0.14));
    painter.drawEllipse(circle);
    AppIcons::paint(painter, circle, m_content.icon, kIcon, color);

    const qreal right = width() - kRowPadding;
    qreal valueWidth = 0;
    if (!m_content.value.isEmpty()) {
        PlainTextLayout value(m_content.value, kValueStyle.withColor(palette.textPrimary));
        value.setMaxLines(1);
        // The value may take at most half the row, 150 of 300, so a long one can't push the label
        // out.
        const QSizeF size = value.layout(std::min(value.naturalWidth() + 1, width() / 2.0));
        value.paint(painter, QPointF(right - size.width(), (height() - size.height()) / 2));
        valueWidth = size.width() + 8;
    }
    const qreal left = circle.right() + 10;
    PlainTextLayout label(m_content.label, kLabelStyle.withColor(palette.textSecondary));
    label.setMaxLines(1);
    // With width 300 and a value 60 wide, the label gets 288 - 68 - 54 = 166. The lower bound of 1
    // keeps the width positive in a very narrow row.
    const QSizeF size = label.layout(std::max<qreal>(1, right - valueWidth - left));
    label.paint(painter, QPointF(left, (height() - size.height()) / 2));
}

#include "moc_reward_row.cpp"
