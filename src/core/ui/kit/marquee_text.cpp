/*
 * Draws one line of two-style text and shifts it left by the value of an animation when it is
 * wider than the widget. Changes of style, width or text length lead through scheduleCheck() to
 * one checkOverflow() after the frame, which starts or ends the cycle. In the cycle m_pending
 * times the rests and m_scroll drives the two legs; m_leg tells legFinished() which leg has just
 * ended.
 */
#include "core/ui/kit/marquee_text.h"

#include "core/frame_scheduler.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/paint/app_animation.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

MarqueeText::MarqueeText(QString text, TextStyle leading, TextStyle trailing, int splitIndex, QWidget* parent)
    : QWidget(parent),
      m_text(std::move(text)),
      m_leading(std::move(leading)),
      m_trailing(std::move(trailing)),
      m_split(splitIndex),
      m_scroll(new AppAnimation(kMinScroll, {}, this)) {
    connect(m_scroll, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_scroll, &AppAnimation::finished, this, &MarqueeText::legFinished);
    // The cycle goes on without frames while the text cannot be seen (another tab).
    m_scroll->setHostBound(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MarqueeText::setStyles(TextStyle leading, TextStyle trailing) {
    m_leading = std::move(leading);
    m_trailing = std::move(trailing);
    updateGeometry();
    scheduleCheck();
    update();
}

void MarqueeText::setText(const QString& text, int splitIndex) {
    // A text of the same length, such as a clock going from 1:23 to 1:24, is repainted without a
    // new check, so the running scroll is not started over.
    const bool lengthChanged = text.size() != m_text.size();
    m_text = text;
    m_split = splitIndex;
    updateGeometry();
    update();
    if (lengthChanged) scheduleCheck();
}

double MarqueeText::scrollOffset() const {
    return m_scroll->value();
}

double MarqueeText::naturalWidth() const {
    // The index may lie outside the text: 9 in a text of 5 characters gives all of it the leading
    // style and leaves the trailing part empty.
    const int split = std::clamp(m_split, 0, static_cast<int>(m_text.size()));
    PlainTextLayout layout;
    layout.setSpans({TextSpan{m_text.left(split), m_leading}, TextSpan{m_text.mid(split), m_trailing}});
    layout.setWrap(false);
    return layout.naturalWidth();
}

double MarqueeText::maxScrollExtent() const {
    return std::max(0.0, naturalWidth() - width());
}

std::chrono::milliseconds MarqueeText::scrollDuration(double extent) {
    // 100 px take 3000 ms; 10 px would take 300 and are raised to 1000, 200 px would take 6000 and
    // are cut to 5000.
    const auto linear = std::chrono::milliseconds(static_cast<qint64>(std::llround(extent * kMsPerPixel)));
    return std::clamp(linear, kMinScroll, kMaxScroll);
}

QSize MarqueeText::sizeHint() const {
    const qreal line = std::max(m_leading.lineHeight(), m_trailing.lineHeight());
    // Rounded up, so that a text 80.4 px wide asks for 81 and does not overflow its own hint.
    return QSize(static_cast<int>(std::ceil(naturalWidth())), static_cast<int>(std::ceil(line)));
}

QSize MarqueeText::minimumSizeHint() const {
    // No minimum width: a layout may make the widget narrower than its text, which then scrolls.
    return QSize(0, sizeHint().height());
}

void MarqueeText::scheduleCheck() {
    if (m_checkPending) return;
    m_checkPending = true;
    // The callback may run after the widget is destroyed, so it holds a guarded pointer.
    QPointer<MarqueeText> self(this);
    FrameScheduler::instance().addPostFrameCallback([self] {
        if (!self) return;
        self->m_checkPending = false;
        self->checkOverflow();
    });
}

void MarqueeText::checkOverflow() {
    m_lastWidth = width();
    m_lastLength = m_text.size();
    const bool overflowing = maxScrollExtent() > 0;
    if (overflowing != m_overflowing) {
        m_overflowing = overflowing;
        update();
        emit overflowChanged(overflowing);
    }
    // Started again even if the text overflowed before, since the distance to the end may have
    // changed.
    if (overflowing) {
        startCycle();
    } else {
        m_pending.cancel();
        // With no leg set, a finished signal from the animation starts nothing further.
        m_leg = Leg::none;
        if (m_scroll->value() != 0) m_scroll->setValue(0);
    }
}

void MarqueeText::startCycle() {
    m_pending.cancel();
    m_scroll->stop();
    m_leg = Leg::none;
    // The timer belongs to this widget and dies with it, so it never runs
    // on a destroyed element.
    m_pending.startSingleShot(kRest, [this] {
        // Measured when the rest is over, so the leg uses the width and text of that moment.
        const double extent = maxScrollExtent();
        m_leg = Leg::toEnd;
        m_scroll->setCurve(QEasingCurve(QEasingCurve::Linear));
        m_scroll->setDuration(scrollDuration(extent));
        m_scroll->animateTo(extent);
    });
}

void MarqueeText::legFinished() {
    if (m_leg == Leg::toEnd) {
        m_leg = Leg::none;
        m_pending.startSingleShot(kRest, [this] {
            m_leg = Leg::toStart;
            m_scroll->setCurve(easeOutCubicCurve());
            m_scroll->setDuration(kBack);
            m_scroll->animateTo(0);
        });
    } else if (m_leg == Leg::toStart) {
        m_leg = Leg::none;
        // This brings another rest at the start before the next leg.
        startCycle();
    }
}

void MarqueeText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (width() != m_lastWidth) scheduleCheck();
}

void MarqueeText::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only until the first check has run; showing the widget again leaves the cycle as it is.
    if (m_lastWidth < 0) scheduleCheck();
}

void MarqueeText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setClipRect(rect());
    const int split = std::clamp(m_split, 0, static_cast<int>(m_text.size()));
    PlainTextLayout layout;
    layout.setSpans({TextSpan{m_text.left(split), m_leading}, TextSpan{m_text.mid(split), m_trailing}});
    layout.setWrap(false);
    layout.setEllipsis(false);
    // Laid out at its natural width, not the widget's, so the whole line exists and the shift can
    // bring its end into the clip.
    const QSizeF size = layout.layout(naturalWidth());
    layout.paint(painter, QPointF(-m_scroll->value(), (height() - size.height()) / 2));
}

#include "moc_marquee_text.cpp"
