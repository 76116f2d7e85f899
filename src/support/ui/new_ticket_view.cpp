/*
 * Builds the ticket form and turns a tap on its button into a create call on the list's
 * controller. The button starts submit(), which hands a guarded pointer to the static coroutine
 * runSubmit(); that one checks the trimmed texts, awaits the controller and closes the sheet on
 * success. The button's progress follows the controller's creating state through a signal rather
 * than the coroutine.
 */
#include "support/ui/new_ticket_view.h"

#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/primary_button.h"
#include "support/ticket.h"
#include "support/ticket_list_controller.h"
#include "support/ui/ticket_icons.h"
#include "support/ui/ticket_level_picker.h"

#include <QVBoxLayout>

NewTicketView::NewTicketView(TicketListController& controller, QWidget* parent)
    : QWidget(parent), m_controller(&controller) {
    setObjectName(QStringLiteral("NewTicketView"));
    AppTextField::Fields subject;
    subject.label = appText(QStringLiteral("tickets.subject"));
    subject.hint = appText(QStringLiteral("tickets.subject.hint"));
    m_subject = new AppTextField(subject);
    m_level = new TicketLevelPicker(kTicketLevelMid);
    AppTextField::Fields message;
    message.label = appText(QStringLiteral("tickets.message"));
    message.hint = appText(QStringLiteral("tickets.message.hint"));
    message.keyboardType = AppTextField::KeyboardType::multiline;
    message.maxLines = 5;
    message.minLines = 5;
    m_message = new AppTextField(message);
    m_submit = new PrimaryButton(appText(QStringLiteral("tickets.submit")), [this] { fireAndForget(submit()); });
    m_submit->setIcon(TicketIcons::send);
    m_submit->setFullWidth(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(16);
    layout->addWidget(m_subject);
    layout->addWidget(m_level);
    layout->addWidget(m_message);
    // Ends the form; the sheet keeps it in view under the fields as its action row.
    layout->addWidget(m_submit);

    connect(&controller, &TicketListController::creatingChanged, this, [this] { followCreating(); });
    // The signal tells only of later changes, so a form built while a create is already running
    // needs this first read.
    followCreating();
}

// A controller that is gone counts as not creating, so the button does not stay in its loading
// state.
void NewTicketView::followCreating() {
    m_submit->setLoading(m_controller && m_controller->creating());
}

QCoro::Task<> NewTicketView::submit() {
    return runSubmit(QPointer<NewTicketView>(this));
}

// Static and given a QPointer, because the form can be destroyed while the create is awaited:
// after the co_await, self must be checked before it is used again.
QCoro::Task<> NewTicketView::runSubmit(QPointer<NewTicketView> self) {
    const QString subject = self->m_subject->text().trimmed();
    const QString message = self->m_message->text().trimmed();
    if (subject.isEmpty() || message.isEmpty()) {
        AppToast::warning(appText(QStringLiteral("tickets.requiredFields")));
        co_return;
    }
    if (subject.size() > kMaxSubjectLength) {
        AppToast::warning(appText(QStringLiteral("tickets.subject.tooLong")));
        co_return;
    }
    if (message.size() > kMaxMessageLength) {
        AppToast::warning(appText(QStringLiteral("tickets.message.tooLong")));
        co_return;
    }
    if (!self->m_controller) co_return;
    // The message goes before the subject here, the reverse of the form's order.
    QCoro::Task<bool> creating = self->m_controller->create(self->m_level->level(), message, subject);
    const bool created = co_await creating;
    // A form destroyed meanwhile has no sheet left to close, and then the success toast is left
    // out too.
    if (!created || !self) co_return;
    closeAppSheet(self, true);
    AppToast::success(appText(QStringLiteral("tickets.created")));
}

#include "moc_new_ticket_view.cpp"
