/*
 * Builds a modal dialog from a choice and hands the answer of the pressed button back to a waiting
 * coroutine. The constructor lays out the texts and makes one button per entry; each button closes
 * the enclosing modal layer, with its answer or without. showConnectionChoice puts the dialog in
 * such a layer over the current overlay host, waits for the layer's completion and turns the
 * result into an optional string. A missing answer and a dialog closed in another way look the
 * same to the caller.
 */
#include "connection/ui/connection_choice_dialog.h"

#include "core/ui/kit/action_column.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/modal_completion.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"

#include <QVBoxLayout>

namespace {
constexpr int kPadding = 24;
constexpr int kTitleGap = 8;
constexpr int kDetailGap = 6;
constexpr int kButtonGap = 20;
constexpr int kBetweenButtons = 8;
constexpr qreal kRadius = 20;
const TextStyle kChoiceTitleStyle{16, 600, 1.35, {}};
const TextStyle kBodyStyle{14, 400, 1.4, {}};
const TextStyle kDetailStyle{12, 400, 1.35, {}};

ModalFrame::Spacing choiceSpacing() {
    return {QMargins(kPadding, kPadding, kPadding, kPadding), kTitleGap, kButtonGap};
}
}  // namespace

ConnectionChoiceDialog::ConnectionChoiceDialog(ConnectionChoice choice, QWidget* parent)
    : ModalFrame(choiceSpacing(), CornerRadii::all(kRadius), parent),
      m_title(new PlainTextView(choice.title, kChoiceTitleStyle)),
      m_body(new PlainTextView(choice.body, kBodyStyle)) {
    setObjectName(QStringLiteral("ConnectionChoiceDialog"));
    setPreferredWidth(kMaxWidth);
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_body->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    // The body and the smaller detail line scroll when the window is short;
    // the buttons are the action row, always in view.
    auto* texts = new QWidget;
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kDetailGap);
    column->addWidget(m_body);
    // Without a detail m_detail stays null and the column holds the body alone, so no empty gap
    // appears.
    if (choice.detail) {
        m_detail = new PlainTextView(*choice.detail, kDetailStyle);
        m_detail->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
        column->addWidget(m_detail);
    }
    auto* actions = new ActionColumn(nullptr, kBetweenButtons);
    for (const ConnectionChoice::Button& entry : std::as_const(choice.buttons)) {
        // An invalid variant for a button without an answer (held as a
        // variant: GCC 12 takes an optional text in a closure for
        // uninitialised).
        const QVariant answer = entry.answer ? QVariant(*entry.answer) : QVariant();
        // Captures the answer by value, since the entry belongs to the constructor's parameter and
        // is gone by the time of a tap.
        auto close = [this, answer] {
            if (answer.isValid()) {
                ModalLayer::closeEnclosing(this, answer);
            } else {
                ModalLayer::closeEnclosing(this);
            }
        };
        // The buttons are stacked in the order of choice.buttons, whatever their styles, and
        // m_buttons keeps that same order. Filled and outlined buttons take the full width; a text
        // button keeps its own width and is centred.
        switch (entry.style) {
            case ConnectionChoice::Style::primary: {
                auto* filled = new PrimaryButton(entry.label, close, actions);
                filled->setFullWidth(true);
                actions->addAction(filled);
                m_buttons.append(filled);
                break;
            }
            case ConnectionChoice::Style::secondary: {
                auto* outlined = new SecondaryButton(entry.label, close, actions);
                outlined->setFullWidth(true);
                actions->addAction(outlined);
                m_buttons.append(outlined);
                break;
            }
            case ConnectionChoice::Style::text: {
                auto* link = new LinkButton(entry.label, close, actions);
                link->setPadding(QMargins(12, 10, 12, 10));
                actions->addAction(link, Qt::AlignHCenter);
                m_buttons.append(link);
                break;
            }
        }
    }
    setParts(m_title, texts, true, actions);
}

QCoro::Task<std::optional<QString>> showConnectionChoice(ConnectionChoice choice) {
    OverlayHost* host = OverlayHost::current();
    // Without an overlay host there is nowhere to show the dialog, so the caller gets its empty
    // answer before a widget is created.
    if (!host) co_return std::nullopt;
    // Read before the choice is moved into the dialog, as its content can't be relied on
    // afterwards.
    const bool dismissible = choice.dismissible;
    auto* dialog = new ConnectionChoiceDialog(std::move(choice));
    ModalLayer::Options options;
    options.kind = ModalLayer::Kind::dialog;
    options.barrierDismissible = dismissible;
    options.maxWidth = ConnectionChoiceDialog::kMaxWidth;
    // The same radius as kRadius, which rounds the frame itself; change both together or the
    // panel's corners no longer match the dialog's.
    options.panelRadii = CornerRadii::all(20);
    options.panelShadows = {BoxShadow{QColor(0, 0, 0, 46), QPointF(0, 8), 24, 0}};
    auto* layer = new ModalLayer(host, dialog, options);
    QCoro::Task<std::optional<QVariant>> answer = awaitModal(layer->completion());
    const std::optional<QVariant> value = co_await answer;
    // Two cases end here: the layer completed without a value, or with an invalid variant. An
    // answer that is an empty string is still a valid variant and is returned as such.
    if (!value || !value->isValid()) co_return std::nullopt;
    co_return value->toString();
}

#include "moc_connection_choice_dialog.cpp"
