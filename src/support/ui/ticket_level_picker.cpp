/*
 * Draws and runs a choice among three urgency levels. A tap on a chip calls the picker's setLevel,
 * which stores the level, tells each chip whether it is the chosen one and then emits
 * levelChanged. The picker's m_level decides; a chip's m_chosen only follows it. A chip paints
 * from an animated progress value, so its look trails its state while the animation runs.
 */
#include "support/ui/ticket_level_picker.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/paint/app_animation.h"
#include "support/ticket.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
const TextStyle kCaptionStyle{12, 400, 1.35, {}};
const TextStyle kChipStyle{13, 700, 1.3, {}};
constexpr qreal kChipRadius = 10;
// The chip radius 10 plus the strip padding 4, which gives the inner and outer corners the same
// centre.
constexpr qreal kStripRadius = 14;

QString keyOf(int level) {
    switch (level) {
        case kTicketLevelLow:
            return QStringLiteral("tickets.level.low");
        case kTicketLevelHigh:
            return QStringLiteral("tickets.level.high");
        // A value that is neither low nor high gets the mid label, just as levelColor gives it the
        // brand colour; the two switches have to stay in step.
        default:
            return QStringLiteral("tickets.level.mid");
    }
}

// The strip behind the chips.
class LevelStrip final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = AppPalette::of(this);
        painter.setPen(QPen(palette.brandTint, 1));
        painter.setBrush(palette.surfaceVariant);
        // The outline is centred on its path, so the half-pixel inset keeps its full width of 1
        // inside the widget; without it the outer half would be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kStripRadius, kStripRadius);
    }
};
}  // namespace

TicketLevelChip::TicketLevelChip(int level, std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent), m_level(level), m_progress(new AppAnimation(kDuration, easeOutCubicCurve(), this)) {
    setOnTap(std::move(onTap));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_progress, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

QString TicketLevelChip::text() const {
    return appText(keyOf(m_level));
}

// m_chosen flips at once, while the progress runs to 1 or 0 or jumps there when not animated. A
// repeated value returns early and so leaves a running animation alone.
void TicketLevelChip::setChosen(bool chosen, bool animated) {
    if (m_chosen == chosen) return;
    m_chosen = chosen;
    if (animated)
        m_progress->animateTo(chosen ? 1 : 0);
    else
        m_progress->setValue(chosen ? 1 : 0);
}

double TicketLevelChip::chosenProgress() const {
    return m_progress->value();
}

QColor TicketLevelChip::levelColor() const {
    const AppPalette palette = AppPalette::of(this);
    switch (m_level) {
        case kTicketLevelLow:
            return palette.textSecondary;
        case kTicketLevelHigh:
            return palette.error;
        default:
            return palette.brand;
    }
}

QSize TicketLevelChip::sizeHint() const {
    return QSize(80, kHeight);
}

QPainterPath TicketLevelChip::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kChipRadius, kChipRadius);
    return path;
}

void TicketLevelChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QColor color = levelColor();
    const double t = chosenProgress();
    if (t > 0) {
        QColor fill = color;
        // The fill fades in with the progress: at t = 0.5 its alpha is 0.07, at t = 1 the full
        // 0.14.
        fill.setAlphaF(0.14 * t);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), kChipRadius, kChipRadius);
    }
    // Comes after the fill and before the label, so the ink lies over the fill but under the text.
    paintInk(painter, color);
    // For the low level both colours are the secondary text colour, so only the fill shows that it
    // is chosen.
    PlainTextLayout label(text(), kChipStyle.withColor(mixColors(palette.textSecondary, color, t)));
    label.setAlignment(Qt::AlignHCenter);
    label.setMaxLines(1);
    const QSizeF size = label.layout(width() - 8);
    label.paint(painter, QPointF(4, (height() - size.height()) / 2));
}

void TicketLevelChip::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) update();
    TappableWidget::changeEvent(event);
}

TicketLevelPicker::TicketLevelPicker(int level, QWidget* parent)
    : QWidget(parent), m_level(level), m_strip(new LevelStrip) {
    auto* caption = new PlainTextView;
    caption->setStyle(kCaptionStyle);
    caption->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    caption->setTranslationKey(QStringLiteral("tickets.level.label"));
    auto* row = new QHBoxLayout(m_strip);
    row->setContentsMargins(kStripPadding, kStripPadding, kStripPadding, kStripPadding);
    row->setSpacing(kStripPadding);
    for (const int value : {kTicketLevelLow, kTicketLevelMid, kTicketLevelHigh}) {
        // The chip does not mark itself as chosen; it goes through the picker, which also clears
        // the chip chosen before.
        auto* chip = new TicketLevelChip(value, [this, value] { setLevel(value); });
        row->addWidget(chip, 1);
        m_chips.append(chip);
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(caption);
    column->addWidget(m_strip);
    // Set without animation so that the picker opens with its choice already in place. A level
    // outside the three leaves all chips unchosen.
    for (TicketLevelChip* chip : std::as_const(m_chips)) chip->setChosen(chip->level() == m_level, false);
}

void TicketLevelPicker::setLevel(int level) {
    // A tap on the chosen chip ends here without a signal, and a listener that passes the same
    // level back cannot cause a loop. The level and the chips are updated before the signal, so
    // listeners see the new state.
    if (m_level == level) return;
    m_level = level;
    for (TicketLevelChip* chip : std::as_const(m_chips)) chip->setChosen(chip->level() == level);
    emit levelChanged(level);
}

#include "moc_ticket_level_picker.cpp"
