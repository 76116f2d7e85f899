#pragma once

#include "home/quick_link.h"

#include <QList>

#include <QPointer>
#include <QWidget>

#include <chrono>

class AppAnimation;
class ConnectHeader;
class HomeController;
class HomeModeBar;
class LocalProxyAddressCard;
class QGraphicsOpacityEffect;

// Makes the quick-links panel of the home screen from the links of the
// configuration bundle. The home area registers one in the service
// registry; until it does, no links panel opens.
class QuickLinksPanelFactory {
public:
    virtual ~QuickLinksPanelFactory() = default;
    virtual QWidget* createQuickLinksPanel(const QList<QuickLink>& links, QWidget* parent) = 0;
};

// The home screen's connection area: on the left, filling the free width,
// a column of minimal height, centred, of the connect header (shrinking when
// the height is short), the local proxy card and the mode bar; on the right the quick-links panel,
// 40 % of the window's width while connected in region cn with links
// configured, else closed. The panel's width moves over 260 ms (ease-out
// cubic, anchored left, content clipped) and its opacity over 180 ms; the
// links panel is made anew each time the side opens, so it enters again.
class HomeConnectSection : public QWidget {
    Q_OBJECT

public:
    static constexpr double kLinksWidthFraction = 0.4;
    static constexpr std::chrono::milliseconds kLinksResize{260};
    static constexpr std::chrono::milliseconds kLinksFade{180};

    explicit HomeConnectSection(HomeController& home, QWidget* parent = nullptr);

    bool showsLinks() const { return m_showLinks; }
    ConnectHeader* header() const { return m_header; }
    LocalProxyAddressCard* proxyCard() const { return m_proxyCard; }
    HomeModeBar* modeBar() const { return m_modeBar; }
    // The side panel and its content (nullptr while there is none).
    QWidget* linksPanel() const { return m_linksBox; }
    QWidget* linksContent() const { return m_linksContent; }
    // The side panel's width and opacity now.
    int linksWidth() const;
    double linksOpacity() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void rebuildLinks();
    void layoutParts();
    int linksTargetWidth() const;

    QPointer<HomeController> m_home;
    QWidget* m_column;
    ConnectHeader* m_header;
    LocalProxyAddressCard* m_proxyCard;
    HomeModeBar* m_modeBar;
    QWidget* m_linksBox;
    QPointer<QWidget> m_linksContent;
    QGraphicsOpacityEffect* m_linksOpacity;
    AppAnimation* m_linksSize;
    AppAnimation* m_linksFade;
    bool m_showLinks = false;
    QList<QuickLink> m_links;
};
