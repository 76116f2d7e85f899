/*
 * Builds the body of a subscription card in a compact one-row form or a full form with a column of
 * rows. The constructor works out the facts once, picks the action and its label, and then calls
 * one of the two builders. Both builders read these members, so they must be set first. Afterwards
 * nothing changes: a new subscription or a later time needs a new body.
 */
#include "shop/ui/subscription_status_body.h"

#include "account/ui/subscription_info_row.h"
#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/clock.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/plain_text_view.h"
#include "shop/ui/card_text.h"
#include "shop/ui/card_tone.h"
#include "shop/ui/plan_name_chip.h"
#include "shop/ui/shop_icons.h"
#include "shop/ui/traffic_alert_row.h"
#include "shop/ui/traffic_bar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// The thin vertical line between the two tiles.
class TileDivider final : public QWidget {
public:
    explicit TileDivider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 20); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), withOpacity(AppPalette::of(this).textSecondary, 0.2));
    }
};
}  // namespace

SubscriptionStatusBody::SubscriptionStatusBody(const UserSubscription& subscription, std::function<void()> onRenew,
                                               std::function<void()> onBuy, std::function<void()> onDepleted,
                                               bool compact, QWidget* parent)
    : QWidget(parent),
      m_facts(SubscriptionFacts::of(subscription, std::nullopt, Clock::instance().epochSeconds())),
      m_compact(compact) {
    // A plan that cannot be renewed is replaced, not renewed.
    const bool renews = m_facts.renewable;
    // Only one of the two callbacks is kept, and the label below is chosen by the same flag, so
    // the button's text and its action always match.
    m_action = renews ? std::move(onRenew) : std::move(onBuy);
    m_actionLabel = appText(renews ? QStringLiteral("home.sub.renew") : QStringLiteral("home.sub.expired.browse"));
    // A subscription without a plan still gets a body, with an empty name on its chip.
    const QString planName = subscription.plan ? subscription.plan->name : QString();
    if (compact)
        buildCompact(planName, std::move(onDepleted));
    else
        buildFull(planName, std::move(onDepleted));
}

// True only in the full form, and being used up outranks a near expiry. buildFull uses it twice:
// to leave out the low-traffic alert and to colour the expiry tile.
bool SubscriptionStatusBody::showsExpiryBanner() const {
    return !m_compact && m_facts.expiringSoon && !m_facts.depleted;
}

// Puts everything in one row: chip, traffic or alert, expiry, button. The middle part has the
// stretch, which keeps the expiry and the button at the right edge.
void SubscriptionStatusBody::buildCompact(const QString& planName, std::function<void()> onDepleted) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new PlanNameChip(planName, CardTone::brand, this), 0, Qt::AlignVCenter);
    if (m_facts.depleted) {
        // Used up: the row that says so and leads to more data stands in for
        // the empty traffic line, as in the full form.
        m_alert = new TrafficAlertRow(std::move(onDepleted), false, this);
        row->addWidget(m_alert, 1, Qt::AlignVCenter);
    } else {
        addCompactTraffic(row);
    }
    m_expiry = cardText(m_facts.expiryText, 12, 400, CardTone::textPrimary, 1, this);
    row->addWidget(m_expiry, 0, Qt::AlignVCenter);
    m_actionButton = new LinkButton(m_actionLabel, m_action, this);
    row->addWidget(m_actionButton, 0, Qt::AlignVCenter);
}

// Stacks the remaining amount over its bar as the stretching middle of the compact row. Without a
// limit there is no bar, and m_bar isn't set.
void SubscriptionStatusBody::addCompactTraffic(QHBoxLayout* row) {
    auto* traffic = new QVBoxLayout;
    traffic->setSpacing(4);
    m_remaining = cardText(m_facts.remainingText, 14, 700, CardTone::textPrimary, 1, this);
    traffic->addWidget(m_remaining);
    if (m_facts.limited) {
        m_bar = new TrafficBar(m_facts.remainingFraction, toneOf(m_facts.trafficTone), this);
        traffic->addWidget(m_bar);
    }
    row->addLayout(traffic, 1);
}

// Stacks the head, the traffic part and the two tiles. The traffic part is either the used-up
// alert alone or the amount with its bar and perhaps a low-traffic alert, so at most one alert is
// made.
void SubscriptionStatusBody::buildFull(const QString& planName, std::function<void()> onDepleted) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* head = new QHBoxLayout;
    head->addWidget(new PlanNameChip(planName, CardTone::brand, this), 0, Qt::AlignVCenter);
    head->addStretch(1);
    m_actionButton = new LinkButton(m_actionLabel, m_action, this);
    head->addWidget(m_actionButton, 0, Qt::AlignVCenter);
    column->addLayout(head);

    if (m_facts.depleted) {
        // The flag tells the two alerts apart: false here for used up, true further down for
        // running low. Both lead to the same callback.
        m_alert = new TrafficAlertRow(onDepleted, false, this);
        column->addWidget(m_alert);
    } else {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        m_remaining = cardText(m_facts.remainingText, 14, 700, CardTone::textPrimary, 1, this);
        // The amount is set in 14 and its neighbours in 12, so they are aligned at the bottom to
        // stand on one line.
        line->addWidget(m_remaining, 0, Qt::AlignBottom);
        if (m_facts.limited) {
            m_remainingOf = cardText(appText(QStringLiteral("home.sub.remainingOf"),
                                             {{QStringLiteral("total"), formatBytes(m_facts.allowanceBytes)}}),
                                     12, 400, CardTone::textSecondary, 1, this);
            // The stretch on this text pushes the used percentage to the right edge. In the branch
            // without a limit a plain stretch fills the line instead.
            line->addWidget(m_remainingOf, 1, Qt::AlignBottom);
            m_used = cardText(appText(QStringLiteral("home.sub.usedPct"),
                                      {{QStringLiteral("pct"), QString::number(m_facts.usedPercent)}}),
                              12, 400, CardTone::textSecondary, 1, this);
            line->addWidget(m_used, 0, Qt::AlignBottom);
        } else {
            line->addStretch(1);
        }
        column->addLayout(line);
        if (m_facts.limited) {
            m_bar = new TrafficBar(m_facts.remainingFraction, toneOf(m_facts.trafficTone), this);
            column->addWidget(m_bar);
        }
        // One warning at a time: with little traffic left and the expiry near, this row is left
        // out and the red expiry tile warns instead.
        if (m_facts.lowTraffic && !showsExpiryBanner()) {
            m_alert = new TrafficAlertRow(onDepleted, true, this);
            column->addWidget(m_alert);
        }
    }

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    m_expiryTone = showsExpiryBanner() ? CardTone::error : CardTone::textPrimary;
    // A local copy, so that the lambda below captures the tone by value and not the widget.
    const CardTone expiryTone = m_expiryTone;
    m_expiryTile = new SubscriptionInfoRow(
        ShopIcons::event, appText(QStringLiteral("home.sub.expiry")), m_facts.expiryText,
        [expiryTone](const AppPalette& palette) { return toneColour(palette, expiryTone); },
        appText(QStringLiteral("home.sub.expiryHint")), this);
    // The next reset has no colour of its own.
    m_resetTile = new SubscriptionInfoRow(AppIcons::sync, appText(QStringLiteral("home.sub.nextReset")),
                                          m_facts.resetText, std::nullopt,
                                          appText(QStringLiteral("home.sub.resetHint")), this);
    // Equal stretch gives both tiles the same share of the width, with the divider between them.
    tiles->addWidget(m_expiryTile, 1);
    tiles->addWidget(new TileDivider(this), 0, Qt::AlignVCenter);
    tiles->addWidget(m_resetTile, 1);
    column->addLayout(tiles);
}

#include "moc_subscription_status_body.cpp"
