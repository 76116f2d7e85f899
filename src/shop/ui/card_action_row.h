#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/tappable_widget.h"
#include "shop/ui/card_tone.h"

#include <QString>

#include <functional>

// A full-width tappable row of a subscription card, tinted with its tone's
// colour at 8 %: the icon and the label in the colour, an optional trailing text,
// and a chevron.
class CardActionRow : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 40;
    static constexpr qreal kRadius = 10;

    CardActionRow(AppIcon icon, CardTone tone, QString label, std::function<void()> onTap, QString trailing = {},
                  QWidget* parent = nullptr);

    AppIcon icon() const { return m_icon; }
    CardTone tone() const { return m_tone; }
    QString label() const { return m_label; }
    QString trailing() const { return m_trailing; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    AppIcon m_icon;
    CardTone m_tone;
    QString m_label;
    QString m_trailing;
};
