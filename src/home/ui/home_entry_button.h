#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/tappable_widget.h"
#include "core/ui/paint/box_shadow.h"

#include <QString>

#include <functional>

struct AppPalette;
class AppTooltip;

// A 44 × 44 round tap target of the home entries bar: an icon of size 22 in
// the text colour, the translated label as its tooltip, and the intro
// tour's key (when it has one) as its object name.
class HomeEntryButton : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kSide = 44;
    static constexpr qreal kIconSize = 22;

    HomeEntryButton(AppIcon icon, QString labelKey, std::function<void()> onTap, const QString& targetKey = {},
                    QWidget* parent = nullptr);

    AppIcon icon() const { return m_icon; }
    QString labelKey() const { return m_labelKey; }
    AppTooltip* tooltip() const { return m_tooltip; }

    QSize sizeHint() const override { return QSize(kSide, kSide); }

protected:
    void setIcon(AppIcon icon);
    // The 22 × 22 box the icon is drawn in, centred.
    QRectF iconBox() const;
    // The icon's colour; the text colour unless a subclass says otherwise.
    virtual QColor iconColour(const AppPalette& palette) const;
    // Draws the icon; subclasses turn it or add to it.
    virtual void paintIcon(QPainter& painter, const AppPalette& palette);
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    AppIcon m_icon;
    QString m_labelKey;
    AppTooltip* m_tooltip;
};

// The pulsing glow of an entry's alert mark (the unread dot, the notices
// badge): `colour` at opacity 0.35 + 0.35 p, blur 6 + 4 p, p the pulse 0 … 1.
BoxShadow entryAlertGlow(const QColor& colour, double pulse);
