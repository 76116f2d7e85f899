#pragma once

#include "core/ui/kit/modal_frame.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class FieldIconButton;
class QLabel;
class PrimaryButton;
class SecondaryButton;

// One labelled value with a copy button, its value selectable.
class CredentialRow : public QWidget {
    Q_OBJECT

public:
    CredentialRow(QString labelKey, QString value, bool monospace, QWidget* parent = nullptr);

    const QString& value() const { return m_value; }
    QLabel* valueLabel() const { return m_valueLabel; }
    FieldIconButton* copyButton() const { return m_copy; }

private:
    QString m_value;
    QLabel* m_valueLabel;
    FieldIconButton* m_copy;
};

// Shown once after a quick registration: the e-mail address and password
// the service generated, a warning to keep them, copy buttons, and the
// confirmation that closes it, on the kit's modal frame with the two
// buttons as its action row. Only that button closes it.
class QuickRegisterResultDialog : public ModalFrame {
    Q_OBJECT

public:
    static constexpr qreal kMaxWidth = 420;
    static constexpr qreal kRadius = 16;

    QuickRegisterResultDialog(QString email, QString password, QWidget* parent = nullptr);

    CredentialRow* emailRow() const { return m_emailRow; }
    CredentialRow* passwordRow() const { return m_passwordRow; }
    SecondaryButton* copyAllButton() const { return m_copyAll; }
    PrimaryButton* savedButton() const { return m_saved; }
    // The text "copy all" puts on the clipboard, in the current language.
    QString copyAllText() const;

private:
    QString m_email;
    QString m_password;
    CredentialRow* m_emailRow;
    CredentialRow* m_passwordRow;
    SecondaryButton* m_copyAll;
    PrimaryButton* m_saved;
};

// Shows the dialog over the root overlay (a tap beside it does not close it)
// and completes when the user closes it; at once without a window.
QCoro::Task<> showQuickRegisterResult(QString email, QString password);
