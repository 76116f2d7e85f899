/*
 * Lays out and drives a reply input with its send button. setState derives the waiting state from
 * the ticket and its messages and passes it, with the sending flag, to the child widgets. send()
 * starts runSend, which hands the trimmed text to the reply callback and clears the input only on
 * success. No layout object is used: place() sets the child geometry, and heightForWidth must add
 * up the same parts or the children will not fit.
 */
#include "support/ui/ticket_composer.h"

#include "core/app_translations.h"
#include "core/async.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/plain_text_layout.h"
#include "support/ui/ticket_icons.h"
#include "support/ui/ticket_send_button.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {
const TextStyle kWaitingStyle{12, 400, 1.35, {}};
constexpr int kGap = 10;
constexpr qreal kWaitingIcon = 14;

// "tickets.compose.waitingStaff" after an info icon, in the secondary colour.
class WaitingLine final : public QWidget {
public:
    using QWidget::QWidget;

    // Rounded up because the composer uses it as a whole-pixel widget height; rounding down could
    // clip the text.
    int lineHeight() const { return static_cast<int>(std::ceil(kWaitingStyle.lineHeight())); }
    QString text() const { return appText(QStringLiteral("tickets.compose.waitingStaff")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = AppPalette::of(this).textSecondary;
        AppIcons::paint(painter, QRectF(0, (height() - kWaitingIcon) / 2, kWaitingIcon, kWaitingIcon),
                        TicketIcons::infoOutline, kWaitingIcon, color);
        PlainTextLayout layout(text(), kWaitingStyle.withColor(color));
        layout.setMaxLines(1);
        const QSizeF size = layout.layout(width() - kWaitingIcon - 6);
        layout.paint(painter, QPointF(kWaitingIcon + 6, (height() - size.height()) / 2));
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::LanguageChange) update();
        QWidget::changeEvent(event);
    }
};
}  // namespace

TicketComposer::TicketComposer(std::function<QCoro::Task<bool>(QString)> reply, std::function<void()> onSent,
                               QWidget* parent)
    : QWidget(parent), m_reply(std::move(reply)), m_onSent(std::move(onSent)), m_waitingLine(new WaitingLine(this)) {
    setObjectName(QStringLiteral("TicketComposer"));
    AppTextField::Fields fields;
    fields.keyboardType = AppTextField::KeyboardType::multiline;
    fields.maxLines = 4;
    fields.minLines = 1;
    m_input = new AppTextField(fields, this);
    m_send = new TicketSendButton([this] { fireAndForget(send()); }, this);
    m_waitingLine->hide();
    applyHint();
    // The input grows by lines as the user types; its bar shows only once
    // the text is taller than the four lines the box grows to.
    followLines();
    // New text can alter the input's height. updateGeometry tells the parent layout, and place()
    // runs as well because no resize event comes when the composer keeps its size.
    connect(m_input, &AppTextField::textChanged, this, [this] {
        followLines();
        updateGeometry();
        place();
    });
}

void TicketComposer::setState(const std::optional<Ticket>& ticket, const QList<TicketMessage>& messages, bool sending) {
    // A ticket without messages is not waiting even with reply status 0, so a first message can be
    // written.
    const bool waiting = ticket && ticket->replyStatus == 0 && !messages.isEmpty();
    const bool changed = waiting != m_waiting;
    m_waiting = waiting;
    m_sending = sending;
    m_waitingLine->setVisible(waiting);
    m_input->setFieldEnabled(!waiting && !sending);
    m_send->setState(sending, waiting);
    // Only the waiting state affects the hint and the height; a change of the sending flag alone
    // needs no new layout.
    if (changed) {
        applyHint();
        updateGeometry();
        place();
    }
}

void TicketComposer::followLines() {
    auto* editor = qobject_cast<QPlainTextEdit*>(m_input->editor());
    if (!editor) return;
    const int blocks = editor->document()->blockCount();
    // A plain text edit's document layout gives its height in lines, not pixels, so it compares
    // directly with a line count. Six paragraphs with a limit of four give at least 6 > 4 and
    // allow the bar; one paragraph wrapped to three lines gives 3 > 1 and allows it too; a single
    // unwrapped line gives 1 > 1 and keeps it off.
    const qreal wrapped = editor->document()->documentLayout()->documentSize().height();
    const int shown = std::clamp(blocks, 1, m_input->effectiveMaxLines());
    editor->setVerticalScrollBarPolicy(wrapped > shown ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TicketComposer::applyHint() {
    m_input->setHint(appText(m_waiting ? QStringLiteral("tickets.compose.waitingStaff.hint")
                                       : QStringLiteral("tickets.compose.hint")));
}

QCoro::Task<> TicketComposer::send() {
    return runSend(QPointer<TicketComposer>(this));
}

// Static with a QPointer because the composer may be destroyed while the reply is under way. self
// is used unchecked before the await, so the caller must pass a live composer; after the await it
// has to be tested first.
QCoro::Task<> TicketComposer::runSend(QPointer<TicketComposer> self) {
    const QString text = self->m_input->text().trimmed();
    // The limit applies to the trimmed text: 2000 code units are sent, while 2001 return here
    // without calling the reply callback.
    if (text.isEmpty() || text.size() > kMaxLength) co_return;
    QCoro::Task<bool> replying = self->m_reply(text);
    const bool sent = co_await replying;
    if (!sent || !self) co_return;
    self->m_input->setText({});
    if (self->m_onSent) self->m_onSent();
}

int TicketComposer::heightForWidth(int width) const {
    // Kept at 1 or more, since a very narrow composer would otherwise ask the input for its height
    // at a zero or negative width.
    const int inputWidth = std::max(1, width - 2 * kPadding - kGap - TicketSendButton::kSize);
    int height =
        kPadding + std::max(m_input->heightForWidth(inputWidth), static_cast<int>(TicketSendButton::kSize)) + kPadding;
    if (m_waiting) height += static_cast<WaitingLine*>(m_waitingLine)->lineHeight() + 8;
    return height;
}

QSize TicketComposer::sizeHint() const {
    return QSize(360, heightForWidth(360));
}

void TicketComposer::resizeEvent(QResizeEvent*) {
    place();
}

void TicketComposer::place() {
    int top = kPadding;
    if (m_waiting) {
        const int line = static_cast<WaitingLine*>(m_waitingLine)->lineHeight();
        m_waitingLine->setGeometry(kPadding + 4, top, width() - 2 * kPadding - 4, line);
        top += line + 8;
    }
    const int inputWidth = std::max(1, width() - 2 * kPadding - kGap - TicketSendButton::kSize);
    const int inputHeight = m_input->heightForWidth(inputWidth);
    const int rowHeight = std::max(inputHeight, static_cast<int>(TicketSendButton::kSize));
    m_input->setGeometry(kPadding, top + (rowHeight - inputHeight) / 2, inputWidth, inputHeight);
    // The button sits on the row's bottom edge, so it stays beside the last line as the input
    // grows, while an input lower than the button is centred against it.
    m_send->setGeometry(kPadding + inputWidth + kGap, top + rowHeight - TicketSendButton::kSize,
                        TicketSendButton::kSize, TicketSendButton::kSize);
}

void TicketComposer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppPalette palette = AppPalette::of(this);
    painter.fillRect(rect(), palette.surface);
    painter.fillRect(QRectF(0, 0, width(), 1), palette.brandTint);
}

#include "moc_ticket_composer.cpp"
