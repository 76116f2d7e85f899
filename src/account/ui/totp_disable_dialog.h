#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class AppTextField;
class ActionColumn;
class LinkButton;
class PasswordVisibilityToggle;
class PrimaryButton;
class QVBoxLayout;
class TotpPage;

// The body of the two-factor disable sheet: a current code or, after the
// switch, the account password. Switching clears the input and its error;
// only the current mode's value is sent. The sheet closes with true once
// the page's disable succeeded; a failure keeps it open with the input. The
// field takes the focus when the sheet opens and when the mode switches.
class TotpDisableDialog : public QWidget {
    Q_OBJECT

public:
    enum class Mode { code, password };

    explicit TotpDisableDialog(QPointer<TotpPage> page, QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    AppTextField* inputField() const { return m_field; }
    PasswordVisibilityToggle* visibilityToggle() const { return m_toggle; }
    PrimaryButton* confirmButton() const { return m_confirm; }
    LinkButton* modeSwitch() const { return m_switch; }
    // The confirm button and the mode switch, kept in view under the field.
    QWidget* actionRow() const;
    bool isSubmitting() const { return m_submitting; }
    bool isPasswordVisible() const { return m_passwordVisible; }

    void submit();
    void toggleMode();

private:
    static QCoro::Task<> send(QPointer<TotpDisableDialog> self, QPointer<TotpPage> page,
                              std::optional<QString> password, std::optional<QString> code);
    void buildField();
    void setSubmitting(bool submitting);

    QPointer<TotpPage> m_page;
    Mode m_mode = Mode::code;
    QVBoxLayout* m_fieldSlot;
    AppTextField* m_field = nullptr;
    PasswordVisibilityToggle* m_toggle = nullptr;
    PrimaryButton* m_confirm;
    LinkButton* m_switch;
    ActionColumn* m_actions;
    bool m_submitting = false;
    bool m_passwordVisible = false;
};

// The six-digit code field of the two-factor screens (and of the sign-in's
// two-factor step): the label of `labelKey`, digits only, at most six,
// numeric keyboard, the shield icon.
AppTextField* makeTotpCodeField(const QString& labelKey, bool autofocus, QWidget* parent = nullptr);
