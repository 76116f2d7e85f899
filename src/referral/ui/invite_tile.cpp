/*
 * Paints two rounded backgrounds from the current palette, one with an icon centred on it and one
 * meant to hold other widgets.
 */
#include "referral/ui/invite_tile.h"

#include "core/ui/kit/app_palette.h"

#include <QPainter>

InviteTile::InviteTile(AppIcon icon, QWidget* parent) : QWidget(parent), m_icon(icon) {
    setFixedSize(kSize, kSize);
    // Clicks pass through to the row beneath, so a tap on the tile counts as a tap on the row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void InviteTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.brandTint);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    AppIcons::paint(painter, QRectF(rect()), m_icon, 20, palette.brand);
}

void InviteSurfaceBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The colour is read at each paint, so a repaint picks up a changed palette.
    painter.setBrush(AppPalette::of(this).surfaceVariant);
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}
