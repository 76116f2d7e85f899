/*
 * Shows one of four bodies for the account's subscription and swaps the whole body whenever the
 * account changes, instead of updating widgets in place. The constructor wires three signals of
 * the user controller to the rebuild, and language and palette changes lead there too. Each
 * rebuild reads the clock once, classifies the account, and then creates the matching body with
 * the callbacks kept in the card.
 */
#include "shop/ui/subscription_summary_card.h"

#include "account/user_controller.h"
#include "core/clock.h"
#include "core/ui/kit/skeleton_block.h"
#include "home/account_first_load.h"
#include "home/home_controller.h"
#include "shop/subscription_facts.h"
#include "shop/ui/expired_plan_body.h"
#include "shop/ui/expiring_soon_banner.h"
#include "shop/ui/no_plan_body.h"
#include "shop/ui/subscription_status_body.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

// The order carries guarantees. First load is tested before the subscription, since data that has
// not arrived yet would otherwise read as no plan. Past the second test both the subscription and
// its plan exist, and the rebuild dereferences them for `expired` and `status` without checking
// again.
SubscriptionCardContent subscriptionCardContentFor(const HomeController& home, qint64 now) {
    if (isAccountFirstLoad(home)) return SubscriptionCardContent::firstLoad;
    const UserController& user = home.user();
    const std::optional<UserSubscription>& subscription = user.subscription();
    if (!subscription || !subscription->planId || !subscription->plan) return SubscriptionCardContent::noPlan;
    if (SubscriptionFacts::of(*subscription, user.userInfo(), now).expired) return SubscriptionCardContent::expired;
    return SubscriptionCardContent::status;
}

SubscriptionSummaryCard::SubscriptionSummaryCard(HomeController& home, bool compact, QWidget* parent)
    : SubscriptionCardFrame(compact ? QMargins(16, 12, 16, 12) : QMargins(16, 14, 16, 14), parent),
      m_home(&home),
      m_compact(compact),
      m_actions(SubscriptionCardActions::forHome(home)) {
    // The signals report only later changes, so the constructor ends with a rebuild of its own for
    // the state as it already stands.
    const UserController& user = home.user();
    connect(&user, &UserController::loadingChanged, this, &SubscriptionSummaryCard::rebuild);
    connect(&user, &UserController::subscriptionChanged, this, &SubscriptionSummaryCard::rebuild);
    connect(&user, &UserController::userInfoChanged, this, &SubscriptionSummaryCard::rebuild);
    rebuild();
}

// The cast gives nullptr both for an absent footer and for one of another type.
ExpiringSoonBanner* SubscriptionSummaryCard::expiryBanner() const {
    return qobject_cast<ExpiringSoonBanner*>(footer());
}

QWidget* SubscriptionSummaryCard::firstLoadPlaceholder() {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->addWidget(new SkeletonBlock(80, 18, 6, box));
    top->addStretch(1);
    top->addWidget(new SkeletonBlock(48, 16, 6, box));
    column->addLayout(top);
    column->addWidget(new SkeletonBlock(140, 22, 6, box), 0, Qt::AlignLeft);
    column->addWidget(new SkeletonBlock(std::nullopt, 6, 3, box));
    column->addWidget(new SkeletonBlock(std::nullopt, 14, 6, box));
    return box;
}

void SubscriptionSummaryCard::rebuild() {
    // The home controller can be destroyed before the card; the card then keeps its last content.
    if (!m_home) return;
    const UserController& user = m_home->user();
    const qint64 now = Clock::instance().epochSeconds();
    m_kind = subscriptionCardContentFor(*m_home, now);
    switch (m_kind) {
        case SubscriptionCardContent::firstLoad:
            setContent(firstLoadPlaceholder());
            break;
        case SubscriptionCardContent::noPlan:
            setContent(new NoPlanBody(m_actions.onBuy, this));
            break;
        case SubscriptionCardContent::expired: {
            const UserSubscription& subscription = *user.subscription();
            // Uses the same `now` as the classification, so a second ticking over in between
            // cannot make the facts disagree with the chosen body.
            const SubscriptionFacts facts = SubscriptionFacts::of(subscription, user.userInfo(), now);
            setContent(new ExpiredPlanBody(subscription.plan->name, facts.endTime.value_or(0), facts.renewable,
                                           m_actions.onRenew, m_actions.onBuy, this));
            break;
        }
        case SubscriptionCardContent::status: {
            const UserSubscription& subscription = *user.subscription();
            auto* body = new SubscriptionStatusBody(subscription, m_actions.onRenew, m_actions.onBuy,
                                                    m_actions.onDepleted, m_compact, this);
            setContent(body);
            // The banner gets the body's own action, so both lead to the same place, whether that
            // is renewing or browsing.
            if (body->showsExpiryBanner())
                setFooter(new ExpiringSoonBanner(subscription.expiredAt.value_or(0), body->action(), this));
            break;
        }
    }
}

void SubscriptionSummaryCard::changeEvent(QEvent* event) {
    SubscriptionCardFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) rebuild();
}

#include "moc_subscription_summary_card.cpp"
