/*
 * Derives the texts an order list shows from an Order. orderRowTexts() picks title and subtitle by
 * the category of the order's period, then fills amount, status and countdown deadline the same
 * way for every category. The row holds the deadline, not the time left: orderSecondsLeft() and
 * formatCountdown() turn it into text against the current clock.
 */
#include "shop/order_texts.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/clock.h"
#include "core/saturating_math.h"
#include "shop/format_countdown_clock.h"

namespace {
constexpr qint64 kDay = 86'400;
constexpr qint64 kHour = 3'600;
// joined() recognises a missing created time by comparing with this text, so it has to stay equal
// to the dash formatDateTimeOrDash() writes.
const QString kDash = QStringLiteral("—");

QString text(const char* key) {
    return appText(QString::fromLatin1(key));
}

// The parts joined by the separator; the created time left out when it is "—".
std::optional<QString> joined(std::optional<QString> first, const QString& created) {
    const QString separator = QString::fromUtf16(kRowSubtitleSeparator);
    // Checked first, so that with neither part the result is none and not a lone dash.
    if (created == kDash) return first;
    if (!first) return created;
    return *first + separator + created;
}
}  // namespace

// The key goes out untranslated, unlike the other texts of a row, so whoever shows the status has
// to translate it.
OrderStatusText orderStatusText(qint64 status) {
    switch (status) {
        case Order::kPending:
            return {QStringLiteral("orders.status.pending"), OrderStatusTone::amber};
        case Order::kProvisioning:
            return {QStringLiteral("orders.status.provisioning"), OrderStatusTone::accent};
        case Order::kCanceled:
            return {QStringLiteral("orders.status.canceled"), OrderStatusTone::secondary};
        case Order::kCompleted:
            return {QStringLiteral("orders.status.completed"), OrderStatusTone::success};
        case Order::kDissolved:
            return {QStringLiteral("orders.status.dissolved"), OrderStatusTone::secondary};
        default:
            return {QStringLiteral("common.empty"), OrderStatusTone::secondary};
    }
}

QString orderPeriodText(const QString& period) {
    static const std::pair<const char*, const char*> kLabels[] = {
        {"month_price", "orders.period.month"},        {"quarter_price", "orders.period.quarter"},
        {"half_year_price", "orders.period.halfYear"}, {"year_price", "orders.period.year"},
        {"two_year_price", "orders.period.twoYear"},   {"three_year_price", "orders.period.threeYear"},
        {"onetime_price", "orders.period.onetime"},    {"reset_price", "orders.period.reset"},
        {"deposit", "orders.period.deposit"},
    };
    // Without this check an empty period would fall through to the last return, and the row's
    // subtitle would begin with the separator.
    if (period.isEmpty()) return kDash;
    for (const auto& [value, key] : kLabels)
        if (period == QLatin1StringView(value)) return text(key);
    // A period the table does not know is shown as sent, so a new one from the service stays
    // visible.
    return period;
}

std::optional<QString> formatCountdown(qint64 secondsLeft) {
    if (secondsLeft < 0) return std::nullopt;
    // 97,200 seconds are one day and 10,800 seconds over, which gives "1d 3h"; leftover minutes
    // are dropped. 86,399 seconds still go to the clock format, and so does 0.
    if (secondsLeft >= kDay)
        return QString::number(secondsLeft / kDay) + QStringLiteral("d ") +
               QString::number(secondsLeft % kDay / kHour) + u'h';
    return formatCountdownClock(secondsLeft);
}

qint64 orderSecondsLeft(qint64 deadline) {
    // Saturating, so an extreme deadline from the service stays at the end of the range instead of
    // wrapping to the opposite sign.
    return saturatingSub(deadline, Clock::instance().epochSeconds());
}

OrderRowTexts orderRowTexts(const Order& order) {
    OrderRowTexts row;
    row.category = orderCategoryOf(order.period);
    const QString created = formatDateTimeOrDash(order.createdAt);
    switch (row.category) {
        case OrderCategory::reset:
            row.title = text("orders.reset.title");
            row.subtitle = joined(std::nullopt, created);
            break;
        case OrderCategory::deposit: {
            row.title = text("orders.deposit.title");
            std::optional<QString> credited;
            // The credited amount is mentioned only when it exceeds what was paid: a total of 5000
            // with 6000 credited shows it, equal amounts do not.
            if (order.getAmount && order.totalAmount < *order.getAmount)
                credited = appText(QStringLiteral("orders.deposit.credited"),
                                   {{QStringLiteral("amount"), formatMoneyWithCurrency(*order.getAmount)}});
            row.subtitle = joined(credited, created);
            break;
        }
        case OrderCategory::subscription:
            // A missing plan id counts as 0 and so gets no plan tile, even when the plan has a
            // name.
            row.planTile = order.planId.value_or(0) > 0 && !order.planName.isEmpty();
            row.title = order.planName.isEmpty() ? text("orders.tradeNo") : order.planName;
            row.subtitle = joined(orderPeriodText(order.period), created);
            break;
    }
    // A total of 800 with 200 taken from the balance is shown as the amount for 1000.
    row.amount = formatMoney(saturatingAdd(order.totalAmount, order.balanceAmount.value_or(0)));
    row.status = orderStatusText(order.status);
    if (order.status == Order::kPending && order.expiresAt) row.countdownDeadline = order.expiresAt;
    return row;
}
