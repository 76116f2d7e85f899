#pragma once

#include <QPointer>
#include <QWidget>

class HomeController;
class ModeMenuChip;
class VpnSettingsController;

// The row of mode chips under the connect button: the routing chip (smart
// or proxy; only while the VPN settings' region is cn), then the tunnel
// chip (enhanced = TUN, compatible = system proxy). Each line is centred,
// 8 px between chips and between lines; when the width does not hold both,
// the tunnel chip goes to a second line. It shows the connection
// controller's modes as they are, whoever changed them.
class HomeModeBar : public QWidget {
    Q_OBJECT

public:
    static constexpr char kRoutingChipKey[] = "intro_routing_mode";
    static constexpr char kTunnelChipKey[] = "intro_tunnel_mode";
    static constexpr int kSpacing = 8;

    explicit HomeModeBar(HomeController& home, QWidget* parent = nullptr);

    // nullptr while the region is not cn.
    ModeMenuChip* routingChip() const;
    ModeMenuChip* tunnelChip() const { return m_tunnel; }
    int lineCount() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // The chips or the number of lines changed.
    void chipsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void followRegion();
    void layoutChips();
    bool fitsOneLine(int width) const;

    QPointer<HomeController> m_home;
    ModeMenuChip* m_routing;
    ModeMenuChip* m_tunnel;
    bool m_routingShown = false;
    int m_lines = 1;
    QPointer<VpnSettingsController> m_followedSettings;
    QMetaObject::Connection m_regionConnection;
};
