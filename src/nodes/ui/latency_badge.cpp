/*
 * Shows a node's latency, or a maintenance tag, through one child pill that is restyled rather
 * than recreated. New values, theme changes and language changes all go through rebuild(), which
 * sets the pill's colours, text and visibility. sizeHint() and pill() then read that visibility
 * back, so it records whether the badge shows anything.
 */
#include "nodes/ui/latency_badge.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "nodes/latency_format.h"
#include "nodes/ui/latency_badge_pill.h"
#include "nodes/ui/latency_color.h"

#include <QEvent>

LatencyBadge::LatencyBadge(std::optional<int> latencyMs, bool maintenance, QWidget* parent)
    : QWidget(parent),
      m_latency(latencyMs),
      m_maintenance(maintenance),
      m_pill(new LatencyBadgePill({}, {}, {}, this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    rebuild();
}

void LatencyBadge::set(std::optional<int> latencyMs, bool maintenance) {
    m_latency = latencyMs;
    m_maintenance = maintenance;
    rebuild();
}

LatencyLevel LatencyBadge::level() const {
    return latencyLevelOf(m_latency);
}

// isVisibleTo() asks whether the pill would show once the badge does, so the answer is already
// right before the window is on screen.
const LatencyBadgePill* LatencyBadge::pill() const {
    return m_pill->isVisibleTo(this) ? m_pill : nullptr;
}

QSize LatencyBadge::sizeHint() const {
    return m_pill->isVisibleTo(this) ? m_pill->sizeHint() : QSize(0, 0);
}

void LatencyBadge::rebuild() {
    const AppPalette palette = AppPalette::of(this);
    if (showsMaintenance()) {
        m_pill->set(withOpacity(palette.textSecondary, 0.12), palette.textSecondary,
                    appText(QStringLiteral("nodes.maintenance")));
        m_pill->setVisible(true);
    } else {
        const LatencyLevel latency = level();
        const QColor color = latencyLevelColor(latency, palette);
        const double backgroundOpacity = latency == LatencyLevel::poor ? 0.12 : 0.14;
        // The dereference relies on an empty latency having the unknown level; that level leaves
        // the pill's old content in place and hides it below.
        if (latency != LatencyLevel::unknown)
            m_pill->set(withOpacity(color, backgroundOpacity), color, formatLatency(*m_latency));
        m_pill->setVisible(latency != LatencyLevel::unknown);
    }
    m_pill->setGeometry(QRect(QPoint(0, 0), m_pill->sizeHint()));
    // The size hint follows the text and drops to 0 x 0 when hidden, so the parent layout has to
    // ask again.
    updateGeometry();
}

void LatencyBadge::changeEvent(QEvent* event) {
    // Colours come from the window's theme: rebuild when it may have changed.
    const QEvent::Type type = event->type();
    if (type == QEvent::LanguageChange || type == QEvent::PaletteChange || type == QEvent::ParentChange) rebuild();
    QWidget::changeEvent(event);
}

void LatencyBadge::resizeEvent(QResizeEvent* event) {
    m_pill->setGeometry(QRect(QPoint(0, 0), m_pill->sizeHint()));
    QWidget::resizeEvent(event);
}

#include "moc_latency_badge.cpp"
