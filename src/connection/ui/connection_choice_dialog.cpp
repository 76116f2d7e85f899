#include "connection/ui/connection_choice_dialog.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/modal_completion.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"

#include <QPainter>

#include <algorithm>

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

bool isTextButton(const QWidget* button) {
    return qobject_cast<const LinkButton*>(button) != nullptr;
}
}  // namespace

ConnectionChoiceDialog::ConnectionChoiceDialog(ConnectionChoice choice, QWidget* parent)
    : QWidget(parent),
      m_title(new PlainTextView(choice.title, kChoiceTitleStyle, this)),
      m_body(new PlainTextView(choice.body, kBodyStyle, this)) {
    setObjectName(QStringLiteral("ConnectionChoiceDialog"));
    m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    m_body->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    if (choice.detail) {
        m_detail = new PlainTextView(*choice.detail, kDetailStyle, this);
        m_detail->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    }
    for (const ConnectionChoice::Button& entry : std::as_const(choice.buttons)) {
        // An invalid variant for a button without an answer (held as a
        // variant: GCC 12 takes an optional text in a closure for
        // uninitialised).
        const QVariant answer = entry.answer ? QVariant(*entry.answer) : QVariant();
        auto close = [this, answer] {
            if (answer.isValid()) {
                ModalLayer::closeEnclosing(this, answer);
            } else {
                ModalLayer::closeEnclosing(this);
            }
        };
        QWidget* button = nullptr;
        switch (entry.style) {
            case ConnectionChoice::Style::primary: {
                auto* filled = new PrimaryButton(entry.label, close, this);
                filled->setFullWidth(true);
                button = filled;
                break;
            }
            case ConnectionChoice::Style::secondary: {
                auto* outlined = new SecondaryButton(entry.label, close, this);
                outlined->setFullWidth(true);
                button = outlined;
                break;
            }
            case ConnectionChoice::Style::text: {
                auto* link = new LinkButton(entry.label, close, this);
                link->setPadding(QMargins(12, 10, 12, 10));
                button = link;
                break;
            }
        }
        m_buttons.append(button);
    }
}

int ConnectionChoiceDialog::heightForWidth(int width) const {
    const int inner = std::max(1, width - 2 * kPadding);
    int height = kPadding + m_title->heightForWidth(inner) + kTitleGap + m_body->heightForWidth(inner);
    if (m_detail) height += kDetailGap + m_detail->heightForWidth(inner);
    height += kButtonGap;
    for (qsizetype i = 0; i < m_buttons.size(); ++i) {
        if (i > 0) height += kBetweenButtons;
        height += isTextButton(m_buttons[i]) ? m_buttons[i]->sizeHint().height() : ActionButton::kHeight;
    }
    return height + kPadding;
}

QSize ConnectionChoiceDialog::sizeHint() const {
    return QSize(kMaxWidth, heightForWidth(kMaxWidth));
}

void ConnectionChoiceDialog::resizeEvent(QResizeEvent*) {
    layoutChildren();
}

void ConnectionChoiceDialog::layoutChildren() {
    const int inner = std::max(1, width() - 2 * kPadding);
    int y = kPadding;
    const int titleHeight = m_title->heightForWidth(inner);
    m_title->setGeometry(kPadding, y, inner, titleHeight);
    y += titleHeight + kTitleGap;
    const int bodyHeight = m_body->heightForWidth(inner);
    m_body->setGeometry(kPadding, y, inner, bodyHeight);
    y += bodyHeight;
    if (m_detail) {
        y += kDetailGap;
        const int detailHeight = m_detail->heightForWidth(inner);
        m_detail->setGeometry(kPadding, y, inner, detailHeight);
        y += detailHeight;
    }
    y += kButtonGap;
    for (qsizetype i = 0; i < m_buttons.size(); ++i) {
        if (i > 0) y += kBetweenButtons;
        QWidget* button = m_buttons[i];
        if (isTextButton(button)) {
            const QSize size = button->sizeHint();
            button->setGeometry((width() - size.width()) / 2, y, size.width(), size.height());
            y += size.height();
        } else {
            button->setGeometry(kPadding, y, inner, ActionButton::kHeight);
            y += ActionButton::kHeight;
        }
    }
}

void ConnectionChoiceDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::of(this).surface);
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

QCoro::Task<std::optional<QString>> showConnectionChoice(ConnectionChoice choice) {
    OverlayHost* host = OverlayHost::current();
    if (!host) co_return std::nullopt;
    const bool dismissible = choice.dismissible;
    auto* dialog = new ConnectionChoiceDialog(std::move(choice));
    ModalLayer::Options options;
    options.kind = ModalLayer::Kind::dialog;
    options.barrierDismissible = dismissible;
    options.maxWidth = ConnectionChoiceDialog::kMaxWidth;
    options.panelRadii = CornerRadii::all(20);
    options.panelShadows = {BoxShadow{QColor(0, 0, 0, 46), QPointF(0, 8), 24, 0}};
    auto* layer = new ModalLayer(host, dialog, options);
    QCoro::Task<std::optional<QVariant>> answer = awaitModal(layer->completion());
    const std::optional<QVariant> value = co_await answer;
    if (!value || !value->isValid()) co_return std::nullopt;
    co_return value->toString();
}

#include "moc_connection_choice_dialog.cpp"
