/*
 * Shows a modal that edits one number as text and answers whether it was stored.
 * showSettingsValueEditor() puts the editor into a modal layer and waits; Save or the field's
 * submit starts a coroutine that awaits the caller's handler, then closes the layer with true or
 * shows an error for another try. m_saving guards that wait against a second save.
 */
#include "connection/ui/settings_value_editor.h"

#include "core/app_translations.h"
#include "core/async.h"
#include "core/input_formatters.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/modal_completion.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"

#include <QHBoxLayout>

namespace {
constexpr int kTitleGap = 16;
constexpr int kButtonGap = 20;
constexpr int kBetweenButtons = 12;
constexpr qreal kRadius = 20;
const TextStyle kEditorTitleStyle{16, 600, 1.35, {}};

// Digits only, on the numeric keyboard, focused when it opens.
AppTextField::Fields fieldFields(const std::optional<QString>& hint) {
    AppTextField::Fields fields;
    fields.hint = hint;
    fields.keyboardType = AppTextField::KeyboardType::number;
    fields.autofocus = true;
    // The pattern lets digits through and nothing else; empty text and the value's range are left
    // for onSave to judge.
    fields.formatters = {filteringInputFormatter(QRegularExpression(QStringLiteral("[0-9]")))};
    return fields;
}

ModalFrame::Spacing editorSpacing() {
    return {QMargins(SettingsValueEditor::kPadding, SettingsValueEditor::kPadding, SettingsValueEditor::kPadding,
                     SettingsValueEditor::kPadding),
            kTitleGap, kButtonGap};
}
}  // namespace

// The title and the field read m_fields, not the moved-from parameter, so m_fields must stay
// declared before them in the class.
SettingsValueEditor::SettingsValueEditor(Fields fields, QWidget* parent)
    : ModalFrame(editorSpacing(), CornerRadii::all(kRadius), parent),
      m_fields(std::move(fields)),
      m_title(new PlainTextView(m_fields.title, kEditorTitleStyle)),
      m_field(new AppTextField(fieldFields(m_fields.hint))) {
    setObjectName(QStringLiteral("SettingsValueEditor"));
    setPreferredWidth(kMaxWidth);
    // Cancel and Save side by side: the action row.
    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kBetweenButtons);
    m_cancel = new SecondaryButton(
        appText(QStringLiteral("common.cancel")), [this] { ModalLayer::closeEnclosing(this, false); }, actions);
    m_save = new PrimaryButton(
        appText(QStringLiteral("common.save")), [this] { save(); }, actions);
    m_cancel->setFullWidth(true);
    m_save->setFullWidth(true);
    row->addWidget(m_cancel, 1);
    row->addWidget(m_save, 1);
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_cancel->setLabelKey(QStringLiteral("common.cancel"));
    m_save->setLabelKey(QStringLiteral("common.save"));
    m_field->setText(m_fields.text);
    connect(m_field, &AppTextField::submitted, this, [this] { save(); });
    setParts(m_title, m_field, true, actions);
}

QString SettingsValueEditor::text() const {
    return m_field->text();
}

void SettingsValueEditor::save() {
    // The field can still submit while the buttons are off, so this check stops a second run of
    // the handler.
    if (m_saving) return;
    // Handler and text go in by value and live in the coroutine's frame, so they outlast an editor
    // deleted during the wait.
    fireAndForget(runSave(QPointer<SettingsValueEditor>(this), m_fields.onSave, m_field->text()));
}

QCoro::Task<> SettingsValueEditor::runSave(QPointer<SettingsValueEditor> editor,
                                           std::function<QCoro::Task<bool>(QString)> onSave, QString text) {
    editor->setSaving(true);
    bool saved = false;
    if (onSave) {
        QCoro::Task<bool> saving = onSave(text);
        saved = co_await saving;
    }
    // The editor may be deleted during the wait; no member may be touched then.
    if (!editor) co_return;
    ModalLayer* layer = ModalLayer::enclosing(editor);
    // The barrier stays dismissible during a save, so the layer may already be closing; a late
    // result then neither closes it again nor shows an error.
    if (layer && layer->isClosing()) co_return;
    if (saved) {
        if (layer) layer->close(true);
        co_return;
    }
    editor->m_field->setErrorText(appText(editor->m_fields.invalidMessageKey));
    // After a success the buttons stay off; only a refused value turns them on again.
    editor->setSaving(false);
}

void SettingsValueEditor::setSaving(bool saving) {
    if (saving == m_saving) return;
    m_saving = saving;
    if (saving) {
        // Empty callbacks take the taps away. The other branch must restore the same two actions
        // the constructor installed.
        m_cancel->setOnTap({});
        m_save->setOnTap({});
    } else {
        m_cancel->setOnTap([this] { ModalLayer::closeEnclosing(this, false); });
        m_save->setOnTap([this] { save(); });
    }
    emit savingChanged(saving);
}

QCoro::Task<bool> showSettingsValueEditor(SettingsValueEditor::Fields fields) {
    OverlayHost* host = OverlayHost::current();
    if (!host) co_return false;
    auto* editor = new SettingsValueEditor(std::move(fields));
    ModalLayer::Options options;
    options.kind = ModalLayer::Kind::dialog;
    options.barrierDismissible = true;
    options.maxWidth = SettingsValueEditor::kMaxWidth;
    options.panelRadii = CornerRadii::all(kRadius);
    options.panelShadows = {BoxShadow{QColor(0, 0, 0, 46), QPointF(0, 8), 24, 0}};
    auto* layer = new ModalLayer(host, editor, options);
    QCoro::Task<std::optional<QVariant>> answer = awaitModal(layer->completion());
    const std::optional<QVariant> value = co_await answer;
    // A missing answer counts as false, like a cancel.
    co_return value && value->toBool();
}

#include "moc_settings_value_editor.cpp"
