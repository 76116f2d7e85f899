#include "core/ui/kit/app_scroll_area.h"

#include "core/ui/kit/app_scroll_bar.h"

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

#include "moc_app_scroll_area.cpp"
