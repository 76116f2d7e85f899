#include "core/ui/kit/confirm_dialog.h"

#include "core/app_toast.h"
#include "core/async.h"
#include "core/ui/kit/action_column.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"

#include <QKeyEvent>

namespace {
constexpr int kDialogPadding = 24;
constexpr int kTitleBodyGap = 8;
constexpr int kButtonGap = 20;
constexpr int kCancelGap = 4;
constexpr qreal kDialogRadius = 20;
const TextStyle kDialogTitleStyle{16, 600, 1.35, {}};
const TextStyle kMessageStyle{14, 400, 1.4, {}};

ModalFrame::Spacing dialogSpacing() {
    return {QMargins(kDialogPadding, kDialogPadding, kDialogPadding, kDialogPadding), kTitleBodyGap, kButtonGap};
}

}  // namespace

ConfirmDialog::ConfirmDialog(Fields fields, QWidget* parent)
    : ModalFrame(dialogSpacing(), CornerRadii::all(kDialogRadius), parent),
      m_action(std::move(fields.confirmAction)),
      m_title(new PlainTextView(fields.title, kDialogTitleStyle)) {
    setObjectName(QStringLiteral("ConfirmDialog"));
    setPreferredWidth(kMaxWidth);
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    QWidget* body = nullptr;
    if (fields.content) {
        body = fields.content;
    } else if (fields.message) {
        auto* message = new PlainTextView(*fields.message, kMessageStyle);
        message->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
        body = message;
    }
    auto* actions = new ActionColumn(nullptr, kCancelGap);
    m_confirm = new PrimaryButton(
        fields.confirmLabel, [this] { confirm(); }, actions);
    m_confirm->setFullWidth(true);
    m_confirm->setDanger(fields.destructive);
    actions->addAction(m_confirm);
    if (fields.cancelLabel) {
        m_cancel = new LinkButton(
            *fields.cancelLabel, [this] { ModalLayer::closeEnclosing(this, false); }, actions);
        m_cancel->setPadding(QMargins(12, 10, 12, 10));
        actions->addAction(m_cancel, Qt::AlignHCenter);
    }
    setParts(m_title, body, true, actions);
}

void ConfirmDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && m_cancel && !m_cancel->isHidden()) {
        event->accept();
        ModalLayer::closeEnclosing(this, false);
        return;
    }
    ModalFrame::keyPressEvent(event);
}

void ConfirmDialog::confirm() {
    if (m_busy) return;
    if (!m_action) {
        ModalLayer::closeEnclosing(this, true);
        return;
    }
    fireAndForget(runAction(QPointer<ConfirmDialog>(this), m_action));
}

QCoro::Task<> ConfirmDialog::runAction(QPointer<ConfirmDialog> dialog, std::function<QCoro::Task<>()> action) {
    dialog->setBusy(true);
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    // The dialog may have been closed or destroyed while the action ran.
    if (!dialog) co_return;
    ModalLayer* layer = ModalLayer::enclosing(dialog);
    if (layer && layer->isClosing()) co_return;
    if (failure) {
        dialog->setBusy(false);
        showErrorToast(failure);
        co_return;
    }
    if (layer) layer->close(true);
}

void ConfirmDialog::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    m_confirm->setLoading(busy);
    if (m_cancel) m_cancel->setVisible(!busy);
    emit busyChanged(busy);
}

#include "moc_confirm_dialog.cpp"
