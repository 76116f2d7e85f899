/*
 * Paints a translucent layer of the background colour over the widgets below and can swallow their
 * pointer input. Opacity and blocking are independent, and each change goes through refreshShown,
 * which decides whether the veil shows at all.
 */
#include "home/ui/background_veil.h"

#include "core/ui/kit/app_palette.h"

#include <QEvent>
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
    refreshShown();
    update();
}

void BackgroundVeil::setBlocksInput(bool blocks) {
    m_blocks = blocks;
    setAttribute(Qt::WA_TransparentForMouseEvents, !blocks);
    refreshShown();
}

void BackgroundVeil::refreshShown() {
    // A blocking veil stays shown at opacity 1: it paints nothing visible but still takes the
    // events.
    setVisible(m_opacity < 1 || m_blocks);
    // Raised again each time, so siblings added since then do not end up above it.
    if (isVisible()) raise();
}

bool BackgroundVeil::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            // Blocking: the event ends here, nothing under it sees it.
            event->setAccepted(m_blocks);
            return m_blocks;
        default:
            return QWidget::event(event);
    }
}

void BackgroundVeil::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Content opacity 0.3, for example, paints the background at 0.7.
    painter.fillRect(rect(), withOpacity(AppPalette::of(this).background, 1 - m_opacity));
}

#include "moc_background_veil.cpp"
