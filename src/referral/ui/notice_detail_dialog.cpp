#include "referral/ui/notice_detail_dialog.h"

#include "core/app_translations.h"
#include "core/ui/kit/modal_completion.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/primary_button.h"
#include "referral/ui/notice_panel_parts.h"

#include <algorithm>

NoticeDetailDialog::NoticeDetailDialog(const Notice& notice, QWidget* parent)
    : QWidget(parent),
      m_notice(notice),
      m_heading(new NoticeHeading(notice, this)),
      m_body(new NoticeBodyScroll(notice.content, this)),
      m_ok(new PrimaryButton(
          appText(QStringLiteral("common.ok")), [this] { ModalLayer::closeEnclosing(this); }, this)) {
    setObjectName(QStringLiteral("NoticeDetailDialog"));
    m_ok->setFullWidth(true);
}

int NoticeDetailDialog::headerBottom(int width) const {
    return kPadding + m_heading->heightForWidth(std::max(1, width - 2 * kPadding));
}

QRectF NoticeDetailDialog::dividerRect() const {
    return QRectF(kPadding, headerBottom(width()) + kDividerGap, width() - 2 * kPadding, 1);
}

int NoticeDetailDialog::heightForWidth(int width) const {
    const int inner = std::max(1, width - 2 * kPadding);
    return headerBottom(width) + kDividerGap + 1 + m_body->contentHeightForWidth(inner) + kButtonGap +
           ActionButton::kHeight + kPadding;
}

QSize NoticeDetailDialog::sizeHint() const {
    return QSize(kMaxWidth, heightForWidth(kMaxWidth));
}

// The heading and the button keep their place; the body takes what is
// left between them, so a long notice scrolls inside the dialog.
void NoticeDetailDialog::resizeEvent(QResizeEvent*) {
    const int inner = std::max(1, width() - 2 * kPadding);
    m_heading->setGeometry(kPadding, kPadding, inner, m_heading->heightForWidth(inner));
    const int buttonTop = height() - kPadding - ActionButton::kHeight;
    m_ok->setGeometry(kPadding, buttonTop, inner, ActionButton::kHeight);
    const int bodyTop = static_cast<int>(dividerRect().bottom());
    m_body->setGeometry(kPadding, bodyTop, inner, std::max(0, buttonTop - kButtonGap - bodyTop));
}

void NoticeDetailDialog::paintEvent(QPaintEvent*) {
    paintNoticePanel(this, dividerRect());
}

QCoro::Task<> showNoticeDialog(Notice notice) {
    std::shared_ptr<ModalCompletion> completion =
        openNoticePanel(new NoticeDetailDialog(notice), NoticeDetailDialog::kMaxWidth);
    if (!completion) co_return;
    QCoro::Task<std::optional<QVariant>> closed = awaitModal(completion);
    co_await closed;
}

#include "moc_notice_detail_dialog.cpp"
