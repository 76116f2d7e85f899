/*
 * Shows one notice in a modal dialog and lets the caller await its closing. The constructor makes
 * a header, a body pane and a row with one full-width button, then hands all of them to the
 * frame's setParts(). showNoticeDialog() opens the dialog through the shared notice panel opener
 * and suspends until the modal completes.
 */
#include "referral/ui/notice_detail_dialog.h"

#include "core/app_translations.h"
#include "core/ui/kit/action_column.h"
#include "core/ui/kit/modal_completion.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/primary_button.h"
#include "referral/ui/notice_panel_parts.h"

// These public constants repeat the shared panel spacings, so changing one side alone stops the
// build here.
static_assert(NoticeDetailDialog::kPadding == kNoticePanelPadding);
static_assert(NoticeDetailDialog::kDividerGap == kNoticeDividerGap);
static_assert(NoticeDetailDialog::kButtonGap == kNoticeButtonGap);

NoticeDetailDialog::NoticeDetailDialog(const Notice& notice, QWidget* parent)
    : ModalFrame(noticePanelSpacing(kPadding), CornerRadii::all(kNoticePanelRadius), parent),
      m_notice(notice),
      m_header(new NoticePanelHeader(notice)),
      m_body(new NoticeBodyPane(notice.content)) {
    setObjectName(QStringLiteral("NoticeDetailDialog"));
    setPreferredWidth(kMaxWidth);
    auto* actions = new ActionColumn;
    m_ok = new PrimaryButton(
        appText(QStringLiteral("common.ok")), [this] { ModalLayer::closeEnclosing(this); }, actions);
    m_ok->setFullWidth(true);
    actions->addAction(m_ok);
    setParts(m_header, m_body, true, actions);
}

NoticeHeading* NoticeDetailDialog::heading() const {
    return m_header->heading();
}

// The header reports the line in its own coordinates; adding its position shifts the line into
// those of its parent.
QRectF NoticeDetailDialog::dividerRect() const {
    return m_header->dividerRect().translated(m_header->pos());
}

QCoro::Task<> showNoticeDialog(Notice notice) {
    std::shared_ptr<ModalCompletion> completion =
        openNoticePanel(new NoticeDetailDialog(notice), NoticeDetailDialog::kMaxWidth);
    // Without a completion there is nothing to wait for, so the coroutine ends here.
    if (!completion) co_return;
    QCoro::Task<std::optional<QVariant>> closed = awaitModal(completion);
    co_await closed;
}

#include "moc_notice_detail_dialog.cpp"
