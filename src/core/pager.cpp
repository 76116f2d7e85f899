/*
 * Keeps the flags and counters of a paged list and emits a change signal only when a value really
 * differs. Starting a first page and clearing both end the current generation, so a token handed
 * out before no longer matches when its answer arrives.
 */
#include "core/pager.h"

GenerationCounter::Token PagerBase::startFirstPage() {
    const GenerationCounter::Token token = m_generation.next();
    // A next page under way belongs to the rows this page replaces.
    setLoadingMore(false);
    setLoadingFirstPage(true);
    return token;
}

void PagerBase::endFirstPage(GenerationCounter::Token token) {
    // An older first page that ends late must not clear the flag while a newer one still loads.
    if (m_generation.isCurrent(token)) setLoadingFirstPage(false);
}

void PagerBase::notePage(int page, qint64 total, qsizetype held, bool pageWasEmpty) {
    m_page = page;
    if (m_total != total) {
        m_total = total;
        emit totalChanged(total);
    }
    // With 20 rows held of 45 there is more; at 45 held, or after an empty page, there is not.
    const bool hasMore = !pageWasEmpty && held < total;
    if (m_hasMore != hasMore) {
        m_hasMore = hasMore;
        emit hasMoreChanged(hasMore);
    }
}

void PagerBase::setLoadingMore(bool loadingMore) {
    if (m_loadingMore == loadingMore) return;
    m_loadingMore = loadingMore;
    emit loadingMoreChanged(loadingMore);
}

void PagerBase::setLoadingFirstPage(bool loading) {
    if (m_loadingFirstPage == loading) return;
    m_loadingFirstPage = loading;
    emit loadingFirstPageChanged(loading);
}

void PagerBase::clearState() {
    m_generation.invalidate();
    m_page = 1;
    if (m_total != 0) {
        m_total = 0;
        emit totalChanged(0);
    }
    if (m_hasMore) {
        m_hasMore = false;
        emit hasMoreChanged(false);
    }
    setLoadingMore(false);
    setLoadingFirstPage(false);
}

#include "moc_pager.cpp"
