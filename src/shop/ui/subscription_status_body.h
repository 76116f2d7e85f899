#pragma once

#include "account/user_subscription.h"
#include "shop/subscription_facts.h"
#include "shop/ui/card_tone.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class LinkButton;
class QHBoxLayout;
class PlainTextView;
class SubscriptionInfoRow;
class TrafficAlertRow;
class TrafficBar;

// The summary card of a running plan. Its action renews the plan, or, for
// a plan that cannot be renewed, browses the plans. Compact: one row of the
// plan chip, the remaining traffic over its bar (when used up, the depleted
// row in its place), the expiry and the action.
// Full: the chip and the action; the remaining traffic with its total, the
// used share and the bar (or, when used up, the depleted row; when nearly
// used up and no expiry banner shows, the low-traffic row); the expiry and
// next-reset tiles. The card puts the expiry banner under it when
// `showsExpiryBanner`.
class SubscriptionStatusBody : public QWidget {
    Q_OBJECT

public:
    SubscriptionStatusBody(const UserSubscription& subscription, std::function<void()> onRenew,
                           std::function<void()> onBuy, std::function<void()> onDepleted, bool compact,
                           QWidget* parent = nullptr);

    const SubscriptionFacts& facts() const { return m_facts; }
    bool isCompact() const { return m_compact; }
    // Full form, expiring within three days and not depleted.
    bool showsExpiryBanner() const;
    // The action for the action link and the banner.
    std::function<void()> action() const { return m_action; }
    QString actionLabel() const { return m_actionLabel; }

    LinkButton* actionButton() const { return m_actionButton; }
    PlainTextView* remainingText() const { return m_remaining; }
    PlainTextView* remainingOfText() const { return m_remainingOf; }
    PlainTextView* usedText() const { return m_used; }
    TrafficBar* bar() const { return m_bar; }
    TrafficAlertRow* alertRow() const { return m_alert; }
    SubscriptionInfoRow* expiryTile() const { return m_expiryTile; }
    SubscriptionInfoRow* resetTile() const { return m_resetTile; }
    // The tone of the expiry's value (error while the expiry banner shows).
    CardTone expiryTone() const { return m_expiryTone; }
    PlainTextView* expiryText() const { return m_expiry; }

private:
    void buildCompact(const QString& planName, std::function<void()> onDepleted);
    // The compact row's remaining traffic over its bar.
    void addCompactTraffic(QHBoxLayout* row);
    void buildFull(const QString& planName, std::function<void()> onDepleted);

    SubscriptionFacts m_facts;
    bool m_compact;
    std::function<void()> m_action;
    QString m_actionLabel;
    LinkButton* m_actionButton = nullptr;
    PlainTextView* m_remaining = nullptr;
    PlainTextView* m_remainingOf = nullptr;
    PlainTextView* m_used = nullptr;
    TrafficBar* m_bar = nullptr;
    TrafficAlertRow* m_alert = nullptr;
    SubscriptionInfoRow* m_expiryTile = nullptr;
    SubscriptionInfoRow* m_resetTile = nullptr;
    CardTone m_expiryTone = CardTone::textPrimary;
    PlainTextView* m_expiry = nullptr;
};
