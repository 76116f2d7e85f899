/*
 * Draws one centred status label whose weight and colour glide from the old style to the new one.
 * setStatus stores the two end styles and restarts a linear animation from 0 to 1; weight() and
 * color() mix the ends by its current value, and each step repaints. The first status and a
 * palette change skip the motion. Only the translation key is kept, so the text is looked up again
 * for each measure and paint.
 */
#include "connection/ui/connect_status_line.h"

#include "connection/ui/connect_button_styles.h"
#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/app_animation.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace {
int weightFor(VpnStatus status) {
    return status == VpnStatus::connected || status == VpnStatus::error ? 600 : 500;
}
}  // namespace

ConnectStatusLine::ConnectStatusLine(QWidget* parent)
    : QWidget(parent), m_motion(new AppAnimation(kStyleMotion, QEasingCurve(QEasingCurve::Linear), this)) {
    m_motion->setValue(1);
    connect(m_motion, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Fills key, weight and colour so that the line can be measured and painted before its owner
    // sets a status.
    setStatus(VpnStatus::disconnected, false);
    // Cleared again so that the owner's first status also applies at once instead of gliding from
    // disconnected.
    m_configured = false;
}

void ConnectStatusLine::setStatus(VpnStatus status, bool busy) {
    const int weight = weightFor(status);
    const QColor color = connectStatusColor(status, AppPalette::of(this));
    const QString key = connectStatusLabel(status, busy);
    if (!m_configured) {
        m_fromWeight = m_toWeight = weight;
        m_fromColor = m_toColor = color;
    } else if (weight != m_toWeight || color != m_toColor) {
        // Starts from the style drawn now, so a change in mid-motion doesn't jump: 40 % of the way
        // from 500 to 600 the weight is 540, and a return to 500 begins there. Both reads must
        // come before the targets are replaced and the animation is set to 0.
        m_fromWeight = this->weight();
        m_fromColor = this->color();
        m_toWeight = weight;
        m_toColor = color;
        m_motion->setValue(0);
        m_motion->animateTo(1);
    }
    m_configured = true;
    m_status = status;
    if (key != m_key) {
        m_key = key;
        updateGeometry();
    }
    update();
}

QString ConnectStatusLine::text() const {
    return appText(m_key);
}

int ConnectStatusLine::weight() const {
    const double t = m_motion->value();
    return static_cast<int>(std::lround(m_fromWeight + (m_toWeight - m_fromWeight) * t));
}

QColor ConnectStatusLine::color() const {
    return mixColors(m_fromColor, m_toColor, m_motion->value());
}

QSize ConnectStatusLine::sizeHint() const {
    // Measured at 600, the heavier of the two weights, so the hint stays the same while the weight
    // moves.
    PlainTextLayout layout(text(), TextStyle{kFontSize, 600, kLineHeight, {}});
    return QSize(static_cast<int>(std::ceil(layout.naturalWidth())),
                 static_cast<int>(std::ceil(TextStyle{kFontSize, 600, kLineHeight, {}}.lineHeight())));
}

void ConnectStatusLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PlainTextLayout layout(text(), TextStyle{kFontSize, weight(), kLineHeight, color()});
    layout.setAlignment(Qt::AlignHCenter);
    layout.setMaxLines(1);
    layout.layout(width());
    layout.paint(painter, QPointF(0, 0));
}

void ConnectStatusLine::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        updateGeometry();
        update();
    } else if (event->type() == QEvent::PaletteChange && m_configured) {
        // A theme change recolours at once.
        m_toColor = m_fromColor = connectStatusColor(m_status, AppPalette::of(this));
        update();
    }
    QWidget::changeEvent(event);
}

#include "moc_connect_status_line.cpp"
