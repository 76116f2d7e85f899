#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <array>

class AppTextField;
class PasswordVisibilityToggle;
class PrimaryButton;
class SettingsPageScaffold;
class UserRepository;

// "/profile/password": the current password, the new one and its
// confirmation, checked here as typed (never trimmed, except by the
// required check of the current one), then one change request. A change
// ends the session: toast, 600 ms, logout. Errors stay as the last submit
// set them.
class ChangePasswordPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxContentWidth = 480;
    static constexpr qsizetype kMaxPasswordLength = 128;

    enum class Field { oldPassword, newPassword, confirmation };

    explicit ChangePasswordPage(UserRepository& repository, QWidget* parent = nullptr);

    SettingsPageScaffold* scaffold() const { return m_scaffold; }
    AppTextField* field(Field which) const { return m_fields[static_cast<int>(which)]; }
    PasswordVisibilityToggle* toggle(Field which) const { return m_toggles[static_cast<int>(which)]; }
    PrimaryButton* submitButton() const { return m_submit; }
    bool isSubmitting() const { return m_submitting; }
    bool isTextVisible(Field which) const { return m_visible[static_cast<int>(which)]; }

    // Checks the three inputs and, when they pass, sends the change.
    void submit();
    void toggleVisibility(Field which);

private:
    static QCoro::Task<> change(QPointer<ChangePasswordPage> self, UserRepository* repository, QString oldPassword,
                                QString newPassword);
    void setSubmitting(bool submitting);

    UserRepository& m_repository;
    SettingsPageScaffold* m_scaffold;
    std::array<AppTextField*, 3> m_fields{};
    std::array<PasswordVisibilityToggle*, 3> m_toggles{};
    std::array<bool, 3> m_visible{};
    PrimaryButton* m_submit;
    bool m_submitting = false;
};

// The route's page over the registered user repository; nullptr without it
// (a router on its own).
QWidget* createChangePasswordPage();
