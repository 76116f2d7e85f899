/*
 * Shows the state of the user's subscription as a small card and gives the whole card the tap that
 * fits the state. Signals of the user controller and changes of language or palette all lead to
 * rebuild. It asks for the kind of content, makes a new box of widgets for it, hands the box to
 * the frame and sets the action. Nothing is updated in place, so each box has to be complete when
 * it is handed over.
 */
#include "shop/ui/subscription_detail_card.h"

#include "account/user_controller.h"
#include "core/app_translations.h"
#include "core/clock.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/skeleton_block.h"
#include "home/home_controller.h"
#include "shop/subscription_facts.h"
#include "shop/ui/card_text.h"
#include "shop/ui/plan_name_chip.h"
#include "shop/ui/shop_icons.h"
#include "shop/ui/traffic_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// A still icon in a tone.
class ToneIcon final : public QWidget {
public:
    ToneIcon(AppIcon icon, qreal size, CardTone tone, QWidget* parent)
        : QWidget(parent), m_icon(icon), m_size(size), m_tone(tone) {
        setFixedSize(static_cast<int>(size), static_cast<int>(size));
        // Lets the mouse through to the widget below, so that a tap on the icon counts as a tap on
        // the card.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The tone becomes a colour here and not in the constructor, so the icon follows the
        // palette it is painted under.
        AppIcons::paint(painter, QRectF(rect()), m_icon, m_size, toneColour(AppPalette::of(this), m_tone));
    }

private:
    AppIcon m_icon;
    qreal m_size;
    CardTone m_tone;
};

// The layout is installed on the box, which owns it from then on.
QVBoxLayout* columnOf(QWidget* box, int spacing) {
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}
}  // namespace

SubscriptionDetailCard::SubscriptionDetailCard(HomeController& home, QWidget* parent)
    : SubscriptionCardFrame(QMargins(14, 12, 14, 12), parent),
      m_home(&home),
      m_actions(SubscriptionCardActions::forHome(home)) {
    setCursor(Qt::PointingHandCursor);
    const UserController& user = home.user();
    connect(&user, &UserController::loadingChanged, this, &SubscriptionDetailCard::rebuild);
    connect(&user, &UserController::subscriptionChanged, this, &SubscriptionDetailCard::rebuild);
    connect(&user, &UserController::userInfoChanged, this, &SubscriptionDetailCard::rebuild);
    // The signals report later changes only, so the first content is built by hand.
    rebuild();
}

// Builds the box for a running plan, used up or not. The subscription must have a plan, since its
// name is read without a check. The caller sets the tap, which has to agree with the used-up state
// shown here.
QWidget* SubscriptionDetailCard::statusContent(const UserSubscription& subscription) {
    const SubscriptionFacts facts = SubscriptionFacts::of(subscription, std::nullopt, Clock::instance().epochSeconds());
    auto* box = new QWidget(this);
    // Applies to the children as well, so the chip, the texts and the bar all leave the tap to the
    // card.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    QVBoxLayout* column = columnOf(box, 6);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new PlanNameChip(subscription.plan->name, facts.depleted ? CardTone::error : CardTone::brand, box),
                    0, Qt::AlignVCenter);
    // Pushes the expiry text to the right edge, away from the chip.
    head->addStretch(1);
    head->addWidget(cardText(facts.expiryText, 12, 400, CardTone::textSecondary, 1, box), 0, Qt::AlignVCenter);
    column->addLayout(head);
    if (facts.depleted) {
        // Used up: what the wide layout's used-up row says stands in for the
        // empty traffic line, on two lines to fit half the window; the card's
        // tap is that row's.
        auto* title = cardText(appText(QStringLiteral("home.sub.depleted.title")), 14, 700, CardTone::error, 1, box);
        // The object names let these two labels be found with findChild, as the card keeps no
        // pointers to them.
        title->setObjectName(QStringLiteral("depletedTitle"));
        column->addWidget(title);
        auto* action = new QHBoxLayout;
        action->setSpacing(2);
        auto* label = cardText(appText(QStringLiteral("home.sub.depleted.action")), 12, 600, CardTone::error, 1, box);
        label->setObjectName(QStringLiteral("depletedAction"));
        action->addWidget(label, 0, Qt::AlignVCenter);
        action->addWidget(new ToneIcon(ShopIcons::chevronRight, 14, CardTone::error, box), 0, Qt::AlignVCenter);
        action->addStretch(1);
        column->addLayout(action);
    } else {
        column->addWidget(cardText(facts.remainingText, 14, 700, CardTone::textPrimary, 1, box));
        // The bar needs an allowance to show a fraction of, so a plan without a limit gets the
        // text alone.
        if (facts.limited) column->addWidget(new TrafficBar(facts.remainingFraction, toneOf(facts.trafficTone), box));
    }
    // Added after both branches: a used-up plan shows its next reset too.
    auto* reset = new QHBoxLayout;
    reset->setSpacing(4);
    reset->addWidget(new ToneIcon(AppIcons::sync, 13, CardTone::textSecondary, box), 0, Qt::AlignVCenter);
    reset->addWidget(cardText(appText(QStringLiteral("home.sub.nextReset")) + u' ' + facts.resetText, 12, 400,
                              CardTone::textSecondary, 1, box),
                     1);
    column->addLayout(reset);
    return box;
}

// Replaces the content and the tap together, so each case must set both; a case that skipped
// setOnTap would keep the action of the state before.
void SubscriptionDetailCard::rebuild() {
    // With the controller gone there is nothing to read, and the card keeps its last content.
    if (!m_home) return;
    const UserController& user = m_home->user();
    m_kind = subscriptionCardContentFor(*m_home, Clock::instance().epochSeconds());
    switch (m_kind) {
        case SubscriptionCardContent::firstLoad: {
            auto* box = new QWidget(this);
            columnOf(box, 0)->addWidget(new SkeletonBlock(80, 16, 6, box), 0, Qt::AlignLeft | Qt::AlignVCenter);
            setContent(box);
            // An empty function takes away the action a previous state may have set, so the
            // placeholder does nothing when tapped.
            setOnTap({});
            break;
        }
        case SubscriptionCardContent::noPlan: {
            auto* box = new QWidget(this);
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto* row = new QHBoxLayout(box);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            row->addWidget(new ToneIcon(AppIcons::shoppingBag, 20, CardTone::brand, box), 0, Qt::AlignVCenter);
            row->addWidget(
                cardText(appText(QStringLiteral("home.sub.empty.title")), 14, 600, CardTone::textPrimary, 2, box), 1);
            setContent(box);
            setOnTap(m_actions.onBuy);
            break;
        }
        case SubscriptionCardContent::expired: {
            auto* box = new QWidget(this);
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            QVBoxLayout* column = columnOf(box, 6);
            // This case relies on the subscription and its plan both being set.
            column->addWidget(new PlanNameChip(user.subscription()->plan->name, CardTone::error, box), 0,
                              Qt::AlignLeft);
            column->addWidget(
                cardText(appText(QStringLiteral("home.sub.status.expired")), 13, 600, CardTone::error, 1, box));
            setContent(box);
            setOnTap(m_actions.onExpiredTap);
            break;
        }
        case SubscriptionCardContent::status: {
            const UserSubscription& subscription = *user.subscription();
            setContent(statusContent(subscription));
            // statusContent returns only the widget, so the facts are worked out again here. The
            // tap has to follow the same flag as the text: used up opens the sheet, anything else
            // goes to the plans.
            const bool depleted =
                SubscriptionFacts::of(subscription, std::nullopt, Clock::instance().epochSeconds()).depleted;
            setOnTap(depleted ? m_actions.onDepleted : m_actions.onBuy);
            break;
        }
    }
}

void SubscriptionDetailCard::changeEvent(QEvent* event) {
    SubscriptionCardFrame::changeEvent(event);
    // Texts are translated while the box is built, so a new language needs a new box; a palette
    // change takes the same path.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) rebuild();
}

#include "moc_subscription_detail_card.cpp"
