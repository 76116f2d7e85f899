#include "core/ui/kit/app_scroll_area.h"

#include "core/ui/kit/app_scroll_bar.h"

#include <QCoreApplication>
#include <QEvent>

AppScrollArea::AppScrollArea(QWidget* parent) : QScrollArea(parent) {
    AppScrollBar::install(this);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // Tab goes to the controls inside, which the area scrolls into view.
    setFocusPolicy(Qt::NoFocus);
}

void AppScrollArea::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // The area sizes its content and its bar again on a layout request.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &request);
}

#include "moc_app_scroll_area.cpp"
