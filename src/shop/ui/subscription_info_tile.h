#pragma once

#include "core/ui/kit/app_icons.h"
#include "shop/ui/card_tone.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class AppTooltip;
class MarqueeText;
class QHBoxLayout;
class TappableWidget;

// One fact of the subscription card's bottom row: an icon, the label and
// its value as one line ("label value", the label in the secondary colour,
// the value bold in its tone) that scrolls by itself when it does not fit,
// and an info icon whose tooltip is the hint (a tap on it shows the tooltip
// too). While the line overflows it takes all the row's remaining width,
// otherwise only its natural width.
class SubscriptionInfoTile : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kIcon = 16;

    SubscriptionInfoTile(AppIcon icon, QString label, QString value, QString hint,
                         CardTone valueTone = CardTone::textPrimary, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    QString value() const { return m_value; }
    QString hint() const { return m_hint; }
    CardTone valueTone() const { return m_valueTone; }
    MarqueeText* marquee() const { return m_marquee; }
    TappableWidget* infoIcon() const { return m_info; }
    AppTooltip* hintTooltip() const { return m_tooltip; }
    // The marquee's last reported overflow.
    bool isOverflowing() const { return m_overflowing; }

private:
    void applyOverflow(bool overflowing);

    QString m_label;
    QString m_value;
    QString m_hint;
    CardTone m_valueTone;
    QHBoxLayout* m_row;
    MarqueeText* m_marquee;
    TappableWidget* m_info;
    AppTooltip* m_tooltip;
    bool m_overflowing = false;
};
