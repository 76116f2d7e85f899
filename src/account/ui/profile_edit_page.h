#pragma once

#include "account/user_info.h"
#include "connection/ui/setting_switch_row.h"
#include "core/in_flight_guard.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppTextField;
class PasswordVisibilityToggle;
class PlainTextView;
class PrimaryButton;
class QVBoxLayout;
class SettingsGroup;
class SettingsNavRow;
class SettingsPageScaffold;
class UserController;
class UserRepository;

// The account card at the top of the account settings: a short bar in the
// brand gradient, the e-mail ("—" without a record) and the creation and
// last sign-in dates.
class ProfileHeaderCard : public QWidget {
    Q_OBJECT

public:
    explicit ProfileHeaderCard(QWidget* parent = nullptr);

    void setUserInfo(const std::optional<UserInfo>& info);
    QString emailText() const;
    QString datesText() const;
    // The dates line of a record: each present date as "<label>: yyyy-MM-dd",
    // joined by "  ·  "; empty with neither.
    static QString datesLine(const std::optional<UserInfo>& info);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::optional<UserInfo> m_info;
    PlainTextView* m_email;
    PlainTextView* m_dates;
};

// A switch row whose value always comes from its owner: a tap (or a move of
// the switch) asks for the opposite of the shown value and changes nothing
// itself. While saving, it does not react.
class PreferenceSwitchRow : public SettingSwitchRow {
    Q_OBJECT

public:
    PreferenceSwitchRow(AppIcon icon, QString title, QString description, bool value,
                        std::function<void(bool)> onChanged, QWidget* parent = nullptr);

    bool isSaving() const { return m_saving; }
    void setSaving(bool saving);

private:
    std::function<void(bool)> m_onChanged;
    bool m_saving = false;
};

// The two account actions (reset the subscription token, delete the
// account) behind one guard: while either is open or running, a tap on
// either does nothing.
class AccountActionsCard : public QWidget {
    Q_OBJECT

public:
    AccountActionsCard(UserRepository& repository, QWidget* parent = nullptr);

    SettingsNavRow* resetRow() const { return m_reset; }
    SettingsNavRow* deleteRow() const { return m_delete; }
    bool isBusy() const { return m_guard.isBusy(); }

    QCoro::Task<> confirmResetSubscribeToken();
    QCoro::Task<> openDeleteAccountSheet();

private:
    UserRepository& m_repository;
    InFlightGuard m_guard;
    SettingsNavRow* m_reset;
    SettingsNavRow* m_delete;
};

// The body of the account-deletion sheet: the warning, the password and
// the destructive button. The password goes as typed; success closes the
// sheet and ends the session (toast, 600 ms, logout) unless the sheet was
// closed meanwhile.
class DeleteAccountSheet : public QWidget {
    Q_OBJECT

public:
    DeleteAccountSheet(UserRepository& repository, QWidget* parent = nullptr);

    AppTextField* passwordField() const { return m_field; }
    PasswordVisibilityToggle* visibilityToggle() const { return m_toggle; }
    PrimaryButton* submitButton() const { return m_submit; }
    bool isSubmitting() const { return m_submitting; }
    bool isTextVisible() const { return m_visible; }

    void submit();

private:
    static QCoro::Task<> remove(QPointer<DeleteAccountSheet> self, UserRepository* repository, QString password);
    void setSubmitting(bool submitting);

    UserRepository& m_repository;
    AppTextField* m_field;
    PasswordVisibilityToggle* m_toggle = nullptr;
    PrimaryButton* m_submit;
    bool m_submitting = false;
    bool m_visible = false;
};

// "/profile/edit": the account card, the three account options (only
// automatic renewal for an anonymous account) and the account actions,
// redrawn from UserController's record whenever it changes. One option
// saves at a time.
class ProfileEditPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxContentWidth = 720;

    ProfileEditPage(UserRepository& repository, UserController& controller, QWidget* parent = nullptr);

    SettingsPageScaffold* scaffold() const { return m_scaffold; }
    ProfileHeaderCard* headerCard() const { return m_header; }
    // The option rows shown now, by option name ("autoRenewal", "remindExpire", "remindTraffic").
    PreferenceSwitchRow* optionRow(const QString& name) const;
    QStringList shownOptions() const;
    AccountActionsCard* actionsCard() const { return m_actions; }
    const std::optional<QString>& savingOption() const { return m_saving; }

    // Saves one option: 1 for on, 0 for off under its body member.
    void saveOption(const QString& name, qint64 value);

protected:
    void changeEvent(QEvent* event) override;

private:
    static QCoro::Task<> save(QPointer<ProfileEditPage> self, UserRepository* repository,
                              QPointer<UserController> controller, QString name, qint64 value);
    void rebuildOptions();
    void updateSaving();

    UserRepository& m_repository;
    UserController& m_controller;
    SettingsPageScaffold* m_scaffold;
    QVBoxLayout* m_column;
    ProfileHeaderCard* m_header;
    QWidget* m_preferences = nullptr;
    QList<std::pair<QString, PreferenceSwitchRow*>> m_rows;
    AccountActionsCard* m_actions;
    std::optional<QString> m_saving;
};

// The route's page over the registered user repository and controller;
// nullptr without them (a router on its own).
QWidget* createProfileEditPage();
