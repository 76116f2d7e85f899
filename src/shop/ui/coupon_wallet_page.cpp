/*
 * Shows the state of a wallet controller as a scrolling page. Controller signals and language
 * changes lead to one queued rebuild, which empties the list and fills it again with placeholders,
 * an error, an empty state or the tile sections. Opening the unusable section just changes
 * visibility in place, and that choice survives a rebuild because the page holds it, not the
 * widgets. Tapping a tile copies its code and, for an available coupon, leads back to the shell.
 */
#include "shop/ui/coupon_wallet_page.h"

#include "api/site_config_service.h"
#include "connection/ui/settings_page_scaffold.h"
#include "core/app_navigator.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/centered_max_width.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/icon_badge_button.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/load_error_view.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/skeleton_block.h"
#include "home/main_shell_interface.h"
#include "shop/coupon_wallet_controller.h"
#include "shop/plans_view.h"
#include "shop/ui/coupon_tile.h"
#include "shop/ui/coupon_tile_view.h"
#include "shop/ui/plans_icons.h"
#include "shop/ui/redeem_code_dialog.h"
#include "shop/ui/shop_icons.h"
#include "shop/ui/unusable_section_header.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int kTileGap = 10;
constexpr int kSectionGap = 16;
const TextStyle kSectionStyle{13, 600, 1.35, {}};
const TextStyle kNoneUsableStyle{14, 400, 1.45, {}};
const QString kShellRoute = QStringLiteral("/shell");

// The view is made without a parent; the layout it is added to gives it one. The colour role,
// rather than a fixed colour, lets it follow the palette.
PlainTextView* secondaryText(const QString& text, const TextStyle& style) {
    auto* view = new PlainTextView(text, style);
    view->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    return view;
}

// Pops the root navigator until "/shell" is on top (or nothing is left to pop).
void popBackToShell() {
    AppNavigator* navigator = AppNavigator::instance();
    if (!navigator) return;
    QString route = navigator->currentRouteName();
    while (route != kShellRoute && navigator->canPop()) {
        navigator->pop();
        const QString next = navigator->currentRouteName();
        // A pop the router defers (it is building a page) changes nothing yet.
        if (next == route) break;
        route = next;
    }
}
}  // namespace

CouponWalletPage::CouponWalletPage(CouponWalletController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("CouponWalletPage"));
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the viewport from painting its own background, so what lies behind the list shows
    // through.
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QWidget;
    m_list = new QVBoxLayout(column);
    m_list->setContentsMargins(0, 8, 0, 24);
    m_list->setSpacing(kTileGap);
    auto* centred = new CenteredMaxWidth(column, kMaxContentWidth);
    centred->setAutoFillBackground(false);
    m_scroll->setWidget(centred);

    // The refresh and retry callbacks capture the controller instead of the page, so they do not
    // touch page members. The page holds it by reference, so the controller must outlive the page.
    CouponWalletController* wallet = &m_controller;
    m_refresh = new CooldownRefreshView(m_scroll, [wallet] { return wallet->refresh(); });
    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(m_refresh);
    m_scaffold = new SettingsPageScaffold(body, this);
    m_scaffold->setContentColumn(kMaxContentWidth);
    m_scaffold->setTitleKey(QStringLiteral("coupons.title"));
    m_redeem = new IconBadgeButton(
        PlansIcons::cardGiftcard, [] { fireAndForget(redeemAndRefreshWallet()); },
        [] { return appText(QStringLiteral("plans.redeem.action")); });
    m_scaffold->addAction(m_redeem);
    // Without this service the button keeps the visibility set by the direct call below; with it,
    // a config change shows or hides the button while the page is open.
    if (auto* site = ServiceRegistry::instance().find<SiteConfigService>())
        connect(site, &SiteConfigService::configChanged, this, &CouponWalletPage::refreshRedeemButton);
    refreshRedeemButton();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    // Passing the page as context ends these connections when it is destroyed, so the lambdas
    // cannot run on a deleted page.
    connect(&m_controller, &CouponWalletController::walletChanged, this, [this] { scheduleRebuild(); });
    connect(&m_controller, &CouponWalletController::loadingChanged, this, [this] { scheduleRebuild(); });
    connect(&m_controller, &CouponWalletController::loadedChanged, this, [this] { scheduleRebuild(); });
    connect(&m_controller, &CouponWalletController::errorChanged, this, [this] { scheduleRebuild(); });
    // Started before the first rebuild, so a loading flag raised straight away already brings up
    // the placeholders. The direct rebuild then gives the page a body without waiting for the
    // event loop.
    fireAndForget(m_controller.refresh());
    rebuild();
}

IconBadgeButton* CouponWalletPage::redeemButton() const {
    // isHidden() reads the button's own flag. isVisible() would also be false while the page
    // itself is not shown yet.
    return m_redeem->isHidden() ? nullptr : m_redeem;
}

void CouponWalletPage::refreshRedeemButton() {
    m_redeem->setVisible(giftcardsEnabled());
}

void CouponWalletPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) scheduleRebuild();
    QWidget::changeEvent(event);
}

// The controller's fields change together at the end of a refresh: one
// rebuild after the last of them.
void CouponWalletPage::scheduleRebuild() {
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    // Queued, so the controller can finish changing its other fields before they are read. With
    // the page as receiver, Qt drops the call if the page is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void CouponWalletPage::clearBody() {
    // takeAt() hands over the layout item but not its widget, so both need freeing. Spacings and
    // stretches have no widget, and for them just the item goes.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop; without hiding, old rows could show among the new
            // ones until then.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The widgets are about to be deleted, so their pointers are dropped here. The rebuild then
    // sets just the ones it shows, which is what the accessors rely on.
    m_skeletons.clear();
    m_usableTiles.clear();
    m_unusableTiles.clear();
    m_error = nullptr;
    m_empty = nullptr;
    m_usableLabel = nullptr;
    m_noneUsable = nullptr;
    m_unusableHeader = nullptr;
}

void CouponWalletPage::rebuild() {
    // Cleared first, so a change arriving during the rebuild can queue another one.
    m_rebuildPending = false;
    clearBody();
    // Placeholders need both flags: loaded false and loading true. During a later refresh loaded
    // is true, so the existing list stays on screen instead of flashing away.
    if (!m_controller.loaded() && m_controller.loading()) {
        for (int i = 0; i < kSkeletonCount; ++i) {
            auto* block = new SkeletonBlock(std::nullopt, kSkeletonHeight, kSkeletonRadius);
            m_skeletons.append(block);
            m_list->addWidget(block);
        }
        m_list->addStretch(1);
        return;
    }
    // Likewise, a refresh that fails once a wallet is loaded leaves the list in place and does not
    // show this view.
    if (!m_controller.loaded() && m_controller.error()) {
        CouponWalletController* wallet = &m_controller;
        m_error = new LoadErrorView(*m_controller.error(), [wallet] { fireAndForget(wallet->refresh()); });
        m_list->addSpacing(48);
        m_list->addWidget(m_error);
        m_list->addStretch(1);
        return;
    }
    const CouponTileSections sections = CouponTileSections::of(m_controller.wallet());
    if (sections.usable.isEmpty() && sections.unusable.isEmpty()) {
        m_empty = new IllustratedEmptyState(ShopIcons::localOffer, appText(QStringLiteral("coupons.empty")));
        m_list->addSpacing(48);
        m_list->addWidget(m_empty);
        m_list->addStretch(1);
        return;
    }
    // The tile is captured by value because the sections are local to this rebuild, while the tap
    // can come long after it.
    const auto tileFor = [this](const CouponTile& tile) {
        return new CouponTileView(tile, [this, tile] { onTileTapped(tile); });
    };
    // Reached with at least one item in the wallet, so an empty usable list means that the rest
    // are all unusable.
    if (sections.usable.isEmpty()) {
        m_noneUsable = secondaryText(appText(QStringLiteral("coupons.noneUsable")), kNoneUsableStyle);
        m_list->addWidget(m_noneUsable);
    } else {
        m_usableLabel = secondaryText(appText(QStringLiteral("coupons.section.usable")), kSectionStyle);
        m_list->addWidget(m_usableLabel);
        for (const CouponTile& tile : sections.usable) {
            m_usableTiles.append(tileFor(tile));
            m_list->addWidget(m_usableTiles.last());
        }
    }
    if (!sections.unusable.isEmpty()) {
        // The layout already puts 10 between neighbouring widgets, so adding 16 − 10 = 6 makes the
        // section gap 16.
        m_list->addSpacing(kSectionGap - kTileGap);
        m_unusableHeader = new UnusableSectionHeader(static_cast<int>(sections.unusable.size()), m_showUnusable,
                                                     [this] { toggleUnusable(); });
        m_list->addWidget(m_unusableHeader);
        // Tiles are made for a closed section too, so opening it needs no rebuild. The stored
        // choice decides how they start out.
        for (const CouponTile& tile : sections.unusable) {
            CouponTileView* view = tileFor(tile);
            view->setVisible(m_showUnusable);
            m_unusableTiles.append(view);
            m_list->addWidget(view);
        }
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    m_list->addStretch(1);
}

void CouponWalletPage::toggleUnusable() {
    m_showUnusable = !m_showUnusable;
    if (m_unusableHeader) m_unusableHeader->setOpen(m_showUnusable);
    // as_const keeps the loop from detaching the list, which would copy it if it were shared.
    for (CouponTileView* view : std::as_const(m_unusableTiles)) view->setVisible(m_showUnusable);
}

void CouponWalletPage::onTileTapped(const CouponTile& tile) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(tile.code);
    AppToast::success(appText(QStringLiteral("activity.newUserCoupon.copied")), this);
    // Gift cards and unavailable coupons end here, with the code copied and the page still open.
    if (!tile.isCoupon || !tile.isAvailable()) return;
    auto* shell = ServiceRegistry::instance().find<MainShellInterface>();
    if (!shell) return;
    // The tab is switched before popping, so the plans are already selected when the shell comes
    // into view. Popping comes last because it can take this page away, and nothing may use it
    // after that.
    shell->switchTab(MainShellInterface::kPlansTab);
    popBackToShell();
}

QWidget* createCouponWalletPage() {
    auto* wallet = ServiceRegistry::instance().find<CouponWalletController>();
    // The page is returned without a parent, so the caller has to take ownership of it.
    return wallet ? new CouponWalletPage(*wallet) : nullptr;
}

#include "moc_coupon_wallet_page.cpp"
