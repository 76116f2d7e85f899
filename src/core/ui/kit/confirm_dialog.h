#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class LinkButton;
class PlainTextView;
class PrimaryButton;
class QScrollArea;

// The shared question dialog: a title, a message (or any content in its
// place) in a scrollable area, a full-width confirm button and an optional
// cancel control. With a confirm action, confirming runs it while the
// dialog is busy; success closes the dialog with true, a failure leaves it
// open, usable again, and shows the error as a toast.
class ConfirmDialog : public QWidget {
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

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void busyChanged(bool busy);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void confirm();
    void setBusy(bool busy);
    void layoutChildren();
    static QCoro::Task<> runAction(QPointer<ConfirmDialog> dialog, std::function<QCoro::Task<>()> action);
    int bodyHeightForWidth(int width) const;

    std::function<QCoro::Task<>()> m_action;
    bool m_busy = false;
    PlainTextView* m_title;
    QWidget* m_body = nullptr;
    QScrollArea* m_scroll;
    PrimaryButton* m_confirm;
    LinkButton* m_cancel = nullptr;
};
