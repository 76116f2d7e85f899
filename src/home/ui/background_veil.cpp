#include "home/ui/background_veil.h"

#include "core/ui/kit/app_palette.h"

#include <QPainter>

#include <algorithm>

BackgroundVeil::BackgroundVeil(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void BackgroundVeil::setContentOpacity(double opacity) {
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == m_opacity) return;
    m_opacity = opacity;
    setVisible(m_opacity < 1);
    if (isVisible()) raise();
    update();
}

void BackgroundVeil::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(AppPalette::of(this).background, 1 - m_opacity));
}

#include "moc_background_veil.cpp"
