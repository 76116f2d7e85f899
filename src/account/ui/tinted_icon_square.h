/*
 * Draws a small decorative square in the brand colour: a rounded background at 12 percent opacity
 * with the icon in the full colour on top.
 */
#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"

#include <QPainter>
#include <QWidget>

// A square of `side` pixels tinted with the brand colour, its icon centred.
class TintedIconSquare : public QWidget {
public:
    TintedIconSquare(AppIcon icon, int side, qreal iconSize, QWidget* parent)
        : QWidget(parent), m_icon(icon), m_iconSize(iconSize) {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Looked up on each paint instead of being kept, so a repaint after a theme change picks
        // up the new colours.
        const AppPalette palette = AppPalette::of(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(palette.brand, 0.12));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
        AppIcons::paint(painter, QRectF(rect()), m_icon, m_iconSize, palette.brand);
    }

private:
    AppIcon m_icon;
    qreal m_iconSize;
};
