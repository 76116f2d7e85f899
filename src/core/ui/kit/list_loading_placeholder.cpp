/*
 * Keeps a 20 px ring centred by moving it on each resize; in a 100 by 40 widget it sits at (40,
 * 10).
 */
#include "core/ui/kit/list_loading_placeholder.h"

#include "core/ui/paint/progress_ring.h"

ListLoadingPlaceholder::ListLoadingPlaceholder(QWidget* parent)
    : QWidget(parent), m_ring(new ProgressRing(20, 2.4, this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(20, 20);
}

void ListLoadingPlaceholder::resizeEvent(QResizeEvent*) {
    m_ring->setGeometry((width() - 20) / 2, (height() - 20) / 2, 20, 20);
}

#include "moc_list_loading_placeholder.cpp"
