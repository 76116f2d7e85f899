/*
 * Draws an animated switch at the end of a settings row and flips it on a tap. The logical value
 * changes at once, while the toggle only drives the knob's place and the track's colour,
 * repainting the row on each step.
 */
#include "connection/ui/setting_switch_row.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/two_way_toggle.h"

#include <QPainter>

SettingSwitchRow::SettingSwitchRow(AppIcon icon, QString title, QString subtitle, bool value,
                                   std::function<void(bool)> onChanged, QWidget* parent)
    : SettingsRow(icon, std::move(title), std::move(subtitle), {}, parent),
      m_value(value),
      m_onChanged(std::move(onChanged)),
      m_toggle(new TwoWayToggle(kSlide, easeOutCubicCurve(), value, this)) {
    connect(m_toggle, &AnimationPattern::changed, this, qOverload<>(&QWidget::update));
    setOnTap([this] {
        // The new value is kept in a local, so the callback gets the flipped value and already
        // finds value() up to date.
        const bool next = !m_value;
        setValue(next);
        if (m_onChanged) m_onChanged(next);
    });
}

void SettingSwitchRow::setValue(bool value) {
    // Setting the same value again does nothing, and setValue() never calls m_onChanged, so an
    // owner may echo the setting back without a loop.
    if (value == m_value) return;
    m_value = value;
    m_toggle->setOn(value);
    update();
}

double SettingSwitchRow::knob() const {
    return m_toggle->value();
}

void SettingSwitchRow::paintTrailing(QPainter& painter, const QRectF& box) const {
    const AppPalette palette = AppPalette::of(this);
    const double t = knob();
    const QRectF track(box.right() - kTrackWidth, box.center().y() - kTrackHeight / 2, kTrackWidth, kTrackHeight);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mixColors(withOpacity(palette.textSecondary, 0.3), palette.brand, t));
    painter.drawRoundedRect(track, kTrackHeight / 2, kTrackHeight / 2);
    const qreal knobSize = kTrackHeight - 6;
    // The knob is 24 - 6 = 18 wide and keeps 3 from each end, so it travels 40 - 18 - 6 = 16: its
    // offset from the track's left is 3 when off, 11 halfway and 19 when on.
    const qreal x = track.left() + 3 + (track.width() - knobSize - 6) * t;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 3, knobSize, knobSize));
    painter.restore();
}

#include "moc_setting_switch_row.cpp"
