#include "core/ui/kit/centered_max_width.h"

#include <QEvent>
#include "core/ui/kit/preferred_height.h"

#include <algorithm>

CenteredMaxWidth::CenteredMaxWidth(QWidget* child, int maxWidth, QWidget* parent, int horizontalPadding)
    : QWidget(parent), m_child(child), m_maxWidth(maxWidth), m_padding(horizontalPadding) {
    child->setParent(this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(child->hasHeightForWidth());
    setSizePolicy(policy);
}

int CenteredMaxWidth::centringInset(int width, int maxWidth, int horizontalPadding) {
    return std::max(0, (width - 2 * horizontalPadding - maxWidth) / 2);
}

int CenteredMaxWidth::childWidth(int width) const {
    return std::max(0, std::min(m_maxWidth, width - 2 * m_padding));
}

int CenteredMaxWidth::childHeight(int width) const {
    const int w = childWidth(width);
    return preferredHeightAt(m_child, w);
}

QSize CenteredMaxWidth::sizeHint() const {
    const QSize child = m_child->sizeHint();
    return QSize(std::min(child.width(), m_maxWidth) + 2 * m_padding, child.height());
}

QSize CenteredMaxWidth::minimumSizeHint() const {
    return QSize(2 * m_padding, m_child->minimumSizeHint().height());
}

bool CenteredMaxWidth::hasHeightForWidth() const {
    return m_child->hasHeightForWidth();
}

int CenteredMaxWidth::heightForWidth(int width) const {
    return childHeight(width);
}

void CenteredMaxWidth::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChild();
}

void CenteredMaxWidth::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Hidden, a child's request to be placed again reached nobody.
    updateGeometry();
    placeChild();
}

void CenteredMaxWidth::placeChild() {
    const int w = childWidth(width());
    // Top-aligned: a child that wants to grow (a scroll view) fills the
    // height, any other keeps its own.
    const bool grows = m_child->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag;
    const int h = grows ? height() : std::min(height(), childHeight(width()));
    m_child->setGeometry((width() - w) / 2, 0, w, h);
}

bool CenteredMaxWidth::event(QEvent* event) {
    // A child that changed its height is placed again even while this
    // frame keeps its size (a scroll view taller than its content).
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        placeChild();
    }
    return QWidget::event(event);
}

#include "moc_centered_max_width.cpp"
