#pragma once

#include "shop/shop_enums.h"

#include <QWidget>

#include <functional>

class AppAnimation;
class SegmentTapTarget;

// The plans tab's two-segment control: "plans.kind.pack" with a shipping
// icon and "plans.kind.membership" with a premium-badge icon. The shown
// kind's segment is highlighted (surface background, brand label), moving
// over 260 ms; a tap on a segment calls back with its kind.
class PlanKindSwitch : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 40;
    static constexpr std::chrono::milliseconds kMoveDuration{260};

    PlanKindSwitch(PlanKind shown, std::function<void(PlanKind)> onSelect, QWidget* parent = nullptr);

    void setShown(PlanKind kind);
    PlanKind shown() const { return m_shown; }
    // 0: the pack segment highlighted … 1: the partner segment.
    double highlight() const;
    // The tap target over each part.
    SegmentTapTarget* tapTarget(PlanKind value) const { return m_targets[static_cast<int>(value)]; }
    QRect segmentRect(PlanKind kind) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeTargets();
    int segmentWidth() const;

    PlanKind m_shown;
    std::function<void(PlanKind)> m_onSelect;
    AppAnimation* m_move;
    SegmentTapTarget* m_targets[2];
};
