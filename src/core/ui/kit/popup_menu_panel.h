#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/tappable_widget.h"
#include "core/ui/paint/transition_effect.h"

#include <QPointer>
#include <QVariant>

#include <functional>

class AppAnimation;

// One option of a popup menu.
struct PopupMenuItem {
    QVariant value;
    QString label;
    AppIcon icon;
    bool selected = false;
    // Icon and label in the error colour (an action that removes something).
    bool destructive = false;
};

// A row of a popup menu: its icon, its label and, when selected, a check.
// Its ripple is cut to the panel's rounded corners.
class PopupMenuEntry : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 44;

    PopupMenuEntry(PopupMenuItem item, std::function<void(const QVariant&)> onSelected, QWidget* parent = nullptr);

    const PopupMenuItem& item() const { return m_item; }
    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    PopupMenuItem m_item;
};

// The panel of the app's popup menu: the entries in order on the surface,
// with a hairline border, corner radius 12, 200 to 280 wide. Following the
// route's entrance it scales from 0.96 to 1 about its top-right corner and
// fades in, both eased out.
class PopupMenuPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 12;
    static constexpr int kMinWidth = 200;
    static constexpr int kMaxWidth = 280;

    PopupMenuPanel(QList<PopupMenuItem> items, std::function<void(const QVariant&)> onSelected,
                   QWidget* parent = nullptr);

    // Follows `animation` (0 → 1) for its entrance.
    void setAnimation(AppAnimation* animation);
    QList<PopupMenuEntry*> entries() const { return m_entries; }
    // The panel's rounded outline in its own coordinates.
    QPainterPath outline() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<PopupMenuEntry*> m_entries;
    PopupEntrance* m_entrance = new PopupEntrance(this, QPointF(1, 0));
};
