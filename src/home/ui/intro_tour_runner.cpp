/*
 * Drives a guided tour over the shell as a small state machine: advance() tries the current step,
 * which is then shown, tried again after a wait or a scroll, or passed over for the next one. Each
 * try starts at the top of showCurrent(), so gate, tab and control are checked afresh. The runner
 * holds the steps and the progress, while the file-local session holds the overlay, the completion
 * callback and the timers around a run. startIntroTourOnce() joins the two; endIntroTour() closes
 * a finished run, and abandonIntroTour() clears up when the page is destroyed first.
 */
#include "home/ui/intro_tour_runner.h"

#include "core/app_log.h"
#include "core/service_registry.h"
#include "core/ui/kit/intro_targets.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/paint/app_animation.h"
#include "home/intro_steps.h"
#include "home/intro_tour_controller.h"
#include "home/main_shell_controller.h"
#include "home/ui/intro_tour_overlay.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <stdexcept>

namespace {
// The tour's module state: its overlay, the callback of its end and the
// pending start.
struct TourSession {
    QPointer<IntroTourOverlay> overlay;
    std::function<void()> onComplete;
    ScopedTimer start;
    ScopedTimer completion;
    // The running tour's page going away ends it (abandonIntroTour).
    QMetaObject::Connection pageGone;
};

// Built on first use and shared by the free functions below, so there is room for one tour at a
// time.
TourSession& session() {
    static TourSession state;
    return state;
}

// Looked up at each use instead of being kept, so callers have to handle null.
MainShellController* shellController() {
    return ServiceRegistry::instance().find<MainShellController>();
}

IntroTourController* tourController() {
    return ServiceRegistry::instance().find<IntroTourController>();
}

// The comparisons are strict: rectangles that merely share an edge do not overlap. One ending at x
// = 100 and one starting there give 100 > 100, which is false.
bool overlaps(const QRectF& a, const QRectF& b) {
    return a.right() > b.left() && b.right() > a.left() && a.bottom() > b.top() && b.bottom() > a.top();
}

// One bar's way through a scroll. Both ends are fixed beforehand, so each frame is computed from
// the start and rounding does not add up; the bar is guarded because it may be deleted during the
// animation.
struct ScrollMove {
    QPointer<QScrollBar> bar;
    int from;
    int to;
};

// The value that puts `centre` (in the viewport's coordinates along the bar)
// in the middle of `extent`.
int centredValue(const QScrollBar* bar, int centre, int extent) {
    // With value 100, centre 500 and extent 400 this gives 100 + 500 - 200 = 400; a bar whose
    // maximum is 350 stops at 350.
    return std::clamp(bar->value() + centre - extent / 2, bar->minimum(), bar->maximum());
}
}  // namespace

IntroTourRunner::IntroTourRunner() = default;
IntroTourRunner::~IntroTourRunner() = default;

IntroTourRunner& IntroTourRunner::instance() {
    // Not deleted here, so static destruction at exit does not run its destructor.
    static IntroTourRunner* runner = new IntroTourRunner();
    return *runner;
}

bool IntroTourRunner::isLast() const {
    // enabled() is asked at each call, so the answer can change while a step is showing. At index
    // 2 of 5 it is true when steps 3 and 4 are both disabled.
    for (qsizetype i = m_index + 1; i < m_steps.size(); ++i)
        if (m_steps[i].enabled()) return false;
    return true;
}

void IntroTourRunner::reset(QList<IntroStep> steps, QWidget* overlay) {
    // Has to come before the assignments, since it clears both the steps and the overlay. Nothing
    // is shown yet: the caller starts the run with advance().
    resetForTesting();
    m_steps = std::move(steps);
    m_overlay = overlay;
}

void IntroTourRunner::resetForTesting() {
    stop();
}

void IntroTourRunner::stop() {
    // The timer and the scroll go first, as both lead back to advance(), which on an empty list
    // would call finish() and emit changed().
    m_wait.cancel();
    m_scroll.reset();
    m_steps.clear();
    m_index = 0;
    m_retries = 0;
    m_shownCount = 0;
    m_beforeDone.clear();
    m_revealed.clear();
    m_targetRect = QRectF();
    m_titleKey.clear();
    m_bodyKey.clear();
    m_visible = false;
    m_finished = false;
    m_overlay = nullptr;
}

QString IntroTourRunner::currentTitle() const {
    return m_index < m_steps.size() ? m_steps[m_index].titleKey : QString();
}

void IntroTourRunner::advance() {
    // Makes a late call after the end harmless; only stop() or a reset clears the flag.
    if (m_finished) return;
    if (m_index >= m_steps.size()) {
        finish();
        return;
    }
    // A throw from one of the step's own functions costs that step alone. A skipped step's nested
    // advance() has its own try, so the index here still names the step that threw.
    try {
        showCurrent();
    } catch (const std::exception& error) {
        AppLog::warn(QStringLiteral("[intro] skip ") + currentTitle() + QStringLiteral(": crashed — ") +
                     QString::fromUtf8(error.what()));
        skipCurrent();
    }
}

void IntroTourRunner::skipCurrent() {
    // The next step starts with its full number of retries.
    m_retries = 0;
    ++m_index;
    advance();
}

void IntroTourRunner::advanceLater(std::chrono::milliseconds delay) {
    m_wait.startSingleShot(delay, [this] { advance(); });
}

void IntroTourRunner::showCurrent() {
    const int position = m_index;
    const IntroStep& step = m_steps[position];
    // Asked on every try, so a gate that closes during a wait still skips the step.
    if (step.gate && !step.gate()) {
        QString line = QStringLiteral("[intro] skip ") + step.titleKey + QStringLiteral(": feature gated off");
        if (step.diagnostics) line += QStringLiteral(" — ") + step.diagnostics();
        AppLog::info(line);
        skipCurrent();
        return;
    }
    MainShellController* shell = shellController();
    const int currentTab = shell ? shell->currentTab() : MainShellInterface::kHomeTab;
    // The old highlight is hidden before the page changes under it. After the wait the tab is
    // compared again, and the step goes on only once it matches. Without a shell controller the
    // home tab is assumed.
    if (step.tab != currentTab) {
        m_visible = false;
        emit changed();
        if (shell) shell->switchTab(step.tab);
        advanceLater(kTabWait);
        return;
    }
    if (step.before && !m_beforeDone.contains(position)) {
        // Recorded before the call, so the preparation runs once per step however often the step
        // is tried again.
        m_beforeDone.insert(position);
        step.before();
        advanceLater(kBeforeWait);
        return;
    }
    // The control is held only for this turn: one that goes away later is
    // simply not found on the next attempt.
    QPointer<QWidget> target = IntroTargets::find(step.target);
    const QRect local = IntroTargets::targetRect(target);
    // The control must share the overlay's window, because its rectangle is to be drawn in the
    // overlay's coordinates; an empty shape would leave nothing to point at.
    const bool found = target && m_overlay && target->isVisible() && local.width() > 0 && local.height() > 0 &&
                       target->window() == m_overlay->window();
    if (!found) {
        retryOrSkip(QStringLiteral("target never mounted"));
        return;
    }
    m_retries = 0;
    // One scroll per step. When it starts, its end calls advance(), and that second pass finds the
    // position here and goes straight on to measuring; when nothing has to move, measuring follows
    // at once.
    if (!m_revealed.contains(position)) {
        m_revealed.insert(position);
        if (scrollIntoView(target, local)) return;
    }
    const std::optional<QRectF> rect = measure(step, target, local);
    if (!rect) {
        retryOrSkip(QStringLiteral("target off-screen"));
        return;
    }
    // Everything is written before changed() goes out, so a listener using the getters sees one
    // consistent step.
    m_targetRect = *rect;
    m_titleKey = step.titleKey;
    m_bodyKey = step.bodyKey;
    ++m_shownCount;
    m_visible = true;
    emit changed();
}

std::optional<QRectF> IntroTourRunner::measure(const IntroStep& step, QWidget* target, const QRect& local) const {
    // Goes through global coordinates because the overlay need not be an ancestor of the control.
    const QPoint topLeft = m_overlay->mapFromGlobal(target->mapToGlobal(local.topLeft()));
    QRectF rect(topLeft, QSizeF(local.size()));
    // Tested before the margins are added, so they cannot bring an outside control into view. A
    // 100 by 40 control at (20, 30) with margins of 8 becomes 116 by 56 at (12, 22).
    if (!overlaps(rect, QRectF(m_overlay->rect()))) return std::nullopt;
    if (step.inflateBy) rect = rect.marginsAdded(*step.inflateBy);
    return rect;
}

bool IntroTourRunner::remeasure() {
    // Unlike showCurrent(), this neither scrolls, retries nor emits: when the control cannot be
    // measured, the last rectangle stays and the answer is false.
    if (!m_visible || m_finished || !m_overlay || m_index >= m_steps.size()) return false;
    const IntroStep& step = m_steps[m_index];
    QWidget* target = IntroTargets::find(step.target);
    const QRect local = IntroTargets::targetRect(target);
    if (!target || !target->isVisible() || local.isEmpty()) return false;
    const std::optional<QRectF> rect = measure(step, target, local);
    if (!rect || *rect == m_targetRect) return false;
    m_targetRect = *rect;
    return true;
}

void IntroTourRunner::retryOrSkip(const QString& reason) {
    // For a control that is never found, six failures raise the count to 6 and the seventh skips
    // the step, after 6 × 200 = 1200 ms of waiting.
    if (m_retries >= kMaxRetries) {
        AppLog::warn(QStringLiteral("[intro] skip ") + currentTitle() + QStringLiteral(": ") + reason);
        skipCurrent();
        return;
    }
    ++m_retries;
    advanceLater(kRetryWait);
}

bool IntroTourRunner::scrollIntoView(QWidget* target, const QRect& shape) {
    QList<ScrollMove> moves;
    // Walks all the way up, so nested scroll areas are each handled. Targets are computed from the
    // present layout, before any bar moves.
    for (QWidget* ancestor = target->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(ancestor);
        if (!area) continue;
        QWidget* viewport = area->viewport();
        const QPointF middle = QRectF(shape).center();
        const QPoint centre = target->mapTo(viewport, middle).toPoint();
        QScrollBar* vertical = area->verticalScrollBar();
        QScrollBar* horizontal = area->horizontalScrollBar();
        const int y = centredValue(vertical, centre.y(), viewport->height());
        const int x = centredValue(horizontal, centre.x(), viewport->width());
        if (y != vertical->value()) moves.append({vertical, vertical->value(), y});
        if (x != horizontal->value()) moves.append({horizontal, horizontal->value(), x});
    }
    if (moves.isEmpty()) return false;
    m_scroll = std::make_unique<AppAnimation>(kScrollDuration, easeOutCubicCurve());
    // The list is captured by value since it is local to this call. A move from 100 to 400 stands
    // at 250 when t is 0.5.
    connect(m_scroll.get(), &AppAnimation::valueChanged, this, [moves](double t) {
        for (const ScrollMove& move : moves)
            if (move.bar) move.bar->setValue(move.from + qRound((move.to - move.from) * t));
    });
    connect(m_scroll.get(), &AppAnimation::finished, this, [this] {
        // Released after this signal has been delivered.
        m_wait.startSingleShot(std::chrono::milliseconds(0), [this] {
            m_scroll.reset();
            advance();
        });
    });
    m_scroll->animateTo(1);
    return true;
}

void IntroTourRunner::next() {
    if (m_finished || m_steps.isEmpty()) return;
    // Cancelled first, so a wait or scroll belonging to the step being left cannot call advance()
    // on the new one.
    m_wait.cancel();
    m_scroll.reset();
    m_retries = 0;
    ++m_index;
    advance();
}

void IntroTourRunner::finish() {
    m_wait.cancel();
    m_scroll.reset();
    // Steps and index are kept, and the tour is not marked done here; endIntroTour() does that.
    m_finished = true;
    m_visible = false;
    emit changed();
}

namespace {
// The page of the running tour went: the tour ends where it stands, with
// nothing left to advance, fade or call back.
void abandonIntroTour() {
    TourSession& state = session();
    QObject::disconnect(state.pageGone);
    IntroTourRunner& runner = IntroTourRunner::instance();
    // Read before runner.stop(), which clears the flag.
    const bool finished = runner.finished();
    if (IntroTourOverlay* overlay = state.overlay.data()) {
        overlay->hide();
        overlay->deleteLater();
    }
    // deleteLater() leaves the overlay alive until the event loop runs, so the pointer is cleared
    // by hand for currentIntroTourOverlay() to answer nullptr at once.
    state.overlay = nullptr;
    state.completion.cancel();
    state.onComplete = nullptr;
    runner.stop();
    if (IntroTourController* tour = tourController()) {
        if (finished) tour->markDone();
        tour->setActive(false);
    }
    AppLog::info(finished ? QStringLiteral("[intro] the shell went as the tour ended")
                          : QStringLiteral("[intro] the shell went mid-tour: the tour stays undone"));
}
}  // namespace

void startIntroTourOnce(QWidget* shellPage, std::function<void()> onComplete) {
    IntroTourController* controller = tourController();
    if (!controller || !controller->shouldShow()) return;
    controller->setActive(true);
    // The page may be destroyed during the start delay; the guarded pointer tells the timer, which
    // then only clears the active mark.
    QPointer<QWidget> page(shellPage);
    session().start.startSingleShot(kIntroStartDelay, [page, onComplete = std::move(onComplete)]() mutable {
        IntroTourController* tour = tourController();
        if (!page) {
            if (tour) tour->setActive(false);
            return;
        }
        TourSession& state = session();
        state.onComplete = std::move(onComplete);
        IntroTourRunner& runner = IntroTourRunner::instance();
        try {
            if (state.overlay) delete state.overlay.data();
            OverlayHost* host = OverlayHost::of(page);
            // Thrown so that a missing host takes the same clean-up path as the other failures.
            if (!host) throw std::runtime_error("the window has no overlay");
            auto* overlay = new IntroTourOverlay(runner);
            runner.reset(buildIntroSteps(), overlay);
            // Stored before addCovering() and sync(), so the catch block can delete the overlay if
            // either throws.
            state.overlay = overlay;
            host->addCovering(overlay);
            overlay->sync();
            // Drops the link to an earlier page, whose end must not abandon this run.
            QObject::disconnect(state.pageGone);
            state.pageGone = QObject::connect(page.data(), &QObject::destroyed, &runner, [] { abandonIntroTour(); });
        } catch (const std::exception& error) {
            AppLog::warn(QStringLiteral("[intro] overlay failed to start: ") + QString::fromUtf8(error.what()));
            if (state.overlay) delete state.overlay.data();
            runner.resetForTesting();
            state.onComplete = nullptr;
            if (tour) tour->setActive(false);
            return;
        }
        // Runs last because steps are measured against the overlay, which has to be in place by
        // now.
        runner.advance();
    });
}

void endIntroTour() {
    TourSession& state = session();
    // From here on the page may go without the finished tour being treated as abandoned.
    QObject::disconnect(state.pageGone);
    if (state.overlay) state.overlay->deleteLater();
    state.overlay = nullptr;
    if (IntroTourController* tour = tourController()) {
        tour->markDone();
        tour->setActive(false);
    }
    if (MainShellController* shell = shellController()) shell->switchTab(MainShellInterface::kHomeTab);
    // Emptying the slot while taking the callback means a second call finds nothing to run.
    std::function<void()> callback = std::exchange(state.onComplete, nullptr);
    if (!callback) return;
    state.completion.startSingleShot(kIntroCompletionDelay, [callback = std::move(callback)] { callback(); });
}

IntroTourOverlay* currentIntroTourOverlay() {
    return session().overlay;
}

void resetIntroTourForTesting() {
    TourSession& state = session();
    QObject::disconnect(state.pageGone);
    state.start.cancel();
    state.completion.cancel();
    // Deleted at once, with no event loop needed; the guarded pointer becomes null by itself.
    if (state.overlay) delete state.overlay.data();
    state.overlay = nullptr;
    state.onComplete = nullptr;
    IntroTourRunner::instance().resetForTesting();
}
