#pragma once

#include "referral/ui/invite_page_parts.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class ActionButton;
class AmountText;
class AppScrollArea;
class CooldownRefreshView;
class InviteBuildController;
class InviteBuildNeedsCodeCard;
class InviteBuildView;
class InviteController;
class LoadErrorView;
class LoadMoreTrigger;
class ListLoadingPlaceholder;
class PlainTextView;
class ProgressRing;
class QVBoxLayout;
class SettingsPageScaffold;
struct UserInfo;

// The commission figures of the invite page, from the user info and the
// statistics: partner status, boost and the effective rate.
struct InviteRateFacts {
    bool partner = false;
    bool boosted = false;
    qint64 base = 0;
    qint64 bonus = 0;
    // base + bonus, within 0…100.
    qint64 total = 0;

    static InviteRateFacts from(const std::optional<UserInfo>& user, qint64 baseRate);
    // From the registered user controller and the page's controller.
    static InviteRateFacts current(const InviteController& controller);
};

// Whether the site takes withdrawals (not closed and some method).
bool inviteWithdrawalsOpen();
// The registered catalogue offers a partner plan (with invite builds).
bool hasPartnerPlans();
bool hasPartnerBuildPlans();
// The plans tab, back one screen (closing the invite page), then after
// 350 ms the catalogue focuses the first partner plan (with invite builds
// for the second). Nothing without such a plan.
QCoro::Task<> openPartnerPlan();
QCoro::Task<> openPartnerBuildPlan();

// The bolt when boosted, "invite.rate" with the effective rate and an info
// mark; a tap opens the rate sheet.
class CommissionRateChip : public InvitePanel {
    Q_OBJECT

public:
    explicit CommissionRateChip(InviteController& controller, QWidget* parent = nullptr);

    QString text() const;
    bool showsBolt() const { return m_bolt; }

private:
    PlainTextView* m_text;
    bool m_bolt = false;
};

// The rate sheet's content: headline and text with the total rate, the
// base, the partner bonus when boosted, the total, and the membership hint
// when not boosted while partner plans exist.
class CommissionRateSheet : public QWidget {
    Q_OBJECT

public:
    explicit CommissionRateSheet(const InviteRateFacts& facts, QWidget* parent = nullptr);

    QString baseText() const;
    // Empty when not boosted.
    QString bonusText() const;
    QString totalText() const;
    bool showsMembershipHint() const { return m_hint; }

private:
    PlainTextView* m_base;
    PlainTextView* m_bonus = nullptr;
    PlainTextView* m_total;
    bool m_hint = false;
};

QCoro::Task<> showCommissionRateSheet(InviteController& controller);

// Available commission with the rate chip, the transfer and withdrawal
// buttons (each only from one cent; withdrawal only while the site takes
// them) and the three counters. Follows stats, user info and site config.
class InviteEarningsCard : public InvitePanel {
    Q_OBJECT

public:
    explicit InviteEarningsCard(InviteController& controller, QWidget* parent = nullptr);

    CommissionRateChip* rateChip() const { return m_chip; }
    // Null while not shown.
    ActionButton* transferButton() const { return m_transfer; }
    ActionButton* withdrawButton() const { return m_withdraw; }
    QString availableText() const;
    QStringList counterTexts() const;

    void rebuild();

private:
    InviteController& m_controller;
    QVBoxLayout* m_column;
    QWidget* m_content = nullptr;
    CommissionRateChip* m_chip = nullptr;
    ActionButton* m_transfer = nullptr;
    ActionButton* m_withdraw = nullptr;
    AmountText* m_available = nullptr;
    QList<PlainTextView*> m_counters;
};

// The invitation to become a partner; a tap runs openPartnerPlan.
class PartnerUpsellBanner : public InvitePanel {
    Q_OBJECT

public:
    explicit PartnerUpsellBanner(QWidget* parent = nullptr);
};

// The offer of invite builds through a partner plan.
class InviteBuildUpsellCard : public InvitePanel {
    Q_OBJECT

public:
    explicit InviteBuildUpsellCard(QWidget* parent = nullptr);

    ActionButton* button() const { return m_button; }

private:
    ActionButton* m_button;
};

// "/invite": the user's referral hub over its own InviteController (and an
// InviteBuildController when the account had invite builds at opening),
// both registered for the page's life. A pull refreshes (once a minute);
// the next commissions page is asked within 240 px of the end.
class InviteView : public QWidget {
    Q_OBJECT

public:
    enum class Body { loading, error, content };
    static constexpr int kMaxContentWidth = 720;

    explicit InviteView(QWidget* parent = nullptr);
    ~InviteView() override;

    InviteController& controller() const { return *m_controller; }
    InviteBuildController* buildController() const { return m_build.get(); }
    Body body() const { return m_body; }
    CooldownRefreshView* refreshView() const { return m_refresh; }
    AppScrollArea* scrollArea() const { return m_scroll; }
    LoadErrorView* errorView() const { return m_error; }
    LoadMoreTrigger* loadMoreTrigger() const { return m_trigger; }
    InviteEarningsCard* earningsCard() const { return m_earnings; }
    // Null while not shown.
    PartnerUpsellBanner* partnerBanner() const { return m_banner; }
    InviteBuildView* buildView() const { return m_buildView; }
    InviteBuildNeedsCodeCard* needsCodeCard() const { return m_needsCode; }
    InviteBuildUpsellCard* buildUpsellCard() const { return m_buildUpsell; }
    TappableWidget* newCodeAction() const { return m_newCode; }
    TappableWidget* commissionLogAction() const { return m_logAction; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void rebuildOptional();
    void showBody(Body body);

    std::shared_ptr<InviteController> m_controller;
    std::shared_ptr<InviteBuildController> m_build;
    SettingsPageScaffold* m_scaffold;
    ListLoadingPlaceholder* m_placeholder;
    QWidget* m_contentHost;
    LoadErrorView* m_error = nullptr;
    QWidget* m_errorHost;
    AppScrollArea* m_scroll;
    CooldownRefreshView* m_refresh;
    LoadMoreTrigger* m_trigger;
    InviteEarningsCard* m_earnings;
    QVBoxLayout* m_bannerSlot;
    QVBoxLayout* m_buildSlot;
    PartnerUpsellBanner* m_banner = nullptr;
    InviteBuildView* m_buildView = nullptr;
    InviteBuildNeedsCodeCard* m_needsCode = nullptr;
    InviteBuildUpsellCard* m_buildUpsell = nullptr;
    TappableWidget* m_newCode;
    InviteGlyph* m_newCodeIcon;
    ProgressRing* m_newCodeRing;
    TappableWidget* m_logAction;
    Body m_body = Body::loading;
    bool m_pending = false;
};

// The route's page; nullptr while the invite repository is not registered
// (a router on its own).
QWidget* createInviteView();
