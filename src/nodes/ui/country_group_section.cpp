/*
 * Draws one country of the node list as a card: a fixed header with a body of actions and node
 * tiles that opens beneath it. A tap on the header only asks the nodes controller to toggle the
 * country; the section itself moves when setOpen is called, which builds the body and starts the
 * animation. Each animation step turns the arrow, places the children and emits heightChanged, so
 * that the parent can ask heightForWidth again. The body lives from opening until closing has
 * ended, and its pointers are null outside that span.
 */
#include "nodes/ui/country_group_section.h"
#include "core/ui/kit/intro_targets.h"

#include "connection/vpn_connection_controller.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/box_shadow.h"
#include "nodes/nodes_controller.h"
#include "nodes/server_list_controller.h"
#include "nodes/ui/country_flag_view.h"
#include "nodes/ui/group_actions_card.h"
#include "nodes/ui/node_tile.h"

#include <QEvent>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
const TextStyle kNameStyle{15, 600, 1.3, {}};
const TextStyle kSelectedStyle{12, 500, 1.3, {}};
const TextStyle kCountStyle{11, 600, 1.2, {}};
constexpr int kPadX = 16;
constexpr QSize kFlag{30, 22};
constexpr int kFlagGap = 12;
constexpr qreal kArrow = 22;
constexpr int kBodyPadX = 12;
constexpr int kBodyGap = 8;
constexpr int kBodyBottom = 12;

// Paints a single line of text, centred vertically in the box by its laid-out height. The width
// limit has to be applied before the height is read.
void paintLine(QPainter& painter, const QString& text, const TextStyle& style, const QRectF& box) {
    PlainTextLayout layout(text, style);
    layout.setMaxLines(1);
    const QSizeF size = layout.layout(box.width());
    layout.paint(painter, QPointF(box.left(), box.center().y() - size.height() / 2));
}
}  // namespace

// ---- CountryGroupHeader

CountryGroupHeader::CountryGroupHeader(QString country, NodesController& controller,
                                       const NodesScreenServices& services, QWidget* parent)
    : TappableWidget(parent),
      m_country(std::move(country)),
      m_services(services),
      m_flag(new CountryFlagView(m_country, kFlag, 4, this)) {
    setObjectName(QStringLiteral("CountryGroupHeader"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The tap handler holds a guarded pointer, so a tap that arrives after the controller is gone
    // does nothing.
    QPointer<NodesController> guarded(&controller);
    const QString code = m_country;
    setOnTap([guarded, code] {
        if (guarded) guarded->toggleCountry(code);
    });
    // The selected name is read from the service at paint time, so a repaint is all that a new
    // selection needs.
    connect(m_services.serverList, &ServerListController::selectedNodeChanged, this, qOverload<>(&QWidget::update));
}

void CountryGroupHeader::setNodes(const QList<ServerNode>& nodes) {
    m_nodes = nodes;
    update();
}

void CountryGroupHeader::setOpenValue(double value) {
    m_open = value;
    update();
}

QString CountryGroupHeader::countryName() const {
    // An empty group has no node to take a display name from, so the bare code stands in.
    return m_nodes.isEmpty() ? m_country : countryDisplayName(nodeCountryCode(m_nodes.first()));
}

std::optional<QString> CountryGroupHeader::selectedName() const {
    const OptionalServerNode& selected = m_services.serverList->selectedNode();
    // The codes are compared as nodeCountryCode returns them, so m_country must be given in that
    // same form or the selected line never shows.
    if (!selected || nodeCountryCode(*selected) != m_country) return std::nullopt;
    return selected->name;
}

QPainterPath CountryGroupHeader::tapShape() const {
    QPainterPath path;
    path.addRect(QRectF(rect()));
    return path;
}

void CountryGroupHeader::resizeEvent(QResizeEvent*) {
    m_flag->setGeometry(kPadX, (height() - kFlag.height()) / 2, kFlag.width(), kFlag.height());
}

void CountryGroupHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    paintInk(painter, palette.textPrimary);

    // The arrow and the count chip from the right end.
    qreal right = width() - kPadX;
    const QRectF arrow(right - kArrow, (height() - kArrow) / 2, kArrow, kArrow);
    painter.save();
    // The painter turns about the arrow's centre: move there, rotate, move back. At an open value
    // of 0.5 the arrow stands at 90 degrees, at 1 it points the other way.
    painter.translate(arrow.center());
    painter.rotate(180 * m_open);
    painter.translate(-arrow.center());
    AppIcons::paint(painter, arrow, AppIcons::expandMore, kArrow, palette.textSecondary);
    painter.restore();
    right = arrow.left() - 8;
    const QString count = QString::number(nodeCount());
    const QFontMetricsF metrics(kCountStyle.font());
    // Left padding 8, icon 13, gap 3, the digits, right padding 8. The text below starts at 24,
    // the sum of the first three, so these numbers have to change together.
    const qreal chipWidth = 8 + 13 + 3 + metrics.horizontalAdvance(count) + 8;
    const QRectF chip(right - chipWidth, (height() - 22) / 2.0, chipWidth, 22);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.surfaceVariant);
    painter.drawRoundedRect(chip, 11, 11);
    AppIcons::paint(painter, QRectF(chip.left() + 8, chip.top(), 13, chip.height()), AppIcons::dns, 13,
                    palette.textSecondary);
    painter.setFont(kCountStyle.font());
    painter.setPen(palette.textSecondary);
    drawCachedText(painter, QRectF(chip.left() + 24, chip.top(), chip.width() - 28, chip.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, count);

    // The name, and the selected node under it.
    const qreal x = kPadX + kFlag.width() + kFlagGap;
    // The text gets what is left between the flag and the chip, less a gap of 10. The floor of 20
    // keeps the width positive when the header is very narrow.
    const qreal textWidth = std::max<qreal>(20, chip.left() - 10 - x);
    const std::optional<QString> selected = selectedName();
    const qreal nameHeight = kNameStyle.lineHeight();
    const qreal selectedHeight = selected ? kSelectedStyle.lineHeight() : 0;
    // The name and the selected line are centred as one block; without a selected node the second
    // height is 0 and the name alone sits in the middle.
    const qreal top = (height() - nameHeight - selectedHeight) / 2;
    paintLine(painter, countryName(), kNameStyle.withColor(palette.textPrimary), QRectF(x, top, textWidth, nameHeight));
    if (selected) {
        const qreal lineTop = top + nameHeight;
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.success);
        painter.drawEllipse(QPointF(x + 3, lineTop + selectedHeight / 2), 3, 3);
        paintLine(painter, *selected, kSelectedStyle.withColor(palette.success),
                  QRectF(x + 10, lineTop, textWidth - 10, selectedHeight));
    }
}

// ---- CountryGroupSection

CountryGroupSection::CountryGroupSection(QString country, QList<ServerNode> nodes, NodesController& controller,
                                         const NodesScreenServices& services, QWidget* parent)
    : QWidget(parent),
      m_country(std::move(country)),
      m_nodes(std::move(nodes)),
      m_controller(controller),
      m_services(services),
      m_header(new CountryGroupHeader(m_country, controller, services, this)),
      m_animation(new AppAnimation(kAnimation, easeOutCubicCurve(), this)) {
    setObjectName(QStringLiteral("CountryGroupSection"));
    // The header's and the rows' highlights follow the card's corners.
    TappableWidget::clipInkToCorners(this, {m_topRadius, m_topRadius, m_bottomRadius, m_bottomRadius});
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_header->setNodes(m_nodes);
    // The header is updated first, then the children are placed, and the parent hears of the new
    // height last.
    connect(m_animation, &AppAnimation::valueChanged, this, [this](double value) {
        m_header->setOpenValue(value);
        place();
        emit heightChanged();
    });
    connect(m_animation, &AppAnimation::finished, this, [this] {
        // The end of an opening run keeps the body. Only when the section is meant to be closed
        // are the tiles released, since they have to stay visible while the height shrinks.
        if (!m_open) {
            dropBody();
            emit heightChanged();
        }
    });
}

void CountryGroupSection::setNodes(QList<ServerNode> nodes) {
    m_nodes = std::move(nodes);
    m_header->setNodes(m_nodes);
    // While closed only the header shows the nodes, and the height does not depend on them. The
    // tiles are made from m_nodes when the section next opens.
    if (m_body && syncTiles()) {
        place();
        emit heightChanged();
    }
}

void CountryGroupSection::setOpen(bool open, bool animate) {
    if (open == m_open) return;
    m_open = open;
    // The body has to exist before the animation starts, because bodyHeight measures its children
    // and returns 0 without them.
    if (open) makeBody();
    if (animate) {
        m_animation->animateTo(open ? 1 : 0);
    } else {
        m_animation->setValue(open ? 1 : 0);
        m_header->setOpenValue(open ? 1 : 0);
        // Without an animation to wait for, the body goes at once, before the new height is
        // announced.
        if (!open) dropBody();
        place();
        emit heightChanged();
    }
}

double CountryGroupSection::openValue() const {
    return m_animation->value();
}

void CountryGroupSection::setShape(qreal topRadius, qreal bottomRadius, double dividerAbove) {
    // Repeated calls with the same shape end here and cause no repaint.
    if (topRadius == m_topRadius && bottomRadius == m_bottomRadius && dividerAbove == m_divider) return;
    m_topRadius = topRadius;
    m_bottomRadius = bottomRadius;
    m_divider = dividerAbove;
    TappableWidget::clipInkToCorners(this, {m_topRadius, m_topRadius, m_bottomRadius, m_bottomRadius});
    update();
}

void CountryGroupSection::setTourAnchors(bool countryList, bool cdnOptimize) {
    const QString key = QStringLiteral("intro_country_list");
    if (countryList) {
        IntroTargets::mark(this, key);
    } else {
        IntroTargets::unmark(this, key);
        setObjectName(QStringLiteral("CountryGroupSection"));
    }
    // The flag is remembered because the actions card may not exist yet; makeBody hands it on when
    // the card is created.
    m_cdnAnchor = cdnOptimize;
    if (m_actions) m_actions->setTourAnchor(cdnOptimize);
}

void CountryGroupSection::makeBody() {
    if (m_body) return;
    m_body = new QWidget(this);
    // A tile or the actions card that changes its height asks its parent
    // for a new layout: the section places them again.
    m_body->installEventFilter(this);
    m_actions = new GroupActionsCard(m_country, m_controller, m_services, m_body);
    m_actions->setTourAnchor(m_cdnAnchor);
    syncTiles();
    m_body->show();
    place();
}

void CountryGroupSection::dropBody() {
    if (!m_body) return;
    m_body->hide();
    // The actions card and the tiles are children of the body and go with it. Deletion waits for
    // the event loop, while the pointers are cleared now so that layout code stops using them.
    m_body->deleteLater();
    m_body = nullptr;
    m_actions = nullptr;
    m_tiles.clear();
}

bool CountryGroupSection::syncTiles() {
    // Tiles are kept by node id, so a new order or a fresh copy of a node
    // moves or updates its tile instead of making a new one.
    QHash<qint64, NodeTile*> existing;
    for (NodeTile* tile : std::as_const(m_tiles)) existing.insert(tile->node().id, tile);
    QList<NodeTile*> tiles;
    bool changed = false;
    for (const ServerNode& node : std::as_const(m_nodes)) {
        // Taking the tile out of the hash marks it as still in use. Whatever is left after the
        // loop belongs to nodes that are gone.
        NodeTile* tile = existing.take(node.id);
        if (tile) {
            // Only a difference in these fields reaches the tile, so a further field that it comes
            // to depend on has to be added here.
            if (tile->node().name != node.name || tile->node().tags != node.tags ||
                tile->node().sealed != node.sealed || tile->node().ingressV4 != node.ingressV4 ||
                tile->node().ingressV6 != node.ingressV6 || tile->node().sourceNodeId != node.sourceNodeId) {
                tile->setNode(node);
                changed = true;
            }
        } else {
            changed = true;
            tile = new NodeTile(node, m_controller, m_services, m_body);
            tile->show();
        }
        tiles.append(tile);
    }
    for (NodeTile* gone : std::as_const(existing)) {
        gone->hide();
        gone->deleteLater();
        changed = true;
    }
    // Comparing the lists also catches a pure change of order, where no tile was made, updated or
    // removed but the positions differ.
    changed = changed || tiles != m_tiles;
    m_tiles = tiles;
    return changed;
}

// The body's full height, whatever the animation's state. With an inner width of 376 (400 less 12
// on each side), a card of 100 and two tiles of 60 it is 100 + 68 + 68 + 12 = 248. The same gaps
// are used in place, and the two must agree.
int CountryGroupSection::bodyHeight(int width) const {
    if (!m_body) return 0;
    const int inner = width - 2 * kBodyPadX;
    int height = m_actions->heightForWidth(inner);
    for (NodeTile* tile : m_tiles) height += kBodyGap + tile->heightForWidth(inner);
    return height + kBodyBottom;
}

int CountryGroupSection::heightForWidth(int width) const {
    // Only the body's share follows the animation: a body of 248 at an open value of 0.5 gives 60
    // + 124 = 184.
    return CountryGroupHeader::kHeight + static_cast<int>(std::round(bodyHeight(width) * openValue()));
}

QSize CountryGroupSection::sizeHint() const {
    return QSize(400, heightForWidth(400));
}

void CountryGroupSection::place() {
    m_header->setGeometry(0, 0, width(), CountryGroupHeader::kHeight);
    if (!m_body) return;
    const int inner = width() - 2 * kBodyPadX;
    // The body takes the height that the section really has, while the children below keep their
    // full heights. During the animation the body's lower edge therefore cuts them off instead of
    // squeezing them.
    m_body->setGeometry(0, CountryGroupHeader::kHeight, width(), std::max(0, height() - CountryGroupHeader::kHeight));
    int y = 0;
    const int actions = m_actions->heightForWidth(inner);
    m_actions->setGeometry(kBodyPadX, y, inner, actions);
    y += actions;
    for (NodeTile* tile : std::as_const(m_tiles)) {
        y += kBodyGap;
        const int h = tile->heightForWidth(inner);
        tile->setGeometry(kBodyPadX, y, inner, h);
        y += h;
    }
}

bool CountryGroupSection::eventFilter(QObject* watched, QEvent* event) {
    // The request is only observed and still goes on to the body through the base class.
    if (watched == m_body && event->type() == QEvent::LayoutRequest) {
        place();
        emit heightChanged();
    }
    return QWidget::eventFilter(watched, event);
}

void CountryGroupSection::resizeEvent(QResizeEvent*) {
    place();
}

void CountryGroupSection::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QRectF box(rect());
    const QPainterPath shape = roundedBoxPath(box, {m_topRadius, m_topRadius, m_bottomRadius, m_bottomRadius});
    painter.fillPath(shape, palette.surface);
    if (m_divider > 0) {
        painter.setPen(QPen(withOpacity(palette.brandTint, m_divider), 1));
        // A pen of width 1 centred on 0.5 fills exactly the top row of pixels.
        painter.drawLine(QPointF(kPadX, 0.5), QPointF(width() - kPadX, 0.5));
    }
}

#include "moc_country_group_section.cpp"
