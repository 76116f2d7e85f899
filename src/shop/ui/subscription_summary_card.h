#pragma once

#include "shop/ui/subscription_card_actions.h"
#include "shop/ui/subscription_card_frame.h"

#include <QPointer>

class ExpiringSoonBanner;
class HomeController;

// What a subscription card shows, chosen in this order.
enum class SubscriptionCardContent { firstLoad, noPlan, expired, status };

// Picks the card's content from the account as it stands at `now`.
SubscriptionCardContent subscriptionCardContentFor(const HomeController& home, qint64 now);

// The subscription card at the top of the home screen (the full and medium
// arrangements; compact in the medium one): placeholders while the account
// loads for the first time, the no-plan body, the expired body or the
// status body with, when the plan ends within three days, the expiry banner
// as its footer. It follows the user controller's subscription, account
// record and loading flag.
class SubscriptionSummaryCard : public SubscriptionCardFrame {
    Q_OBJECT

public:
    SubscriptionSummaryCard(HomeController& home, bool compact, QWidget* parent = nullptr);

    bool isCompact() const { return m_compact; }
    SubscriptionCardContent contentKind() const { return m_kind; }
    // The footer banner, or nullptr.
    ExpiringSoonBanner* expiryBanner() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    QWidget* firstLoadPlaceholder();

    QPointer<HomeController> m_home;
    bool m_compact;
    SubscriptionCardActions m_actions;
    SubscriptionCardContent m_kind = SubscriptionCardContent::firstLoad;
};
