/*
 * Lays out one plans page and fills it from a PlansView. The constructor builds the fixed
 * structure, with the notice and the chips on the pack page only, and setContent() then updates it
 * on each change. When the list key changes, setContent() saves the scroll offset of the old list,
 * swaps the content and restores the offset stored for the new key. The offsets live in a hash
 * owned outside the page and held by reference, so it must outlive the page.
 */
#include "shop/ui/plans_page.h"

#include "core/frame_scheduler.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "shop/plan_catalog_controller.h"
#include "shop/ui/delisted_notice.h"
#include "shop/ui/pack_category_chips.h"
#include "shop/ui/plan_list.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace {
// The notice and the chips line up with the cards, inside the list's room
// for their glow.
constexpr int kSideInset = PlanList::kGlowMargin;
}  // namespace

PlansPage::PlansPage(PlanKind kind, PlanCatalogController& catalog, PlanCheckoutOpener openCheckout,
                     QHash<QString, int>& scrollPositions, std::function<void(PackCategory)> onCategory,
                     QWidget* parent)
    : QWidget(parent), m_kind(kind), m_scrollPositions(scrollPositions) {
    setObjectName(kind == PlanKind::pack ? QStringLiteral("PackPage") : QStringLiteral("PartnerPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (kind == PlanKind::pack) {
        m_notice = new DelistedNotice(this);
        m_notice->hide();
        auto* noticeRow = new QVBoxLayout;
        noticeRow->setContentsMargins(kSideInset, 4, kSideInset, 4);
        noticeRow->addWidget(m_notice);
        layout->addLayout(noticeRow);
        m_chips = new PackCategoryChips(PackCategory::subscription, std::move(onCategory), this);
        m_chips->hide();
        auto* chipsRow = new QVBoxLayout;
        chipsRow->setContentsMargins(kSideInset, 4, kSideInset, 0);
        chipsRow->addWidget(m_chips);
        layout->addLayout(chipsRow);
    }
    m_scroll = new AppScrollArea;
    m_list = new PlanList(catalog, std::move(openCheckout));
    m_scroll->setWidget(m_list);
    // The reload callback keeps a guarded pointer, which turns null if the catalogue is destroyed
    // while the page still exists.
    QPointer<PlanCatalogController> owner(&catalog);
    m_refresh = new CooldownRefreshView(
        m_scroll, [owner] { return reloadCatalogue(owner); }, this);
    layout->addWidget(m_refresh, 1);
}

DelistedNotice* PlansPage::notice() const {
    // isHidden() reports the widget's own hidden flag, so a notice that is switched on still
    // counts while the whole page is out of sight. On the partner page the pointer itself is null.
    return m_notice && !m_notice->isHidden() ? m_notice : nullptr;
}

PackCategoryChips* PlansPage::chips() const {
    return m_chips && !m_chips->isHidden() ? m_chips : nullptr;
}

void PlansPage::setContent(const PlansView& view, PageState status, std::optional<qint64> currentPlanId) {
    const bool pack = m_kind == PlanKind::pack;
    const QString key = pack ? planListKey(PlanKind::pack, view.shownCategory) : planListKey(PlanKind::partner);
    const QString before = m_list->listKey();
    // An empty old key means the list was never filled, so there is no offset to save or restore.
    const bool keyChanged = !before.isEmpty() && before != key;
    // Must run before the list gets its new content, while the scroll bar still holds the old
    // list's offset.
    if (keyChanged) m_scrollPositions.insert(before, m_scroll->verticalScrollBar()->value());
    if (pack) {
        m_notice->setVisible(view.delistedPlanName.has_value());
        if (view.delistedPlanName) m_notice->setPlanName(*view.delistedPlanName);
        m_chips->setVisible(view.bothCategories);
        m_chips->setCounts(static_cast<int>(view.subscriptionPacks.size()),
                           static_cast<int>(view.lifetimePacks.size()));
        m_chips->setShown(view.shownCategory);
    }
    m_list->setContent(status, m_kind, pack ? view.packList() : view.partners, key,
                       pack ? currentPlanId : std::nullopt);
    if (keyChanged) restoreScroll(key);
}

void PlansPage::restoreScroll(const QString& key) {
    // A list that was not shown before has no entry and starts at the top.
    const int position = m_scrollPositions.value(key, 0);
    // The scroll bar clamps to its present range: a stored 900 with a maximum of 400 lands on 400,
    // and the callback after the frame sets 900 again.
    m_scroll->verticalScrollBar()->setValue(position);
    // Once the new list is laid out its range may allow more.
    QPointer<AppScrollArea> scroll(m_scroll);
    FrameScheduler::instance().addPostFrameCallback([scroll, position] {
        if (scroll) scroll->verticalScrollBar()->setValue(position);
    });
}

#include "moc_plans_page.cpp"
