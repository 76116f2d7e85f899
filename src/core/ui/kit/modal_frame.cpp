#include "core/ui/kit/modal_frame.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/app_scroll_bar.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/preferred_height.h"

#include <QEvent>
#include <QLayout>
#include <QPainter>

#include <algorithm>

ModalFrame::ModalFrame(Spacing spacing, CornerRadii radii, QWidget* parent)
    : QWidget(parent), m_spacing(spacing), m_radii(radii) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ModalFrame::setParts(QWidget* header, QWidget* body, bool scrollable, QWidget* actions) {
    m_header = header;
    m_body = body;
    m_actions = actions;
    if (header) {
        header->setParent(this);
        header->show();
    }
    if (actions) {
        // Out of the body's layout, when it was in it (a layout lets go of a
        // child that leaves its widget).
        if (body && body->isAncestorOf(actions))
            if (QLayout* layout = actions->parentWidget()->layout()) layout->removeWidget(actions);
        // A row hidden on purpose (no action in this state) stays hidden.
        const bool hidden = actions->isHidden() && actions->testAttribute(Qt::WA_WState_ExplicitShowHide);
        actions->setParent(this);
        if (!hidden) actions->show();
    }
    if (body && scrollable) {
        m_scroll = new AppScrollArea(this);
        // The area asks the body's size policy whether it has a height for
        // its width; a body that answers so only by its override says it here.
        if (body->hasHeightForWidth() && !body->sizePolicy().hasHeightForWidth()) {
            QSizePolicy bodyPolicy = body->sizePolicy();
            bodyPolicy.setHeightForWidth(true);
            body->setSizePolicy(bodyPolicy);
        }
        m_scroll->setWidget(body);
        body->setAutoFillBackground(false);
        // A body that changes its height tells its parent, the view.
        m_scroll->viewport()->installEventFilter(this);
        m_scroll->show();
    } else if (body) {
        body->setParent(this);
        body->show();
    }
    followContent();
}

ModalFrame* ModalFrame::enclosing(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* frame = qobject_cast<ModalFrame*>(const_cast<QWidget*>(w))) return frame;
    return nullptr;
}

void ModalFrame::setPreferredWidth(int width) {
    m_preferredWidth = width;
    updateGeometry();
}

int ModalFrame::innerWidth(int width) const {
    return std::max(1, width - m_spacing.padding.left() - m_spacing.padding.right());
}

int ModalFrame::headerHeight(int width) const {
    if (!m_header || !m_header->isVisibleTo(this)) return 0;
    return preferredHeightAt(m_header, m_spacing.headerFullWidth ? width : innerWidth(width));
}

int ModalFrame::bodyHeight(int width) const {
    if (!m_body) return 0;
    const int inner = innerWidth(width);
    const int full = preferredHeightAt(m_body, inner);
    if (!m_scroll) return full;
    // Once its bar shows, the body is laid out narrower beside it and may
    // wrap into more lines: room for that height keeps a body that fits
    // from scrolling (and hiding its last line) for want of those lines.
    return std::max(full, preferredHeightAt(m_body, std::max(1, inner - AppScrollBar::kThickness)));
}

int ModalFrame::actionsHeight(int width) const {
    if (!m_actions || !m_actions->isVisibleTo(this)) return 0;
    return preferredHeightAt(m_actions, innerWidth(width));
}

int ModalFrame::heightForWidth(int width) const {
    int height = m_spacing.padding.top() + m_spacing.padding.bottom() + bottomInset();
    const int header = headerHeight(width);
    height += header;
    if (m_body) height += (header > 0 ? m_spacing.headerGap : 0) + bodyHeight(width);
    if (const int actions = actionsHeight(width); actions > 0)
        height += (header > 0 || m_body ? m_spacing.actionsGap : 0) + actions;
    return height;
}

QSize ModalFrame::sizeHint() const {
    return QSize(m_preferredWidth, heightForWidth(m_preferredWidth));
}

void ModalFrame::layoutParts() {
    const QMargins& padding = m_spacing.padding;
    const int inner = innerWidth(width());
    int y = padding.top();
    if (const int header = headerHeight(width()); header > 0) {
        if (m_spacing.headerFullWidth)
            m_header->setGeometry(0, y, width(), header);
        else
            m_header->setGeometry(padding.left(), y, inner, header);
        y += header + (m_body ? m_spacing.headerGap : 0);
    }
    int bottom = height() - padding.bottom() - bottomInset();
    if (const int actions = actionsHeight(width()); actions > 0) {
        // Whole at the bottom, whatever height the body is left.
        m_actions->setGeometry(padding.left(), bottom - actions, inner, actions);
        bottom -= actions + (m_body ? m_spacing.actionsGap : 0);
    }
    const QRect bodyBox(padding.left(), y, inner, std::max(0, bottom - y));
    if (m_scroll)
        m_scroll->setGeometry(bodyBox);
    else if (m_body)
        m_body->setGeometry(bodyBox);
}

void ModalFrame::followContent() {
    updateGeometry();
    if (ModalLayer* layer = ModalLayer::enclosing(this)) layer->relayout();
    layoutParts();
}

void ModalFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutParts();
}

bool ModalFrame::event(QEvent* event) {
    // A part that changed its size or was shown or hidden.
    if (event->type() == QEvent::LayoutRequest) followContent();
    return QWidget::event(event);
}

bool ModalFrame::eventFilter(QObject* watched, QEvent* event) {
    if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::LayoutRequest) followContent();
    return QWidget::eventFilter(watched, event);
}

void ModalFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::of(this).surface);
    painter.drawPath(roundedBoxPath(QRectF(rect()), m_radii));
}

#include "moc_modal_frame.cpp"
