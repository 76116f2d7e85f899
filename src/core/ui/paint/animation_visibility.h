#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <unordered_set>

class AppAnimation;
class QWidget;

// Whether the element an animation draws can be seen, for the animations
// that keep their frames to what a person can see (AppAnimation). An element
// cannot be seen while it or a parent is hidden, or while its window is
// hidden, minimised, not exposed (the window system shows none of it: an
// unmapped window, an occluded one where the platform reports occlusion) or
// reported covered by the platform layer (setObscured). It watches the
// application's show, hide, window-state and expose events and looks at the
// running animations again after them, once per turn of the event loop.
class AnimationVisibility : public QObject {
    Q_OBJECT

public:
    static AnimationVisibility& instance();

    static bool canBeSeen(const QWidget* widget);

    // The platform layer's word that other windows cover all of `window`
    // (the toolkit does not report that everywhere).
    void setObscured(QWindow* window, bool obscured);
    bool isObscured(const QWindow* window) const;

    // An animation that runs for a host widget; it is asked to look again
    // (AppAnimation::updateTicking) whenever what can be seen may have changed.
    void track(AppAnimation* animation);
    void untrack(AppAnimation* animation);
    int trackedCount() const { return static_cast<int>(m_tracked.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AnimationVisibility() = default;
    void scheduleRecheck();
    void recheck();

    std::unordered_set<AppAnimation*> m_tracked;
    QList<QPointer<QWindow>> m_obscured;
    bool m_filterInstalled = false;
    bool m_recheckPending = false;
};
