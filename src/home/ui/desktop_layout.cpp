/*
 * Picks one of three arrangements from the height, creates its parts and positions them by hand
 * without a QLayout. Resize and show events first rebuild the parts if the height calls for
 * another arrangement, then place them; layout requests from the parts only place them again. The
 * part pointers tell which parts the current arrangement has, so placing must follow the
 * arrangement that was built, not the one the height would now give.
 */
#include "home/ui/desktop_layout.h"

#include "connection/ui/connect_header.h"
#include "connection/ui/home_connect_section.h"
#include "connection/ui/home_mode_bar.h"
#include "connection/ui/home_node_panel.h"
#include "connection/ui/local_proxy_address_card.h"
#include "connection/ui/proxy_tamper_banner.h"
#include "core/app_log.h"
#include "core/ui/kit/preferred_height.h"
#include "home/home_controller.h"
#include "shop/ui/subscription_detail_card.h"
#include "shop/ui/subscription_summary_card.h"

#include <QEvent>

#include <algorithm>

namespace {
constexpr int kBannerGap = 8;
constexpr int kCompactGap = 8;

// The height `widget` takes at `width`; none while it is hidden.
int heightAt(const QWidget* widget, int width) {
    // isHidden is about the part's own state, so parts still get their height while the whole
    // layout is off screen.
    if (!widget || widget->isHidden()) return 0;
    return preferredHeightAt(widget, width);
}
}  // namespace

const char* arrangementName(DesktopLayout::Arrangement arrangement) {
    switch (arrangement) {
        case DesktopLayout::Arrangement::compact:
            return "compact";
        case DesktopLayout::Arrangement::medium:
            return "medium";
        case DesktopLayout::Arrangement::full:
            return "full";
    }
    return "full";
}

DesktopLayout::DesktopLayout(HomeController& home, QWidget* parent) : QWidget(parent), m_home(&home) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

DesktopLayout::Arrangement DesktopLayout::arrangementFor(int height) {
    // The lower bounds are inclusive: 374 is compact, 375 and 479 are medium, 480 is full.
    if (height < kCompactBelow) return Arrangement::compact;
    if (height >= kFullFrom) return Arrangement::full;
    return Arrangement::medium;
}

void DesktopLayout::build(Arrangement arrangement) {
    // The old parts may be inside an event of their own: they go once it ends.
    for (QWidget* part : std::initializer_list<QWidget*>{m_summary, m_detail, m_banner, m_section, m_header,
                                                         m_proxyCard, m_modeBar, m_nodePanel}) {
        // Parts the previous arrangement did not have are null.
        if (!part) continue;
        // Hidden and detached at once, so the old part neither shows nor sends layout requests
        // here while its deletion is pending.
        part->hide();
        part->setParent(nullptr);
        part->deleteLater();
    }
    // Cleared before anything new is made, so the getters never return a part that is waiting for
    // deletion.
    m_summary = nullptr;
    m_detail = nullptr;
    m_banner = nullptr;
    m_section = nullptr;
    m_header = nullptr;
    m_proxyCard = nullptr;
    m_modeBar = nullptr;
    m_nodePanel = nullptr;
    m_arrangement = arrangement;
    m_built = true;
    if (!m_home) return;
    HomeController& home = *m_home;
    m_banner = new ProxyTamperBanner(this);
    if (arrangement == Arrangement::compact) {
        m_header = new ConnectHeader(home, this);
        m_proxyCard = new LocalProxyAddressCard(this);
        m_modeBar = new HomeModeBar(home, this);
        m_detail = new SubscriptionDetailCard(home, this);
    } else {
        m_summary = new SubscriptionSummaryCard(home, arrangement == Arrangement::medium, this);
        m_section = new HomeConnectSection(home, this);
    }
    // The tour's node-picker key: one panel on screen in every arrangement.
    m_nodePanel = new HomeNodePanel(home, this);
    // Qt leaves children added to a visible parent hidden until they are shown. The banner, the
    // proxy card and the node panel are not shown here; heightAt gives them no space while they
    // are hidden.
    for (QWidget* part : std::initializer_list<QWidget*>{m_summary, m_detail, m_section, m_header, m_modeBar}) {
        if (part) part->show();
    }
}

void DesktopLayout::rebuildIfNeeded() {
    // Parts are replaced only when a threshold is crossed: going from 500 to 600 high keeps them,
    // going from 500 to 470 rebuilds them as medium.
    const Arrangement wanted = arrangementFor(height());
    if (!m_built || wanted != m_arrangement) build(wanted);
}

void DesktopLayout::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    AppLog::debug(QStringLiteral("[DesktopLayout] %1×%2").arg(width()).arg(height()));
    // Hidden, the parts of the old arrangement are only placed; the new
    // ones are made when the layout shows.
    if (isVisible()) rebuildIfNeeded();
    place();
}

void DesktopLayout::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const Arrangement before = m_arrangement;
    const bool built = m_built;
    rebuildIfNeeded();
    // Without a rebuild the parts keep the places the last resize or layout request gave them.
    if (!built || before != m_arrangement) place();
}

// Qt sends a layout request to the parent when a child's size hint or visibility changes. Before
// the first build there is nothing to place.
bool DesktopLayout::event(QEvent* event) {
    // A part that changed its size (a banner shown, a card rebuilt) is placed again.
    if (event->type() == QEvent::LayoutRequest && m_built) place();
    return QWidget::event(event);
}

void DesktopLayout::place() {
    // build makes the node panel last, so its pointer stands for the complete set.
    if (!m_home || !m_nodePanel) return;
    switch (m_arrangement) {
        case Arrangement::full:
            placeColumn(12, 16);
            break;
        case Arrangement::medium:
            placeColumn(8, 12);
            break;
        case Arrangement::compact:
            placeCompact();
            break;
    }
}

// Stacks the card and the banner from the top, pins the node panel to the bottom and gives the
// section what is left. In full at 600 high, with a card of 100, no banner and a node panel of 80,
// the section starts at 100 + 12 = 112 and ends at 600 - 96 = 504, so it is 392 high.
void DesktopLayout::placeColumn(int gapAbove, int gapBelow) {
    const int w = width();
    int y = 0;
    const int card = heightAt(m_summary, w);
    m_summary->setGeometry(0, y, w, card);
    y += card;
    const int banner = heightAt(m_banner, w);
    if (banner > 0) {
        y += kBannerGap;
        m_banner->setGeometry(0, y, w, banner);
        y += banner;
    }
    y += gapAbove;
    const int node = heightAt(m_nodePanel, w);
    // A hidden node panel drops its gap too, so the section reaches the bottom edge.
    const int bottom = height() - (node > 0 ? node + gapBelow : 0);
    // In a tight layout bottom can lie above y; the height then stops at 0 instead of going
    // negative.
    m_section->setGeometry(0, y, w, std::max(0, bottom - y));
    if (node > 0) m_nodePanel->setGeometry(0, height() - node, w, node);
}

void DesktopLayout::placeCompact() {
    const int w = width();
    int y = 0;
    const int banner = heightAt(m_banner, w);
    if (banner > 0) {
        m_banner->setGeometry(0, y, w, banner);
        y += banner + kCompactGap;
    }
    // The bottom row: two cells of half the width, as high as the taller.
    const int cell = (w - kRowGap) / 2;
    // Heights are measured at the cell's width, as wrapped content needs more room there than at
    // full width.
    const int row = std::max(heightAt(m_detail, cell), heightAt(m_nodePanel, cell));
    const int rowTop = height() - row;
    m_detail->setGeometry(0, rowTop, cell, row);
    if (!m_nodePanel->isHidden()) m_nodePanel->setGeometry(w - cell, rowTop, cell, row);
    // From here bottom moves upwards as each part is stacked. With rowTop 240, a mode bar of 40
    // and a proxy card of 30, it goes 232, 192, 158, and without a banner the header is 158 - 8 =
    // 150 high.
    int bottom = rowTop - kCompactGap;
    const int modes = heightAt(m_modeBar, w);
    bottom -= modes;
    m_modeBar->setGeometry(0, bottom, w, modes);
    const int proxy = heightAt(m_proxyCard, w);
    if (proxy > 0) {
        bottom -= proxy + kCompactGap / 2;
        m_proxyCard->setGeometry(0, bottom, w, proxy);
    }
    // The connect header takes the rest, its button centred there.
    m_header->setGeometry(0, y, w, std::max(0, bottom - kCompactGap - y));
}

#include "moc_desktop_layout.cpp"
