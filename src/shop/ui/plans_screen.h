#pragma once

#include "shop/plans_view.h"
#include "shop/ui/plan_card.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class CenteredMaxWidth;
class LoadErrorView;
class PlanCatalogController;
class PlanKindSwitch;
class PlansPage;
class PlansPager;
class PlansTitleBar;
class SkeletonBlock;

// The plans tab (tab 2 of the shell): the title bar, then, centred at most
// 1080 wide, the catalogue of PlanCatalogController. A failed first load
// shows the error with a retry, a first load the skeleton; otherwise the
// new-user coupon banner, the kind switch and the two-page pager when both
// kinds have plans (else the one page of the kind there is). The shown kind
// and pack category are the tab's selections while both sides have plans.
// A focus request of the catalogue brings its plan into view: the plan's
// page and category, its card expanded, scrolled to and flashed.
class PlansScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxContentWidth = 1080;
    static constexpr int kSkeletonCount = 3;
    static constexpr int kSkeletonHeight = 280;
    static constexpr qreal kSkeletonRadius = 20;
    static constexpr int kSkeletonGap = 20;
    static constexpr std::chrono::milliseconds kFocusScroll{260};
    static constexpr double kFocusAlignment = 0.1;
    static constexpr std::chrono::milliseconds kFocusPause{150};
    static constexpr std::chrono::milliseconds kOffScreenPause{300};

    // Without an opener the buy buttons are drawn disabled.
    PlansScreen(PlanCatalogController& catalog, PlanCheckoutOpener openCheckout = {}, QWidget* parent = nullptr);

    PlanKind selectedKind() const { return m_selectedKind; }
    PackCategory selectedPackCategory() const { return m_selectedCategory; }
    const PlansView& view() const { return m_view; }

    // Shows the other kind's page (moving the pager over 260 ms); the same
    // kind does nothing.
    void switchKind(PlanKind kind);
    void selectPackCategory(PackCategory category);
    // The reaction to a focus request: none does nothing.
    void showPlan(std::optional<qint64> planId);

    PlansTitleBar* titleBar() const { return m_titleBar; }
    // Null while not shown.
    LoadErrorView* errorView() const;
    const QList<SkeletonBlock*>& skeletons() const { return m_skeletons; }
    PlanKindSwitch* kindSwitch() const;
    // The pager, made when both kinds first had plans.
    PlansPager* pager() const { return m_pager; }
    PlansPage* packPage() const { return m_packPage; }
    PlansPage* partnerPage() const { return m_partnerPage; }
    // The page the user sees now.
    PlansPage* shownPage() const;
    QWidget* couponBanner() const { return m_couponBanner; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void showSkeleton(bool shown);
    void showError(bool shown, const QString& message);
    static QCoro::Task<> bringIntoView(QPointer<PlansScreen> screen, qint64 planId);

    QPointer<PlanCatalogController> m_catalog;
    PlanKind m_selectedKind = PlanKind::pack;
    PackCategory m_selectedCategory = PackCategory::subscription;
    PlansView m_view;
    bool m_rebuildPending = false;
    QHash<QString, int> m_scrollPositions;
    PlansTitleBar* m_titleBar;
    CenteredMaxWidth* m_centred;
    QWidget* m_body;
    QWidget* m_content;
    QWidget* m_couponBanner = nullptr;
    PlanKindSwitch* m_kindSwitch;
    PlansPage* m_packPage;
    PlansPage* m_partnerPage;
    PlansPager* m_pager = nullptr;
    QWidget* m_pagesHolder;
    LoadErrorView* m_error = nullptr;
    QWidget* m_skeletonBox;
    QList<SkeletonBlock*> m_skeletons;
};

// The tab's page over the shell's plan catalogue (made by its lookup);
// nullptr while the catalogue cannot be made (no plan repository).
QWidget* createPlansScreen(PlanCheckoutOpener openCheckout = {});
