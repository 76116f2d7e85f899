/*
 * Sizes and places what a page shows when it is empty or failed to load: one box takes its height
 * from the page and hands its whole area to the state, the other leaves the placing to a
 * QVBoxLayout.
 */
#include "core/ui/kit/page_empty_holder.h"

#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/load_error_view.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

PageEmptyHolder::PageEmptyHolder(const QWidget* page, double share, IllustratedEmptyState* state, QWidget* parent)
    : QWidget(parent), m_page(page), m_share(share), m_state(state) {
    m_state->setParent(this);
}

int PageEmptyHolder::heightForWidth(int width) const {
    // A page 600 high with a share of 0.5 gives 300. Once the page is gone the share counts as 0
    // and the state's own height decides.
    const int share = m_page ? static_cast<int>(std::lround(m_page->height() * m_share)) : 0;
    return std::max(share, m_state->heightForWidth(width));
}

void PageEmptyHolder::resizeEvent(QResizeEvent*) {
    m_state->setGeometry(rect());
}

PageErrorHolder::PageErrorHolder(LoadErrorView* view, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 48, 16, 16);
    layout->addWidget(view);
    layout->addStretch(1);
}

#include "moc_page_empty_holder.cpp"
