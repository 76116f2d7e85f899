/*
 * Tracks whether the last input came from the keyboard or a pointer, and paints the focus ring for
 * controls that ask for it. A single object filters the application's events and keeps that mode
 * in m_keyboard. Controls query shows() and call paint() while drawing themselves; a change of
 * mode repaints the focused one.
 */
#include "core/ui/kit/focus_ring.h"

#include "core/ui/kit/app_palette.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

// The application must exist before the first call: the initialiser runs once, so a call made
// earlier would leave the filter uninstalled for good. The application owns the object as its
// parent.
FocusRing& FocusRing::instance() {
    static FocusRing* ring = [] {
        auto* made = new FocusRing;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            made->setParent(app);
            app->installEventFilter(made);
        }
        return made;
    }();
    return *ring;
}

void FocusRing::ensureInstalled() {
    instance();
}

bool FocusRing::keyboardActive() {
    return instance().m_keyboard;
}

void FocusRing::setKeyboardActiveForTesting(bool active) {
    instance().setKeyboard(active);
}

bool FocusRing::shows(const QWidget* widget) {
    return widget && widget->hasFocus() && keyboardActive();
}

void FocusRing::setKeyboard(bool keyboard) {
    if (m_keyboard == keyboard) return;
    m_keyboard = keyboard;
    // The focused control draws or drops its ring.
    if (QWidget* focused = QApplication::focusWidget()) focused->update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: {
            // Modifiers alone (a shortcut being typed) leave the mode as it is.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta)
                setKeyboard(true);
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            setKeyboard(false);
            break;
        default:
            break;
    }
    // The filter only observes, and it runs before delivery: a Tab press has already set the mode
    // when the focus moves.
    return QObject::eventFilter(watched, event);
}

void FocusRing::paint(QPainter& painter, const QPainterPath& shape, const QWidget* widget) {
    const AppPalette palette = AppPalette::of(widget);
    // Bands along the outline, inside the shape (filled, so their edges are
    // anti-aliased where a clip would not be).
    auto band = [&shape](qreal width) {
        QPainterPathStroker stroker;
        // A stroke is centred on the outline, so half of it falls outside the shape and is cut
        // off; doubling the width leaves `width` px inside.
        stroker.setWidth(2 * width);
        return stroker.createStroke(shape).intersected(shape);
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.surface);
    // Drawn first at 3.5 px; the 2 px brand band then covers its outer part and leaves 1.5 px of
    // surface colour inside.
    painter.drawPath(band(kWidth + kInnerWidth));
    painter.setBrush(palette.brand);
    painter.drawPath(band(kWidth));
    painter.restore();
}

#include "moc_focus_ring.cpp"
