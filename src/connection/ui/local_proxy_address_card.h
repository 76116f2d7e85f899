#pragma once

#include "core/ui/kit/tappable_widget.h"

#include <QPointer>

class VpnConnectionController;

// The local proxy's address while connected in system-proxy mode: a
// centred row of a network icon, "HTTP / SOCKS5  " with the address
// "127.0.0.1:<port>" in a monospace font, and a copy icon. The port is the
// one the connection uses, else the mixed port of the VPN settings. A tap
// copies the address alone and confirms with a toast. In any other state
// it takes no space.
class LocalProxyAddressCard : public TappableWidget {
    Q_OBJECT

public:
    static constexpr char kPrefix[] = "HTTP / SOCKS5  ";
    static constexpr int kHeight = 32;

    explicit LocalProxyAddressCard(QWidget* parent = nullptr);

    bool isShown() const { return m_shown; }
    // "127.0.0.1:<port>".
    QString address() const;
    // The whole line as it reads: the prefix and the address.
    QString displayText() const;

    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void copyAddress();
    QRectF rowRect() const;

    QPointer<VpnConnectionController> m_vpn;
    bool m_shown = false;
};
