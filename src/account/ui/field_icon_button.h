#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/tappable_widget.h"

#include <functional>
#include <optional>

// A bare icon that taps: the glyph at its size in the secondary text colour
// (or a colour given), with a round ink, a tooltip when one is given. Used
// inside fields and rows (the eye of a password, the copy of a value).
class FieldIconButton : public TappableWidget {
    Q_OBJECT

public:
    FieldIconButton(AppIcon icon, qreal iconSize, std::function<void()> onPressed,
                    std::function<QString()> tooltip = {}, QWidget* parent = nullptr);

    AppIcon icon() const { return m_icon; }
    void setIcon(AppIcon icon);
    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    AppIcon m_icon;
    qreal m_iconSize;
};
