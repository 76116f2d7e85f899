#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class AppTextField;
class PrimaryButton;
class TicketLevelPicker;
class TicketListController;

// The new-ticket form of the list's sheet: the subject (one line), the
// urgency level (mid at first), the message (five lines) and the submit
// button, which shows progress and takes no taps while the controller is
// creating. Lengths are checked on submit, after trimming: a subject of
// at most 200 and a message of at most 2000 UTF-16 code units. A refused
// create keeps the sheet and what was typed.
class NewTicketView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxSubjectLength = 200;
    static constexpr int kMaxMessageLength = 2000;

    explicit NewTicketView(TicketListController& controller, QWidget* parent = nullptr);

    AppTextField* subjectField() const { return m_subject; }
    AppTextField* messageField() const { return m_message; }
    TicketLevelPicker* levelPicker() const { return m_level; }
    PrimaryButton* submitButton() const { return m_submit; }

    // Checks the texts (a warning toast names the first fault), then
    // creates the ticket; on success closes the sheet with true and shows
    // "tickets.created".
    QCoro::Task<> submit();

private:
    static QCoro::Task<> runSubmit(QPointer<NewTicketView> self);
    void followCreating();

    // The list's controller; the sheet may outlive its route (a logout
    // replaces every route), and then submits nothing.
    QPointer<TicketListController> m_controller;
    AppTextField* m_subject;
    TicketLevelPicker* m_level;
    AppTextField* m_message;
    PrimaryButton* m_submit;
};
