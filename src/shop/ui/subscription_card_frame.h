#pragma once

#include "core/ui/kit/tappable_widget.h"

#include <QMargins>
#include <QPointer>

class QVBoxLayout;

// The frame of the home subscription cards: a rounded card on the surface
// colour with a hairline border, its content padded inside and an optional
// footer strip edge to edge at the bottom (the strip paints its own lower
// corners). A card rebuilds by giving it new content; with a tap action the
// whole card ripples and taps.
class SubscriptionCardFrame : public TappableWidget {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 16;

    explicit SubscriptionCardFrame(QMargins padding, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    QWidget* footer() const { return m_footer; }

protected:
    // Replaces the content (and removes the footer); the frame takes both over.
    void setContent(QWidget* content);
    void setFooter(QWidget* footer);
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_padded;
    QVBoxLayout* m_outer;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_footer;
};
