#pragma once

#include <QWidget>

class ProfileLinkRow;
class SettingSwitchRow;
class SettingsGroup;

// The four groups of the profile page, each one SettingsGroup of rows that
// it builds again whenever what its rows show changes. They find the
// services they read in the registry when built; a row whose service is
// not registered falls back as each says.

// VPN settings ("/settings/vpn"), the language (its sheet), and launch at
// startup while the desktop shell says the login item is available.
class ProfileSettingsSection : public QWidget {
    Q_OBJECT

public:
    explicit ProfileSettingsSection(QWidget* parent = nullptr);

    SettingsGroup* group() const { return m_group; }
    ProfileLinkRow* languageRow() const { return m_language; }
    // Null while the login item is unavailable.
    SettingSwitchRow* launchAtStartupRow() const { return m_launch; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    SettingsGroup* m_group = nullptr;
    ProfileLinkRow* m_language = nullptr;
    SettingSwitchRow* m_launch = nullptr;
};

// Invite, orders, coupons (with the usable count as a hint), balance log,
// tickets (with the staff-reply hint) and traffic log.
class ProfileActivitySection : public QWidget {
    Q_OBJECT

public:
    explicit ProfileActivitySection(QWidget* parent = nullptr);

    SettingsGroup* group() const { return m_group; }
    ProfileLinkRow* couponsRow() const { return m_coupons; }
    ProfileLinkRow* ticketsRow() const { return m_tickets; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    SettingsGroup* m_group = nullptr;
    ProfileLinkRow* m_coupons = nullptr;
    ProfileLinkRow* m_tickets = nullptr;
};

// Edit profile, password, two-factor (its state as the subtitle) and devices.
class ProfileAccountSection : public QWidget {
    Q_OBJECT

public:
    explicit ProfileAccountSection(QWidget* parent = nullptr);

    SettingsGroup* group() const { return m_group; }
    ProfileLinkRow* totpRow() const { return m_totp; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    SettingsGroup* m_group = nullptr;
    ProfileLinkRow* m_totp = nullptr;
};

// Support (its hint dialog), terms, privacy and the web site.
class ProfileHelpSection : public QWidget {
    Q_OBJECT

public:
    explicit ProfileHelpSection(QWidget* parent = nullptr);

    SettingsGroup* group() const { return m_group; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    SettingsGroup* m_group = nullptr;
};

// The heading over one group.
class ProfileSectionTitle : public QWidget {
    Q_OBJECT

public:
    explicit ProfileSectionTitle(QString titleKey, QWidget* parent = nullptr);

    QString title() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_key;
};
