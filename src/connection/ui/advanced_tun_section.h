#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <chrono>

class AppAnimation;
class SettingsChoiceRow;
class SettingsValueRow;
class TappableWidget;
class VpnSettingsController;

// The collapsible TUN section of the VPN settings page: a header (tuning
// icon, title, warning, a chevron that turns half a turn) over the TUN-stack
// and MTU rows. It opens collapsed each time it is made; a toggle turns the
// chevron and reveals the rows over 180 ms.
class AdvancedTunSection : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kToggleDuration{180};
    static constexpr qreal kRadius = 16;

    explicit AdvancedTunSection(VpnSettingsController& settings, QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    void toggle() { setExpanded(!m_expanded); }
    // 0 collapsed … 1 expanded, eased.
    double reveal() const;
    qreal chevronTurn() const { return reveal() * 180; }

    TappableWidget* header() const { return m_header; }
    SettingsChoiceRow* stackRow() const { return m_stack; }
    SettingsValueRow* mtuRow() const { return m_mtu; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    int headerHeight(int width) const;
    int contentHeight(int width) const;
    void layoutChildren();

    VpnSettingsController& m_settings;
    bool m_expanded = false;
    AppAnimation* m_animation;
    TappableWidget* m_header;
    QWidget* m_content;
    SettingsChoiceRow* m_stack;
    SettingsValueRow* m_mtu;
};

// The MTU editor's save: an empty text goes back to the default; 1280 to
// 65535 is stored; anything else is refused (false).
QCoro::Task<bool> saveTunMtuText(VpnSettingsController& settings, QString text);
