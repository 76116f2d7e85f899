#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class AdvancedTunSection;
class NetworkStackService;
class PlainTextView;
class QScrollArea;
class SettingsSectionHeader;
class SettingsChoiceRow;
class SettingsNavRow;
class SettingsPageScaffold;
class SettingsValueRow;
class VpnConnectionController;
class VpnSettingsController;

// The VPN settings screen ("/settings/vpn"): routing (region cn only, as it
// is when the page is built), the IP stack with its compatibility warning,
// the local mixed port, the privileged-helper reset (channels with a
// helper), the advanced TUN section and "reset all". It keeps no state of
// its own: every row follows the settings and the connection controller.
class VpnSettingsPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxContentWidth = 720;

    // `stack` may be null: the local stack then counts as unknown.
    VpnSettingsPage(VpnSettingsController& settings, VpnConnectionController& vpn, NetworkStackService* stack,
                    QWidget* parent = nullptr);

    SettingsPageScaffold* scaffold() const { return m_scaffold; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // nullptr where the page has no such row.
    SettingsChoiceRow* routeModeRow() const { return m_routeMode; }
    SettingsNavRow* directDomainsRow() const { return m_directDomains; }
    SettingsChoiceRow* ipStackRow() const { return m_ipStack; }
    SettingsValueRow* mixedPortRow() const { return m_mixedPort; }
    SettingsNavRow* helperResetRow() const { return m_helperReset; }
    SettingsNavRow* resetAllRow() const { return m_resetAll; }
    AdvancedTunSection* advancedSection() const { return m_advanced; }
    PlainTextView* compatWarning() const { return m_compatWarning; }

    QCoro::Task<> resetHelper();
    QCoro::Task<> resetAll();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    VpnSettingsController& m_settings;
    VpnConnectionController& m_vpn;
    QPointer<NetworkStackService> m_stack;
    SettingsPageScaffold* m_scaffold;
    QScrollArea* m_scroll;
    QList<QPair<SettingsSectionHeader*, const char*>> m_headers;
    SettingsChoiceRow* m_routeMode = nullptr;
    SettingsNavRow* m_directDomains = nullptr;
    SettingsChoiceRow* m_ipStack = nullptr;
    PlainTextView* m_compatWarning = nullptr;
    SettingsValueRow* m_mixedPort = nullptr;
    SettingsNavRow* m_helperReset = nullptr;
    AdvancedTunSection* m_advanced = nullptr;
    SettingsNavRow* m_resetAll = nullptr;
};

// The mixed-port editor's save: a port of 1 to 65535 is stored; any other
// text is refused (false).
QCoro::Task<bool> saveMixedPortText(VpnSettingsController& settings, QString text);
