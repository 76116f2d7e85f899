#pragma once

#include "shop/plan_features.h"

#include <QWidget>

// The feature list of an expanded plan card: one row per item, its icon (by
// the feature icon names) in a small circle, then its text. A highlighted
// item has its icon in #693682 on #D88759 at 15 % and bold text painted
// with a horizontal gradient from #C43945 to #693682; the others the icon
// in the secondary text colour on it at 10 % and medium-weight text.
class PlanFeatureList : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kCircle = 22;
    static constexpr int kRowGap = 8;

    explicit PlanFeatureList(QWidget* parent = nullptr);

    void setItems(QList<PlanFeatureItem> items);
    const QList<PlanFeatureItem>& items() const { return m_items; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int layOut(int width, QPainter* painter) const;

    QList<PlanFeatureItem> m_items;
};
