#pragma once

#include "core/ui/paint/box_shadow.h"

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>

class AppAnimation;

// The base of every element that reacts to taps: press and release within
// its shape make a tap, Enter and Space tap it when focused, and it paints
// a hover highlight and a press ripple clipped to its shape and, over
// whatever the element draws, the focus ring along that shape while it has
// the keyboard focus. A disabled one (no action, or switched off) ignores
// all of it. The ink also keeps inside the rounded corners of every
// enclosing card that declared them (`clipInkToCorners`), so a row's
// highlight never sticks out of the card it sits on.
class TappableWidget : public QWidget {
    Q_OBJECT

public:
    explicit TappableWidget(QWidget* parent = nullptr);

    // Declares `container`'s rounded outline (its box with these corner
    // radii): the ink of the tappable elements inside it stays within.
    static void clipInkToCorners(QWidget* container, const CornerRadii& radii);

    // The tap action; none makes the element ignore taps.
    void setOnTap(std::function<void()> onTap);
    bool hasTapAction() const { return static_cast<bool>(m_onTap); }
    // Whether taps reach the action (subclasses add their own conditions).
    virtual bool isTapEnabled() const { return hasTapAction(); }

    // Runs the action as a tap would (when enabled).
    void tap();

signals:
    void tapped();

protected:
    // The tappable shape and the clip of the ink, in widget coordinates.
    virtual QPainterPath tapShape() const;
    // Paints the hover highlight and the ripple in `color` (their opacity is
    // applied here).
    void paintInk(QPainter& painter, const QColor& color) const;
    // Call when the enabled state may have changed.
    void refreshTapState();

    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool inShape(const QPointF& point) const;
    void startSplash(const QPointF& center);
    void fadeSplash();

    std::function<void()> m_onTap;
    bool m_pressed = false;
    bool m_hovered = false;
    QPointF m_splashCenter;
    AppAnimation* m_splashRadius;
    AppAnimation* m_splashOpacity;
    AppAnimation* m_highlight;
};
