#pragma once

#include "core/ui/kit/tappable_widget.h"
#include "core/ui/paint/box_shadow.h"

#include <QMargins>
#include <QPointer>

#include <optional>

class BoxShadowEffect;
class QVBoxLayout;

// The card that frames a section: the surface colour, corner radius 16,
// the child padded inside and an optional footer edge to edge below it.
// With a tap action the whole card ripples and taps; without one it does
// not react. Given shadows, they overflow the card's box as drawn shadows
// do; with a footer the card clips its content to the rounded shape.
class SectionCard : public TappableWidget {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 16;

    struct Border {
        QColor color;
        qreal width = 1;
    };

    SectionCard(QWidget* child, QMargins padding = QMargins(16, 16, 16, 16), QWidget* parent = nullptr);

    void setFooter(QWidget* footer);
    void setBorder(std::optional<Border> border);
    void setShadows(QList<BoxShadow> shadows);

    QWidget* child() const { return m_child; }
    QWidget* footer() const { return m_footer; }

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateEffect();

    QPointer<QWidget> m_child;
    QPointer<QWidget> m_footer;
    QVBoxLayout* m_layout;
    std::optional<Border> m_border;
    QList<BoxShadow> m_shadows;
    BoxShadowEffect* m_effect = nullptr;
};
