#pragma once

#include <QPointer>
#include <QWidget>

class ConnectHeader;
class HomeConnectSection;
class HomeController;
class HomeModeBar;
class HomeNodePanel;
class LocalProxyAddressCard;
class ProxyTamperBanner;
class SubscriptionDetailCard;
class SubscriptionSummaryCard;

// The home screen's column, arranged by the height it gets: full from 480,
// medium from 375, compact below. Full and medium: the subscription card
// (compact in medium), the tamper banner, the connection area taking the
// remaining height and the node card, with 12 / 16 (8 / 12 in medium) above
// and below the connection area. Compact: the tamper banner, the connect
// header centred in the remaining height, the local proxy card, the mode bar
// and a row of the subscription detail card and the node card, each half of
// the width and equally high. Every layout pass writes "[DesktopLayout] W×H"
// to the debug console. The parts of a new arrangement are made only while
// the layout is shown: a resize that reaches it hidden (a route's snapshot
// delivers the pending resizes of the whole window with painting held) waits
// for the next show, as parts made then would never paint.
class DesktopLayout : public QWidget {
    Q_OBJECT

public:
    enum class Arrangement { compact, medium, full };

    static constexpr int kCompactBelow = 375;
    static constexpr int kFullFrom = 480;
    static constexpr int kRowGap = 12;

    explicit DesktopLayout(HomeController& home, QWidget* parent = nullptr);

    static Arrangement arrangementFor(int height);
    Arrangement arrangement() const { return m_arrangement; }

    SubscriptionSummaryCard* summaryCard() const { return m_summary; }
    SubscriptionDetailCard* detailCard() const { return m_detail; }
    ProxyTamperBanner* tamperBanner() const { return m_banner; }
    HomeConnectSection* connectionSection() const { return m_section; }
    ConnectHeader* connectHeader() const { return m_header; }
    LocalProxyAddressCard* proxyCard() const { return m_proxyCard; }
    HomeModeBar* modeBar() const { return m_modeBar; }
    HomeNodePanel* nodePanel() const { return m_nodePanel; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void build(Arrangement arrangement);
    // Builds the arrangement the height asks for when it differs from the shown one.
    void rebuildIfNeeded();
    void place();
    void placeColumn(int gapAbove, int gapBelow);
    void placeCompact();

    QPointer<HomeController> m_home;
    Arrangement m_arrangement = Arrangement::full;
    bool m_built = false;
    SubscriptionSummaryCard* m_summary = nullptr;
    SubscriptionDetailCard* m_detail = nullptr;
    ProxyTamperBanner* m_banner = nullptr;
    HomeConnectSection* m_section = nullptr;
    ConnectHeader* m_header = nullptr;
    LocalProxyAddressCard* m_proxyCard = nullptr;
    HomeModeBar* m_modeBar = nullptr;
    HomeNodePanel* m_nodePanel = nullptr;
};

const char* arrangementName(DesktopLayout::Arrangement arrangement);
