#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/tappable_widget.h"

#include <optional>

// A 40 × 40 round icon button on the muted surface, with an optional badge
// over its top-right corner and a tooltip. A widget cannot paint outside
// its box, so the widget keeps a 2 px margin around the circle for the
// badge to reach beyond it.
class IconBadgeButton : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kDiameter = 40;
    static constexpr int kBadgeOverhang = 2;

    IconBadgeButton(AppIcon icon, std::function<void()> onPressed, std::function<QString()> tooltip,
                    QWidget* parent = nullptr);

    void setBadge(std::optional<QString> badge);
    // Whether a badge is drawn (a present, non-empty badge text).
    bool showsBadge() const { return m_badge && !m_badge->isEmpty(); }
    void setColor(std::optional<QColor> color);
    QRectF circleRect() const;
    QRectF badgeRect() const;

    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    AppIcon m_icon;
    std::optional<QString> m_badge;
    std::optional<QColor> m_color;
};
