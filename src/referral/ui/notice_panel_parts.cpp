/*
 * Builds the parts of the notice reading panels and opens a finished panel as a dialog. The header
 * stacks an optional widget, the heading and a painted divider, and the body pane holds the HTML
 * view. Heading and header place their children by hand, so their heightForWidth must agree with
 * the code that places the parts. New content is pushed in through setNotice and setHtml, and a
 * changed height is announced upwards with updateGeometry.
 */
#include "referral/ui/notice_panel_parts.h"

#include "core/app_format.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/preferred_height.h"
#include "referral/ui/notice_html_body.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
const TextStyle kPartsTitleStyle{20, 600, 1.3, {}};
const TextStyle kPartsDateStyle{12, 400, 1.4, {}};
constexpr double kDateOpacity = 0.7;
}  // namespace

NoticeHeading::NoticeHeading(const Notice& notice, QWidget* parent)
    : QWidget(parent), m_title(new PlainTextView(this)), m_date(new PlainTextView(this)) {
    m_title->setStyle(kPartsTitleStyle);
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_date->setStyle(kPartsDateStyle);
    m_date->setColorRole([](const AppPalette& palette) { return withOpacity(palette.textSecondary, kDateOpacity); });
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setNotice(notice);
}

// The date view exists even for an undated notice and is only hidden, so one heading can switch
// between dated and undated notices. The parts are placed again directly because new text at an
// unchanged size brings no resize event.
void NoticeHeading::setNotice(const Notice& notice) {
    m_title->setText(notice.title);
    const bool dated = notice.createdAt > 0;
    m_date->setText(dated ? formatDateOrDash(notice.createdAt) : QString());
    m_date->setVisible(dated);
    updateGeometry();
    resizeEvent(nullptr);
}

// isHidden tests only the view's own hidden state. isVisible would also be false while the panel
// is not on screen yet, and a measurement before the first show would leave out the date.
PlainTextView* NoticeHeading::dateView() const {
    return m_date->isHidden() ? nullptr : m_date;
}

int NoticeHeading::heightForWidth(int width) const {
    int height = m_title->heightForWidth(width);
    if (!m_date->isHidden()) height += kDateGap + m_date->heightForWidth(width);
    return height;
}

QSize NoticeHeading::sizeHint() const {
    return QSize(320, heightForWidth(320));
}

void NoticeHeading::resizeEvent(QResizeEvent*) {
    const int titleHeight = m_title->heightForWidth(width());
    m_title->setGeometry(0, 0, width(), titleHeight);
    if (!m_date->isHidden()) m_date->setGeometry(0, titleHeight + kDateGap, width(), m_date->heightForWidth(width()));
}

NoticePanelHeader::NoticePanelHeader(const Notice& notice, QWidget* above, int aboveGap, QWidget* parent)
    : QWidget(parent), m_above(above), m_aboveGap(aboveGap), m_heading(new NoticeHeading(notice, this)) {
    // Becoming the parent makes the header the owner, and puts the coordinates set in placeParts
    // in the header's own space.
    if (m_above) m_above->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void NoticePanelHeader::setNotice(const Notice& notice) {
    m_heading->setNotice(notice);
    updateGeometry();
    placeParts();
}

int NoticePanelHeader::headingTop(int width) const {
    return m_above ? preferredHeightAt(m_above, width) + m_aboveGap : 0;
}

// Worked out from the current width with the same sums as heightForWidth: a heading that ends at
// 60 puts the divider at 74, and the header is 75 high, the last 1 being the divider itself.
QRectF NoticePanelHeader::dividerRect() const {
    const int headingBottom = headingTop(width()) + m_heading->heightForWidth(width());
    return QRectF(0, headingBottom + kNoticeDividerGap, width(), 1);
}

int NoticePanelHeader::heightForWidth(int width) const {
    return headingTop(width) + m_heading->heightForWidth(width) + kNoticeDividerGap + 1;
}

QSize NoticePanelHeader::sizeHint() const {
    return QSize(320, heightForWidth(320));
}

void NoticePanelHeader::placeParts() {
    if (m_above) m_above->setGeometry(0, 0, width(), preferredHeightAt(m_above, width()));
    m_heading->setGeometry(0, headingTop(width()), width(), m_heading->heightForWidth(width()));
    update();
}

bool NoticePanelHeader::event(QEvent* event) {
    // A part that changed its height (a new notice, a new language) moves
    // what is under it, and the frame sizes the header again.
    if (event->type() == QEvent::LayoutRequest) {
        // The header has no layout, so while it is visible Qt posts this event to it when a child
        // calls updateGeometry.
        updateGeometry();
        placeParts();
    }
    return QWidget::event(event);
}

void NoticePanelHeader::resizeEvent(QResizeEvent*) {
    placeParts();
}

void NoticePanelHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::of(this).brandTint);
    painter.drawRect(dividerRect());
}

NoticeBodyPane::NoticeBodyPane(const QString& html, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, kPaddingY, 0, kPaddingY);
    setHtml(html);
}

// The cast relies on the constructor having installed the QVBoxLayout before its own call to this
// method. The old body is hidden at once, so it is not drawn with the new one, but deleted later,
// since the call may come from one of its own handlers. Pointers from body() go stale here.
void NoticeBodyPane::setHtml(const QString& html) {
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (m_body) {
        column->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new NoticeHtmlBody(html);
    column->addWidget(m_body);
}

// Takes the panel over in either case, so a caller that gets nullptr must not touch the panel
// again.
std::shared_ptr<ModalCompletion> openNoticePanel(ModalFrame* panel, int maxWidth, NoticePanelMotion motion) {
    OverlayHost* host = OverlayHost::current();
    if (!host) {
        delete panel;
        return nullptr;
    }
    ModalLayer::Options options;
    options.kind = ModalLayer::Kind::dialog;
    options.barrierDismissible = true;
    options.maxWidth = maxWidth;
    options.dialogInsets = QMargins(kNoticePanelEdge, kNoticePanelEdge, kNoticePanelEdge, kNoticePanelEdge);
    options.maxHeightFraction = kNoticePanelMaxHeight;
    options.enterDuration = motion.enter;
    options.enterScale = motion.enterScale;
    options.panelRadii = CornerRadii::all(kNoticePanelRadius);
    // An alpha of 46 out of 255 is about 18 % black.
    options.panelShadows = {BoxShadow{QColor(0, 0, 0, 46), QPointF(0, 8), 24, 0}};
    auto* layer = new ModalLayer(host, panel, options);
    return layer->completion();
}

ModalFrame::Spacing noticePanelSpacing(int bottom) {
    ModalFrame::Spacing spacing;
    spacing.padding = QMargins(kNoticePanelPadding, kNoticePanelPadding, kNoticePanelPadding, bottom);
    // NoticeBodyPane has its own kPaddingY above the HTML, and a gap here would add to it.
    spacing.headerGap = 0;
    spacing.actionsGap = kNoticeButtonGap;
    return spacing;
}

#include "moc_notice_panel_parts.cpp"
