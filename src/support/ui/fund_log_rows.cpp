/*
 * Turns balance and commission log entries into the texts, icon and colour of a row, and paints
 * that row as a card. Each log type is looked up in a table that gives its translation key and
 * icon; balanceLogRowTexts and commissionLogRowTexts gather the results in a MoneyLogRowTexts,
 * from which MoneyLogRow paints. The texts are fixed when the row is built, so a new language
 * needs new rows, while the colours are read from the palette at each paint.
 */
#include "support/ui/fund_log_rows.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/neighbour_services.h"
#include "core/ui/kit/amount_text.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/tabular_figures.h"
#include "core/ui/kit/text_style.h"
#include "support/ui/fund_log_icons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cstdlib>
#include <iterator>
#include <limits>

namespace {
const QString kDash = QStringLiteral("—");

struct BalanceTypeRow {
    BalanceLogType type;
    const char* key;
    AppIcon icon;
};
// The unknown row must stay last: balanceRow falls back to the last row for a type that has none
// of its own.
constexpr BalanceTypeRow kBalanceRows[] = {
    {BalanceLogType::recharge, "balanceLog.type.recharge", FundLogIcons::wallet},
    {BalanceLogType::commissionTransfer, "balanceLog.type.commissionTransfer", FundLogIcons::swapArrows},
    {BalanceLogType::giftcard, "balanceLog.type.giftcard", FundLogIcons::giftCard},
    {BalanceLogType::orderDeduct, "balanceLog.type.orderDeduct", FundLogIcons::shoppingBag},
    {BalanceLogType::orderRefund, "balanceLog.type.orderRefund", FundLogIcons::undo},
    {BalanceLogType::autoRenewal, "balanceLog.type.autoRenewal", FundLogIcons::renew},
    {BalanceLogType::adminAdjust, "balanceLog.type.adminAdjust", FundLogIcons::adminShield},
    {BalanceLogType::legacyMigrate, "balanceLog.type.legacyMigrate", FundLogIcons::moveDown},
    {BalanceLogType::unknown, "balanceLog.type.unknown", FundLogIcons::receipt},
};

struct CommissionTypeRow {
    CommissionLogType type;
    const char* key;
    AppIcon icon;
};
// Here too the unknown row must stay last, as the fallback of commissionRow.
constexpr CommissionTypeRow kCommissionRows[] = {
    {CommissionLogType::earn, "commissionLog.type.earn", FundLogIcons::payments},
    {CommissionLogType::withdraw, "commissionLog.type.withdraw", FundLogIcons::bank},
    {CommissionLogType::withdrawRefund, "commissionLog.type.withdrawRefund", FundLogIcons::undo},
    {CommissionLogType::transfer, "commissionLog.type.transfer", FundLogIcons::swapArrows},
    {CommissionLogType::adminAdjust, "commissionLog.type.adminAdjust", FundLogIcons::adminShield},
    {CommissionLogType::unknown, "commissionLog.type.unknown", FundLogIcons::receipt},
};

const BalanceTypeRow& balanceRow(BalanceLogType type) {
    for (const BalanceTypeRow& row : kBalanceRows)
        if (row.type == type) return row;
    return kBalanceRows[std::size(kBalanceRows) - 1];
}

const CommissionTypeRow& commissionRow(CommissionLogType type) {
    for (const CommissionTypeRow& row : kCommissionRows)
        if (row.type == type) return row;
    return kCommissionRows[std::size(kCommissionRows) - 1];
}

const TextStyle kTitleStyle{15, 600, 1.35, {}};
const TextStyle kSubtitleStyle{12.5, 400, 1.35, {}};
const TextStyle kAmountStyle{16, 700, 1.3, {}};
constexpr qreal kRowsPadding = 14;
constexpr qreal kTile = 40;
}  // namespace

QString signedMoney(qint64 cents) {
    // The sign is put in front by hand and formatMoney gets the absolute amount. The lowest qint64
    // has no positive counterpart and negating it would overflow, so it is shown as the highest
    // value, one cent off.
    if (cents < 0)
        return QStringLiteral("-") +
               formatMoney(cents == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max() : -cents);
    return QStringLiteral("+") + formatMoney(cents);
}

QColor signedMoneyColor(qint64 cents, const AppPalette& palette) {
    // Zero goes with the positive amounts, matching the "+" that signedMoney gives it.
    return cents < 0 ? palette.textPrimary : palette.success;
}

QString balanceLogTitle(const BalanceLogEntry& entry) {
    // A known type keeps its own text even when the entry has a remark.
    if (entry.type == BalanceLogType::unknown && !entry.remark.isEmpty()) return entry.remark;
    return appText(QString::fromLatin1(balanceRow(entry.type).key));
}

AppIcon balanceLogIcon(BalanceLogType type) {
    return balanceRow(type).icon;
}

QString commissionLogTitle(CommissionLogType type) {
    return appText(QString::fromLatin1(commissionRow(type).key));
}

AppIcon commissionLogIcon(CommissionLogType type) {
    return commissionRow(type).icon;
}

QString commissionLogReference(const CommissionLogEntry& entry) {
    switch (entry.type) {
        case CommissionLogType::earn:
            // Without an order number the dash stands alone, rather than a sentence with a gap in
            // it.
            if (entry.tradeNo.isEmpty()) return kDash;
            return appText(QStringLiteral("commissionLog.ref.order"), {{QStringLiteral("no"), entry.tradeNo}});
        case CommissionLogType::withdraw:
        case CommissionLogType::withdrawRefund:
            // An absent and an empty reference are treated alike. The order of the tests matters,
            // since the second one dereferences the optional.
            if (!entry.refId || entry.refId->isEmpty()) return kDash;
            return appText(QStringLiteral("commissionLog.ref.ticket"), {{QStringLiteral("id"), *entry.refId}});
        case CommissionLogType::transfer:
            return appText(QStringLiteral("commissionLog.ref.transferToBalance"));
        case CommissionLogType::adminAdjust:
            return appText(QStringLiteral("commissionLog.ref.adminAdjust"));
        case CommissionLogType::unknown:
            break;
    }
    return kDash;
}

MoneyLogRowTexts balanceLogRowTexts(const BalanceLogEntry& entry) {
    // The values follow the field order of MoneyLogRowTexts. The raw cents go along with the
    // finished amount text because the amount's colour is chosen from them.
    return {balanceLogIcon(entry.type),
            balanceLogTitle(entry),
            formatDateTimeOrDash(entry.createdAt),
            AmountText::compose(signedMoney(entry.amount), NeighbourServices::currencySymbol()),
            entry.amount,
            appText(QStringLiteral("balanceLog.balance.after"),
                    {{QStringLiteral("amount"), formatMoneyWithCurrency(entry.balanceAfter)}})};
}

MoneyLogRowTexts commissionLogRowTexts(const CommissionLogEntry& entry) {
    // The date sits elsewhere than in a balance row: here the reference is the subtitle and the
    // date is the note on the right, while a balance row has the date as subtitle and the new
    // balance as note.
    return {commissionLogIcon(entry.type),
            commissionLogTitle(entry.type),
            commissionLogReference(entry),
            AmountText::compose(signedMoney(entry.change), NeighbourServices::currencySymbol()),
            entry.change,
            formatDateTimeOrDash(entry.createdAt)};
}

MoneyLogRow::MoneyLogRow(MoneyLogRowTexts texts, QWidget* parent) : QWidget(parent), m_texts(std::move(texts)) {
    setFixedHeight(kHeight);
}

QColor MoneyLogRow::amountColor() const {
    return signedMoneyColor(m_texts.cents, AppPalette::of(this));
}

void MoneyLogRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette.brandTint, 1));
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(card, 14, 14);

    // With the row 72 high, the tile's top is at (72 - 40) / 2 = 16.
    const QRectF tile(kRowsPadding, (height() - kTile) / 2, kTile, kTile);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(palette.brand, 0.12));
    painter.drawRoundedRect(tile, 10, 10);
    AppIcons::paint(painter, tile, m_texts.icon, 22, palette.brand);

    // The right column first: the texts take what it leaves.
    const QFont amountFont = kAmountStyle.font();
    const QFont noteFont = kSubtitleStyle.font();
    const QFontMetricsF amountMetrics(amountFont);
    const QFontMetricsF noteMetrics(noteFont);
    const qreal amountWidth = tabularTextWidth(amountMetrics, m_texts.amount);
    // The note may take at most 45% of the row, 180 of 400, and is shortened beyond that. The
    // amount has no such limit and is drawn whole.
    const qreal noteWidth = std::min<qreal>(noteMetrics.horizontalAdvance(m_texts.trailingNote), width() * 0.45);
    const qreal right = width() - kRowsPadding;
    const qreal rightWidth = std::max(amountWidth, noteWidth);
    const qreal textLeft = tile.right() + 12;
    // In a row 400 wide with an amount of 90 and a note of 150, the right edge is 386 and the
    // texts start at 14 + 40 + 12 = 66, which leaves 386 - 150 - 12 - 66 = 158. The floor of 0
    // covers rows too narrow for both columns.
    const qreal textWidth = std::max<qreal>(0, right - rightWidth - 12 - textLeft);

    // In a row 72 high this is 34: the title and the amount end there with their descent, and the
    // lower line starts at 38, so the gap of 4 lies around the middle.
    const qreal topLine = height() / 2.0 - 2;
    painter.setFont(kTitleStyle.font());
    painter.setPen(palette.textPrimary);
    const QFontMetricsF titleMetrics(kTitleStyle.font());
    drawCachedText(painter, QPointF(textLeft, topLine - titleMetrics.descent()),
                   titleMetrics.elidedText(m_texts.title, Qt::ElideRight, textWidth));
    painter.setFont(noteFont);
    painter.setPen(palette.textSecondary);
    drawCachedText(painter, QPointF(textLeft, topLine + 4 + noteMetrics.ascent()),
                   noteMetrics.elidedText(m_texts.subtitle, Qt::ElideRight, textWidth));

    painter.setFont(amountFont);
    painter.setPen(amountColor());
    // Placed by the same tabular width that was measured above, so the amount ends at the right
    // edge.
    drawTabularText(painter, QPointF(right - amountWidth, topLine - amountMetrics.descent()), m_texts.amount);
    painter.setFont(noteFont);
    painter.setPen(withOpacity(palette.textSecondary, 0.8));
    // Shortened at its start, so the end of a long note stays readable. It is measured again for
    // drawing, because the shortened text can be narrower than noteWidth and still has to end at
    // the right edge.
    const QString note = noteMetrics.elidedText(m_texts.trailingNote, Qt::ElideLeft, noteWidth);
    drawCachedText(painter, QPointF(right - noteMetrics.horizontalAdvance(note), topLine + 4 + noteMetrics.ascent()),
                   note);
}

#include "moc_fund_log_rows.cpp"
