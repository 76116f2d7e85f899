#include "referral/ui/notice_panel_parts.h"

#include "core/app_format.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "referral/ui/notice_html_body.h"

#include <QPainter>
#include <QScrollBar>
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

void NoticeHeading::setNotice(const Notice& notice) {
    m_title->setText(notice.title);
    const bool dated = notice.createdAt > 0;
    m_date->setText(dated ? formatDateOrDash(notice.createdAt) : QString());
    m_date->setVisible(dated);
    updateGeometry();
    resizeEvent(nullptr);
}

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

NoticeBodyScroll::NoticeBodyScroll(const QString& html, QWidget* parent)
    : AppScrollArea(parent), m_padding(new QWidget) {
    auto* column = new QVBoxLayout(m_padding);
    column->setContentsMargins(0, kPaddingY, 0, kPaddingY);
    setWidget(m_padding);
    // The scroll area switches its widget's background on; the panel's surface shows through.
    m_padding->setAutoFillBackground(false);
    setHtml(html);
}

void NoticeBodyScroll::setHtml(const QString& html) {
    auto* column = static_cast<QVBoxLayout*>(m_padding->layout());
    if (m_body) {
        column->removeWidget(m_body);
        m_body->deleteLater();
    }
    m_body = new NoticeHtmlBody(html);
    column->addWidget(m_body);
    verticalScrollBar()->setValue(0);
}

int NoticeBodyScroll::contentHeightForWidth(int width) const {
    return 2 * kPaddingY + m_body->heightForWidth(width);
}

std::shared_ptr<ModalCompletion> openNoticePanel(QWidget* panel, int maxWidth, NoticePanelMotion motion) {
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
    options.panelShadows = {BoxShadow{QColor(0, 0, 0, 46), QPointF(0, 8), 24, 0}};
    auto* layer = new ModalLayer(host, panel, options);
    return layer->completion();
}

void paintNoticePanel(QWidget* panel, const QRectF& divider) {
    const AppPalette palette = AppPalette::of(panel);
    QPainter painter(panel);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(QRectF(panel->rect()), kNoticePanelRadius, kNoticePanelRadius);
    painter.setBrush(palette.brandTint);
    painter.drawRect(divider);
}

#include "moc_notice_panel_parts.cpp"
