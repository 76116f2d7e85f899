#include "core/ui/paint/ancestor_backdrop.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QWidget>

#include <vector>

AncestorBackdrop::AncestorBackdrop(QWidget* widget) : QObject(widget), m_widget(widget) {
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    widget->installEventFilter(this);
    watchAncestors();
}

void AncestorBackdrop::watchAncestors() {
    for (const QPointer<QWidget>& ancestor : m_watched)
        if (ancestor) ancestor->removeEventFilter(this);
    m_watched.clear();
    for (QWidget* ancestor = m_widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        ancestor->installEventFilter(this);
        m_watched.append(ancestor);
        if (ancestor->isWindow()) break;
    }
}

bool AncestorBackdrop::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ParentChange:
            if (watched == m_widget || m_watched.contains(qobject_cast<QWidget*>(watched))) watchAncestors();
            invalidate();
            break;
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
        case QEvent::Show:
            invalidate();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void AncestorBackdrop::followEffects() {
    bool underEffect = false;
    for (QWidget* ancestor = m_widget->parentWidget(); ancestor && !underEffect; ancestor = ancestor->parentWidget()) {
        if (ancestor->graphicsEffect() && ancestor->graphicsEffect()->isEnabled()) underEffect = true;
        if (ancestor->isWindow()) break;
    }
    if (m_widget->testAttribute(Qt::WA_OpaquePaintEvent) == !underEffect) return;
    m_widget->setAttribute(Qt::WA_OpaquePaintEvent, !underEffect);
}

void AncestorBackdrop::update(const QRegion& region) {
    followEffects();
    m_widget->update(region);
}

void AncestorBackdrop::invalidate() {
    m_valid = false;
}

void AncestorBackdrop::render(QImage::Format format) {
    QWidget* window = m_widget->window();
    const qreal ratio = m_widget->devicePixelRatioF();
    const QSize size = m_widget->size();
    m_copy = QImage(size * ratio, format);
    m_copy.setDevicePixelRatio(ratio);
    // An opaque device starts from what Qt fills a window with; one with an
    // alpha channel (a picture of the widget alone) from nothing.
    m_copy.fill(m_copy.hasAlphaChannel() ? QColor(Qt::transparent) : m_widget->palette().window().color());
    m_copiedAt = m_widget->mapTo(window, QPoint());
    std::vector<QWidget*> chain;
    for (QWidget* ancestor = m_widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        chain.push_back(ancestor);
        if (ancestor->isWindow()) break;
    }
    QPainter painter(&m_copy);
    // The window first, then each ancestor's own paint event over it, none
    // of their children: what the repaint manager draws under the widget.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        QWidget* ancestor = *it;
        const QPoint origin = m_widget->mapTo(ancestor, QPoint());
        const QRegion source(QRect(origin, size) & ancestor->rect());
        if (source.isEmpty()) continue;
        // The source's corner lands at the given point of the copy.
        ancestor->render(&painter, source.boundingRect().topLeft() - origin, source, QWidget::RenderFlags());
    }
    painter.end();
    m_valid = true;
    ++m_renders;
}

void AncestorBackdrop::paint(QPainter& painter, const QRegion& region) {
    // In the format of the device painted on (the window's backing store), a
    // copy of one rectangle is a plain copy of its lines; in another it is
    // blended span by span, and the raster engine hands large batches of
    // spans to its thread pool.
    const QPaintDevice* device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    QImage::Format format = QImage::Format_ARGB32_Premultiplied;
    if (device && device->devType() == QInternal::Image)
        format = static_cast<const QImage*>(device)->format();
    else if (device && device->devType() == QInternal::Pixmap &&
             !static_cast<const QPixmap*>(device)->hasAlphaChannel())
        format = QImage::Format_RGB32;
    // On a device with an alpha channel (a picture of the widget alone) the
    // widget is drawn by itself over what is there: Qt's backing store of an
    // opaque window, and a grab of it, have none.
    if (QImage(1, 1, format).hasAlphaChannel()) {
        followEffects();
        return;
    }
    if (!m_valid || m_copy.format() != format || m_copiedAt != m_widget->mapTo(m_widget->window(), QPoint()) ||
        m_copy.size() != m_widget->size() * m_widget->devicePixelRatioF())
        render(format);
    followEffects();
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Each rectangle alone: a copy clipped to one rectangle is a plain blit.
    for (const QRect& rect : region) {
        painter.setClipRect(rect);
        painter.drawImage(rect, m_copy,
                          QRectF(rect.topLeft() * m_copy.devicePixelRatio(), rect.size() * m_copy.devicePixelRatio()));
    }
    painter.restore();
}

#include "moc_ancestor_backdrop.cpp"
