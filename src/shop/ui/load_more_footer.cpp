/*
 * Paints a one-row status line for a paged list and animates the move from one state to the next.
 * setFlags reduces two flags to one state, remembers the state it replaces and restarts a run from
 * 0 to 1; paintEvent then draws the outgoing and the incoming state over each other through
 * paintState. While the loading state is current, a pulse object and a repeating ring clock
 * trigger repaints as well, and both end when that state is left.
 */
#include "shop/ui/load_more_footer.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/loading_row_pulse.h"
#include "core/ui/paint/progress_ring.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace {
const TextStyle kStyle{13, 400, 1.35, {}};
constexpr qreal kRingGap = 8;
constexpr qreal kRingStroke = 2;

// The curve is built once, on the first call, because this runs for every repaint of a loading
// row.
double easeInOut(double t) {
    static const QEasingCurve curve = easeInOutCurve();
    return curve.valueForProgress(t);
}
}  // namespace

LoadMoreFooter::LoadMoreFooter(QWidget* parent) : LoadMoreFooter(Keys{}, parent) {}

LoadMoreFooter::LoadMoreFooter(Keys keys, QWidget* parent)
    : QWidget(parent),
      m_keys(std::move(keys)),
      m_switch(new AppAnimation(kSwitchDuration, QEasingCurve(QEasingCurve::Linear), this)),
      m_ring(new AppAnimation(ProgressRing::kCycle, QEasingCurve(QEasingCurve::Linear), this)) {
    setObjectName(QStringLiteral("LoadMoreFooter"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A value of 1 means settled, so paintEvent draws only the current state until setFlags first
    // changes it.
    m_switch->setValue(1);
    connect(m_switch, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_ring, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void LoadMoreFooter::setFlags(bool loadingMore, bool hasMore) {
    // Loading wins over the other flag: (true, true) gives loadingMore, and hasMore counts only
    // when nothing loads.
    const State next = loadingMore ? State::loadingMore : hasMore ? State::hasMore : State::noMore;
    // Repeated flags must stop here, or they would restart the fade and create a second pulse.
    if (next == m_state) return;
    m_previous = m_state;
    m_state = next;
    if (m_state == State::loadingMore) {
        // The loading row's pulse lives exactly as long as the loading row.
        m_pulse = new LoadingRowPulse(this);
        connect(m_pulse, &AnimationPattern::changed, this, qOverload<>(&QWidget::update));
        m_ring->repeat();
    } else if (m_pulse) {
        // m_pulse is a QPointer and turns null with the deletion, which textOpacity and the next
        // setFlags call rely on.
        delete m_pulse;
        m_ring->stop();
    }
    // A change in the middle of a fade also starts again at 0, with the state just replaced as the
    // outgoing one.
    m_switch->setValue(0);
    m_switch->animateTo(1);
    update();
}

QString LoadMoreFooter::textOf(State state) const {
    switch (state) {
        case State::loadingMore:
            return appText(m_keys.loadingMore);
        case State::hasMore:
            return appText(m_keys.loadMore);
        case State::noMore:
            break;
    }
    return appText(m_keys.noMore);
}

QString LoadMoreFooter::text() const {
    return textOf(m_state);
}

double LoadMoreFooter::textOpacity() const {
    if (m_state != State::loadingMore || !m_pulse) return 1;
    // Maps the eased pulse from 0 … 1 to 0.5 … 1, so an eased value of 0.4 gives 0.7.
    return 0.5 + 0.5 * easeInOut(m_pulse->value());
}

double LoadMoreFooter::switchProgress() const {
    return m_switch->value();
}

QSize LoadMoreFooter::sizeHint() const {
    return QSize(240, kRowHeight);
}

void LoadMoreFooter::paintState(QPainter& painter, State state, double opacity) {
    if (opacity <= 0) return;
    const AppPalette palette = AppPalette::of(this);
    PlainTextLayout layout(textOf(state), kStyle.withColor(palette.textSecondary));
    layout.setMaxLines(1);
    const bool loading = state == State::loadingMore;
    // The ring and its gap take 24, so a width of 240 leaves 216 for the loading text; below 24
    // the room is 0, not negative.
    const qreal room = std::max<qreal>(0, width() - (loading ? kRing + kRingGap : 0));
    const QSizeF size = layout.layout(room);
    const qreal content = size.width() + (loading ? kRing + kRingGap : 0);
    qreal left = (width() - content) / 2;
    const qreal middle = height() / 2.0;
    painter.save();
    painter.setOpacity(opacity);
    if (loading) {
        paintProgressRing(painter, QRectF(left, middle - kRing / 2, kRing, kRing), kRingStroke, palette.brand,
                          m_ring->value());
        left += kRing + kRingGap;
        // Only the current state's text pulses. With a fade opacity of 0.5 and a pulse opacity of
        // 0.8 it is drawn at 0.4, while the ring keeps 0.5.
        painter.setOpacity(opacity * (state == m_state ? textOpacity() : 1));
    }
    layout.paint(painter, QPointF(left, middle - size.height() / 2));
    painter.restore();
}

void LoadMoreFooter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = switchProgress();
    if (t < 1) paintState(painter, m_previous, 1 - cubicCurve(0.55, 0.055, 0.675, 0.19).valueForProgress(t));
    paintState(painter, m_state, easeOutCubicCurve().valueForProgress(t));
}

void LoadMoreFooter::changeEvent(QEvent* event) {
    // The texts are looked up during painting, so a repaint is enough to show the new language.
    if (event->type() == QEvent::LanguageChange) update();
    QWidget::changeEvent(event);
}

#include "moc_load_more_footer.cpp"
