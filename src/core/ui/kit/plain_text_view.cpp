/*
 * Shows one text by building a fresh PlainTextLayout for each size query and each paint. Nothing
 * laid out is stored in the widget; repeated queries with the same text, style and width are met
 * from the layout's cache. Setters that can change the size go through relayout(), while colour
 * role and alignment only ask for a repaint.
 */
#include "core/ui/kit/plain_text_view.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

PlainTextView::PlainTextView(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Clicks pass to the widget beneath, so a text inside a tappable parent does not swallow its
    // taps.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

PlainTextView::PlainTextView(const QString& text, const TextStyle& style, QWidget* parent) : PlainTextView(parent) {
    m_text = text;
    m_style = style;
}

void PlainTextView::setText(const QString& text) {
    // Dropped before the comparison: even when the text is the same, it must stop following the
    // translation, or the next language change would overwrite it.
    m_key.reset();
    if (m_text == text) return;
    m_text = text;
    relayout();
}

void PlainTextView::setTranslationKey(const QString& key) {
    m_key = key;
    m_text = appText(key);
    relayout();
}

void PlainTextView::setStyle(const TextStyle& style) {
    m_style = style;
    relayout();
}

void PlainTextView::setColorRole(ColorRole role) {
    m_colorRole = std::move(role);
    update();
}

void PlainTextView::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

void PlainTextView::setMaxLines(int maxLines) {
    m_maxLines = maxLines;
    relayout();
}

PlainTextLayout PlainTextView::makeLayout() const {
    TextStyle style = m_style;
    // Resolved on each call and put over the style's own colour, so a changed palette needs only a
    // repaint.
    if (m_colorRole) style.color = m_colorRole(AppPalette::of(this));
    PlainTextLayout layout(m_text, style);
    layout.setAlignment(m_alignment);
    layout.setMaxLines(m_maxLines);
    return layout;
}

void PlainTextView::relayout() {
    // Makes the parent layout ask for the size hints again; update() alone would repaint in the
    // old geometry.
    updateGeometry();
    update();
}

QSize PlainTextView::sizeHint() const {
    PlainTextLayout layout = makeLayout();
    const qreal natural = layout.naturalWidth();
    const QSizeF size = layout.layout(natural);
    return QSize(static_cast<int>(std::ceil(natural)), static_cast<int>(std::ceil(size.height())));
}

QSize PlainTextView::minimumSizeHint() const {
    // A width of 0 lets a parent layout squeeze the text, which then wraps or is cut, but one
    // line's height stays.
    return QSize(0, static_cast<int>(std::ceil(m_style.lineHeight())));
}

int PlainTextView::heightForWidth(int width) const {
    PlainTextLayout layout = makeLayout();
    return static_cast<int>(std::ceil(layout.layout(width).height()));
}

void PlainTextView::paintEvent(QPaintEvent*) {
    PlainTextLayout layout = makeLayout();
    // Needed before paint(), which draws nothing until a width has been laid out.
    layout.layout(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QPointF origin(0, 0);
    if (m_alignment & Qt::AlignHCenter) origin.setX((width() - layout.size().width()) / 2);
    if (m_alignment & Qt::AlignRight) origin.setX(width() - layout.size().width());
    layout.paint(painter, origin);
}

void PlainTextView::changeEvent(QEvent* event) {
    // The font family follows the locale too, so every view lays out again.
    if (event->type() == QEvent::LanguageChange) {
        // Looked up before relayout(), so the new size is that of the new text. A text set without
        // a key stays as it is.
        if (m_key) m_text = appText(*m_key);
        relayout();
    }
    QWidget::changeEvent(event);
}

#include "moc_plain_text_view.cpp"
