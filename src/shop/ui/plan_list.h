#pragma once

#include "core/core_enums.h"
#include "shop/plan.h"
#include "shop/ui/plan_card.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppAnimation;
class IllustratedEmptyState;
class PlanCatalogController;
class SkeletonBlock;
class TransitionEffect;

// One list of plan cards of the plans tab. While the catalogue loads with
// nothing listed it shows the skeleton, with no plans the empty state (a
// shipping or premium icon over "plans.empty"); otherwise the cards 12
// apart, the one named by the catalogue's selectedByTab under the list key
// expanded (a tap on a header opens it and closes the other). When the list
// key or the user's current plan changes, the old column fades out as the
// new one fades in (180 ms each). A new current plan of this list is
// scrolled into view and flashed. The list keeps room around the cards for
// the glow of a flashing card, which it paints.
class PlanList : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCardGap = 12;
    // Room for a flashing card's glow (blur 12 and spread 2).
    static constexpr int kGlowMargin = 14;
    static constexpr int kSkeletonCount = 3;
    static constexpr int kSkeletonHeight = 280;
    static constexpr qreal kSkeletonRadius = 20;
    static constexpr int kSkeletonGap = 20;
    static constexpr std::chrono::milliseconds kSwitchDuration{180};
    static constexpr std::chrono::milliseconds kFollowScroll{420};
    static constexpr std::chrono::milliseconds kFollowPause{120};
    static constexpr double kFollowAlignment = 0.02;

    PlanList(PlanCatalogController& catalog, PlanCheckoutOpener openCheckout, QWidget* parent = nullptr);

    // The catalogue's status, the list's kind, its plans in order, its key
    // and (pack lists only) the user's current plan.
    void setContent(PageState status, PlanKind kind, QList<Plan> plans, QString listKey,
                    std::optional<qint64> currentPlanId);
    // Follows the catalogue's selectedByTab (after another element changed it).
    void syncExpanded();

    const QString& listKey() const { return m_listKey; }
    QString identity() const;
    const QList<SkeletonBlock*>& skeletons() const { return m_skeletons; }
    IllustratedEmptyState* emptyState() const { return m_empty; }
    // The cards in list order (also those that draw nothing).
    QList<PlanCard*> cards() const;
    PlanCard* cardFor(qint64 planId) const;
    // The id of the expanded card, -1 for none.
    qint64 expandedId() const;
    // Whether the column switch is fading.
    bool isSwitching() const;
    double switchValue() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Ghost;

    void clearContent();
    void rebuild(const QList<Plan>& plans);
    void toggle(qint64 planId);
    void placeChildren();
    int contentHeight(int width) const;
    void startSwitch();
    void followCurrentPlan(qint64 planId);
    static QCoro::Task<> follow(QPointer<PlanList> list, qint64 planId);

    QPointer<PlanCatalogController> m_catalog;
    PlanCheckoutOpener m_openCheckout;
    PageState m_status = PageState::idle;
    PlanKind m_kind = PlanKind::pack;
    QString m_listKey;
    std::optional<qint64> m_currentPlanId;
    bool m_hasContent = false;
    QList<qint64> m_order;
    QHash<qint64, PlanCard*> m_cards;
    QList<SkeletonBlock*> m_skeletons;
    IllustratedEmptyState* m_empty = nullptr;
    QWidget* m_column;
    Ghost* m_ghost = nullptr;
    TransitionEffect* m_fadeIn = nullptr;
    AppAnimation* m_switch;
};
