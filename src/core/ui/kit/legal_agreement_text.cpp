/*
 * Draws the consent sentence as one wrapped paragraph of five runs and makes two of them
 * clickable. No layout is cached: sizing, painting and hit testing each build a new one from the
 * current translations. Hit testing is right as long as it lays the text out at the same width and
 * origin as painting. A click counts when press and release land on the same link, with
 * m_pressedLink carrying the link from one event to the other.
 */
#include "core/ui/kit/legal_agreement_text.h"

#include "core/app_translations.h"
#include "core/ui/kit/brand_links.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {
// Positions in the list that spans returns, counted from 0. They must change together with its
// order, or clicks would reach the wrong page or none.
constexpr int kTermsSpan = 1;
constexpr int kPrivacySpan = 3;
}  // namespace

LegalAgreementText::LegalAgreementText(QString keyPrefix, TextStyle normalStyle, TextStyle linkStyle,
                                       Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent),
      m_prefix(std::move(keyPrefix)),
      m_normal(std::move(normalStyle)),
      m_link(std::move(linkStyle)),
      m_alignment(alignment) {
    // Without tracking, move events arrive only while a button is held, and the cursor would not
    // change on hover.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QList<TextSpan> LegalAgreementText::spans() const {
    return {
        {appText(m_prefix + u'1'), m_normal}, {appText(QStringLiteral("legal.tos")), m_link},
        {appText(m_prefix + u'2'), m_normal}, {appText(QStringLiteral("legal.privacy")), m_link},
        {appText(m_prefix + u'3'), m_normal},
    };
}

PlainTextLayout LegalAgreementText::makeLayout() const {
    PlainTextLayout layout;
    layout.setSpans(spans());
    layout.setAlignment(m_alignment);
    return layout;
}

QSize LegalAgreementText::sizeHint() const {
    PlainTextLayout layout = makeLayout();
    // The sentence asks for one line up to 360 px. A natural width of 500 gives a hint of 360 with
    // the height of the wrapped text.
    const qreal width = std::min<qreal>(layout.naturalWidth(), 360);
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(layout.layout(width).height())));
}

int LegalAgreementText::heightForWidth(int width) const {
    PlainTextLayout layout = makeLayout();
    return static_cast<int>(std::ceil(layout.layout(width).height()));
}

int LegalAgreementText::linkAt(const QPointF& point) const {
    PlainTextLayout layout = makeLayout();
    // Same width as in paintEvent; the text is painted at (0, 0), so the event position needs no
    // shift.
    layout.layout(width());
    const int span = layout.spanAt(point);
    if (span == kTermsSpan) return 0;
    if (span == kPrivacySpan) return 1;
    return -1;
}

void LegalAgreementText::tapLink(int link) {
    if (link == 0) openBrandLink(legalTermsUrl);
    if (link == 1) openBrandLink(legalPrivacyUrl);
}

void LegalAgreementText::paintEvent(QPaintEvent*) {
    PlainTextLayout layout = makeLayout();
    layout.layout(width());
    QPainter painter(this);
    layout.paint(painter, QPointF(0, 0));
}

void LegalAgreementText::mouseMoveEvent(QMouseEvent* event) {
    setCursor(linkAt(event->position()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void LegalAgreementText::mousePressEvent(QMouseEvent* event) {
    // Another button stores -1, so its release opens nothing.
    m_pressedLink = event->button() == Qt::LeftButton ? linkAt(event->position()) : -1;
    if (m_pressedLink >= 0) event->accept();
}

void LegalAgreementText::mouseReleaseEvent(QMouseEvent* event) {
    const int link = linkAt(event->position());
    const int pressed = m_pressedLink;
    // Cleared before the link opens, so no press is left over. Pressing on terms (0) and releasing
    // on privacy (1) does nothing.
    m_pressedLink = -1;
    if (pressed >= 0 && link == pressed) tapLink(link);
}

void LegalAgreementText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // The text is read anew for each layout, but a new language can change its height, so the
        // parent layout has to ask again.
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

#include "moc_legal_agreement_text.cpp"
