#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/preferred_height.h"

#include "core/app_toast.h"
#include "core/async.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int kPadding = 24;
constexpr int kTitleBodyGap = 8;
constexpr int kButtonGap = 20;
constexpr int kCancelGap = 4;
constexpr qreal kRadius = 20;
const TextStyle kTitleStyle{16, 600, 1.35, {}};
const TextStyle kMessageStyle{14, 400, 1.4, {}};

}  // namespace

ConfirmDialog::ConfirmDialog(Fields fields, QWidget* parent)
    : QWidget(parent),
      m_action(std::move(fields.confirmAction)),
      m_title(new PlainTextView(fields.title, kTitleStyle, this)),
      m_scroll(new AppScrollArea(this)) {
    setObjectName(QStringLiteral("ConfirmDialog"));
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    if (fields.content) {
        m_body = fields.content;
    } else if (fields.message) {
        auto* message = new PlainTextView(*fields.message, kMessageStyle);
        message->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
        m_body = message;
    }
    if (m_body) {
        m_scroll->setWidget(m_body);
        // The scroll area switches its widget's background on; the dialog's surface shows through.
        m_body->setAutoFillBackground(false);
    } else {
        m_scroll->hide();
    }
    m_confirm = new PrimaryButton(
        fields.confirmLabel, [this] { confirm(); }, this);
    m_confirm->setFullWidth(true);
    m_confirm->setDanger(fields.destructive);
    if (fields.cancelLabel) {
        m_cancel = new LinkButton(
            *fields.cancelLabel, [this] { ModalLayer::closeEnclosing(this, false); }, this);
        m_cancel->setPadding(QMargins(12, 10, 12, 10));
    }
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
    updateGeometry();
    layoutChildren();
    emit busyChanged(busy);
}

int ConfirmDialog::bodyHeightForWidth(int width) const {
    return m_body ? preferredHeightAt(m_body, width) : 0;
}

int ConfirmDialog::heightForWidth(int width) const {
    const int inner = std::max(1, width - 2 * kPadding);
    int height = kPadding + m_title->heightForWidth(inner);
    if (m_body) height += kTitleBodyGap + bodyHeightForWidth(inner);
    height += kButtonGap + ActionButton::kHeight;
    if (m_cancel && !m_busy) height += kCancelGap + m_cancel->sizeHint().height();
    return height + kPadding;
}

QSize ConfirmDialog::sizeHint() const {
    return QSize(kMaxWidth, heightForWidth(kMaxWidth));
}

void ConfirmDialog::resizeEvent(QResizeEvent*) {
    layoutChildren();
}

void ConfirmDialog::layoutChildren() {
    const int inner = std::max(1, width() - 2 * kPadding);
    int y = kPadding;
    const int titleHeight = m_title->heightForWidth(inner);
    m_title->setGeometry(kPadding, y, inner, titleHeight);
    y += titleHeight;
    int bottom = height() - kPadding;
    if (m_cancel && !m_busy) {
        const QSize cancel = m_cancel->sizeHint();
        m_cancel->setGeometry((width() - cancel.width()) / 2, bottom - cancel.height(), cancel.width(),
                              cancel.height());
        bottom -= cancel.height() + kCancelGap;
    }
    m_confirm->setGeometry(kPadding, bottom - ActionButton::kHeight, inner, ActionButton::kHeight);
    bottom -= ActionButton::kHeight + kButtonGap;
    if (m_body) {
        y += kTitleBodyGap;
        m_scroll->setGeometry(kPadding, y, inner, std::max(0, bottom - y));
    }
}

void ConfirmDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::of(this).surface);
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

#include "moc_confirm_dialog.cpp"
