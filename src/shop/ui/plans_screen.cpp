/*
 * Assembles the plans tab and keeps it in step with the catalogue, the user and the subscription.
 * Change signals lead to scheduleRebuild(), which queues one rebuild(); that computes a PlansView
 * and shows the error, the skeleton or the content, and in the last case passes the view to both
 * pages. The user's choice of kind and category is kept in m_selectedKind and m_selectedCategory,
 * while m_view holds what can really be shown. A focus request takes its own path through
 * showPlan(), which selects the plan, then scrolls to it and flashes it after the next frame.
 */
#include "shop/ui/plans_screen.h"

#include "account/user_controller.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/frame_scheduler.h"
#include "core/service_registry.h"
#include "core/timer_service.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/background_surface.h"
#include "core/ui/kit/centered_max_width.h"
#include "core/ui/kit/load_error_view.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/skeleton_block.h"
#include "home/ui/new_user_coupon_banner_factory.h"
#include "shop/plan_catalog_controller.h"
#include "shop/plan_repository.h"
#include "shop/ui/plan_kind_switch.h"
#include "shop/ui/plan_list.h"
#include "shop/ui/plans_page.h"
#include "shop/ui/plans_pager.h"
#include "shop/ui/plans_title_bar.h"
#include "shop/ui/scroll_into_view.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The body's own side room: the lists keep the rest for the cards' glow.
constexpr int kBodyPadding = 16 - PlanList::kGlowMargin;
// Added to kBodyPadding this gives 16 again, so rows without a glow line up with the cards.
constexpr int kRowInset = PlanList::kGlowMargin;

// Must stay the inverse of kindOfPage(), since taps go from kind to page and swipes from page to
// kind.
int pageOf(PlanKind kind) {
    return kind == PlanKind::partner ? 1 : 0;
}

PlanKind kindOfPage(int page) {
    return page == 1 ? PlanKind::partner : PlanKind::pack;
}

// No controller and no loaded user both come out as an empty value, so callers need only one
// check.
std::optional<UserInfo> userInfoNow() {
    const auto* user = ServiceRegistry::instance().find<UserController>();
    return user ? user->userInfo() : std::nullopt;
}

std::optional<UserSubscription> subscriptionNow() {
    const auto* user = ServiceRegistry::instance().find<UserController>();
    return user ? user->subscription() : std::nullopt;
}

// A box that places its children by hand whenever it is resized.
class PlacedBox final : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> onResize;

protected:
    void resizeEvent(QResizeEvent*) override {
        if (onResize) onResize();
    }
};
}  // namespace

PlansScreen::PlansScreen(PlanCatalogController& catalog, PlanCheckoutOpener openCheckout, QWidget* parent)
    : QWidget(parent), m_catalog(&catalog) {
    BackgroundSurface::install(this);
    setObjectName(QStringLiteral("PlansScreen"));
    m_titleBar = new PlansTitleBar(catalog, this);

    m_body = new QWidget;
    m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);

    // The blocks keep their height; what the page cannot hold is cut at its bottom.
    auto* skeletonBox = new PlacedBox(m_body);
    m_skeletonBox = skeletonBox;
    for (int i = 0; i < kSkeletonCount; ++i)
        m_skeletons.append(new SkeletonBlock(std::nullopt, kSkeletonHeight, kSkeletonRadius, m_skeletonBox));
    skeletonBox->onResize = [this] {
        // The width is held at zero or more, as a box narrower than both insets would give a
        // negative one. Block i starts i times (height + gap) below the first.
        const int width = std::max(0, m_skeletonBox->width() - 2 * kRowInset);
        for (int i = 0; i < m_skeletons.size(); ++i)
            m_skeletons[i]->setGeometry(kRowInset, kRowInset + i * (kSkeletonHeight + kSkeletonGap), width,
                                        kSkeletonHeight);
    };
    m_skeletonBox->hide();
    bodyLayout->addWidget(m_skeletonBox, 1);

    m_content = new QWidget(m_body);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The banner is optional twice over: the factory may not be registered, and it may return
    // null.
    if (auto* coupons = ServiceRegistry::instance().find<NewUserCouponBannerFactory>()) {
        m_couponBanner = coupons->createNewUserCouponBanner(m_content, QMargins(kRowInset, 12, kRowInset, 4));
        if (m_couponBanner) column->addWidget(m_couponBanner);
    }
    m_kindSwitch = new PlanKindSwitch(
        m_selectedKind, [this](PlanKind kind) { switchKind(kind); }, m_content);
    m_kindSwitch->hide();
    column->addWidget(m_kindSwitch, 0, Qt::AlignHCenter);

    auto* holder = new PlacedBox(m_content);
    m_pagesHolder = holder;
    m_packPage = new PlansPage(
        PlanKind::pack, catalog, openCheckout, m_scrollPositions,
        [this](PackCategory category) { selectPackCategory(category); }, holder);
    // The partner page has no category chips, so its category callback stays empty.
    m_partnerPage = new PlansPage(PlanKind::partner, catalog, openCheckout, m_scrollPositions, {}, holder);
    // Until a pager exists the pages lie on top of each other, each filling the holder, and
    // visibility picks one. Afterwards the pager places them and only the pager is resized here.
    holder->onResize = [this] {
        if (m_pager) {
            m_pager->setGeometry(m_pagesHolder->rect());
            return;
        }
        m_packPage->setGeometry(m_pagesHolder->rect());
        m_partnerPage->setGeometry(m_pagesHolder->rect());
    };
    column->addWidget(holder, 1);
    bodyLayout->addWidget(m_content, 1);

    m_centred = new CenteredMaxWidth(m_body, kMaxContentWidth, this, kBodyPadding);
    m_titleBar->setContentColumn(kMaxContentWidth, kBodyPadding);

    connect(&catalog, &PlanCatalogController::statusChanged, this, &PlansScreen::scheduleRebuild);
    connect(&catalog, &PlanCatalogController::plansChanged, this, &PlansScreen::scheduleRebuild);
    connect(&catalog, &PlanCatalogController::errorMessageChanged, this, &PlansScreen::scheduleRebuild);
    connect(&catalog, &PlanCatalogController::focusRequestChanged, this, &PlansScreen::showPlan);
    if (auto* user = ServiceRegistry::instance().find<UserController>()) {
        connect(user, &UserController::userInfoChanged, this, &PlansScreen::scheduleRebuild);
        connect(user, &UserController::subscriptionChanged, this, &PlansScreen::scheduleRebuild);
    }
    // The first build runs directly, so the screen has its content state before it is first shown.
    rebuild();
}

LoadErrorView* PlansScreen::errorView() const {
    return m_error && !m_error->isHidden() ? m_error : nullptr;
}

PlanKindSwitch* PlansScreen::kindSwitch() const {
    return m_kindSwitch->isHidden() ? nullptr : m_kindSwitch;
}

PlansPage* PlansScreen::shownPage() const {
    // Follows the kind shown by the last rebuild, which can differ from the selected one.
    return m_view.shownKind == PlanKind::partner ? m_partnerPage : m_packPage;
}

void PlansScreen::scheduleRebuild() {
    // Several signals in a row, such as status, plans and error message, end in a single rebuild.
    // The queued call is bound to this object and is dropped if the screen is destroyed first.
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(
        this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void PlansScreen::showSkeleton(bool shown) {
    m_skeletonBox->setVisible(shown);
}

void PlansScreen::showError(bool shown, const QString& message) {
    if (!shown) {
        if (m_error) m_error->hide();
        return;
    }
    if (!m_error) {
        // The retry callback holds a guarded pointer and not the screen, so it stays valid
        // whichever of the two goes first.
        QPointer<PlanCatalogController> catalog = m_catalog;
        m_error = new LoadErrorView(
            message, [catalog] { fireAndForget(reloadCatalogue(catalog)); }, m_body);
        static_cast<QVBoxLayout*>(m_body->layout())->insertWidget(0, m_error, 1, Qt::AlignVCenter);
    } else if (m_error->messageView()->text() != message) {
        // A new failure's text.
        m_error->hide();
        // Deletion waits for the event loop, so a handler of the old view that is still running
        // can finish.
        m_error->deleteLater();
        QPointer<PlanCatalogController> catalog = m_catalog;
        m_error = new LoadErrorView(
            message, [catalog] { fireAndForget(reloadCatalogue(catalog)); }, m_body);
        static_cast<QVBoxLayout*>(m_body->layout())->insertWidget(0, m_error, 1, Qt::AlignVCenter);
    }
    m_error->show();
}

void PlansScreen::rebuild() {
    // Cleared first, so a signal raised during the rebuild can queue another one.
    m_rebuildPending = false;
    if (!m_catalog) return;
    const std::optional<UserInfo> user = userInfoNow();
    m_view = PlansView::of(m_catalog->status(), m_catalog->plans(), user, subscriptionNow(), m_selectedKind,
                           m_selectedCategory);
    // The error is tested before the skeleton, and each of these branches hides the other two
    // areas and returns, which leaves the pages with their previous content.
    if (m_view.showsError) {
        showSkeleton(false);
        m_content->hide();
        showError(true, m_catalog->errorMessage().value_or(appText(QStringLiteral("error.load_failed"))));
        return;
    }
    showError(false, {});
    if (m_view.showsSkeleton) {
        m_content->hide();
        showSkeleton(true);
        return;
    }
    showSkeleton(false);
    m_content->show();

    m_kindSwitch->setVisible(m_view.bothKinds);
    m_kindSwitch->setShown(m_view.shownKind);
    // Created the first time both kinds have something to show and kept from then on, even if one
    // kind disappears later. It takes both pages as its children.
    if (m_view.bothKinds && !m_pager) {
        m_pager = new PlansPager(
            m_packPage, m_partnerPage, pageOf(m_selectedKind),
            [this](int page) {
                // The pager has already started moving, so only the selection and the switch are
                // updated here. The rebuild is queued and runs after the wheel event has been
                // handled.
                m_selectedKind = kindOfPage(page);
                m_kindSwitch->setShown(m_selectedKind);
                scheduleRebuild();
            },
            m_pagesHolder);
        // A scroll area gets its wheel events on the viewport, so the filter has to sit there and
        // not on the scroll area.
        m_pager->watchForSwipes(m_packPage->scrollArea()->viewport());
        m_pager->watchForSwipes(m_partnerPage->scrollArea()->viewport());
        // The holder may already have its final size, in which case no resize event would come to
        // place the new pager.
        m_pager->setGeometry(m_pagesHolder->rect());
        m_pager->show();
    }
    if (m_pager) {
        m_pager->setSwipeEnabled(m_view.bothKinds);
        // One kind only: its page alone, whatever the pager showed.
        if (!m_view.bothKinds) m_pager->jumpToPage(pageOf(m_view.shownKind));
    } else {
        m_packPage->setVisible(m_view.shownKind == PlanKind::pack);
        m_partnerPage->setVisible(m_view.shownKind == PlanKind::partner);
    }
    const PageState status = m_catalog->status();
    // Both pages are filled whichever is shown, so the other one is ready when a swipe brings it
    // in.
    m_packPage->setContent(m_view, status, user ? user->planId : std::nullopt);
    m_partnerPage->setContent(m_view, status, std::nullopt);
}

void PlansScreen::switchKind(PlanKind kind) {
    // Also ends calls for a kind that a swipe has already selected.
    if (kind == m_selectedKind) return;
    m_selectedKind = kind;
    if (m_pager) m_pager->animateToPage(pageOf(kind));
    m_kindSwitch->setShown(kind);
    rebuild();
}

void PlansScreen::selectPackCategory(PackCategory category) {
    if (category == m_selectedCategory) return;
    m_selectedCategory = category;
    rebuild();
}

void PlansScreen::showPlan(std::optional<qint64> planId) {
    // An empty id stops here, so clearing the request at the end cannot start a second pass.
    if (!planId || !m_catalog) return;
    const QList<Plan>& plans = m_catalog->plans();
    const auto found =
        std::find_if(plans.begin(), plans.end(), [&planId](const Plan& plan) { return plan.id == *planId; });
    if (found == plans.end()) return;
    // Copied, because the steps below rebuild the screen and should not depend on a reference into
    // the catalogue's list.
    const Plan plan = *found;
    if (plan.kind != m_selectedKind) switchKind(plan.kind);
    const PackCategory category = packCategoryOf(plan);
    if (plan.kind == PlanKind::pack && category != m_selectedCategory) selectPackCategory(category);

    const std::optional<UserInfo> user = userInfoNow();
    // Computed afresh, since m_view may be older than the catalogue while a rebuild is still
    // queued.
    const PlansView view =
        PlansView::of(m_catalog->status(), plans, user, subscriptionNow(), m_selectedKind, m_selectedCategory);
    const QList<Plan>& list = plan.kind == PlanKind::partner
                                  ? view.partners
                                  : (category == PackCategory::lifetime ? view.lifetimePacks : view.subscriptionPacks);
    const bool listed = std::any_of(list.begin(), list.end(), [&plan](const Plan& p) { return p.id == plan.id; });
    // A plan can be in the catalogue and yet be left out of the lists for this user; then nothing
    // is selected or scrolled.
    if (!listed) return;
    // Stored before rebuild() and syncExpanded(), so both run with the new choice in place.
    m_catalog->selectedByTab()[planListKey(plan.kind, category)] = plan.id;
    rebuild();
    (plan.kind == PlanKind::partner ? m_partnerPage : m_packPage)->list()->syncExpanded();

    QPointer<PlansScreen> self(this);
    const qint64 id = plan.id;
    // Waits for the frame so that the card is laid out before its position is used. The id is
    // captured by value, which lets the request be cleared right away.
    FrameScheduler::instance().addPostFrameCallback([self, id] {
        if (self) fireAndForget(bringIntoView(self, id));
    });
    m_catalog->setFocusRequest(std::nullopt);
}

// Static and given a guarded pointer by value, because the screen can be destroyed while the
// coroutine is suspended; a member coroutine would be left with a dangling this.
QCoro::Task<> PlansScreen::bringIntoView(QPointer<PlansScreen> screen, qint64 planId) {
    if (!screen || !screen->m_catalog) co_return;
    QPointer<PlanCatalogController> catalog = screen->m_catalog;
    // Null when no card is registered for the plan or it is already gone; the flash is then
    // requested after a pause, without scrolling.
    auto* card = qobject_cast<PlanCard*>(catalog->cardContexts().value(planId).data());
    if (card) {
        QCoro::Task<> scrolling = scrollIntoView(card, kFocusAlignment, kFocusScroll);
        co_await scrolling;
        QCoro::Task<> pausing = TimerService::instance().sleepFor(kFocusPause);
        co_await pausing;
    } else {
        QCoro::Task<> pausing = TimerService::instance().sleepFor(kOffScreenPause);
        co_await pausing;
    }
    // Both pointers are tested again, as either object may have been destroyed during the waits.
    if (screen && catalog) requestPlanFlash(*catalog, planId);
}

void PlansScreen::resizeEvent(QResizeEvent*) {
    m_titleBar->setGeometry(0, 0, width(), PlansTitleBar::kHeight);
    // The body takes what the title bar leaves, and zero if the window is lower than the bar.
    m_centred->setGeometry(0, PlansTitleBar::kHeight, width(), std::max(0, height() - PlansTitleBar::kHeight));
}

void PlansScreen::paintEvent(QPaintEvent*) {
    BackgroundSurface::paint(this);
}

void PlansScreen::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) scheduleRebuild();
    QWidget::changeEvent(event);
}

// Returns null when the catalogue controller or the plan repository is not registered, so the
// caller must check. The screen is created without a parent and has to be given one or deleted by
// the caller.
QWidget* createPlansScreen(PlanCheckoutOpener openCheckout) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    // The catalogue is made from the plan repository at its first lookup.
    if (!registry.isRegistered<PlanCatalogController>() || !registry.isRegistered<PlanRepository>()) return nullptr;
    return new PlansScreen(registry.get<PlanCatalogController>(), std::move(openCheckout));
}

#include "moc_plans_screen.cpp"
