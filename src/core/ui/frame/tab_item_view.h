#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/paint/glow_dot.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AppAnimation;

// One tab of the main shell as the shell builds it.
struct TabItem {
    AppIcon icon;
    AppIcon activeIcon;
    // Already translated.
    QString label;
    bool badge = false;

    bool operator==(const TabItem& other) const = default;
};

// One entry of the tab rail: the icon over its label and a selection bar.
// Selecting moves its colour from `textSecondary` to `brand`, grows the icon
// by 8 % and the bar to 16 px (360 ms, ease-out cubic); the icon switches to
// the active one through a 360 ms fade and scale. A tap calls on tap, with no
// ripple: the selection is the only feedback.
class TabItemView : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kIcon = 20;
    static constexpr int kSidePadding = 8;
    static constexpr int kVerticalPadding = 6;
    static constexpr int kGap = 3;
    static constexpr qreal kBarHeight = 3;
    static constexpr qreal kBarWidth = 16;

    TabItemView(TabItem item, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
    ~TabItemView() override;

    const TabItem& item() const { return m_item; }
    void setItem(TabItem item);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }

    // The selection value a (0 … 1), the colour it gives, the bar's width now.
    double selection() const;
    QColor color() const;
    qreal barWidth() const;
    qreal iconScale() const { return 1 + 0.08 * selection(); }
    // The icon's box in the entry.
    QRectF iconBox() const;
    // The badge dot; it lives in the entry's parent (the rail) when there is
    // one, so its glow is not cut at the entry's edges.
    GlowDot* badgeDot() const { return m_badge; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeBadge();

    TabItem m_item;
    bool m_selected;
    std::function<void()> m_onTap;
    bool m_pressed = false;
    AppAnimation* m_selection;
    AppAnimation* m_bar;
    AppAnimation* m_iconSwitch;
    std::optional<AppIcon> m_outgoingIcon;
    QPointer<GlowDot> m_badge;
};
