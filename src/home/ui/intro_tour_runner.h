#pragma once

#include "core/timer_service.h"
#include "home/intro_step.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppAnimation;
class IntroTourOverlay;

// Walks the tour's steps: skips the gated ones, switches the shell's tab,
// runs a step's preparation, finds its control through IntroTargets, scrolls
// it to the middle of its list and measures it in the overlay's coordinates.
// A control that is missing or off-screen is tried 7 times, 200 ms apart. One
// runner per process; it emits changed() on every visible change.
class IntroTourRunner : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kTabWait{400};
    static constexpr std::chrono::milliseconds kBeforeWait{400};
    static constexpr std::chrono::milliseconds kRetryWait{200};
    static constexpr std::chrono::milliseconds kScrollDuration{260};
    // Retries after the first attempt before a step is skipped.
    static constexpr int kMaxRetries = 6;

    static IntroTourRunner& instance();
    ~IntroTourRunner() override;

    const QList<IntroStep>& steps() const { return m_steps; }
    int index() const { return m_index; }
    int retries() const { return m_retries; }
    int shownCount() const { return m_shownCount; }
    const QSet<int>& beforeDone() const { return m_beforeDone; }
    const QSet<int>& revealed() const { return m_revealed; }
    QRectF targetRect() const { return m_targetRect; }
    QString titleKey() const { return m_titleKey; }
    QString bodyKey() const { return m_bodyKey; }
    bool visible() const { return m_visible; }
    bool finished() const { return m_finished; }
    // No step after the current one is enabled (whether its control exists
    // plays no part).
    bool isLast() const;

    // A new run over `steps`, measured against `overlay`; nothing pending
    // from an earlier run survives it.
    void reset(QList<IntroStep> steps, QWidget* overlay);
    void advance();
    // The current step is done; on with the next one.
    void next();
    // Ends the tour at once.
    void finish();
    // Measures the shown step's control again (the window was resized): the
    // hole follows it without a new step. Answers whether the rectangle moved.
    bool remeasure();

    // Drops the run without ending it: no step, wait or scroll is left to
    // advance, and nothing is emitted.
    void stop();
    // Tests: a runner without steps, timers or scroll.
    void resetForTesting();

signals:
    void changed();

private:
    IntroTourRunner();
    void showCurrent();
    // The step's control in the overlay's coordinates, or nothing while it is
    // missing, hidden, empty or outside the overlay.
    std::optional<QRectF> measure(const IntroStep& step, QWidget* target, const QRect& local) const;
    void retryOrSkip(const QString& reason);
    void skipCurrent();
    void advanceLater(std::chrono::milliseconds delay);
    // Scrolls every scrolling ancestor of `target` so that it sits in the
    // middle; answers false when nothing has to move.
    bool scrollIntoView(QWidget* target, const QRect& shape);
    QString currentTitle() const;

    QList<IntroStep> m_steps;
    int m_index = 0;
    int m_retries = 0;
    int m_shownCount = 0;
    QSet<int> m_beforeDone;
    QSet<int> m_revealed;
    QRectF m_targetRect;
    QString m_titleKey;
    QString m_bodyKey;
    bool m_visible = false;
    bool m_finished = false;
    QPointer<QWidget> m_overlay;
    ScopedTimer m_wait;
    std::unique_ptr<AppAnimation> m_scroll;
};

// Starts the tour once for the shell page, when it has not been done: marks
// the tour active, waits 600 ms and, while the page still exists, puts the
// tour's overlay into the page window's overlay and runs the first step.
// `onComplete` runs 400 ms after the tour ends. Failing to start logs
// "[intro] overlay failed to start: …" and clears `active`. A page that goes
// while the tour runs (a sign-out) ends it undone: the overlay, the run and
// the callback go and `active` clears, so the next shell shows the tour again
// (a tour already on its last fade counts as done).
void startIntroTourOnce(QWidget* shellPage, std::function<void()> onComplete);
inline constexpr std::chrono::milliseconds kIntroStartDelay{600};
inline constexpr std::chrono::milliseconds kIntroCompletionDelay{400};
// After the overlay of a finished tour has faded out: the overlay goes, the
// tour is marked done, `active` clears, the shell returns to the home tab and
// the completion callback runs 400 ms later.
void endIntroTour();
// The overlay of the running tour, or nullptr.
IntroTourOverlay* currentIntroTourOverlay();
// Tests: forgets the overlay, the callback and the pending start.
void resetIntroTourForTesting();
