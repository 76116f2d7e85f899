/*
 * Stacks a title strip above one replaceable child widget and paints the background behind both.
 * The first child and later ones go through setChild, which needs the column layout to be in place
 * already.
 */
#include "core/ui/frame/app_window_frame.h"

#include "core/ui/frame/window_title_strip.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/background_surface.h"

#include <QPainter>
#include <QVBoxLayout>

AppWindowFrame::AppWindowFrame(QWidget* child, QWidget* parent) : QWidget(parent), m_strip(new WindowTitleStrip(this)) {
    BackgroundSurface::install(this);
    setObjectName(QStringLiteral("AppWindowFrame"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_strip);
    setChild(child);
}

void AppWindowFrame::setChild(QWidget* child) {
    if (child == m_child) return;
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (m_child) {
        column->removeWidget(m_child);
        m_child->hide();
        // The old child lives until control returns to the event loop, so its own handler may
        // start the swap.
        m_child->deleteLater();
    }
    m_child = child;
    if (!child) return;
    child->setParent(this);
    column->addWidget(child, 1);
    child->show();
}

void AppWindowFrame::paintEvent(QPaintEvent*) {
    BackgroundSurface::paint(this);
}

#include "moc_app_window_frame.cpp"
