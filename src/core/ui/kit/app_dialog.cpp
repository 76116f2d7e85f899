/*
 * Opens question and message dialogs over the current overlay and turns their completion into a
 * coroutine result. Each show function fills in the dialog's fields, passes them to openDialog,
 * which builds the panel and its modal layer, and then awaits the layer's completion. A null
 * completion means there was no overlay, and each function then returns at once with its own
 * fallback.
 */
#include "core/ui/kit/app_dialog.h"

#include "core/app_translations.h"
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"

namespace {
std::shared_ptr<ModalCompletion> openDialog(ConfirmDialog::Fields fields, bool barrierDismissible) {
    OverlayHost* host = OverlayHost::current();
    if (!host) {
        // The caller has handed over the content widget and no dialog will be made to hold it, so
        // it is deleted here; deleting a null pointer does nothing.
        delete fields.content;
        return nullptr;
    }
    auto* dialog = new ConfirmDialog(std::move(fields));
    ModalLayer::Options options;
    options.kind = ModalLayer::Kind::dialog;
    options.barrierDismissible = barrierDismissible;
    options.maxWidth = ConfirmDialog::kMaxWidth;
    options.panelRadii = CornerRadii::all(20);
    options.panelShadows = {BoxShadow{QColor(0, 0, 0, 46), QPointF(0, 8), 24, 0}};
    auto* layer = new ModalLayer(host, dialog, options);
    return layer->completion();
}

// A question's fields: the options with the shared labels by default.
ConfirmDialog::Fields questionFields(const QString& title, AppDialogOptions options) {
    return ConfirmDialog::Fields{
        .title = title,
        .message = options.message,
        .content = options.content,
        .confirmLabel = options.confirmLabel.value_or(appText(QStringLiteral("common.ok"))),
        .cancelLabel = options.cancelLabel.value_or(appText(QStringLiteral("common.cancel"))),
        .destructive = options.destructive,
        .confirmAction = std::move(options.confirmAction),
    };
}
}  // namespace

QCoro::Task<bool> showAppDialog(QString title, AppDialogOptions options) {
    // Must be read before the next line moves `options` away, after which the state of
    // confirmAction is unspecified.
    const bool dismissible = !options.confirmAction;
    std::shared_ptr<ModalCompletion> completion = openDialog(questionFields(title, std::move(options)), dismissible);
    if (!completion) co_return false;
    QCoro::Task<std::optional<QVariant>> answer = awaitModal(completion);
    const std::optional<QVariant> value = co_await answer;
    // A dialog closed without a value counts as false, the same as a cancel.
    co_return value && value->toBool();
}

QCoro::Task<std::optional<bool>> showAppChoiceDialog(QString title, AppDialogOptions options) {
    // Dropped so that questionFields passes no action on; this dialog can always be dismissed,
    // whatever the caller supplied.
    options.confirmAction = {};
    std::shared_ptr<ModalCompletion> completion = openDialog(questionFields(title, std::move(options)), true);
    if (!completion) co_return std::nullopt;
    QCoro::Task<std::optional<QVariant>> answer = awaitModal(completion);
    const std::optional<QVariant> value = co_await answer;
    // Keeps a dismissal apart from an explicit false, which showAppDialog merges.
    if (!value) co_return std::nullopt;
    co_return value->toBool();
}

QCoro::Task<> showAlertDialog(QString title, QString message, std::optional<QString> buttonLabel) {
    ConfirmDialog::Fields fields{
        .title = title,
        .message = message,
        .content = nullptr,
        .confirmLabel = buttonLabel.value_or(appText(QStringLiteral("common.ok"))),
        .cancelLabel = std::nullopt,
        .destructive = false,
        .confirmAction = {},
    };
    std::shared_ptr<ModalCompletion> completion = openDialog(std::move(fields), false);
    if (!completion) co_return;
    QCoro::Task<std::optional<QVariant>> answer = awaitModal(completion);
    co_await answer;
}

void closeDialog() {
    OverlayHost* host = OverlayHost::current();
    if (!host) return;
    // One call closes one thing: while a snack bar was there to close, the modal under it stays
    // open.
    if (host->closeSnackBar()) return;
    if (ModalLayer* top = host->topModal()) top->close();
}
