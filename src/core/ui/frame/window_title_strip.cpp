/*
 * Lays out a fixed-height row whose left spacing stays empty while the drag area, the one
 * stretching item, takes all the width that remains.
 */
#include "core/ui/frame/window_title_strip.h"

#include "core/ui/frame/window_drag_area.h"

#include <QHBoxLayout>

WindowTitleStrip::WindowTitleStrip(QWidget* parent) : QWidget(parent), m_dragArea(new WindowDragArea(this)) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addSpacing(kButtonsWidth);
    row->addWidget(m_dragArea, 1);
}

#include "moc_window_title_strip.cpp"
