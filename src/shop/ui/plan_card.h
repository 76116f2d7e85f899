#pragma once

#include "shop/plan.h"
#include "shop/ui/card_gradient.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class AppAnimation;
class PlainTextView;
class PlanBuyButton;
class PlanCardHeader;
class PlanCatalogController;
class PlanFeatureList;
class PlanPeriodPicker;
class PlanStatsRow;
class QVBoxLayout;

// Opens the checkout of a plan for a period at its price, with the plan's
// accent colour; completes when the checkout ends.
using PlanCheckoutOpener = std::function<QCoro::Task<>(Plan plan, PeriodKey period, qint64 price, QColor accent)>;

// One expandable card of the plans tab. It holds the plan's prices and the
// selected period (from the preferred one; kept while the prices have it),
// the busy state of a purchase, and the flash (600 ms forward and back,
// twice) run when the catalogue's flash request names its plan. It keeps
// itself in the catalogue's on-screen cards while it lives. Collapsed it is
// its header; expanded (260 ms) the statistics of the selected period, the
// features, the footnote, the period picker (two periods or more) and the
// buy section follow. A plan without a priced period draws nothing.
class PlanCard : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 20;
    static constexpr std::chrono::milliseconds kFlashDuration{600};
    static constexpr int kFlashRuns = 2;
    static constexpr std::chrono::milliseconds kExpandDuration{260};
    static constexpr int kBodyPadding = 16;

    PlanCard(Plan plan, bool expanded, std::function<void()> onToggle, PlanCheckoutOpener openCheckout,
             PlanCatalogController* catalog, QWidget* parent = nullptr);
    ~PlanCard() override;

    // Another plan object for the same card: new prices, and the preferred
    // period when the selected one lost its price.
    void setPlan(Plan plan);
    void setExpanded(bool expanded);
    void setOnToggle(std::function<void()> onToggle);
    void setCheckoutOpener(PlanCheckoutOpener openCheckout);

    const Plan& plan() const { return m_plan; }
    const PeriodPrices& prices() const { return m_prices; }
    PeriodKey selectedPeriod() const { return m_selectedPeriod; }
    void selectPeriod(PeriodKey period);
    bool isExpanded() const { return m_expanded; }
    bool isBusy() const { return m_busy; }
    // No period is offered, or the selected one has no price: nothing shows.
    bool drawsNothing() const;
    CardGradient gradient() const { return planCardGradient(m_plan); }

    // 0 (collapsed) … 1 (expanded).
    double expansion() const;
    // The flash now, 0 … 1, and whether a flash is running.
    double flashValue() const;
    bool isFlashing() const;
    QColor borderColor() const;
    qreal borderWidth() const;

    PlanCardHeader* header() const { return m_header; }
    // The expanded parts; nullptr before the first expansion or when absent.
    PlanStatsRow* statsRow() const { return m_stats; }
    PlanFeatureList* featureList() const { return m_features; }
    PlainTextView* footnote() const { return m_footnote; }
    PlanPeriodPicker* periodPicker() const { return m_picker; }
    PlanBuyButton* buyButton() const { return m_buy; }
    PlainTextView* notRenewableNote() const { return m_note; }

    // Busy while the checkout runs; cleared however it ends (an error passes on).
    QCoro::Task<> buy();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // The flash moved (the list paints the glow around the card).
    void flashChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void registerOnScreen();
    void refreshHeader();
    void ensureBody();
    void refreshBody();
    void refreshBuySection();
    void placeParts();
    void startFlash();
    void onFlashStep();
    int bodyHeight(int width) const;

    Plan m_plan;
    PeriodPrices m_prices;
    PeriodKey m_selectedPeriod;
    bool m_expanded;
    bool m_busy = false;
    std::function<void()> m_onToggle;
    PlanCheckoutOpener m_openCheckout;
    QPointer<PlanCatalogController> m_catalog;
    PlanCardHeader* m_header;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    PlanStatsRow* m_stats = nullptr;
    PlanFeatureList* m_features = nullptr;
    PlainTextView* m_footnote = nullptr;
    PlanPeriodPicker* m_picker = nullptr;
    PlanBuyButton* m_buy = nullptr;
    PlainTextView* m_note = nullptr;
    AppAnimation* m_expand;
    AppAnimation* m_flash;
    int m_flashLegsLeft = 0;
};
