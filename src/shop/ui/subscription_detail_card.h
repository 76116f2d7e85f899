#pragma once

#include "account/user_subscription.h"
#include "shop/ui/subscription_card_actions.h"
#include "shop/ui/subscription_card_frame.h"
#include "shop/ui/subscription_summary_card.h"

#include <QPointer>

class HomeController;

// The smaller subscription card of the compact arrangement, beside the
// node card: a placeholder while the account loads for the first time; a
// tappable "no plan" row; an ended plan (its chip and "home.sub.status.expired"
// in the error colour) whose tap renews it or says it cannot be renewed;
// else the plan chip (error when used up) with the expiry, the remaining
// traffic, its bar and the next reset, the whole card opening the plans;
// when used up, the used-up row in place of the traffic, the whole card
// opening the traffic-depleted sheet.
class SubscriptionDetailCard : public SubscriptionCardFrame {
    Q_OBJECT

public:
    explicit SubscriptionDetailCard(HomeController& home, QWidget* parent = nullptr);

    SubscriptionCardContent contentKind() const { return m_kind; }

    bool hasHeightForWidth() const override { return false; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    QWidget* statusContent(const UserSubscription& subscription);

    QPointer<HomeController> m_home;
    SubscriptionCardActions m_actions;
    SubscriptionCardContent m_kind = SubscriptionCardContent::firstLoad;
};
