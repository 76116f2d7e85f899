#pragma once

#include "core/ui/kit/modal_frame.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>

class ActionColumn;
class LinkButton;
class PlainTextView;
class PrimaryButton;

// The shared question dialog on the kit's modal frame: a title, a message
// (or any content in its place) in a scrollable area, and the action row of
// a full-width confirm button and an optional cancel control, in view
// however long the message. With a confirm action, confirming runs it while the
// dialog is busy; success closes the dialog with true, a failure leaves it
// open, usable again, and shows the error as a toast.
class ConfirmDialog : public ModalFrame {
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)

public:
    static constexpr int kMaxWidth = 360;

    struct Fields {
        QString title;
        std::optional<QString> message;
        // Shown instead of the message; the dialog takes it over.
        QWidget* content = nullptr;
        QString confirmLabel;
        // No cancel control when none.
        std::optional<QString> cancelLabel;
        bool destructive = false;
        std::function<QCoro::Task<>()> confirmAction;
    };

    explicit ConfirmDialog(Fields fields, QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }
    PrimaryButton* confirmButton() const { return m_confirm; }
    // nullptr without a cancel label.
    LinkButton* cancelButton() const { return m_cancel; }

signals:
    void busyChanged(bool busy);

protected:
    // Escape is the cancel control, while it shows.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void confirm();
    void setBusy(bool busy);
    static QCoro::Task<> runAction(QPointer<ConfirmDialog> dialog, std::function<QCoro::Task<>()> action);

    std::function<QCoro::Task<>()> m_action;
    bool m_busy = false;
    PlainTextView* m_title;
    PrimaryButton* m_confirm;
    LinkButton* m_cancel = nullptr;
};
