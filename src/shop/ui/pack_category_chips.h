#pragma once

#include "shop/shop_enums.h"

#include <QWidget>

#include <functional>

class AppAnimation;
class SegmentTapTarget;

// The pack page's two chips, centred: "plans.pack.tab.subscription" and
// "plans.pack.tab.lifetime", each with its number of plans in a small round
// badge. The shown category's chip is highlighted (brand tint, bold label),
// moving over 260 ms; a tap calls back with the chip's category.
class PackCategoryChips : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 34;
    static constexpr int kGap = 8;
    static constexpr std::chrono::milliseconds kMoveDuration{260};

    PackCategoryChips(PackCategory shown, std::function<void(PackCategory)> onSelect, QWidget* parent = nullptr);

    void setCounts(int subscription, int lifetime);
    void setShown(PackCategory category);
    PackCategory shown() const { return m_shown; }
    int count(PackCategory category) const;
    QString labelText(PackCategory category) const;
    // 0: the subscription chip highlighted … 1: the lifetime chip.
    double highlight() const;
    // The tap target over each part.
    SegmentTapTarget* tapTarget(PackCategory value) const { return m_targets[static_cast<int>(value)]; }
    QRect chipRect(PackCategory category) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeTargets();
    int chipWidth(PackCategory category) const;

    PackCategory m_shown;
    int m_subscription = 0;
    int m_lifetime = 0;
    std::function<void(PackCategory)> m_onSelect;
    AppAnimation* m_move;
    SegmentTapTarget* m_targets[2];
};
