/*
 * Lays out a card for an ended plan as a column: a chip with the plan name, a message with the
 * date, and one action row. Everything is decided in the constructor from the renewable flag,
 * which picks both the message and the action. There are no setters, so a changed plan needs a new
 * widget.
 */
#include "shop/ui/expired_plan_body.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/ui/kit/plain_text_view.h"
#include "shop/ui/card_action_row.h"
#include "shop/ui/card_text.h"
#include "shop/ui/plan_name_chip.h"
#include "shop/ui/shop_icons.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

ExpiredPlanBody::ExpiredPlanBody(const QString& planName, qint64 expiredAt, bool renewable,
                                 std::function<void()> onRenew, std::function<void()> onBuy, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new PlanNameChip(appText(QStringLiteral("home.sub.status.expired")), CardTone::error, this));
    // The stretch of 1 gives the name all the width the chip leaves.
    head->addWidget(cardText(planName, 13, 500, CardTone::textSecondary, 1, this), 1);
    column->addLayout(head);
    const QString date = formatDateOrDash(expiredAt);
    m_message = cardText(
        appText(renewable ? QStringLiteral("home.sub.expired.body") : QStringLiteral("home.sub.expired.bodyNoRenew"),
                {{QStringLiteral("date"), date}}),
        13, 400, CardTone::textSecondary, 3, this);
    column->addWidget(m_message);
    // Only the callback of the chosen branch is moved into the row; the other one is dropped with
    // the constructor's arguments.
    m_action = renewable
                   ? new CardActionRow(ShopIcons::autorenew, CardTone::brand,
                                       appText(QStringLiteral("home.sub.expired.renew")), std::move(onRenew), {}, this)
                   : new CardActionRow(AppIcons::shoppingBag, CardTone::brand,
                                       appText(QStringLiteral("home.sub.expired.browse")), std::move(onBuy), {}, this);
    column->addWidget(m_action);
}

#include "moc_expired_plan_body.cpp"
