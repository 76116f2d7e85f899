/*
 * Splits the width between a centred column of controls and a links panel that slides in from the
 * right. rebuild() reads the VPN status, the region and the bundle's links, decides whether the
 * panel is open and starts the width and fade animations when that changes. Geometry is set by
 * hand in layoutParts(), which runs after each rebuild, on resize and on every step of the width
 * animation, while the fade only drives the opacity effect.
 */
#include "connection/ui/home_connect_section.h"

#include "api/app_config_bundle_service.h"
#include "connection/region_service.h"
#include "connection/ui/connect_header.h"
#include "connection/ui/home_mode_bar.h"
#include "connection/ui/local_proxy_address_card.h"
#include "connection/vpn_connection_controller.h"
#include "core/service_registry.h"
#include "core/ui/paint/app_animation.h"
#include "home/home_controller.h"

#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

#include <cmath>

HomeConnectSection::HomeConnectSection(HomeController& home, QWidget* parent)
    : QWidget(parent),
      m_home(&home),
      m_column(new QWidget(this)),
      m_header(new ConnectHeader(home, m_column)),
      m_proxyCard(new LocalProxyAddressCard(m_column)),
      m_modeBar(new HomeModeBar(home, m_column)),
      m_linksBox(new QWidget(this)),
      m_linksOpacity(new QGraphicsOpacityEffect(m_linksBox)),
      m_linksSize(new AppAnimation(kLinksResize, easeOutCubicCurve(), this)),
      m_linksFade(new AppAnimation(kLinksFade, QEasingCurve(QEasingCurve::Linear), this)) {
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A column of its parts' own height, centred: the header takes at most
    // the height its largest button needs and shrinks when the room is short.
    column->addStretch(1);
    column->addWidget(m_header);
    column->addWidget(m_proxyCard, 0, Qt::AlignHCenter);
    column->addWidget(m_modeBar);
    column->addStretch(1);
    // The cap is taken once, from the size hint at construction; the two stretches share whatever
    // height is left over.
    m_header->setMaximumHeight(m_header->sizeHint().height());
    m_linksOpacity->setOpacity(0);
    m_linksBox->setGraphicsEffect(m_linksOpacity);
    connect(m_linksSize, &AppAnimation::valueChanged, this, &HomeConnectSection::layoutParts);
    connect(m_linksFade, &AppAnimation::valueChanged, this,
            [this](double value) { m_linksOpacity->setOpacity(value); });

    connect(&home.vpn(), &VpnConnectionController::statusChanged, this, &HomeConnectSection::rebuild);
    ServiceRegistry& registry = ServiceRegistry::instance();
    // The signals are connected only here, while rebuild() looks the services up again for their
    // values. Both services have to be registered before this widget is built for their changes to
    // start a rebuild.
    if (auto* region = registry.find<RegionService>())
        connect(region, &RegionService::isCnChanged, this, &HomeConnectSection::rebuild);
    if (auto* bundle = registry.find<AppConfigBundleService>())
        connect(bundle, &AppConfigBundleService::itemsChanged, this, &HomeConnectSection::rebuild);
    rebuild();
}

// A fraction of the whole window's width, not of this widget's, rounded down: a window of 1001 px
// gives 400.4, so 400.
int HomeConnectSection::linksTargetWidth() const {
    const QWidget* screen = window();
    return static_cast<int>(std::floor(kLinksWidthFraction * screen->width()));
}

// The animation value runs between 0 and 1 and scales the target: 0.5 of a 400 px target is 200
// px.
int HomeConnectSection::linksWidth() const {
    return static_cast<int>(std::lround(m_linksSize->value() * linksTargetWidth()));
}

double HomeConnectSection::linksOpacity() const {
    return m_linksFade->value();
}

void HomeConnectSection::rebuild() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    const RegionService* region = registry.find<RegionService>();
    const AppConfigBundleService* bundle = registry.find<AppConfigBundleService>();
    const QList<QuickLink> links = bundle ? quickLinksOf(bundle->items()) : QList<QuickLink>();
    const bool connected = m_home && m_home->vpn().status() == VpnStatus::connected;
    // Without a panel maker there is nothing to open.
    const bool show =
        connected && region && region->isCn() && !links.empty() && registry.isRegistered<QuickLinksPanelFactory>();
    // Compared before m_links is overwritten below, and m_links has to be set before
    // rebuildLinks(), which builds the content from it.
    const bool linksChanged = links != m_links;
    const bool opening = show && !m_showLinks;
    m_links = links;
    // The content is made when the links change, when the panel opens, or when an open panel has
    // none. On a mere disconnect none of these holds, so the old content stays in place while the
    // panel slides shut.
    if (linksChanged || opening || (show && !m_linksContent)) rebuildLinks();
    // Only a real change starts the animations; a rebuild with the same outcome leaves running
    // ones alone.
    if (show != m_showLinks) {
        m_showLinks = show;
        m_linksSize->animateTo(show ? 1 : 0);
        m_linksFade->animateTo(show ? 1 : 0);
    }
    layoutParts();
}

void HomeConnectSection::rebuildLinks() {
    // deleteLater() keeps the old content alive until the event loop runs again, so a call that
    // came from inside it can still return. The pointer is cleared at once, so layoutParts() no
    // longer touches it.
    if (m_linksContent) m_linksContent->deleteLater();
    m_linksContent = nullptr;
    auto* factory = ServiceRegistry::instance().find<QuickLinksPanelFactory>();
    if (!factory || m_links.isEmpty()) return;
    m_linksContent = factory->createQuickLinksPanel(m_links, m_linksBox);
    // A child added to a parent that is already visible stays hidden until it is shown. Its
    // geometry comes from the layoutParts() call at the end of rebuild().
    if (m_linksContent) m_linksContent->show();
}

void HomeConnectSection::layoutParts() {
    const int side = linksWidth();
    const int full = linksTargetWidth();
    // With widget and window both 1000 px wide and the animation at 0.5, the column gets 800 px
    // and the box 200 px at x = 800, which clips content that is 400 px wide. The max() keeps the
    // column's width from going negative.
    m_column->setGeometry(0, 0, std::max(0, width() - side), height());
    m_linksBox->setGeometry(width() - side, 0, side, height());
    m_linksBox->setVisible(side > 0);
    // The content keeps its full width, anchored at the panel's left edge.
    if (m_linksContent) m_linksContent->setGeometry(0, 0, full, height());
}

void HomeConnectSection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutParts();
}

#include "moc_home_connect_section.cpp"
