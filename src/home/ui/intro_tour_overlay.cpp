/*
 * Draws a guided tour as a scrim with a hole and a card with two buttons. The runner holds the
 * state: taps call its next or finish, and its changed signal brings sync, which reads the target
 * and text and starts the animations. The first target fades the layer in; later ones move the
 * hole, and the card appears after that fade or move has finished, through m_afterFade and
 * m_afterMove. Painting and card placement read the animation values and the two rectangles, so
 * these must be set before an animation starts.
 */
#include "home/ui/intro_tour_overlay.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/box_shadow.h"
#include "core/ui/paint/spotlight_painter.h"
#include "home/ui/intro_tour_runner.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {
// Room around the card for its shadow.
constexpr qreal kShadowMargin = 24;
constexpr qreal kPillPadX = 14;
constexpr qreal kPillPadY = 7;
constexpr qreal kSkipPadX = 8;

BoxShadow calloutShadow() {
    return BoxShadow{QColor(0, 0, 0, 40), QPointF(0, 6), 20, 0};
}

// At t 0 this gives a, at 1 it gives b; an x going from 100 to 300 is 150 at 0.25.
QRectF lerpRect(const QRectF& a, const QRectF& b, double t) {
    return QRectF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t, a.width() + (b.width() - a.width()) * t,
                  a.height() + (b.height() - a.height()) * t);
}
}  // namespace

IntroCallout::IntroCallout(std::function<void()> onNext, std::function<void()> onSkip, QWidget* parent)
    : QWidget(parent), m_onNext(std::move(onNext)), m_onSkip(std::move(onSkip)) {
    setObjectName(QStringLiteral("IntroCallout"));
    setCursor(Qt::ArrowCursor);
    relayout();
}

QString IntroCallout::nextLabel() const {
    return appText(m_isLast ? QStringLiteral("intro.done") : QStringLiteral("intro.next"));
}

void IntroCallout::setContent(const QString& title, const QString& body, int number, bool isLast) {
    m_number = number;
    m_isLast = isLast;
    m_title.setText(title, TextStyle{17, 700, 1.3, {}});
    m_body.setText(body, TextStyle{14, 400, 1.4, {}});
    relayout();
    update();
}

void IntroCallout::setOpacity(double opacity) {
    if (m_opacity == opacity) return;
    m_opacity = opacity;
    update();
}

QRectF IntroCallout::cardRect() const {
    return QRectF(kShadowMargin, kShadowMargin, kWidth, m_cardHeight);
}

QSize IntroCallout::sizeHint() const {
    return QSize(int(kWidth + 2 * kShadowMargin), int(std::ceil(m_cardHeight + 2 * kShadowMargin)));
}

// Measures the texts and derives the card's height and button boxes. The styles here carry no
// palette colour; paintEvent builds the texts again with colours, and its sizes, weights and
// wrapping must match these or the text leaves its boxes.
void IntroCallout::relayout() {
    const qreal inner = kWidth - 2 * kInset;
    const qreal titleHeight = m_title.layout(inner).height();
    const qreal bodyHeight = m_body.layout(inner).height();
    m_numberText.setText(QString::number(m_number), TextStyle{12, 400, 1.4, {}});
    m_numberText.layout(inner);
    m_skipText.setText(appText(QStringLiteral("intro.skip")), TextStyle{13, 400, 1.4, {}});
    m_skipText.setWrap(false);
    m_skipText.layout(inner);
    m_nextText.setText(nextLabel(), TextStyle{13, 600, 1.4, {}});
    m_nextText.setWrap(false);
    m_nextText.layout(inner);

    const qreal rowHeight = m_nextText.size().height() + 2 * kPillPadY;
    const qreal rowTop = kInset + titleHeight + 8 + bodyHeight + 16;
    m_cardHeight = rowTop + rowHeight + kInset;
    const QRectF card = cardRect();
    const qreal right = card.right() - kInset;
    const qreal nextWidth = m_nextText.naturalWidth() + 2 * kPillPadX;
    m_nextRect = QRectF(right - nextWidth, card.top() + rowTop, nextWidth, rowHeight);
    if (m_isLast) {
        m_skipRect = QRectF();
    } else {
        const qreal skipWidth = m_skipText.naturalWidth() + 2 * kSkipPadX;
        // The buttons are laid from the right edge: a pill starting at x 230 puts the skip box's
        // right edge at 222.
        m_skipRect = QRectF(m_nextRect.left() - 8 - skipWidth, card.top() + rowTop, skipWidth, rowHeight);
    }
    const QSize wanted = sizeHint();
    if (size() != wanted) resize(wanted);
}

void IntroCallout::paintEvent(QPaintEvent*) {
    if (m_opacity <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    const AppPalette palette = AppPalette::of(this);
    const QRectF card = cardRect();
    paintBoxShadow(painter, card, CornerRadii::all(kRadius), calloutShadow());
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(card, kRadius, kRadius);

    const qreal inner = kWidth - 2 * kInset;
    const QPointF origin = card.topLeft() + QPointF(kInset, kInset);
    PlainTextLayout title(m_title.text(), TextStyle{17, 700, 1.3, palette.textPrimary});
    title.layout(inner);
    title.paint(painter, origin);
    PlainTextLayout body;
    body.setText(m_body.text(), TextStyle{14, 400, 1.4, palette.textSecondary});
    body.layout(inner);
    body.paint(painter, origin + QPointF(0, title.size().height() + 8));

    const qreal rowCentre = m_nextRect.center().y();
    PlainTextLayout number(QString::number(m_number), TextStyle{12, 400, 1.4, palette.textSecondary});
    number.layout(inner);
    number.paint(painter, QPointF(origin.x(), rowCentre - number.size().height() / 2));
    if (!m_isLast) {
        PlainTextLayout skip(m_skipText.text(), TextStyle{13, 400, 1.4, palette.textSecondary});
        skip.setWrap(false);
        skip.layout(inner);
        skip.paint(painter, QPointF(m_skipRect.left() + kSkipPadX, rowCentre - skip.size().height() / 2));
    }
    painter.setBrush(withOpacity(palette.textPrimary, 0.08));
    painter.drawRoundedRect(m_nextRect, m_nextRect.height() / 2, m_nextRect.height() / 2);
    PlainTextLayout next(m_nextText.text(), TextStyle{13, 600, 1.4, palette.textPrimary});
    next.setWrap(false);
    next.layout(inner);
    next.paint(painter, QPointF(m_nextRect.left() + kPillPadX, rowCentre - next.size().height() / 2));
}

void IntroCallout::mousePressEvent(QMouseEvent* event) {
    // Accepting keeps the press from reaching the overlay, its parent, where it would count as a
    // scrim tap.
    event->accept();
}

void IntroCallout::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const QPointF at = event->position();
    if (!m_isLast && m_skipRect.contains(at)) {
        if (m_onSkip) m_onSkip();
    } else if (m_nextRect.contains(at)) {
        if (m_onNext) m_onNext();
    }
}

IntroTourOverlay::IntroTourOverlay(IntroTourRunner& runner, QWidget* parent)
    : QWidget(parent),
      m_runner(&runner),
      m_fade(new AppAnimation(kFadeDuration, easeOutCurve(), this)),
      m_move(new AppAnimation(kMoveDuration, cubicCurve(0.645, 0.045, 0.355, 1), this)),
      m_calloutAnimation(new AppAnimation(kCalloutDuration, QEasingCurve(QEasingCurve::Linear), this)),
      m_callout(new IntroCallout(
          [this] {
              if (m_runner) m_runner->next();
          },
          [this] {
              if (m_runner) m_runner->finish();
          },
          this)) {
    setObjectName(QStringLiteral("IntroTourOverlay"));
    setAttribute(Qt::WA_NoSystemBackground);
    m_callout->hide();
    connect(m_fade, &AppAnimation::valueChanged, this, [this] {
        updatePointerPassThrough();
        updateCallout();
        update();
    });
    connect(m_fade, &AppAnimation::finished, this, [this] {
        // The slot is emptied before the call, so the action runs once and may itself set a new
        // one.
        if (auto then = std::exchange(m_afterFade, nullptr)) then();
    });
    connect(m_move, &AppAnimation::valueChanged, this, &IntroTourOverlay::repaintHole);
    connect(m_move, &AppAnimation::finished, this, [this] {
        if (auto then = std::exchange(m_afterMove, nullptr)) then();
    });
    connect(m_calloutAnimation, &AppAnimation::valueChanged, this, &IntroTourOverlay::updateCallout);
    connect(&runner, &IntroTourRunner::changed, this, &IntroTourOverlay::sync);
    updatePointerPassThrough();
}

IntroTourOverlay::~IntroTourOverlay() {
    // Pending actions are dropped and the runner cut off here, because Qt would only disconnect in
    // the QObject destructor, after this class's members are gone.
    m_afterFade = nullptr;
    m_afterMove = nullptr;
    if (m_runner) disconnect(m_runner, nullptr, this, nullptr);
}

// In an overlay of 1000 × 800, a hole from y 200 to 300 centred at x 100 gives left 100 - 140 =
// -40, clamped to 16, and top 312, since 312 + 160 is below 768. A hole from 650 to 700 has no
// room beneath, so the top is 650 - 160 - 12 = 478.
QPointF IntroTourOverlay::calloutPosition(const QSizeF& size, const QRectF& hole, qreal height) {
    // A callout taller than the usual estimate must still clear the hole.
    const qreal callout = std::max(kCalloutHeight, height);
    const qreal width = IntroCallout::kWidth;
    const qreal room = size.width() - width;
    // At a width of 312 or less the two margins of 16 leave the card no range to move in, so it is
    // centred instead.
    const qreal left = room - 16 <= 16 ? room / 2 : std::clamp(hole.center().x() - width / 2, 16.0, room - 16);
    const qreal top = hole.bottom() + 12 + callout < size.height() - 32 ? hole.bottom() + 12
                                                                        : std::max(16.0, hole.top() - callout - 12);
    return QPointF(left, top);
}

QRectF IntroTourOverlay::holeRect() const {
    // The move ends at 1; before the first move both rectangles are the same.
    return lerpRect(m_previousRect, m_currentRect, m_move->value());
}

void IntroTourOverlay::fadeIn(std::function<void()> then) {
    // Replaces whatever waited for an earlier fade, including the ending of the tour; null cancels
    // it.
    m_afterFade = std::move(then);
    m_fade->animateTo(1);
}

void IntroTourOverlay::runCallout() {
    m_calloutAnimation->setValue(0);
    m_calloutAnimation->animateTo(1);
    updateCallout();
}

void IntroTourOverlay::sync() {
    if (!m_runner) return;
    IntroTourRunner& runner = *m_runner;
    // Hiding takes the card away at once, cancels a move's follow-up and fades the layer out. The
    // rectangles stay, so the hole is still drawn while fading.
    if (!runner.visible()) {
        m_calloutAnimation->setValue(0);
        m_calloutShown = false;
        m_afterMove = nullptr;
        updateCallout();
        QPointer<IntroTourOverlay> self(this);
        m_afterFade = [self] {
            // finished is asked when the fade ends, not now: a tour that is merely hidden is not
            // ended.
            if (self && self->m_runner && self->m_runner->finished()) endIntroTour();
        };
        m_fade->animateTo(0);
        return;
    }
    const QRectF target = runner.targetRect();
    // Without a target the present hole and card stay as they are.
    if (target.isEmpty()) return;
    m_callout->setContent(appText(runner.titleKey()), appText(runner.bodyKey()), runner.shownCount(), runner.isLast());
    // First target: both rectangles are equal, so the hole stands still while the layer fades in,
    // and the card waits for the fade's end.
    if (m_currentRect.isEmpty()) {
        m_currentRect = target;
        m_previousRect = target;
        m_calloutShown = true;
        repaintHole();
        fadeIn([this] { runCallout(); });
    } else {
        // Later target: the card goes, and the hole travels from the last target to the new one
        // before the card returns.
        m_calloutAnimation->setValue(0);
        m_calloutShown = false;
        m_previousRect = m_currentRect;
        m_currentRect = target;
        // Back to 0 first, or the interpolation would show the hole at its destination already.
        m_move->setValue(0);
        m_afterMove = [this] {
            m_calloutShown = true;
            runCallout();
        };
        m_move->animateTo(1);
        // A fade-out may be under way, or a first fade-in with runCallout waiting; null removes
        // either action, so the card comes after the move.
        if (m_fade->value() < 1 || m_fade->isAnimating()) fadeIn(nullptr);
    }
    updateCallout();
}

void IntroTourOverlay::updateCallout() {
    const bool shown = m_calloutShown && !m_currentRect.isEmpty();
    if (!shown) {
        m_callout->hide();
        return;
    }
    const QRectF card = m_callout->cardRect();
    const QPointF at = calloutPosition(QSizeF(size()), m_currentRect, card.height());
    // The position is the card's corner, while the widget starts 24 further out for the shadow: a
    // card at (16, 312) puts the widget at (-8, 288).
    m_callout->move(QPoint(qRound(at.x() - card.left()), qRound(at.y() - card.top())));
    m_callout->setOpacity(m_calloutAnimation->value() * m_fade->value());
    // Hidden at 0, so an invisible card takes no taps from the scrim.
    m_callout->setVisible(m_calloutAnimation->value() > 0);
}

void IntroTourOverlay::updatePointerPassThrough() {
    const bool through = m_fade->value() <= 0;
    // This runs on each fade step; the host is told only when the state flips.
    if (testAttribute(Qt::WA_TransparentForMouseEvents) == through) return;
    setAttribute(Qt::WA_TransparentForMouseEvents, through);
    if (OverlayHost* host = qobject_cast<OverlayHost*>(parentWidget())) host->refreshPointerPassThrough();
}

void IntroTourOverlay::repaintHole() {
    const QRectF hole = holeRect();
    // Compared with what was last painted, so steps that leave the hole in place cost no repaint.
    if (hole == m_paintedHole) return;
    update();
}

void IntroTourOverlay::paintEvent(QPaintEvent*) {
    m_paintedHole = holeRect();
    const double opacity = m_fade->value();
    if (opacity <= 0 || m_paintedHole.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);
    SpotlightPainter(m_paintedHole, QColor(0, 0, 0, qRound(255 * kScrimOpacity))).paint(painter, QSizeF(size()));
}

void IntroTourOverlay::mousePressEvent(QMouseEvent* event) {
    m_pressed = true;
    event->accept();
}

void IntroTourOverlay::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // A tap needs both press and release on the scrim: a press begun elsewhere, or released
    // outside the layer, does not advance the tour.
    const bool tapped = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (tapped && m_runner) m_runner->next();
}

void IntroTourOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateCallout();
    // The window's pages lay themselves out for the new size after this
    // event; the hole then jumps to where its control went.
    QMetaObject::invokeMethod(this, &IntroTourOverlay::followTarget, Qt::QueuedConnection);
}

void IntroTourOverlay::followTarget() {
    if (!m_runner || m_currentRect.isEmpty() || !m_runner->remeasure()) return;
    m_currentRect = m_runner->targetRect();
    // With both rectangles equal, holeRect gives the target whatever the move's value, so the hole
    // jumps even during a move.
    m_previousRect = m_currentRect;
    updateCallout();
    update();
}
