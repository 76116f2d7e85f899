#pragma once

#include "core/core_enums.h"
#include "shop/plans_view.h"
#include "shop/ui/plan_card.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>

class AppScrollArea;
class CooldownRefreshView;
class DelistedNotice;
class PackCategoryChips;
class PlanCatalogController;
class PlanList;

// One page of the plans tab. The pack page shows the delisted notice when
// there is one, the category chips when both categories have plans, then
// pull-to-refresh (the catalogue's reload, 60 s) around a scroll view of
// the shown category's PlanList; the partner page only the refresh view and
// the list of partner plans. Each list keeps its scroll position under its
// list key while the tab lives.
class PlansPage : public QWidget {
    Q_OBJECT

public:
    PlansPage(PlanKind kind, PlanCatalogController& catalog, PlanCheckoutOpener openCheckout,
              QHash<QString, int>& scrollPositions, std::function<void(PackCategory)> onCategory,
              QWidget* parent = nullptr);

    // The page's part of the view (the pack page takes the shown category
    // and the user's current plan).
    void setContent(const PlansView& view, PageState status, std::optional<qint64> currentPlanId);

    PlanKind kind() const { return m_kind; }
    PlanList* list() const { return m_list; }
    // Null while not shown.
    DelistedNotice* notice() const;
    PackCategoryChips* chips() const;
    CooldownRefreshView* refreshView() const { return m_refresh; }
    AppScrollArea* scrollArea() const { return m_scroll; }

private:
    void restoreScroll(const QString& key);

    PlanKind m_kind;
    QHash<QString, int>& m_scrollPositions;
    DelistedNotice* m_notice = nullptr;
    PackCategoryChips* m_chips = nullptr;
    AppScrollArea* m_scroll;
    CooldownRefreshView* m_refresh;
    PlanList* m_list;
};
