/*
 * Gives an empty state at least a set share of the page's height, or more when its own height for
 * the width needs it.
 */
#include "shop/ui/page_empty_holder.h"

#include "core/ui/kit/illustrated_empty_state.h"

#include <algorithm>
#include <cmath>

PageEmptyHolder::PageEmptyHolder(const QWidget* page, double share, IllustratedEmptyState* state, QWidget* parent)
    : QWidget(parent), m_page(page), m_share(share), m_state(state) {
    m_state->setParent(this);
}

int PageEmptyHolder::heightForWidth(int width) const {
    // A page 601 high with a share of 0.5 gives 300.5, rounded to 301; without a page the state's
    // own height decides.
    const int share = m_page ? static_cast<int>(std::lround(m_page->height() * m_share)) : 0;
    return std::max(share, m_state->heightForWidth(width));
}

void PageEmptyHolder::resizeEvent(QResizeEvent*) {
    m_state->setGeometry(rect());
}

#include "moc_page_empty_holder.cpp"
