/*
 * Lays out and paints the header row of the plans tab and keeps its actions in step with the
 * account, the coupon wallet and the site configuration. Changes in those services arrive as
 * signals and end in refresh(), which reads them all again, sets visibility, badge and discount,
 * and calls place() to lay the row out anew. Resizing calls place() directly. The actions start
 * coroutines through fireAndForget or open a route, so a click does not wait for a sheet to close.
 */
#include "shop/ui/plans_title_bar.h"

#include "account/user_controller.h"
#include "api/site_config_service.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/saturating_math.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/cooldown_refresh_button.h"
#include "core/ui/kit/icon_badge_button.h"
#include "core/ui/kit/plain_text_view.h"
#include "home/open_named_route.h"
#include "shop/coupon_wallet_controller.h"
#include "shop/plan_catalog_controller.h"
#include "shop/plans_view.h"
#include "shop/ui/discount_pill.h"
#include "shop/ui/discount_sheet.h"
#include "shop/ui/plans_help_sheet.h"
#include "shop/ui/plans_icons.h"
#include "shop/ui/redeem_code_dialog.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int kMarkWidth = 6;
constexpr int kMarkHeight = 20;
constexpr int kMarkGap = 10;
const QString kCouponWalletRoute = QStringLiteral("/coupon-wallet");

// Both arguments are taken by value because the coroutine goes on until the sheet closes, long
// after openDiscountSheet() has returned.
QCoro::Task<> showDiscountSheet(UserInfo user, std::optional<Plan> promoterPlan) {
    QCoro::Task<std::optional<QVariant>> sheet = showAppSheet<QVariant>(
        new DiscountSheet(user, std::move(promoterPlan)), appText(QStringLiteral("plans.discount.title")));
    co_await sheet;
}

// Used by both place() and paintEvent(), so the title always starts beside the painted mark. In a
// bar 60 high the mark spans 16 to 22 across and starts at (60 - 20) / 2 = 20 from the top.
QRect markRect(int height) {
    return QRect(PlansTitleBar::kSidePadding, (height - kMarkHeight) / 2, kMarkWidth, kMarkHeight);
}
}  // namespace

PlansTitleBar::PlansTitleBar(PlanCatalogController& catalog, QWidget* parent) : QWidget(parent), m_catalog(&catalog) {
    setObjectName(QStringLiteral("PlansTitleBar"));
    setFixedHeight(kHeight);
    m_title = new PlainTextView(this);
    m_title->setStyle(TextStyle{20, 700, 1.3, {}});
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_title->setTranslationKey(QStringLiteral("plans.title"));
    m_title->setMaxLines(1);
    m_pill = new DiscountPill([this] { openDiscountSheet(); }, this);
    m_coupons = new IconBadgeButton(
        PlansIcons::localOffer, [] { openNamedRoute(kCouponWalletRoute); },
        [] { return appText(QStringLiteral("coupons.title")); }, this);
    m_redeem = new IconBadgeButton(
        PlansIcons::cardGiftcard, [this] { redeem(); }, [] { return appText(QStringLiteral("plans.redeem.action")); },
        this);
    // The reload gets a guarded pointer, not a reference, so a catalogue destroyed before a click
    // leaves a null pointer and not a dangling one.
    QPointer<PlanCatalogController> owner(&catalog);
    m_refresh = new CooldownRefreshButton([owner] { return reloadCatalogue(owner); }, std::chrono::seconds(60), this);
    m_help = new IconBadgeButton(
        AppIcons::helpOutline, [] { fireAndForget(showPlansHelpSheet()); },
        [] { return appText(QStringLiteral("plans.help")); }, this);

    ServiceRegistry& registry = ServiceRegistry::instance();
    // Signals are connected just once, so a service has to be registered before the bar is built
    // for its changes to reach refresh().
    if (auto* user = registry.find<UserController>())
        connect(user, &UserController::userInfoChanged, this, &PlansTitleBar::refresh);
    if (auto* wallet = registry.find<CouponWalletController>())
        connect(wallet, &CouponWalletController::walletChanged, this, &PlansTitleBar::refresh);
    if (auto* site = registry.find<SiteConfigService>())
        connect(site, &SiteConfigService::configChanged, this, &PlansTitleBar::refresh);
    refresh();
}

DiscountPill* PlansTitleBar::discountPill() const {
    // isHidden() reports an explicit hide, whereas isVisible() would also be false while the
    // window itself is not up yet. The same test serves the other getters and place().
    return m_pill->isHidden() ? nullptr : m_pill;
}

IconBadgeButton* PlansTitleBar::couponsButton() const {
    return m_coupons->isHidden() ? nullptr : m_coupons;
}

IconBadgeButton* PlansTitleBar::redeemButton() const {
    return m_redeem->isHidden() ? nullptr : m_redeem;
}

void PlansTitleBar::refresh() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    const auto* user = registry.find<UserController>();
    const std::optional<UserInfo> info = user ? user->userInfo() : std::nullopt;
    // Either discount alone is enough to show the pill. The saturating sum keeps two large values
    // from wrapping round to a negative number and hiding it.
    const bool discounted = info && saturatingAdd(info->discount, info->planBenefitDiscount) > 0;
    m_pill->setVisible(discounted);
    // The pill is filled only in this branch because info is known to hold a value here.
    if (discounted)
        m_pill->setDiscount(totalDiscountPercent(*info),
                            DiscountPill::gradientFor(info->planBenefitDiscount, info->promoterPlanId));

    const auto* wallet = registry.find<CouponWalletController>();
    m_coupons->setVisible(wallet != nullptr);
    const int usable = wallet ? wallet->wallet().usableCount() : 0;
    // A count of zero clears the badge, so no "0" is drawn; the button itself stays as long as the
    // wallet is registered.
    m_coupons->setBadge(usable >= 1 ? std::optional<QString>(QString::number(usable)) : std::nullopt);
    m_redeem->setVisible(giftcardsEnabled());
    // Needed even without a resize: a shown or hidden action, a new badge or another percentage
    // can change the room left for the title.
    place();
}

void PlansTitleBar::openDiscountSheet() {
    const auto* user = ServiceRegistry::instance().find<UserController>();
    // The user may have gone since the pill was last refreshed; then nothing opens.
    if (!user || !user->userInfo()) return;
    const UserInfo info = *user->userInfo();
    std::optional<Plan> promoterPlan;
    if (m_catalog && info.promoterPlanId) {
        const QList<Plan>& plans = m_catalog->plans();
        const auto found = std::find_if(plans.begin(), plans.end(),
                                        [&info](const Plan& plan) { return plan.id == *info.promoterPlanId; });
        // The plan is copied out of the catalogue's list, so a later reload cannot invalidate it.
        // It stays empty when the catalogue is gone, the user has no promoter plan or the list
        // does not hold it.
        if (found != plans.end()) promoterPlan = *found;
    }
    fireAndForget(showDiscountSheet(info, std::move(promoterPlan)));
}

void PlansTitleBar::redeem() {
    fireAndForget(redeemAndRefreshWallet());
}

void PlansTitleBar::place() {
    const int right = width() - kSidePadding;
    int x = right;
    // Works from right to left, x being the right edge for the next action. In a bar 400 wide x
    // starts at 384; a button 40 wide lands at 344 and leaves x at 338. A hidden action takes
    // neither width nor gap.
    const auto placeAction = [&](QWidget* action) {
        if (action->isHidden()) return;
        const QSize size = action->sizeHint();
        x -= size.width();
        action->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
        x -= kActionGap;
    };
    placeAction(m_help);
    placeAction(m_refresh);
    placeAction(m_redeem);
    placeAction(m_coupons);
    // The pill's shadow room takes part of the gap.
    if (!m_pill->isHidden()) x += DiscountPill::kShadowMargin - kActionGap / 2;
    placeAction(m_pill);
    const QRect mark = markRect(height());
    // QRect::right() is the last pixel inside, 21 here, so 1 is added before the gap: 21 + 1 + 10
    // puts the title at 32.
    const int titleLeft = mark.right() + 1 + kMarkGap;
    // The title gets what the actions leave, less 8 pixels of air, and the clamp keeps a narrow
    // window from giving a negative width.
    const int titleWidth = std::max(0, x - titleLeft - 8);
    const int titleHeight = m_title->heightForWidth(titleWidth);
    m_title->setGeometry(titleLeft, (height() - titleHeight) / 2, titleWidth, titleHeight);
}

void PlansTitleBar::resizeEvent(QResizeEvent*) {
    place();
}

void PlansTitleBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QRectF mark(markRect(height()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.brandGradient(mark));
    painter.drawRoundedRect(mark, kMarkWidth / 2.0, kMarkWidth / 2.0);
}

#include "moc_plans_title_bar.cpp"
