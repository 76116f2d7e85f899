/*
 * Builds the nodes screen: a painted title with a row of header buttons, above a body that shows
 * one of a loading placeholder, an error, an empty state or the scrollable list of countries.
 * Changes in the controller, the server list and the config bundle lead to a queued rebuild, which
 * picks the body and hands the grouped nodes to the list. The list reuses its country sections
 * between rebuilds and positions them by hand, with gaps, corners and shadows that follow how far
 * each one is open. A factory function creates the page only when the services it depends on are
 * registered.
 */
#include "nodes/ui/nodes_page.h"
#include "core/ui/kit/intro_targets.h"
#include "core/ui/kit/preferred_height.h"

#include "account/user_controller.h"
#include "api/app_config_bundle_service.h"
#include "connection/vpn_connection_controller.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/in_flight_guard.h"
#include "core/key_text.h"
#include "core/local_storage.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/centered_max_width.h"
#include "core/ui/kit/cooldown_refresh_button.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/icon_badge_button.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/list_loading_placeholder.h"
#include "core/ui/kit/load_error_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/box_shadow.h"
#include "home/feature_flags.h"
#include "home/open_named_route.h"
#include "nodes/node_probe_service.h"
#include "nodes/nodes_controller.h"
#include "nodes/ui/country_group_section.h"
#include "nodes/ui/find_best_sheet.h"
#include "nodes/ui/node_export_page.h"
#include "nodes/ui/nodes_icons.h"
#include "nodes/ui/nodes_settings_sheet.h"
#include "nodes/ui/server_status_card_slot.h"

#include <QEvent>
#include <QHash>
#include <QPainter>

#include <algorithm>

namespace {
const TextStyle kTitleStyle{20, 700, 1.3, {}};
constexpr int kPageBarHeight = 64;
constexpr int kBarPadX = 20;
constexpr int kActionGap = 6;
// Used for the list column and for the header's inset, so title and buttons stay in line with the
// list on wide windows.
constexpr int kMaxContentWidth = 760;
constexpr int kListPadX = 4;
constexpr int kListBottom = 24;
constexpr int kStatusGap = 12;
constexpr std::chrono::seconds kRefreshCooldown{60};

// `actions`: the content's buttons, kept in view under it.
void openSheet(QWidget* content, const char* titleKey, QWidget* actions = nullptr) {
    // A sheet creator may return null; nothing is opened then.
    if (!content) return;
    // The lambda is a coroutine without captures: its arguments are copied into the coroutine
    // frame, while captures would die with the temporary lambda at the first suspension.
    fireAndForget([](QWidget* body, QString title, QWidget* row) -> QCoro::Task<> {
        QCoro::Task<std::optional<QVariant>> showing = showAppSheet(body, std::move(title), true, row);
        co_await showing;
    }(content, text(titleKey), actions));
}
}  // namespace

// ---- NodeGroupList

NodeGroupList::NodeGroupList(NodesController& controller, const NodesScreenServices& services, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_services(services) {
    setObjectName(QStringLiteral("NodeGroupList"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets a parent layout ask heightForWidth, since the height of the sections depends on the
    // column's width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&m_controller, &NodesController::expandedCountryChanged, this, &NodeGroupList::followOpenCountry);
}

// Linear search by country code; nullptr when the country has no section at present.
CountryGroupSection* NodeGroupList::section(const QString& country) const {
    for (CountryGroupSection* section : m_sections)
        if (section->country() == country) return section;
    return nullptr;
}

// Replaces the card and takes over the new one as a child; null just removes the old one. It only
// lays out within the current size and doesn't announce a new height, so the caller follows up
// with setGroups, which calls updateGeometry.
void NodeGroupList::setStatusCard(QWidget* card) {
    if (m_statusCard) {
        m_statusCard->hide();
        m_statusCard->deleteLater();
    }
    m_statusCard = card;
    if (card) {
        card->setParent(this);
        // A child added to a parent that is already visible stays hidden until shown explicitly.
        card->show();
    }
    relayout();
}

// Matches the new groups against the existing sections by country code, so a country that stays
// keeps its widget and its open state. The order of the groups becomes the order of the sections.
void NodeGroupList::setGroups(const NodeGroups& groups) {
    // Updating a section can emit heightChanged while m_sections still holds the old list. The
    // flag mutes those signals, and one relayout at the end covers them all.
    m_settingGroups = true;
    QHash<QString, CountryGroupSection*> existing;
    for (CountryGroupSection* section : std::as_const(m_sections)) existing.insert(section->country(), section);
    QList<CountryGroupSection*> sections;
    QStringList codes;
    const OptionalCountryCode& expanded = m_controller.expandedCountry();
    for (const auto& [code, nodes] : groups) {
        codes << code;
        // Taking the section out of the hash means that whatever is left after the loop belongs to
        // countries no longer in the groups.
        CountryGroupSection* section = existing.take(code);
        if (section) {
            section->setNodes(nodes);
        } else {
            section = new CountryGroupSection(code, nodes, m_controller, m_services, this);
            // The open state is set before heightChanged is connected, so a new section starts
            // right without triggering a layout.
            section->setOpen(expanded == code, false);
            connect(section, &CountryGroupSection::heightChanged, this, [this] {
                if (m_settingGroups) return;
                relayout();
                updateGeometry();
            });
            section->show();
        }
        sections.append(section);
    }
    for (CountryGroupSection* gone : std::as_const(existing)) {
        // Deletion waits for the event loop, so the section is hidden now to keep it from being
        // drawn over the new layout.
        gone->hide();
        gone->deleteLater();
    }
    m_sections = sections;
    // Without such a country the optional is empty and equals no section's code, so only the first
    // section gets an anchor.
    const std::optional<QString> optimised = firstCdnCountry(codes, m_controller.serverList().nodes());
    for (qsizetype i = 0; i < m_sections.size(); ++i)
        m_sections[i]->setTourAnchors(i == 0, optimised == m_sections[i]->country());
    m_settingGroups = false;
    relayout();
    updateGeometry();
}

// A section is open only if its code equals the expanded one, so expanding one country closes the
// one before it. Height changes then come back through heightChanged and move the sections below.
void NodeGroupList::followOpenCountry() {
    const OptionalCountryCode& expanded = m_controller.expandedCountry();
    for (CountryGroupSection* section : std::as_const(m_sections)) section->setOpen(expanded == section->country());
}

// Has to add up the same gaps and heights, with the same rounding, as relayout; otherwise the list
// would be cut off or leave a hole at the end. With a card of 80 and two sections of 56 at open
// value 0, the result is 80 + 12 + 56 + 0 + 56 + 24 = 228.
int NodeGroupList::heightForWidth(int width) const {
    const int inner = width - 2 * kListPadX;
    int y = 0;
    if (m_statusCard) {
        const int card = preferredHeightAt(m_statusCard, inner);
        y += card + kStatusGap;
    }
    for (qsizetype i = 0; i < m_sections.size(); ++i) {
        // The gap follows the more open of the two neighbours, so it grows and shrinks with the
        // animation instead of jumping.
        if (i > 0)
            y += static_cast<int>(
                std::round(kOpenGap * std::max(m_sections[i - 1]->openValue(), m_sections[i]->openValue())));
        y += m_sections[i]->heightForWidth(inner);
    }
    return y + kListBottom;
}

QSize NodeGroupList::sizeHint() const {
    return QSize(kMaxContentWidth, heightForWidth(kMaxContentWidth));
}

// Stacks the card and the sections from the top, and gives each section its corner radii and
// divider strength for the current open values.
void NodeGroupList::relayout() {
    const int inner = width() - 2 * kListPadX;
    int y = 0;
    if (m_statusCard) {
        const int card = preferredHeightAt(m_statusCard, inner);
        m_statusCard->setGeometry(kListPadX, y, inner, card);
        y += card + kStatusGap;
    }
    const qsizetype count = m_sections.size();
    for (qsizetype i = 0; i < count; ++i) {
        // The outer ends count as fully open, which rounds the list's first and last corners. For
        // open values 0, 0 and 0.5 the middle section gets before 0 and after 0.5: square on top
        // with a full divider, half-rounded below. The last one gets before 0.5 and after 1, with
        // its divider at half strength.
        const double self = m_sections[i]->openValue();
        const double before = i > 0 ? std::max(m_sections[i - 1]->openValue(), self) : 1.0;
        const double after = i + 1 < count ? std::max(m_sections[i + 1]->openValue(), self) : 1.0;
        if (i > 0) y += static_cast<int>(std::round(kOpenGap * before));
        // Corners only at the outer ends of a run of closed sections; the
        // line between two closed neighbours fades as either opens.
        m_sections[i]->setShape(kRadius * before, kRadius * after, i > 0 ? 1.0 - before : 0.0);
        const int height = m_sections[i]->heightForWidth(inner);
        m_sections[i]->setGeometry(kListPadX, y, inner, height);
        y += height;
    }
    // The shadows are painted by this widget at the sections' positions, so moving a section
    // requires a repaint here too.
    update();
}

void NodeGroupList::resizeEvent(QResizeEvent*) {
    relayout();
}

// Shadows are drawn by the parent because a child widget can't paint outside its own rectangle.
// Their opacity follows the open value: at 0.5 the alpha is 14 of 255, and closed sections are
// skipped.
void NodeGroupList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (CountryGroupSection* section : std::as_const(m_sections)) {
        const double t = section->openValue();
        if (t <= 0) continue;
        const BoxShadow shadow{QColor(0, 0, 0, static_cast<int>(28 * t)), QPointF(0, 4), 14, 0};
        paintBoxShadow(painter, QRectF(section->geometry()), CornerRadii::all(kRadius), shadow);
    }
}

// ---- NodesPage

NodesPage::NodesPage(NodesController& controller, const NodesScreenServices& services, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_services(services) {
    setObjectName(QStringLiteral("NodesPage"));
    NodesController* nodes = &m_controller;
    m_sort = new IconBadgeButton(
        NodesIcons::sort, [this] { fireAndForget(m_controller.setSortByLatency(!m_controller.sortByLatency())); },
        [] { return text("nodes.sort.latency"); }, this);
    m_export = new IconBadgeButton(
        NodesIcons::share, [this] { openExport(); }, [] { return text("nodes.export"); }, this);
    IntroTargets::mark(m_export, QStringLiteral("intro_node_export"));
    m_findBest = new IconBadgeButton(
        NodesIcons::emojiEvents, [this] { openFindBest(); }, [] { return text("nodes.findBest.title"); }, this);
    IntroTargets::mark(m_findBest, QStringLiteral("intro_auto_select"));
    // The cooldown of 60 seconds is passed to this button; the pull gesture below calls the same
    // refresh without being given it.
    m_refresh = new CooldownRefreshButton([nodes] { return nodes->refresh(); }, kRefreshCooldown, this);
    m_settings = new IconBadgeButton(
        NodesIcons::tune, [this] { openSettings(); }, [] { return text("nodes.settings"); }, this);

    m_loading = new ListLoadingPlaceholder(this);
    auto* retry = new PrimaryButton(text("nodes.retry"), [nodes] { fireAndForget(nodes->refresh()); });
    m_empty = new IllustratedEmptyState(NodesIcons::cloudOff, text("nodes.empty.title"), text("nodes.empty.subtitle"),
                                        retry, this);
    m_list = new NodeGroupList(m_controller, m_services);
    auto* centred = new CenteredMaxWidth(m_list, kMaxContentWidth);
    centred->setAutoFillBackground(false);
    m_scroll = new AppScrollArea;
    m_scroll->setWidget(centred);
    m_pull = new CooldownRefreshView(
        m_scroll, [nodes] { return nodes->refresh(); }, this);

    // These signals go through scheduleRebuild rather than rebuild, so several of them in a row
    // cost one pass. Latencies are included because they can change the sorted order.
    connect(&m_controller, &LoadableController::statusChanged, this, &NodesPage::scheduleRebuild);
    connect(&m_controller, &LoadableController::errorMessageChanged, this, &NodesPage::scheduleRebuild);
    connect(&m_controller, &NodesController::sortByLatencyChanged, this, &NodesPage::scheduleRebuild);
    connect(&m_controller, &NodesController::sortByLatencyChanged, this, &NodesPage::followSort);
    ServerListController* list = m_services.serverList;
    connect(list, &ServerListController::nodesChanged, this, &NodesPage::scheduleRebuild);
    connect(list, &ServerListController::latenciesChanged, this, &NodesPage::scheduleRebuild);
    connect(list, &ServerListController::failedChanged, this, &NodesPage::scheduleRebuild);
    // The first latency makes the sort button appear, and clearing the table hides it again.
    connect(list, &ServerListController::latenciesChanged, this, &NodesPage::followSort);
    // The bundle service is optional; without it the flags are read once below and not followed.
    if (auto* bundle = ServiceRegistry::instance().find<AppConfigBundleService>()) {
        connect(bundle, &AppConfigBundleService::itemsChanged, this, &NodesPage::followFlags);
        connect(bundle, &AppConfigBundleService::itemsChanged, this, &NodesPage::scheduleRebuild);
    }
    // The signals report only later changes, so the initial state is read here. This has to come
    // after all the widgets are created, because each of these calls ends in place(), which
    // positions them.
    followFlags();
    followSort();
    rebuild();
}

void NodesPage::followFlags() {
    m_export->setVisible(isNodeExportEnabled());
    m_findBest->setVisible(isAutoSelectEnabled());
    // Hidden buttons take no room in the header, so a change of visibility needs a new placement.
    place();
}

void NodesPage::followSort() {
    m_sort->setVisible(!m_services.serverList->latencies().isEmpty());
    // The brand colour marks active sorting; without a value the button falls back to its own
    // colour. The colour is stored in the button, so changeEvent runs this again when the palette
    // changes.
    m_sort->setColor(m_controller.sortByLatency() ? std::optional<QColor>(AppPalette::of(this).brand) : std::nullopt);
    place();
}

// The tables change one node at a time while a batch runs: one rebuild
// after the last change of the turn.
void NodesPage::scheduleRebuild() {
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    // With the page as context object, Qt drops the queued call if the page is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { rebuild(); }, Qt::QueuedConnection);
}

// Counts the countries where no node has isOnline equal to 1; any other value counts as not
// online. One online node among ten is enough to keep a country out of the count.
int NodesPage::offlineCountryCount() const {
    int count = 0;
    for (const auto& [code, nodes] : m_services.serverList->groupByCountry(false))
        if (std::none_of(nodes.begin(), nodes.end(), [](const ServerNode& node) { return node.isOnline == 1; }))
            ++count;
    return count;
}

void NodesPage::refreshStatusCard() {
    auto* factory = ServiceRegistry::instance().find<ServerStatusSummaryCardFactory>();
    if (!factory) {
        if (m_list->statusCard()) m_list->setStatusCard(nullptr);
        // Resets the remembered count, so a factory that turns up later gets a card made even if
        // the number is the same as before.
        m_statusCount = -1;
        return;
    }
    const int count = offlineCountryCount();
    // Rebuilds are frequent while latencies arrive; the card is replaced only when its number
    // changes or there is none.
    if (count == m_statusCount && m_list->statusCard()) return;
    m_statusCount = count;
    m_list->setStatusCard(factory->createServerStatusSummaryCard(
        count, [] { openNamedRoute(QStringLiteral("/server-status")); }, nullptr));
}

void NodesPage::rebuild() {
    // Cleared first, so a change that arrives during this pass can queue another one.
    m_rebuildPending = false;
    // Loading and error take over the body only when there are no nodes. A failed refresh with
    // nodes already present keeps the list on screen.
    const bool noNodes = m_services.serverList->nodes().isEmpty();
    const PageState status = m_controller.status();
    NodeGroups groups;
    if (noNodes && status == PageState::loading) {
        m_body = Body::loading;
    } else if (noNodes && status == PageState::error) {
        m_body = Body::error;
    } else {
        groups = m_services.serverList->groupByCountry(m_controller.sortByLatency());
        // Reached without nodes as well, when the status is neither loading nor error; the empty
        // state then shows.
        m_body = groups.isEmpty() ? Body::empty : Body::list;
    }
    if (m_body == Body::error) {
        // The message is given to the constructor, so the view is recreated on each pass in this
        // state. A tap on its retry button only queues a rebuild, so the old view isn't deleted
        // from within its own handler.
        delete m_error;
        NodesController* nodes = &m_controller;
        m_error = new LoadErrorView(
            m_controller.errorMessage(), [nodes] { fireAndForget(nodes->refresh()); }, this);
    } else if (m_error) {
        m_error->hide();
        m_error->deleteLater();
        m_error = nullptr;
    }
    m_loading->setVisible(m_body == Body::loading);
    m_empty->setVisible(m_body == Body::empty);
    if (m_error) m_error->show();
    m_pull->setVisible(m_body == Body::list);
    // In the other states the list keeps its old sections, out of sight. The card goes first
    // because setGroups then reports the new total height once for both.
    if (m_body == Body::list) {
        refreshStatusCard();
        m_list->setGroups(groups);
    }
    place();
}

void NodesPage::openExport() {
    runOncePerFrame([] {
        auto* page = new NodeExportPage();
        openSheet(page, "nodes.export", page->copyButton());
    });
}

void NodesPage::openFindBest() {
    // Copied so that the deferred callback doesn't depend on the page still existing.
    const NodesScreenServices services = m_services;
    runOncePerFrame([services] {
        FindBestSheet* sheet = createFindBestSheet(services);
        // The action row is read only from a sheet that exists; openSheet itself ignores a null
        // one.
        openSheet(sheet, "nodes.findBest.title", sheet ? sheet->actionRow() : nullptr);
    });
}

void NodesPage::openSettings() {
    NodesController* nodes = &m_controller;
    runOncePerFrame([nodes] { openSheet(new NodesSettingsSheet(*nodes), "nodes.settings"); });
}

int NodesPage::headerInset() const {
    return CenteredMaxWidth::centringInset(width(), kMaxContentWidth);
}

QRectF NodesPage::titleBarRect() const {
    // Centred in the header: (64 - 18) / 2 puts the bar's top at 23.
    return QRectF(kBarPadX + headerInset(), (kPageBarHeight - 18) / 2.0, 4, 18);
}

// Fills the header from the right edge, so the list below runs from the rightmost button to the
// leftmost. With a width of 400 and no inset, a first button 40 wide spans 340 to 380 and the next
// one ends at 334.
void NodesPage::place() {
    const int w = width();
    const int h = height();
    int right = w - kBarPadX - headerInset();
    const int y = (kPageBarHeight - IconBadgeButton::kDiameter) / 2;
    for (QWidget* button :
         {static_cast<QWidget*>(m_settings), static_cast<QWidget*>(m_refresh), static_cast<QWidget*>(m_findBest),
          static_cast<QWidget*>(m_export), static_cast<QWidget*>(m_sort)}) {
        // isHidden looks at the button's own flag. isVisible would be false for all of them until
        // the page itself is shown, and the first placement would skip them.
        if (button->isHidden()) continue;
        const QSize size = button->sizeHint();
        right -= size.width();
        button->setGeometry(right, y + (IconBadgeButton::kDiameter - size.height()) / 2, size.width(), size.height());
        right -= kActionGap;
    }
    const QRect body(0, kPageBarHeight, w, std::max(0, h - kPageBarHeight));
    m_loading->setGeometry(body);
    m_pull->setGeometry(body);
    // Two thirds of the body, but at least the minimum height and at most the whole body: a body
    // of 600 gives 400, which lifts the content above the middle.
    const int emptyHeight =
        std::min(body.height(), std::max(m_empty->minimumSizeHint().height(), body.height() * 2 / 3));
    m_empty->setGeometry(body.left(), body.top(), w, emptyHeight);
    if (m_error) {
        // Leaves 16 on each side up to a width of 420, then centres the view. A third of the free
        // height goes above it, at least 24: with a body of 600 and a view of 240 that is 120.
        const int errorWidth = std::min(w - 32, 420);
        const int errorHeight = m_error->heightForWidth(errorWidth);
        m_error->setGeometry((w - errorWidth) / 2, body.top() + std::max(24, (body.height() - errorHeight) / 3),
                             errorWidth, errorHeight);
    }
}

void NodesPage::resizeEvent(QResizeEvent*) {
    place();
}

void NodesPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // The error view is recreated by the rebuild and picks up the new language; the title is
        // painted text and needs only the repaint.
        scheduleRebuild();
        update();
    }
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) followSort();
    QWidget::changeEvent(event);
}

void NodesPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QRectF bar = titleBarRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.brandGradient(bar));
    painter.drawRoundedRect(bar, 2, 2);
    painter.setFont(kTitleStyle.font());
    painter.setPen(palette.textPrimary);
    // The title ends before the leftmost visible button, so its room depends on which buttons are
    // shown.
    int right = width() - kBarPadX - headerInset();
    for (QWidget* button : findChildren<IconBadgeButton*>(Qt::FindDirectChildrenOnly))
        if (!button->isHidden()) right = std::min(right, button->x());
    if (!m_refresh->isHidden()) right = std::min(right, m_refresh->x());
    // Keeps 10 free on both sides, and the width never goes below 0 in a narrow window. With the
    // bar ending at 24 and the leftmost button at 200, the title runs from 34 to 190.
    const QRectF title(bar.right() + 10, 0, std::max(0.0, right - 10 - bar.right() - 10), kPageBarHeight);
    drawCachedText(
        painter, title, Qt::AlignVCenter | Qt::AlignLeft,
        painter.fontMetrics().elidedText(text("nodes.title"), Qt::ElideRight, static_cast<int>(title.width())));
}

// Returns nullptr when a needed service is missing, so the caller has to check. The registrations
// are tested before the controller is looked up, because that lookup may be what creates it.
QWidget* createNodesPage(QWidget* parent) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    // The controller's maker takes these; a registry without them (a router
    // on its own) has no nodes page.
    if (!registry.isRegistered<ServerListController>() || !registry.isRegistered<NodeProbeService>() ||
        !registry.isRegistered<VpnConnectionController>() || !registry.isRegistered<LocalStorage>() ||
        !registry.isRegistered<UserController>() || !registry.isRegistered<NodesController>())
        return nullptr;
    auto* controller = registry.find<NodesController>();
    if (!controller) return nullptr;
    return new NodesPage(*controller, NodesScreenServices::of(*controller), parent);
}

#include "moc_nodes_page.cpp"
