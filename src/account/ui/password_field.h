#pragma once

#include "account/ui/field_icon_button.h"

#include <QCoro/QCoroTask>

#include <functional>

class AppTextField;

// The eye at the end of a password field: a tap runs its action (which
// flips the field's visible flag); it shows a struck-through eye while the
// text is shown.
class PasswordVisibilityToggle : public FieldIconButton {
    Q_OBJECT

public:
    explicit PasswordVisibilityToggle(std::function<void()> onToggle, QWidget* parent = nullptr);

    void setShowsText(bool shows);
};

// Shows the field's text in clear or as dots.
void setFieldObscured(AppTextField* field, bool obscured);

// A password field: label, hint, leading icon, obscured, with its eye at the
// end; `toggle` receives the eye.
AppTextField* makePasswordField(const QString& label, const QString& hint, AppIcon icon,
                                std::function<void()> onToggle, PasswordVisibilityToggle** toggle,
                                QWidget* parent = nullptr);

// The end of a password change or an account deletion: the success toast of
// `toastKey`, 600 ms, then the session's logout (back to "/login").
QCoro::Task<> toastThenLogout(QString toastKey);
