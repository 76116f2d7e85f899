/*
 * Decides whether a widget can be seen and has running animations look again when that may have
 * changed. Application events and setObscured() both lead to scheduleRecheck(), which queues one
 * recheck(); that calls updateTicking() on the tracked animations, which ask canBeSeen() and take
 * or drop their frames.
 */
#include "core/ui/paint/animation_visibility.h"

#include "core/ui/paint/app_animation.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <vector>

AnimationVisibility& AnimationVisibility::instance() {
    static AnimationVisibility visibility;
    return visibility;
}

bool AnimationVisibility::canBeSeen(const QWidget* widget) {
    if (!widget || !widget->isVisible()) return false;
    const QWidget* top = widget->window();
    if (top->isMinimized()) return false;
    const QWindow* handle = top->windowHandle();
    // Before a native window exists there is no expose state to ask, so a visible widget counts as
    // seen.
    if (!handle) return true;
    return handle->isExposed() && !instance().isObscured(handle);
}

void AnimationVisibility::setObscured(QWindow* window, bool obscured) {
    if (!window || isObscured(window) == obscured) return;
    // Entries of destroyed windows have turned null; dropping them here keeps the list from
    // growing with them.
    m_obscured.removeIf([](const QPointer<QWindow>& entry) { return entry.isNull(); });
    if (obscured)
        m_obscured.append(window);
    else
        m_obscured.removeIf([window](const QPointer<QWindow>& entry) { return entry == window; });
    scheduleRecheck();
}

bool AnimationVisibility::isObscured(const QWindow* window) const {
    for (const QPointer<QWindow>& entry : m_obscured)
        if (entry == window) return true;
    return false;
}

void AnimationVisibility::track(AppAnimation* animation) {
    if (!m_filterInstalled && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        m_filterInstalled = true;
    }
    m_tracked.insert(animation);
}

void AnimationVisibility::untrack(AppAnimation* animation) {
    m_tracked.erase(animation);
}

bool AnimationVisibility::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
        case QEvent::Expose:
        case QEvent::ParentChange:
            if (!m_tracked.empty()) scheduleRecheck();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void AnimationVisibility::scheduleRecheck() {
    if (m_recheckPending) return;
    m_recheckPending = true;
    // A tab switch hides and shows whole pages, one event per widget: the
    // animations are looked at once, after all of them.
    QMetaObject::invokeMethod(this, &AnimationVisibility::recheck, Qt::QueuedConnection);
}

void AnimationVisibility::recheck() {
    // Cleared before the walk, so an event raised during it queues another recheck instead of
    // being lost.
    m_recheckPending = false;
    // An animation that stops on the way leaves the set; walk a copy.
    const std::vector<AppAnimation*> animations(m_tracked.begin(), m_tracked.end());
    // An animation untracked earlier in the walk may already be destroyed, so its pointer is
    // looked up before it is used.
    for (AppAnimation* animation : animations)
        if (m_tracked.count(animation)) animation->updateTicking();
}

#include "moc_animation_visibility.cpp"
