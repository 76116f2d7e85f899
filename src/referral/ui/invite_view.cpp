/*
 * Builds the invite page and the parts that need the user's commission rate: the earnings card,
 * the rate chip and its sheet, and the offers of partner plans. The page owns an invite controller
 * and, for users allowed to make builds, a build controller, and registers both while it exists.
 * Signals from these and from the shared user and plan services are gathered into one queued
 * rebuild, which picks the visible body and swaps the optional blocks. The earnings card listens
 * for itself and replaces its content whole. Taps start coroutines that hold the controller weakly
 * or take plain values.
 */
#include "referral/ui/invite_view.h"

#include "account/user_controller.h"
#include "account/user_info.h"
#include "account/user_repository.h"
#include "api/site_config_service.h"
#include "connection/ui/settings_page_scaffold.h"
#include "core/app_format.h"
#include "core/app_navigator.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/in_flight_guard.h"
#include "core/saturating_math.h"
#include "core/service_registry.h"
#include "core/timer_service.h"
#include "core/ui/kit/amount_text.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/centered_max_width.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/list_loading_placeholder.h"
#include "core/ui/kit/load_error_view.h"
#include "core/ui/kit/load_more_trigger.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"
#include "core/ui/paint/progress_ring.h"
#include "home/main_shell_interface.h"
#include "home/open_named_route.h"
#include "referral/invite_build_controller.h"
#include "referral/invite_controller.h"
#include "referral/invite_repository.h"
#include "referral/ui/commission_transfer_sheet.h"
#include "referral/ui/invite_build_view.h"
#include "referral/ui/invite_code_list.h"
#include "referral/ui/invite_commissions_view.h"
#include "referral/ui/invite_icons.h"
#include "referral/ui/invite_tile.h"
#include "referral/ui/withdraw_view.h"
#include "shop/plan_catalog_controller.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantMap>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace {
const TextStyle kLabelStyle{13, 500, 1.3, {}};
const TextStyle kAmountStyle{30, 800, 1.15, {}};
const TextStyle kCounterStyle{16, 700, 1.25, {}};
const TextStyle kHeadlineStyle{18, 700, 1.3, {}};
const TextStyle kLineStyle{14, 500, 1.3, {}};
const TextStyle kTotalStyle{15, 800, 1.3, {}};

// Translates a text that has a percentage to fill in; the number goes in without a sign, so the
// translation has to supply it.
QString pct(const char* name, qint64 value) {
    return appText(QString::fromLatin1(name), {{QStringLiteral("pct"), QString::number(value)}});
}

// None both when no user controller is registered and when it has no user loaded.
std::optional<UserInfo> currentUser() {
    const UserController* user = ServiceRegistry::instance().find<UserController>();
    return user ? user->userInfo() : std::nullopt;
}

// Without a plan catalog the list is empty, which hides the partner offers instead of failing.
QList<Plan> partnerPlans() {
    const PlanCatalogController* catalog = ServiceRegistry::instance().find<PlanCatalogController>();
    return catalog ? catalog->plansOfKind(PlanKind::partner) : QList<Plan>{};
}

// Takes the first match in catalog order and doubles as the test for whether such a plan exists.
// With partner plans 3 (no builds) and 7 (builds), false gives 3 and true gives 7.
std::optional<qint64> firstPartnerPlan(bool withBuilds) {
    for (const Plan& plan : partnerPlans())
        if (!withBuilds || plan.inviteBuildEnabled) return plan.id;
    return std::nullopt;
}

// Moves the user from this page to a partner plan: choose the plan, switch the tab, close the
// page, wait, then focus the plan. Popping the page may destroy the widget that was tapped, so the
// coroutine works from a plain flag and the registry and uses nothing of the page.
QCoro::Task<> openPlan(bool withBuilds) {
    const std::optional<qint64> planId = firstPartnerPlan(withBuilds);
    // Checked before any navigation, so without a matching plan the user stays where they are.
    if (!planId) co_return;
    if (auto* shell = ServiceRegistry::instance().find<MainShellInterface>())
        shell->switchTab(MainShellInterface::kPlansTab);
    if (AppNavigator* navigator = AppNavigator::instance(); navigator && navigator->canPop()) navigator->pop();
    QCoro::Task<> waiting = TimerService::instance().sleepFor(350ms);
    co_await waiting;
    // Looked up again after the wait instead of keeping a pointer across it, since the service may
    // have been removed meanwhile.
    if (auto* catalog = ServiceRegistry::instance().find<PlanCatalogController>()) {
        QCoro::Task<bool> focusing = catalog->focusPlan(*planId);
        co_await focusing;
    }
}

// A section heading with an action at its end.
QWidget* sectionHeader(const char* titleKey, QWidget* action) {
    // The title and the action become children of this header through its layout; the header
    // itself has no parent until the caller adds it to a column.
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 8, 0, 0);
    auto* title = InviteText::make(QString(), InviteText::kTitle, InviteText::primary, 1);
    title->setTranslationKey(QString::fromLatin1(titleKey));
    row->addWidget(title, 1, Qt::AlignVCenter);
    row->addWidget(action, 0, Qt::AlignVCenter);
    return header;
}

// A text action with a leading icon slot, for the section headers.
class HeaderAction final : public TappableWidget {
public:
    // Sets no action; the owner does that with setOnTap(), and may change or clear it later.
    HeaderAction(QWidget* icon, const char* labelKey, QWidget* parent = nullptr) : TappableWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(4);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        auto* label = InviteText::make(QString(), InviteText::kChip, InviteText::brand, 1);
        label->setTranslationKey(QString::fromLatin1(labelKey));
        row->addWidget(label, 0, Qt::AlignVCenter);
    }
    // The cast relies on the constructor having installed a horizontal layout. Index 0 puts the
    // new icon before the first one, and the owner decides which of them is visible.
    void addIcon(QWidget* icon) { static_cast<QHBoxLayout*>(layout())->insertWidget(0, icon, 0, Qt::AlignVCenter); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintInk(painter, AppPalette::of(this).brand);
    }
};
}  // namespace

// Works out the rate shown to the user from the site's base rate and the bonus of their partner
// plan. A partner needs the promoter flag set to 1 and a plan id of at least 1; anyone else gets
// no bonus, even if the user data carries a rate.
InviteRateFacts InviteRateFacts::from(const std::optional<UserInfo>& user, qint64 baseRate) {
    InviteRateFacts facts;
    facts.partner = user && user->isPromoter == 1 && user->promoterPlanId && *user->promoterPlanId >= 1;
    // Reading the user here depends on partner being true, which already implies that a user is
    // present.
    facts.boosted = facts.partner && user->planBenefitCommissionRate > 0;
    facts.base = baseRate;
    facts.bonus = facts.partner ? user->planBenefitCommissionRate : 0;
    // The sum saturates and is then held within 0 to 100, while base and bonus keep their raw
    // values: 20 and 15 give 35, but 80 and 30 give 100.
    facts.total = std::clamp<qint64>(saturatingAdd(facts.base, facts.bonus), 0, 100);
    return facts;
}

// A snapshot of the moment: the user comes from the registry and the base rate from the
// controller's statistics, so callers must ask again after either changes.
InviteRateFacts InviteRateFacts::current(const InviteController& controller) {
    return from(currentUser(), controller.stats().rate());
}

// Open needs all three: the site configuration service, withdrawals not closed, and at least one
// method. Without the service the answer is no, which hides the withdraw button.
bool inviteWithdrawalsOpen() {
    const SiteConfigService* site = ServiceRegistry::instance().find<SiteConfigService>();
    return site && !site->config().withdrawClose && !site->config().withdrawMethods.isEmpty();
}

bool hasPartnerPlans() {
    return firstPartnerPlan(false).has_value();
}

bool hasPartnerBuildPlans() {
    return firstPartnerPlan(true).has_value();
}

QCoro::Task<> openPartnerPlan() {
    return openPlan(false);
}

QCoro::Task<> openPartnerBuildPlan() {
    return openPlan(true);
}

// --- CommissionRateChip --------------------------------------------------------

CommissionRateChip::CommissionRateChip(InviteController& controller, QWidget* parent) : InvitePanel(14, parent) {
    setObjectName(QStringLiteral("CommissionRateChip"));
    setTinted(true);
    const InviteRateFacts facts = InviteRateFacts::current(controller);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(3);
    m_bolt = facts.boosted;
    if (m_bolt) row->addWidget(new InviteGlyph(InvitePageIcons::bolt, 14, InviteText::brand), 0, Qt::AlignVCenter);
    m_text = InviteText::make(pct("invite.rate", facts.total), InviteText::kChip, InviteText::brand, 1);
    row->addWidget(m_text, 0, Qt::AlignVCenter);
    row->addWidget(new InviteGlyph(AppIcons::infoOutline, 14, InviteText::brand), 0, Qt::AlignVCenter);
    QPointer<InviteController> owner(&controller);
    setOnTap([owner] {
        runOncePerFrame([owner] {
            // Tested here, inside the inner callback, because the controller may be gone by the
            // time it runs.
            if (owner) fireAndForget(showCommissionRateSheet(*owner));
        });
    });
}

QString CommissionRateChip::text() const {
    return m_text->text();
}

// --- CommissionRateSheet -------------------------------------------------------

CommissionRateSheet::CommissionRateSheet(const InviteRateFacts& facts, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CommissionRateSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(10);
    column->addWidget(
        InviteText::make(pct("invite.rate.sheet.headline", facts.total), kHeadlineStyle, InviteText::primary));
    column->addWidget(
        InviteText::make(pct("invite.rate.sheet.body", facts.total), InviteText::kBody, InviteText::secondary));
    auto* box = new InviteSurfaceBox(12);
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(14, 12, 14, 12);
    lines->setSpacing(8);
    // Adds one line with the label stretched to the left and the value aligned right, both in the
    // same style and colour. It returns the value view so that the text getters can read it back.
    auto addLine = [lines](QWidget* lead, const QString& label, const QString& value, const TextStyle& style,
                           PlainTextView::ColorRole color) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        if (lead) row->addWidget(lead, 0, Qt::AlignVCenter);
        row->addWidget(InviteText::make(label, style, color, 1), 1, Qt::AlignVCenter);
        auto* shown = InviteText::make(value, style, color, 1);
        shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(shown, 0, Qt::AlignVCenter);
        lines->addLayout(row);
        return shown;
    };
    m_base = addLine(nullptr, InviteText::of("invite.rate.sheet.base"), QString::number(facts.base) + u'%', kLineStyle,
                     InviteText::primary);
    if (facts.boosted)
        m_bonus = addLine(new InviteGlyph(InvitePageIcons::bolt, 14, InviteText::brand),
                          InviteText::of("invite.rate.sheet.membership"), u'+' + QString::number(facts.bonus) + u'%',
                          kLineStyle, InviteText::brand);
    lines->addWidget(new InviteDivider(Qt::Horizontal));
    m_total = addLine(nullptr, InviteText::of("invite.rate.sheet.total"), QString::number(facts.total) + u'%',
                      kTotalStyle, InviteText::primary);
    column->addWidget(box);
    // Hidden when no partner plan exists, since the hint would then point at nothing the user can
    // buy.
    m_hint = !facts.boosted && hasPartnerPlans();
    if (m_hint) {
        auto* hint = new QHBoxLayout;
        hint->setSpacing(6);
        hint->addWidget(new InviteGlyph(InvitePageIcons::bolt, 14, InviteText::brand), 0, Qt::AlignTop);
        hint->addWidget(InviteText::make(InviteText::of("invite.rate.sheet.membershipHint"), InviteText::kSmall,
                                         InviteText::secondary),
                        1);
        column->addLayout(hint);
    }
}

QString CommissionRateSheet::baseText() const {
    return m_base->text();
}
QString CommissionRateSheet::bonusText() const {
    // A rate without a boost has no bonus line, and the answer is then an empty string.
    return m_bonus ? m_bonus->text() : QString();
}
QString CommissionRateSheet::totalText() const {
    return m_total->text();
}

QCoro::Task<> showCommissionRateSheet(InviteController& controller) {
    // The controller is read here, before the wait, and the sheet keeps just texts made from it,
    // so the controller may go away while the sheet is open.
    auto* content = new CommissionRateSheet(InviteRateFacts::current(controller));
    QCoro::Task<std::optional<QVariant>> shown =
        showAppSheet<QVariant>(content, InviteText::of("invite.rate.sheet.title"), false);
    co_await shown;
}

// --- InviteEarningsCard --------------------------------------------------------

InviteEarningsCard::InviteEarningsCard(InviteController& controller, QWidget* parent)
    : InvitePanel(18, parent), m_controller(controller) {
    setObjectName(QStringLiteral("InviteEarningsCard"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    connect(&m_controller, &InviteController::statsChanged, this, &InviteEarningsCard::rebuild);
    if (auto* user = ServiceRegistry::instance().find<UserController>())
        connect(user, &UserController::userInfoChanged, this, &InviteEarningsCard::rebuild);
    if (auto* site = ServiceRegistry::instance().find<SiteConfigService>())
        connect(site, &SiteConfigService::configChanged, this, &InviteEarningsCard::rebuild);
    rebuild();
}

QString InviteEarningsCard::availableText() const {
    return m_available ? m_available->text() : QString();
}

QStringList InviteEarningsCard::counterTexts() const {
    QStringList texts;
    for (const PlainTextView* counter : m_counters) texts << counter->text();
    return texts;
}

// Throws away the whole content and builds it anew, so that buttons can appear or vanish with the
// balance. The outer column stays and holds the current content widget.
void InviteEarningsCard::rebuild() {
    if (m_content) {
        // Hiding takes the old content out of the layout at once, while deleteLater() lets code
        // still running in one of its widgets finish first.
        m_content->hide();
        m_content->deleteLater();
    }
    // These point into the old content. The two buttons are not made on every pass, so they have
    // to be reset here to read as absent.
    m_counters.clear();
    m_transfer = nullptr;
    m_withdraw = nullptr;
    m_content = new QWidget;
    m_column->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(12);
    const InviteStats& stats = m_controller.stats();

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new InviteGlyph(InviteIcons::wallet, 18, InviteText::brand), 0, Qt::AlignVCenter);
    header->addWidget(
        InviteText::make(InviteText::of("invite.hero.availableLabel"), kLabelStyle, InviteText::secondary, 1), 1,
        Qt::AlignVCenter);
    m_chip = new CommissionRateChip(m_controller);
    header->addWidget(m_chip, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_available = new AmountText(formatMoney(stats.available()), kAmountStyle, 1);
    m_available->setColorRole(InviteText::primary);
    column->addWidget(m_available);

    const qint64 available = stats.available();
    QPointer<InviteController> owner(&m_controller);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    // A transfer needs a balance of at least 1, and a withdrawal also needs withdrawals to be
    // open. A balance of 500 with withdrawals closed leaves the transfer button alone across the
    // full width; a balance of 0 shows neither.
    if (available >= 1) {
        m_transfer = new PrimaryButton(InviteText::of("invite.transfer.cta"), [owner] {
            runOncePerFrame([owner] {
                if (owner) fireAndForget(showCommissionTransferSheet(*owner));
            });
        });
        m_transfer->setIcon(InvitePageIcons::swap);
        m_transfer->setFullWidth(true);
        actions->addWidget(m_transfer, 1);
    }
    if (available >= 1 && inviteWithdrawalsOpen()) {
        // Carries the balance as it was at this rebuild; a change of the statistics replaces the
        // button together with its amount.
        m_withdraw = new SecondaryButton(InviteText::of("invite.withdraw.cta"), [available] {
            runOncePerFrame([available] { fireAndForget(openWithdrawSheet(available)); });
        });
        m_withdraw->setIcon(InvitePageIcons::bank);
        m_withdraw->setFullWidth(true);
        actions->addWidget(m_withdraw, 1);
    }
    // An unused layout has no parent yet, so nothing else would free it.
    if (actions->count() > 0)
        column->addLayout(actions);
    else
        delete actions;

    auto* counters = new QHBoxLayout;
    counters->setSpacing(0);
    const std::pair<QString, const char*> cells[] = {
        {QString::number(stats.invited()), "invite.stat.invited"},
        {formatMoneyWithCurrency(stats.settled()), "invite.stat.settled"},
        {formatMoneyWithCurrency(stats.pending()), "invite.stat.pending"},
    };
    for (int i = 0; i < 3; ++i) {
        // Dividers go between cells, so three cells get two.
        if (i > 0) {
            counters->addWidget(new InviteDivider(Qt::Vertical));
        }
        auto* cell = new QVBoxLayout;
        cell->setSpacing(2);
        // Two lines are allowed so that a long amount with its currency can wrap in a third of the
        // width.
        auto* value = InviteText::make(cells[i].first, kCounterStyle, InviteText::primary, 2);
        value->setAlignment(Qt::AlignHCenter);
        auto* label = InviteText::make(InviteText::of(cells[i].second), InviteText::kSmall, InviteText::secondary, 1);
        label->setAlignment(Qt::AlignHCenter);
        cell->addWidget(value);
        cell->addWidget(label);
        counters->addLayout(cell, 1);
        m_counters.append(value);
    }
    column->addLayout(counters);
}

// --- PartnerUpsellBanner / InviteBuildUpsellCard -------------------------------

PartnerUpsellBanner::PartnerUpsellBanner(QWidget* parent) : InvitePanel(16, parent) {
    setObjectName(QStringLiteral("PartnerUpsellBanner"));
    setTinted(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(8);
    row->addWidget(new InviteGlyph(InvitePageIcons::bolt, 20, InviteText::brand), 0, Qt::AlignVCenter);
    auto* label = InviteText::make(QString(), kLineStyle, InviteText::primary, 2);
    label->setTranslationKey(QStringLiteral("invite.partnerUpsell"));
    row->addWidget(label, 1, Qt::AlignVCenter);
    row->addWidget(new InviteGlyph(InvitePageIcons::chevronRight, 20, InviteText::secondary), 0, Qt::AlignVCenter);
    setOnTap([] { runOncePerFrame([] { fireAndForget(openPartnerPlan()); }); });
}

// Takes the place of the build section for users who cannot make builds. The card itself has no
// tap action; the button alone starts the move to the plan.
InviteBuildUpsellCard::InviteBuildUpsellCard(QWidget* parent) : InvitePanel(18, parent) {
    setObjectName(QStringLiteral("InviteBuildUpsellCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addLayout(InviteText::rocketHeading("invite.build.title"));
    auto* desc = InviteText::make(QString(), InviteText::kBody, InviteText::secondary);
    desc->setTranslationKey(QStringLiteral("invite.build.upsell.desc"));
    column->addWidget(desc);
    m_button = new PrimaryButton(QString(), [] { runOncePerFrame([] { fireAndForget(openPartnerBuildPlan()); }); });
    m_button->setLabelKey(QStringLiteral("invite.build.upsell.cta"));
    m_button->setFullWidth(true);
    column->addWidget(m_button);
}

// --- InviteView ----------------------------------------------------------------

InviteView::InviteView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("InviteView"));
    ServiceRegistry& registry = ServiceRegistry::instance();
    // Uses get() without a check; createInviteView() makes sure beforehand that both repositories
    // are registered.
    m_controller = std::make_shared<InviteController>(registry.get<InviteRepository>(), registry.get<UserRepository>());
    const std::optional<UserInfo> user = currentUser();
    // Decided once for the life of the page. A later change of the user reruns rebuild(), but does
    // not create or drop the build controller.
    if (user && user->inviteBuildEnabled)
        m_build = std::make_shared<InviteBuildController>(registry.get<InviteRepository>());

    m_scroll = new AppScrollArea;
    m_scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 24);
    column->setSpacing(14);
    m_earnings = new InviteEarningsCard(*m_controller);
    column->addWidget(m_earnings);
    // An empty layout marks the place of the banner, so it lands under the earnings card whenever
    // it is created. The build slot further down works the same way.
    m_bannerSlot = new QVBoxLayout;
    m_bannerSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bannerSlot);

    auto* ring = new ProgressRing(14, 2);
    ring->followBrandColor();
    m_newCodeRing = ring;
    m_newCodeIcon = new InviteGlyph(InvitePageIcons::add, 16, InviteText::brand);
    auto* newCode = new HeaderAction(m_newCodeIcon, "invite.codes.new");
    // Ring and plus sign both sit in the action from the start, and rebuild() shows one of them at
    // a time.
    newCode->addIcon(m_newCodeRing);
    newCode->setObjectName(QStringLiteral("InviteNewCodeAction"));
    m_newCode = newCode;
    column->addWidget(sectionHeader("invite.codes.title", m_newCode));
    column->addWidget(new InviteCodeList(*m_controller));
    m_buildSlot = new QVBoxLayout;
    m_buildSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_buildSlot);
    auto* log =
        new HeaderAction(new InviteGlyph(InvitePageIcons::receipt, 16, InviteText::brand), "commissionLog.entry");
    log->setObjectName(QStringLiteral("InviteCommissionLogAction"));
    log->setOnTap([] {
        QVariantMap arguments{{QStringLiteral("tab"), QStringLiteral("commission")}};
        // Where no route is opened there is no task to run, and the tap does nothing.
        if (auto opened = openNamedRoute(QStringLiteral("/balance-log"), arguments)) fireAndForget(std::move(*opened));
    });
    m_logAction = log;
    column->addWidget(sectionHeader("invite.commissions.title", m_logAction));
    column->addWidget(new InviteCommissionsView(*m_controller));
    column->addStretch(1);
    m_scroll->setWidget(new CenteredMaxWidth(content, 720));

    InviteController* controller = m_controller.get();
    m_refresh = new CooldownRefreshView(m_scroll, [controller] { return controller->refresh(); });
    QPointer<InviteController> held(controller);
    // The page's whole load (codes and statistics first) holds next pages off.
    m_trigger = new LoadMoreTrigger(
        m_scroll, controller->detailsPager(),
        [held]() -> QCoro::Task<> {
            if (held) return held->loadMore();
            // The trigger expects a task in every case, so a controller that is gone yields one
            // that finishes at once.
            return []() -> QCoro::Task<> { co_return; }();
        },
        LoadMoreTrigger::kEndDistance, [held] { return held && held->status() == PageState::loading; });

    m_placeholder = new ListLoadingPlaceholder(this);
    m_placeholder->hide();
    m_errorHost = new QWidget(this);
    m_errorHost->hide();
    auto* errorColumn = new QVBoxLayout(m_errorHost);
    errorColumn->setContentsMargins(16, 48, 16, 24);
    // The content was set first so that the refresh view and the trigger could be built on a
    // filled scroll area. It is now taken out to become one of the three bodies that showBody()
    // swaps. takeWidget() gives up ownership, hence the new parent.
    m_contentHost = m_scroll->takeWidget();
    m_contentHost->setParent(this);
    m_contentHost->hide();
    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(m_refresh);
    m_scaffold = new SettingsPageScaffold(body, this);
    m_scaffold->setTitleKey(QStringLiteral("invite.title"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    // The trigger hears of the status at once, while the page's own update is queued.
    connect(controller, &InviteController::statusChanged, this, [this](PageState status) {
        scheduleRebuild();
        if (status == PageState::loading)
            m_trigger->noteReloadStarted();
        else
            m_trigger->noteListChanged();
    });
    connect(controller, &InviteController::codesChanged, this, &InviteView::scheduleRebuild);
    connect(controller, &InviteController::creatingCodeChanged, this, &InviteView::scheduleRebuild);
    if (auto* catalog = registry.find<PlanCatalogController>())
        connect(catalog, &PlanCatalogController::plansChanged, this, &InviteView::scheduleRebuild);
    if (auto* userController = registry.find<UserController>())
        connect(userController, &UserController::userInfoChanged, this, &InviteView::scheduleRebuild);
    if (m_build) {
        // Selects the first code for builds once the codes arrive.
        InviteBuildController* build = m_build.get();
        // With the build controller as context, the connection ends when either side is destroyed,
        // so both raw pointers are valid whenever this runs. A selection already made is left
        // alone when the codes load again.
        connect(controller, &InviteController::codesChanged, build, [controller, build] {
            if (!controller->codes().isEmpty() && !build->selectedCodeId())
                build->selectFirstCode(controller->codes().first().id);
        });
        connect(build, &InviteBuildController::changed, this, &InviteView::scheduleRebuild);
    }

    // Registered last: their start hooks load, and the page follows them.
    // A registration left by another page would keep ours out (and with it
    // the start hook): the page then loads its own controller directly.
    if (&registry.put<InviteController>(m_controller) != m_controller.get()) fireAndForget(m_controller->refresh());
    // The build controller is handled the same way, except that its start hook is called by hand.
    if (m_build && &registry.put<InviteBuildController>(m_build) != m_build.get()) m_build->onInit();
    // Runs directly instead of being queued, so the page has a body and a working new-code action
    // from the start.
    rebuild();
}

// Removes a registration just when it is this page's own, so that a controller registered by
// another page stays. The build controller goes first, the reverse of the order in which they were
// put in.
InviteView::~InviteView() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (m_build && registry.find<InviteBuildController>() == m_build.get()) registry.remove<InviteBuildController>();
    if (registry.find<InviteController>() == m_controller.get()) registry.remove<InviteController>();
}

void InviteView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) scheduleRebuild();
    QWidget::changeEvent(event);
}

// Folds a burst of signals into one rebuild: if status, codes and plans change before the event
// loop runs again, the first queues the call and the others return. The page is the context of the
// queued call, so the call is dropped if the page is destroyed first.
void InviteView::scheduleRebuild() {
    if (m_pending) return;
    m_pending = true;
    QMetaObject::invokeMethod(
        this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void InviteView::rebuild() {
    // Cleared before the work, so a signal raised during the rebuild queues another pass instead
    // of being lost.
    m_pending = false;
    // The loading and error bodies are for a page without codes. With codes at hand, a reload or a
    // failed one leaves the content in place.
    const bool noCodes = m_controller->codes().isEmpty();
    if (m_controller->status() == PageState::loading && noCodes)
        showBody(Body::loading);
    else if (m_controller->status() == PageState::error && noCodes)
        showBody(Body::error);
    else
        showBody(Body::content);

    const bool creating = m_controller->creatingCode();
    m_newCodeRing->setVisible(creating);
    m_newCodeIcon->setVisible(!creating);
    QPointer<InviteController> owner(m_controller.get());
    // The action is cleared while a code is being created, so a second tap cannot start another.
    if (creating)
        m_newCode->setOnTap({});
    else
        m_newCode->setOnTap([owner] {
            if (owner) fireAndForget(owner->createCode());
        });
    rebuildOptional();
}

// Brings the banner and the build block in line with the current data. It compares what is wanted
// with what exists and leaves a matching widget in place, so repeated rebuilds do not reset it.
void InviteView::rebuildOptional() {
    const bool wantsBanner = !InviteRateFacts::current(*m_controller).partner && hasPartnerPlans();
    // True just when the wish and the present state differ: wanted but missing creates the banner,
    // present but unwanted removes it.
    if (wantsBanner != (m_banner != nullptr)) {
        if (m_banner) {
            m_banner->hide();
            m_banner->deleteLater();
            m_banner = nullptr;
        } else {
            m_banner = new PartnerUpsellBanner;
            m_bannerSlot->addWidget(m_banner);
        }
    }

    enum class Block { none, needsCode, section, upsell };
    Block block = Block::none;
    // With a build controller the choice is between asking for a code and the section itself,
    // which needs both a code and a selection. Without one the upsell appears, provided a plan
    // with builds exists.
    if (m_build)
        block = m_controller->codes().isEmpty() || !m_build->selectedCodeId() ? Block::needsCode : Block::section;
    else if (hasPartnerBuildPlans())
        block = Block::upsell;
    // Takes the member by reference so that it ends up null, which is what the creation branches
    // below test.
    auto drop = [](auto*& widget) {
        if (!widget) return;
        widget->hide();
        widget->deleteLater();
        widget = nullptr;
    };
    // The blocks that do not apply go before the new one is made, so the slot shows at most one.
    if (block != Block::needsCode) drop(m_needsCode);
    if (block != Block::section) drop(m_buildView);
    if (block != Block::upsell) drop(m_buildUpsell);
    if (block == Block::needsCode) {
        if (!m_needsCode) {
            m_needsCode = new InviteBuildNeedsCodeCard({});
            m_buildSlot->addWidget(m_needsCode);
        }
        QPointer<InviteController> owner(m_controller.get());
        // Set on every pass, unlike the other blocks, because the handler must be emptied while a
        // code is being created and restored afterwards.
        m_needsCode->setOnCreate(m_controller->creatingCode() ? std::function<void()>{} : [owner] {
            if (owner) fireAndForget(owner->createCode());
        });
    } else if (block == Block::section && !m_buildView) {
        m_buildView = new InviteBuildView(*m_build, *m_controller);
        m_buildSlot->addWidget(m_buildView);
    } else if (block == Block::upsell && !m_buildUpsell) {
        m_buildUpsell = new InviteBuildUpsellCard;
        m_buildSlot->addWidget(m_buildUpsell);
    }
}

// The scroll area shows one of the three bodies, so a pull works on each.
void InviteView::showBody(Body body) {
    // The error view is built on entering the error state, with the message of that moment, and
    // kept while the state lasts. Going through loading drops it, so the next failure gets a new
    // view with its own message.
    if (body == Body::error && (!m_error || m_body != Body::error)) {
        if (m_error) m_error->deleteLater();
        QPointer<InviteController> owner(m_controller.get());
        m_error = new LoadErrorView(m_controller->errorMessage(), [owner] {
            if (owner) fireAndForget(owner->refresh());
        });
        m_errorHost->layout()->addWidget(m_error);
    } else if (body != Body::error && m_error) {
        m_error->deleteLater();
        m_error = nullptr;
    }
    QWidget* shown = body == Body::loading ? static_cast<QWidget*>(m_placeholder)
                     : body == Body::error ? m_errorHost
                                           : m_contentHost;
    if (m_scroll->widget() != shown) {
        // The old body must be taken out first, because setWidget() deletes the widget it
        // replaces. Giving it back to the page keeps it for a later swap.
        if (QWidget* previous = m_scroll->takeWidget()) {
            previous->setParent(this);
            previous->hide();
        }
        m_scroll->setWidget(shown);
        // Bodies are hidden when they are set aside, and a scroll area that is already visible
        // does not show a new widget by itself.
        shown->show();
    }
    m_body = body;
}

// Returns null when either repository is missing, because the constructor requires both. The new
// page has no parent, so the caller has to take it over.
QWidget* createInviteView() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (!registry.isRegistered<InviteRepository>() || !registry.isRegistered<UserRepository>()) return nullptr;
    return new InviteView();
}

#include "moc_invite_view.cpp"
