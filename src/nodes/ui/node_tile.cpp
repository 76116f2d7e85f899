/*
 * Draws one selectable node row with its name, marks, speed, latency and two probe buttons. The
 * services own the changing data: their signals reach refresh(), which takes a fresh NodeTileState
 * snapshot and, if it differs, lets apply() push it into the children and lay them out. Taps go
 * the other way, to the controller, and their results return through those signals. The rocket,
 * the selection ring and the border are painted by the tile itself, so paintEvent() depends on the
 * positions place() gave the children.
 */
#include "nodes/ui/node_tile.h"

#include "core/async.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/progress_ring.h"
#include "nodes/network_stack_service.h"
#include "nodes/node_probe_service.h"
#include "nodes/node_speed_test_service.h"
#include "nodes/node_traits.h"
#include "nodes/nodes_controller.h"
#include "nodes/server_list_controller.h"
#include "nodes/speed_format.h"
#include "nodes/ui/latency_badge.h"
#include "nodes/ui/nodes_icons.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
const TextStyle kTileNameStyle{14, 500, 1.35, {}};
const TextStyle kNoteStyle{11, 400, 1.35, {}};
const TextStyle kBadgeStyle{10, 800, 1.2, {}};
const TextStyle kChipStyle{11, 600, 1.3, {}};
constexpr int kTilePadX = 14;
constexpr int kPadY = 10;
constexpr qreal kRing = 18;
constexpr int kRingGap = 12;
constexpr int kMarkGap = 6;
constexpr qreal kRocket = 16;
constexpr int kRightGap = 6;
constexpr qreal kTileRadius = 12;
constexpr qreal kButtonIcon = 18;
constexpr qreal kSpinner = 16;
constexpr std::chrono::milliseconds kTileSpinnerTurn{1400};

// Rounds up so that a fractional size never loses its last pixel: 22.3 becomes 23.
int lines(qreal height) {
    return static_cast<int>(std::ceil(height));
}
}  // namespace

// ---- ProBadge

ProBadge::ProBadge(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ProBadge::sizeHint() const {
    const QFontMetricsF metrics(kBadgeStyle.font());
    // The 10 extra pixels leave 5 on each side of the centred text.
    return QSize(lines(metrics.horizontalAdvance(QStringLiteral("PRO"))) + 10, 16);
}

void ProBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const AppPalette palette = AppPalette::of(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.brandGradient(box));
    painter.drawRoundedRect(box, 4, 4);
    painter.setFont(kBadgeStyle.font());
    painter.setPen(Qt::white);
    drawCachedText(painter, box, Qt::AlignCenter, QStringLiteral("PRO"));
}

// ---- SpeedChip

SpeedChip::SpeedChip(double mbps, QWidget* parent) : QWidget(parent), m_mbps(mbps) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SpeedChip::setMbps(double mbps) {
    m_mbps = mbps;
    // The width is measured from the formatted figure, so a new value may need more or less room
    // in the tile.
    updateGeometry();
    update();
}

SpeedLevel SpeedChip::level() const {
    return speedLevelOf(m_mbps);
}

QString SpeedChip::text() const {
    return formatSpeedFigure(m_mbps) + QStringLiteral(" Mbps");
}

QSize SpeedChip::sizeHint() const {
    const QFontMetricsF metrics(kChipStyle.font());
    return QSize(lines(metrics.horizontalAdvance(text())) + 14, 20);
}

void SpeedChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // Starts from the colours of the lowest level; the fast and medium branches replace them.
    QColor color = palette.error;
    double opacity = 0.12;
    if (level() == SpeedLevel::fast) {
        color = palette.success;
        opacity = 0.14;
    } else if (level() == SpeedLevel::medium) {
        color = palette.amber;
        opacity = 0.14;
    }
    const QRectF box(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(color, opacity));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setFont(kChipStyle.font());
    painter.setPen(color);
    drawCachedText(painter, box, Qt::AlignCenter, text());
}

// ---- NodeProbeButton

NodeProbeButton::NodeProbeButton(AppIcon icon, std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent), m_icon(icon) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setOnTap(std::move(onTap));
}

// The spinner exists only while the button is busy, so idle tiles run no animation. The early
// return keeps a running spinner from restarting when a refresh brings the same state.
void NodeProbeButton::setState(bool busy, bool probeable) {
    if (busy == m_busy && probeable == m_probeable) return;
    m_busy = busy;
    m_probeable = probeable;
    if (m_busy && !m_spinner) {
        m_spinner = new AppAnimation(kTileSpinnerTurn, QEasingCurve(QEasingCurve::Linear), this);
        connect(m_spinner, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        m_spinner->repeat();
    } else if (!m_busy && m_spinner) {
        delete m_spinner;
        m_spinner = nullptr;
    }
    // isTapEnabled() depends on both fields just changed, so the base class has to evaluate it
    // again.
    refreshTapState();
    update();
}

bool NodeProbeButton::isTapEnabled() const {
    return TappableWidget::isTapEnabled() && m_probeable && !m_busy;
}

QColor NodeProbeButton::iconColor() const {
    const AppPalette palette = AppPalette::of(this);
    // Tested before the busy state, so a node that cannot be probed stays faint even if a probe is
    // reported for it.
    if (!m_probeable) return withOpacity(palette.textSecondary, 0.3);
    return m_busy ? palette.brand : palette.textSecondary;
}

void NodeProbeButton::mousePressEvent(QMouseEvent* event) {
    TappableWidget::mousePressEvent(event);
    // Accepting after the base handler stops Qt from passing the press to the tile underneath,
    // where it would select the node. This also covers a disabled button.
    event->accept();
}

void NodeProbeButton::mouseReleaseEvent(QMouseEvent* event) {
    TappableWidget::mouseReleaseEvent(event);
    event->accept();
}

QPainterPath NodeProbeButton::tapShape() const {
    QPainterPath path;
    path.addEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    return path;
}

void NodeProbeButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    paintInk(painter, palette.textPrimary);
    const QRectF box(rect());
    if (m_busy) {
        const QRectF ring(box.center().x() - kSpinner / 2, box.center().y() - kSpinner / 2, kSpinner, kSpinner);
        paintProgressRing(painter, ring, 2, iconColor(), m_spinner ? m_spinner->value() : 0);
        return;
    }
    AppIcons::paint(painter, box, m_icon, kButtonIcon, iconColor());
}

// ---- NodeTileState

NodeTileState NodeTileState::of(const ServerNode& node, const NodesScreenServices& services) {
    // Collects the state from the services in one pass. The server list must be present; the
    // probe, stack and speed test services may be null, and their fields then keep their defaults.
    NodeTileState state;
    const ServerListController& list = *services.serverList;
    const auto latency = list.latencies().constFind(node.id);
    // A node without an entry keeps its latency unset, which is different from a latency of 0.
    if (latency != list.latencies().constEnd()) state.latency = *latency;
    state.failed = list.failed().contains(node.id);
    state.pinging = services.probe && services.probe->pinging().contains(node.id);
    state.unreachable = services.networkStack && isNodeUnreachable(node, services.networkStack->stack());
    if (services.speedTests) {
        state.speedTesting = services.speedTests->inFlight() == node.id;
        const auto result = services.speedTests->results().constFind(node.id);
        if (result != services.speedTests->results().constEnd()) state.speedMbps = speedTestMbps(result->speedBps);
    }
    // Compared by id, so the tile stays selected even when the list holds another copy of the same
    // node.
    state.selected = list.selectedNode() && list.selectedNode()->id == node.id;
    state.probeable = hasSealedPayload(node);
    return state;
}

// ---- NodeTile

NodeTile::NodeTile(ServerNode node, NodesController& controller, const NodesScreenServices& services, QWidget* parent)
    : TappableWidget(parent),
      m_node(std::move(node)),
      m_controller(controller),
      m_services(services),
      m_name(new PlainTextView(this)),
      m_note(new PlainTextView(this)),
      m_pro(new ProBadge(this)),
      m_speed(new SpeedChip(0, this)),
      m_latency(new LatencyBadge(std::nullopt, false, this)) {
    setObjectName(QStringLiteral("NodeTile"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_name->setStyle(kTileNameStyle);
    m_name->setMaxLines(2);
    m_note->setStyle(kNoteStyle);
    m_note->setMaxLines(2);
    m_note->setTranslationKey(QStringLiteral("nodes.network_unreachable"));
    m_note->setColorRole([](const AppPalette& palette) { return palette.amber; });
    // The actions read m_node when tapped, so setNode() redirects them without connecting anything
    // again.
    m_speedButton = new NodeProbeButton(
        NodesIcons::speed, [this] { fireAndForget(m_controller.confirmSpeedTest(m_node)); }, this);
    m_pingButton = new NodeProbeButton(
        NodesIcons::bolt, [this] { fireAndForget(m_controller.pingOneNode(m_node)); }, this);
    // A tap anywhere else selects the node, also one without a sealed payload.
    setOnTap([this] { fireAndForget(m_controller.switchToNode(m_node)); });

    ServerListController* list = m_services.serverList;
    // The refresh is not filtered by node: a change for one node wakes every tile connected to the
    // list, and the comparison in refresh() stops those it does not concern.
    connect(list, &ServerListController::latenciesChanged, this, &NodeTile::refresh);
    connect(list, &ServerListController::failedChanged, this, &NodeTile::refresh);
    connect(list, &ServerListController::selectedNodeChanged, this, &NodeTile::refresh);
    if (m_services.probe) connect(m_services.probe, &NodeProbeService::pingingChanged, this, &NodeTile::refresh);
    if (m_services.speedTests) {
        connect(m_services.speedTests, &NodeSpeedTestService::inFlightChanged, this, &NodeTile::refresh);
        connect(m_services.speedTests, &NodeSpeedTestService::resultsChanged, this, &NodeTile::refresh);
    }
    if (m_services.networkStack)
        connect(m_services.networkStack, &NetworkStackService::stackChanged, this, &NodeTile::refresh);
    // Calls apply() directly, because refresh() would skip it if the first snapshot equalled the
    // default state and leave the children without content.
    m_state = NodeTileState::of(m_node, m_services);
    apply();
}

void NodeTile::setNode(ServerNode node) {
    m_node = std::move(node);
    m_state = NodeTileState::of(m_node, m_services);
    // Applied without a comparison: the new node may have another name or premium status while its
    // state is the same.
    apply();
}

PlainTextView* NodeTile::noteView() const {
    return m_note->isVisibleTo(this) ? m_note : nullptr;
}

ProBadge* NodeTile::proBadge() const {
    return m_pro->isVisibleTo(this) ? m_pro : nullptr;
}

SpeedChip* NodeTile::speedChip() const {
    return m_speed->isVisibleTo(this) ? m_speed : nullptr;
}

bool NodeTile::isPremium() const {
    return isPremiumNode(m_node);
}

void NodeTile::refresh() {
    NodeTileState state = NodeTileState::of(m_node, m_services);
    if (state == m_state) return;
    m_state = std::move(state);
    apply();
}

void NodeTile::apply() {
    m_name->setText(m_node.name);
    const bool dimmed = isDimmed();
    // The role captures the flag by value, so it must be set again on each apply() for a change of
    // dimming to show.
    m_name->setColorRole([dimmed](const AppPalette& palette) {
        return dimmed ? withOpacity(palette.textSecondary, 0.5) : palette.textPrimary;
    });
    m_note->setVisible(m_state.unreachable);
    m_pro->setVisible(isPremium());
    // Results below 1 Mbps are treated like no result: 0.8 hides the chip, 1.0 shows it.
    const bool speed = m_state.speedMbps && *m_state.speedMbps >= 1;
    if (speed) m_speed->setMbps(*m_state.speedMbps);
    m_speed->setVisible(speed);
    // A failed node is passed as under maintenance; the badge shows that tag only if there is no
    // latency.
    m_latency->set(m_state.latency, m_state.failed);
    m_speedButton->setState(m_state.speedTesting, m_state.probeable);
    m_pingButton->setState(m_state.pinging, m_state.probeable);
    // Keeps the old height if it was computed for the current width. Otherwise -1, which no real
    // height equals, forces a new layout below. It must be read before the cache is cleared.
    const int before = m_heightWidth == width() ? m_height : -1;
    m_heightWidth = -1;
    place();
    // Most changes (a latency, a spinner) keep the height: no new layout then.
    if (heightForWidth(width()) != before) updateGeometry();
    update();
}

// Room for the marks that follow the name: the rocket takes 6 + 16 = 22, and a PRO badge 31 wide
// adds 37, giving 59.
int NodeTile::marksWidth() const {
    int width = 0;
    if (showsRocket()) width += kMarkGap + static_cast<int>(kRocket);
    if (isPremium()) width += kMarkGap + m_pro->sizeHint().width();
    return width;
}

// Must stay in step with place(). Counting the gaps here against those used there, the text always
// ends 10 px before the leftmost item on the right, whether or not the badge and chip show, unless
// textWidth() hits its minimum.
int NodeTile::rightWidth() const {
    int width = 2 * NodeProbeButton::kSize + 4;
    const QSize badge = m_latency->sizeHint();
    if (badge.width() > 0) width += badge.width() + kRightGap;
    if (m_speed->isVisibleTo(this)) width += m_speed->sizeHint().width() + kRightGap;
    return width + kRightGap;
}

// At width 420 with 120 taken on the right, the text gets 420 - 28 - 18 - 12 - 120 = 242. The
// minimum of 40 keeps very narrow tiles from passing a negative width on.
int NodeTile::textWidth(int width) const {
    return std::max(40, width - kTilePadX * 2 - static_cast<int>(kRing) - kRingGap - rightWidth());
}

int NodeTile::heightForWidth(int width) const {
    // Caches the height for one width. Whatever changes the texts, marks or badges must set
    // m_heightWidth to -1 first, or a stale height is returned.
    if (width == m_heightWidth) return m_height;
    const int text = textWidth(width);
    // The marks share the name's line and narrow it, while the note below has the full text width.
    int column = m_name->heightForWidth(std::max(20, text - marksWidth()));
    if (m_state.unreachable) column += 2 + m_note->heightForWidth(text);
    m_heightWidth = width;
    m_height = kPadY * 2 + std::max(column, NodeProbeButton::kSize + 4);
    return m_height;
}

QSize NodeTile::sizeHint() const {
    return QSize(420, heightForWidth(420));
}

void NodeTile::place() {
    const int w = width();
    const int h = height();
    const int text = textWidth(w);
    const int nameMax = std::max(20, text - marksWidth());
    // The name's view is only as wide as its text, so that the marks follow it directly. The extra
    // pixel leaves slack against wrapping: 92.4 becomes 93 + 1 = 94.
    const int natural = static_cast<int>(std::ceil(PlainTextLayout(m_node.name, kTileNameStyle).naturalWidth())) + 1;
    const int nameWidth = std::min(nameMax, natural);
    const int nameHeight = m_name->heightForWidth(nameWidth);
    // Includes the 2 px gap above the note, which is taken off again when the note is placed.
    const int noteHeight = m_state.unreachable ? 2 + m_note->heightForWidth(text) : 0;
    const int x = kTilePadX + static_cast<int>(kRing) + kRingGap;
    const int top = (h - nameHeight - noteHeight) / 2;
    m_name->setGeometry(x, top, nameWidth, nameHeight);
    const int firstLine = static_cast<int>(std::ceil(kTileNameStyle.lineHeight()));
    // With the text starting at 14 + 18 + 12 = 44 and a name 94 wide, the first mark stands at
    // 144; behind a rocket, the PRO badge moves to 144 + 16 + 6 = 166.
    int markX = x + nameWidth + kMarkGap;
    if (showsRocket()) markX += static_cast<int>(kRocket) + kMarkGap;
    if (isPremium()) {
        const QSize pro = m_pro->sizeHint();
        // Centred on the first line instead of the whole name, so it stays beside the top line
        // when the name wraps to two.
        m_pro->setGeometry(markX, top + (firstLine - pro.height()) / 2, pro.width(), pro.height());
    }
    if (m_state.unreachable) m_note->setGeometry(x, top + nameHeight + 2, text, noteHeight - 2);

    int right = w - kTilePadX;
    // Laid out from the right edge inwards, so the ping button comes first and ends up outermost.
    for (NodeProbeButton* button : {m_pingButton, m_speedButton}) {
        right -= NodeProbeButton::kSize;
        button->setGeometry(right, (h - NodeProbeButton::kSize) / 2, NodeProbeButton::kSize, NodeProbeButton::kSize);
    }
    right -= kRightGap;
    const QSize badge = m_latency->sizeHint();
    right -= badge.width();
    m_latency->setGeometry(right, (h - badge.height()) / 2, badge.width(), badge.height());
    // An empty badge has width 0 and must not leave a gap either, so the chip moves up to the
    // buttons.
    if (badge.width() > 0) right -= kRightGap;
    if (m_speed->isVisibleTo(this)) {
        const QSize chip = m_speed->sizeHint();
        right -= chip.width();
        m_speed->setGeometry(right, (h - chip.height()) / 2, chip.width(), chip.height());
    }
}

void NodeTile::resizeEvent(QResizeEvent*) {
    place();
}

void NodeTile::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // The translated note may wrap to another number of lines, so the cached height no longer
        // holds.
        m_heightWidth = -1;
        place();
        updateGeometry();
    }
    TappableWidget::changeEvent(event);
}

QPainterPath NodeTile::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kTileRadius, kTileRadius);
    return path;
}

void NodeTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // The inset is half of the 1.5 px selected border, which keeps the stroke inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_state.selected ? withOpacity(palette.brand, 0.05) : palette.surface);
    painter.drawRoundedRect(box, kTileRadius, kTileRadius);
    // The ink goes over the fill but under the border, so a tap effect does not cover the outline.
    paintInk(painter, palette.textPrimary);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(m_state.selected ? QPen(palette.brand, 1.5) : QPen(palette.brandTint, 1));
    painter.drawRoundedRect(box, kTileRadius, kTileRadius);

    // The selection mark.
    const QRectF ring(kTilePadX, (height() - kRing) / 2.0, kRing, kRing);
    if (m_state.selected) {
        painter.setPen(QPen(palette.brand, 2));
        // With a 2 px pen, the 1 px inset makes the outer edge of the ring exactly 18 px wide.
        painter.drawEllipse(ring.adjusted(1, 1, -1, -1));
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.brand);
        painter.drawEllipse(ring.center(), 4.5, 4.5);
    } else {
        painter.setPen(QPen(withOpacity(palette.textSecondary, 0.45), 1.5));
        painter.drawEllipse(ring.adjusted(1, 1, -1, -1));
    }
    if (showsRocket()) {
        // The rocket is painted at the place that place() leaves free. QRect::right() is left +
        // width - 1, so for a name at 44 and 94 wide, 137 + 1 + 6 gives 144, the same first mark
        // position as there.
        const QRect name = m_name->geometry();
        const qreal line = kTileNameStyle.lineHeight();
        AppIcons::paint(painter, QRectF(name.right() + 1 + kMarkGap, name.top(), kRocket, line),
                        NodesIcons::rocketLaunch, kRocket, palette.brand);
    }
}

#include "moc_node_tile.cpp"
