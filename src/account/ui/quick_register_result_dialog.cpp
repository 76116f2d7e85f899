/*
 * Shows a new account's e-mail address and password in a modal dialog and lets the user copy them
 * singly or together. showQuickRegisterResult() puts the dialog in a ModalLayer and waits; the
 * confirmation button closes that layer, which ends the wait. Each CredentialRow keeps its own
 * copy of its value, while the dialog keeps both for the combined text. Both ways of copying go
 * through one helper, which finds the layer from the widget that asked.
 */
#include "account/ui/quick_register_result_dialog.h"

#include "account/ui/account_boxes.h"
#include "account/ui/account_icons.h"
#include "account/ui/field_icon_button.h"
#include "account/ui/tinted_icon_square.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/secret_on_screen.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {
// Puts `text` on the clipboard, then confirms over the dialog while it is shown.
void copyWithToast(QWidget* from, const QString& text, const char* toastKey) {
    // The copy comes first and depends on nothing below, so the text reaches the clipboard even
    // when no toast appears.
    QGuiApplication::clipboard()->setText(text);
    // No layer is found when the widget stands outside a modal, and a layer that is closing is
    // about to go away with the widget; in both cases the copy stays silent.
    const ModalLayer* layer = ModalLayer::enclosing(from);
    if (layer && !layer->isClosing()) AppToast::success(appText(QString::fromLatin1(toastKey)), from);
}

// Reads the amber from the palette at each paint, so a repaint after a theme change needs no
// stored colour to be updated.
class WarningIcon : public QWidget {
public:
    explicit WarningIcon(QWidget* parent) : QWidget(parent) { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        AppIcons::paint(painter, QRectF(rect()), AccountIcons::warningAmber, 18, AppPalette::of(this).amber);
    }
};
}  // namespace

// Stacks the label over a filled box that holds the value and its copy button. The parameter
// `value` is moved into m_value before the body runs, so the body must read m_value; `value`
// itself no longer holds the text.
CredentialRow::CredentialRow(QString labelKey, QString value, bool monospace, QWidget* parent)
    : QWidget(parent), m_value(std::move(value)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(accountKeyText(
        labelKey, TextStyle{12, 400, 1.4, QColor()}, [](const AppPalette& palette) { return palette.textSecondary; },
        this));

    auto* box = new FilledBox(
        [](const AppPalette& palette) { return std::make_pair(palette.surfaceVariant, palette.brandTint); }, this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 2, 2, 2);
    row->setSpacing(4);
    m_valueLabel = new QLabel(box);
    // The service's text, shown as plain text.
    m_valueLabel->setTextFormat(Qt::PlainText);
    m_valueLabel->setText(m_value);
    m_valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_valueLabel->setWordWrap(true);
    QFont font = TextStyle{14, 600, 1.4, QColor()}.font();
    // The monospace family goes in front of the style's own families, which stay in the list as
    // fallbacks for characters it lacks.
    if (monospace) font.setFamilies(QStringList{QStringLiteral("monospace")} + font.families());
    m_valueLabel->setFont(font);
    row->addWidget(m_valueLabel, 1);
    // Copies m_value rather than the label's selection, so the button gives the whole value even
    // when only part of it is marked. The text is read at the click, through `this`.
    m_copy = new FieldIconButton(
        AccountIcons::contentCopy, 18, [this] { copyWithToast(this, m_value, "auth.quickRegister.copied"); },
        [] { return appText(QStringLiteral("auth.quickRegister.copy")); }, box);
    row->addWidget(m_copy, 0, Qt::AlignVCenter);
    layout->addWidget(box);
}

// Builds three separate parts, the header, the body and the action row, and hands them to the
// frame together at the end. The strings are moved into the members first, so the rows are given
// copies of m_email and m_password and copyAllText() can still read both later.
QuickRegisterResultDialog::QuickRegisterResultDialog(QString email, QString password, QWidget* parent)
    : ModalFrame(Spacing{.padding = QMargins(20, 20, 20, 20), .headerGap = 16, .actionsGap = 20},
                 CornerRadii::all(kRadius), parent),
      m_email(std::move(email)),
      m_password(std::move(password)) {
    setObjectName(QStringLiteral("QuickRegisterResultDialog"));
    setPreferredWidth(static_cast<int>(kMaxWidth));
    // Shows the generated password: no error report takes a screenshot meanwhile.
    SecretOnScreen::watch(this);
    // Made without a parent, like the body and the action row below; setParts() passes all three
    // to the frame once they are filled.
    auto* head = new QWidget;
    auto* header = new QHBoxLayout(head);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(12);
    header->addWidget(new TintedIconSquare(AccountIcons::verifiedUser, 36, 20, head), 0, Qt::AlignVCenter);
    header->addWidget(accountKeyText(
                          QStringLiteral("auth.quickRegister.successTitle"), TextStyle{20, 600, 1.3, QColor()},
                          [](const AppPalette& palette) { return palette.textPrimary; }, head),
                      1, Qt::AlignVCenter);

    // The warning and the two values scroll in a low window; the buttons stay.
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* warning = new FilledBox(
        [](const AppPalette& palette) {
            return std::make_pair(withOpacity(palette.amber, 0.12), withOpacity(palette.amber, 0.35));
        },
        body);
    auto* warningRow = new QHBoxLayout(warning);
    warningRow->setContentsMargins(12, 12, 12, 12);
    warningRow->setSpacing(8);
    warningRow->addWidget(new WarningIcon(warning), 0, Qt::AlignTop);
    warningRow->addWidget(accountKeyText(
                              QStringLiteral("auth.quickRegister.warning"), TextStyle{12, 400, 1.45, QColor()},
                              [](const AppPalette& palette) { return palette.textPrimary; }, warning),
                          1);
    layout->addWidget(warning);
    layout->addSpacing(16);

    m_emailRow = new CredentialRow(QStringLiteral("auth.email"), m_email, false, body);
    layout->addWidget(m_emailRow);
    layout->addSpacing(12);
    // The password alone asks for the monospace font, in which characters that look alike are
    // easier to tell apart when copied by hand.
    m_passwordRow = new CredentialRow(QStringLiteral("auth.password"), m_password, true, body);
    layout->addWidget(m_passwordRow);

    auto* actions = new QWidget;
    auto* buttons = new QHBoxLayout(actions);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    m_copyAll = new SecondaryButton(
        appText(QStringLiteral("auth.quickRegister.copyAll")),
        [this] { copyWithToast(this, copyAllText(), "auth.quickRegister.copiedAll"); }, actions);
    m_copyAll->setLabelKey(QStringLiteral("auth.quickRegister.copyAll"));
    m_copyAll->setIcon(AccountIcons::copyAll);
    m_copyAll->setFullWidth(true);
    // Closes the layer found around the dialog, so the dialog needs no pointer to it. The value
    // true goes out as the layer's result, which showQuickRegisterResult() does not read.
    m_saved = new PrimaryButton(
        appText(QStringLiteral("auth.quickRegister.saved")), [this] { ModalLayer::closeEnclosing(this, true); },
        actions);
    m_saved->setLabelKey(QStringLiteral("auth.quickRegister.saved"));
    m_saved->setFullWidth(true);
    buttons->addWidget(m_copyAll, 1);
    buttons->addWidget(m_saved, 1);
    setParts(head, body, true, actions);
}

// Gives two lines of the form "label: value" with no line break at the end. With labels L1 and L2
// and values u1 and p1 the result is "L1: u1", a line break, then "L2: p1". The labels are
// translated at each call, so they follow a language change while the dialog is open.
QString QuickRegisterResultDialog::copyAllText() const {
    return appText(QStringLiteral("auth.email")) + QStringLiteral(": ") + m_email + u'\n' +
           appText(QStringLiteral("auth.password")) + QStringLiteral(": ") + m_password;
}

QCoro::Task<> showQuickRegisterResult(QString email, QString password) {
    OverlayHost* host = OverlayHost::current();
    // Returns before the dialog is created, so nothing is left without an owner; the caller cannot
    // tell this from a dialog that was closed.
    if (!host) co_return;
    auto* dialog = new QuickRegisterResultDialog(std::move(email), std::move(password));
    ModalLayer::Options options;
    options.kind = ModalLayer::Kind::dialog;
    // A stray tap beside the panel must not close it, as the user may not have kept the password
    // yet.
    options.barrierDismissible = false;
    // Width and radius are the constants the dialog gave its own frame; the two must agree, or the
    // panel's corners would not follow the frame's.
    options.maxWidth = QuickRegisterResultDialog::kMaxWidth;
    options.panelRadii = CornerRadii::all(QuickRegisterResultDialog::kRadius);
    // An alpha of 46 out of 255 is about 18 % black, moved 8 units down.
    options.panelShadows = {BoxShadow{QColor(0, 0, 0, 46), QPointF(0, 8), 24, 0}};
    auto* layer = new ModalLayer(host, dialog, options);
    QCoro::Task<std::optional<QVariant>> closing = awaitModal(layer->completion());
    // Suspends until the layer completes. The result is dropped, so a caller learns that the
    // dialog is gone but not how it was closed.
    co_await closing;
}

#include "moc_quick_register_result_dialog.cpp"
