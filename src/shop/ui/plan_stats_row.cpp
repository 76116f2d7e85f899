/*
 * Paints a row of equal cells, each with an icon, a value with its unit, and a label below. There
 * are no child widgets: setCells stores the data and paintEvent measures and places all texts
 * anew. Texts are held to one line so that they fit the fixed height.
 */
#include "shop/ui/plan_stats_row.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"

#include <QEvent>
#include <QPainter>

namespace {
const TextStyle kValueStyle{17, 700, 1.25, {}};
const TextStyle kUnitStyle{12, 500, 1.25, {}};
const TextStyle kStatsLabelStyle{12, 400, 1.3, {}};
constexpr qreal kStatsIcon = 18;
constexpr qreal kDividerHeight = 36;
}  // namespace

PlanStatsRow::PlanStatsRow(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
}

void PlanStatsRow::setCells(QList<PlanStatCell> cells, QColor accent) {
    m_cells = std::move(cells);
    m_accent = std::move(accent);
    // A repaint is enough, as the height is fixed whatever the cells hold.
    update();
}

void PlanStatsRow::paintEvent(QPaintEvent*) {
    if (m_cells.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // Three cells in a width of 300 get 100 each, with 92 left for text after 4 at either side.
    const qreal cellWidth = qreal(width()) / m_cells.size();
    for (int i = 0; i < m_cells.size(); ++i) {
        const PlanStatCell& cell = m_cells[i];
        const qreal left = i * cellWidth;
        const qreal inner = std::max<qreal>(1, cellWidth - 8);
        if (i > 0)
            painter.fillRect(QRectF(left - 0.4, (height() - kDividerHeight) / 2, 0.8, kDividerHeight),
                             palette.brandTint);
        qreal y = 8;
        AppIcons::paint(painter, QRectF(left + (cellWidth - kStatsIcon) / 2, y, kStatsIcon, kStatsIcon), cell.icon, kStatsIcon, m_accent);
        y += kStatsIcon + 4;
        // Value and unit on one line, centred together.
        PlainTextLayout value(cell.value, kValueStyle.withColor(palette.textPrimary));
        value.setMaxLines(1);
        PlainTextLayout unit(cell.unit, kUnitStyle.withColor(palette.textSecondary));
        unit.setMaxLines(1);
        // The unit may take at most half of the text width, here 46, so a long unit cannot crowd
        // out the value. The extra 1 is slack over the measured width.
        const qreal unitWidth = cell.unit.isEmpty() ? 0 : std::min(unit.naturalWidth() + 1, inner / 2);
        const QSizeF valueSize =
            value.layout(std::max<qreal>(1, std::min(value.naturalWidth() + 1, inner - unitWidth - 2)));
        const QSizeF unitSize = cell.unit.isEmpty() ? QSizeF() : unit.layout(std::max<qreal>(1, unitWidth));
        const qreal rowWidth = valueSize.width() + (cell.unit.isEmpty() ? 0 : 2 + unitSize.width());
        // Centres value and unit as one block: sizes of 31 and 20 make 53 with the gap, so the
        // block starts 23.5 into the cell.
        const qreal x = left + (cellWidth - rowWidth) / 2;
        value.paint(painter, QPointF(x, y));
        if (!cell.unit.isEmpty())
            unit.paint(painter, QPointF(x + valueSize.width() + 2, y + valueSize.height() - unitSize.height() - 1));
        y += valueSize.height() + 2;
        PlainTextLayout label(appText(cell.labelKey), kStatsLabelStyle.withColor(palette.textSecondary));
        label.setMaxLines(1);
        label.setAlignment(Qt::AlignHCenter);
        label.layout(inner);
        // Starts 4 in, half of the 8 taken off the cell, so the centred label sits in the middle.
        label.paint(painter, QPointF(left + 4, y));
    }
}

void PlanStatsRow::changeEvent(QEvent* event) {
    // Labels are translated while painting, so a repaint shows the new language.
    if (event->type() == QEvent::LanguageChange) update();
    QWidget::changeEvent(event);
}

#include "moc_plan_stats_row.cpp"
