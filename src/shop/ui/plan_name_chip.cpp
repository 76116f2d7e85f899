/*
 * Draws a short text on a tinted patch, measuring and painting with the same font so that the size
 * hint and the cut text agree.
 */
#include "shop/ui/plan_name_chip.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/text_style.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
QFont chipFont() {
    return TextStyle{12, 600, 1.3, {}}.font();
}
}  // namespace

PlanNameChip::PlanNameChip(QString text, CardTone tone, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_tone(tone) {
    // The chip does not grow past its text but may shrink down to its bare padding.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QString PlanNameChip::shownText() const {
    // Clamped at 0 because a chip narrower than 16 would otherwise leave a negative width.
    return QFontMetricsF(chipFont()).elidedText(m_text, Qt::ElideRight, std::max<qreal>(0, width() - 2 * kPaddingX));
}

QSize PlanNameChip::sizeHint() const {
    const qreal text = QFontMetricsF(chipFont()).horizontalAdvance(m_text);
    // Rounded up: a text of 40.3 needs 56.3 and gets 57, since 56 would already cut it.
    return QSize(static_cast<int>(std::ceil(text + 2 * kPaddingX)), kHeight);
}

QSize PlanNameChip::minimumSizeHint() const {
    return QSize(static_cast<int>(2 * kPaddingX), kHeight);
}

void PlanNameChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const QColor colour = toneColour(AppPalette::of(this), m_tone);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(colour, 0.12));
    painter.drawRoundedRect(box, 6, 6);
    painter.setFont(chipFont());
    painter.setPen(colour);
    drawCachedText(painter, box.adjusted(kPaddingX, 0, -kPaddingX, 0), Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

#include "moc_plan_name_chip.cpp"
