/*
 * Paints a rounded surface with tap ink and an optional border, and stacks a padded child above an
 * optional footer. Shadows and corner clipping need a graphics effect, which is created only while
 * there are shadows or a footer. The footer and shadow setters therefore both end in the same
 * update step, while a border only needs a repaint.
 */
#include "core/ui/kit/section_card.h"

#include "core/ui/kit/app_palette.h"

#include <QPainter>
#include <QVBoxLayout>

SectionCard::SectionCard(QWidget* child, QMargins padding, QWidget* parent)
    : TappableWidget(parent), m_child(child), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("SectionCard"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The padding sits in this inner layout, so a footer added to the outer one still reaches the
    // card's edges.
    auto* padded = new QVBoxLayout;
    padded->setContentsMargins(padding);
    padded->setSpacing(0);
    padded->addWidget(child);
    m_layout->addLayout(padded);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void SectionCard::setFooter(QWidget* footer) {
    // Deleting the old footer also takes it out of the layout.
    if (m_footer) delete m_footer;
    m_footer = footer;
    if (footer) m_layout->addWidget(footer);
    updateEffect();
}

void SectionCard::setBorder(std::optional<Border> border) {
    m_border = std::move(border);
    update();
}

void SectionCard::setShadows(QList<BoxShadow> shadows) {
    m_shadows = std::move(shadows);
    updateEffect();
}

void SectionCard::updateEffect() {
    // Children paint straight into the card unless something must overflow
    // it (shadows) or be cut to its corners (a footer reaching the edges).
    const bool needed = !m_shadows.isEmpty() || m_footer;
    if (!needed) {
        // The widget owns its effect and deletes it here, so the pointer must be cleared with it.
        if (m_effect) setGraphicsEffect(nullptr);
        m_effect = nullptr;
        return;
    }
    if (!m_effect) {
        m_effect = new BoxShadowEffect(this);
        setGraphicsEffect(m_effect);
    }
    m_effect->setRadii(CornerRadii::all(kRadius));
    m_effect->setShadows(m_shadows);
    m_effect->setClipChildren(static_cast<bool>(m_footer));
}

QPainterPath SectionCard::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return path;
}

void SectionCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QPainterPath shape = tapShape();
    painter.fillPath(shape, palette.surface);
    paintInk(painter, palette.textPrimary);
    if (m_border && m_border->width > 0) {
        // A pen is centred on its path, so the path moves in by half the width to keep the stroke
        // inside the card. A border of 2 is inset by 1 with radius 15, and its outer edge still
        // follows radius 16.
        const qreal half = m_border->width / 2;
        painter.setPen(QPen(m_border->color, m_border->width));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kRadius - half, kRadius - half);
    }
}

#include "moc_section_card.cpp"
