/*
 * Draws a share, clamped once to 0..1 in the constructor, as a fill over a full-width track; the
 * palette is read afresh at each paint.
 */
#include "shop/ui/traffic_bar.h"

#include "core/ui/kit/app_palette.h"

#include <QPainter>

#include <algorithm>

TrafficBar::TrafficBar(double value, CardTone tone, QWidget* parent)
    : QWidget(parent), m_value(std::clamp(value, 0.0, 1.0)), m_tone(tone) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TrafficBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QRectF track(rect());
    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.surfaceVariant);
    painter.drawRoundedRect(track, radius, radius);
    // Zero leaves the bare track. With m_value 0.25 a bar 120 wide gets a fill 30 wide.
    if (m_value <= 0) return;
    painter.setBrush(toneColour(palette, m_tone));
    painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * m_value, track.height()), radius, radius);
}

#include "moc_traffic_bar.cpp"
