/*
 * Builds the home screen's card for the selected node: flag badge, name, country, latency pill
 * and, when the network stack service exists, a line with a v4 and a v6 chip under a divider. The
 * card places its children by hand in place() and paints the background, border, arrow and divider
 * itself. Node and latency come in at construction; later the card follows changes of palette and
 * language, and the stack line follows its service. Layout, size hints and painting share
 * rowHeight() and the gap constants, so a change to one has to suit the others.
 */
#include "nodes/ui/selected_node_card.h"

#include "connection/vpn_connection_controller.h"
#include "core/app_translations.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/always_on_pulse.h"
#include "core/ui/paint/app_animation.h"
#include "nodes/latency_format.h"
#include "nodes/network_stack_service.h"
#include "nodes/ui/country_flag_view.h"
#include "nodes/ui/latency_color.h"
#include "nodes/ui/nodes_icons.h"
#include "nodes/ui/pulse_dot.h"
#include "nodes/ui/tabular_figures.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
const QColor kHomeGood(0x3D, 0xBE, 0x7B);
const TextStyle kPillStyle{12, 700, 1.2, {}};
const TextStyle kCardTitleStyle{15, 700, 1.3, {}};
const TextStyle kSubtitleStyle{12, 400, 1.35, {}};
const TextStyle kStackStyle{12, 400, 1.35, {}};
// The smallest the stack line's title is set to fit.
constexpr qreal kSmallestStackSize = 10;
const TextStyle kCardChipStyle{12, 600, 1.3, {}};
constexpr int kPillPadX = 8;
constexpr int kPillHeight = 24;
constexpr int kPadding = 14;
constexpr int kCardGap = 12;
constexpr int kDividerGap = 10;
constexpr qreal kChevron = 20;
constexpr qreal kChipIcon = 14;
constexpr int kChipGap = 4;
constexpr int kChipSpacing = 10;
constexpr std::chrono::milliseconds kChipBlend{260};

QFontMetricsF pillMetrics() {
    return QFontMetricsF(kPillStyle.font());
}

// The view comes back without a parent; the caller has to give it one, which then owns it. The
// opacity is captured by value because the view keeps the colour role after this function returns.
PlainTextView* secondaryText(const TextStyle& style, double opacity = 1) {
    auto* view = new PlainTextView;
    view->setStyle(style);
    view->setMaxLines(1);
    view->setColorRole([opacity](const AppPalette& palette) { return withOpacity(palette.textSecondary, opacity); });
    return view;
}
}  // namespace

// The good level takes the fixed kHomeGood whatever the palette; the other levels keep their usual
// colour from latencyLevelColor().
QColor homeLatencyColor(std::optional<int> latencyMs, const AppPalette& palette) {
    const LatencyLevel level = latencyLevelOf(latencyMs);
    return level == LatencyLevel::good ? kHomeGood : latencyLevelColor(level, palette);
}

// ---- LatencyPill

LatencyPill::LatencyPill(int latencyMs, QColor color, QWidget* parent)
    : QWidget(parent),
      m_latency(latencyMs),
      m_color(std::move(color)),
      m_pulse(new AlwaysOnPulse(PulsingDot::kCycle, false, this)),
      m_dot(new AnimatedPulseDot(m_color, m_pulse->animation(), this)) {
    // The dot was built from m_color and m_pulse. Members are initialised in the order of their
    // declaration, so both must be declared before m_dot.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString LatencyPill::text() const {
    return QString::number(m_latency) + QStringLiteral("ms");
}

AppAnimation* LatencyPill::animation() const {
    return m_pulse->animation();
}

QSize LatencyPill::sizeHint() const {
    // The dot's box is 19 wide, so this is 8 + 19 + 2 + 8 + 2 = 39 plus the text. The text is
    // measured with the tabular helper because paintEvent() draws it with the matching one.
    const qreal width =
        kPillPadX + m_dot->sizeHint().width() + 2 + tabularTextWidth(text(), pillMetrics()) + kPillPadX + 2;
    return QSize(static_cast<int>(std::ceil(width)), kPillHeight);
}

void LatencyPill::resizeEvent(QResizeEvent*) {
    const QSize dot = m_dot->sizeHint();
    // The dot's box has empty space around the dot itself, so it starts 3 further left than the
    // padding: x = 5, and in a pill 24 high y = (24 - 19) / 2 = 2.
    m_dot->setGeometry(kPillPadX - 3, (height() - dot.height()) / 2, dot.width(), dot.height());
}

void LatencyPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(m_color, 0.12));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    // QRect::right() is the last pixel inside, 5 + 19 - 1 = 23, so the text is given x = 25. This
    // relies on resizeEvent() having placed the dot.
    paintTabularText(painter, text(), kPillStyle.withColor(m_color), m_dot->geometry().right() + 2, box.center().y());
}

// ---- NodeFlagBadge

NodeFlagBadge::NodeFlagBadge(const std::optional<ServerNode>& node, QWidget* parent)
    : QWidget(parent), m_hasNode(node.has_value()), m_code(node ? nodeCountryCode(*node) : QString()) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Also false for a node whose country has no image; paintEvent() then draws the fallback icon in
// the flag's place.
bool NodeFlagBadge::showsFlag() const {
    return m_hasNode && !countryFlagImage(m_code).isNull();
}

void NodeFlagBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QRectF tile(rect());
    // Without a node the whole tile is filled behind the icon; with one, only the smaller flag box
    // in its middle is.
    if (!m_hasNode) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.surfaceVariant);
        painter.drawRoundedRect(tile, 12, 12);
        AppIcons::paint(painter, tile, NodesIcons::publicOff, 22, palette.textSecondary);
        return;
    }
    const QRectF flag(tile.center().x() - kFlag.width() / 2.0, tile.center().y() - kFlag.height() / 2.0, kFlag.width(),
                      kFlag.height());
    // The backing goes under the image too, so the fallback icon and any transparent parts of a
    // flag have a ground.
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.surfaceVariant);
    painter.drawRoundedRect(flag, 6, 6);
    const QImage image = countryFlagImage(m_code);
    if (image.isNull())
        paintFlagFallbackIcon(painter, flag, palette, 20);
    else
        paintImageCover(painter, image, flag, 6);
    // The pen is 0.5 wide and centred on its path; moving the path in by 0.25 keeps the whole
    // stroke within the flag's box.
    painter.setPen(QPen(palette.brandTint, 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(flag.adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
}

// ---- NetworkStackChip

NetworkStackChip::NetworkStackChip(QString label, bool available, QWidget* parent)
    : QWidget(parent),
      m_label(std::move(label)),
      m_available(available),
      m_blend(new AppAnimation(kChipBlend, easeOutCubicCurve(), this)) {
    // The first state is set without animation; only later changes through setAvailable() fade.
    m_blend->setValue(available ? 1 : 0);
    connect(m_blend, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// An unchanged value returns early, so the stack line can call this on every signal without
// restarting the fade. On a real change the icon switches at once, while the colour takes 260 ms
// to follow.
void NetworkStackChip::setAvailable(bool available) {
    if (available == m_available) return;
    m_available = available;
    m_blend->animateTo(available ? 1 : 0);
    update();
}

// Reads the palette at each call, so a repaint during or after the fade uses the current theme's
// colours.
QColor NetworkStackChip::currentColor() const {
    const AppPalette palette = AppPalette::of(this);
    return mixColors(withOpacity(palette.textSecondary, 0.4), palette.success, m_blend->value());
}

QSize NetworkStackChip::sizeHint() const {
    // The width is 14 for the icon, 4 for the gap and the label's advance, rounded up, plus 1
    // spare pixel so that rounding does not cut the label.
    const QFontMetricsF metrics(kCardChipStyle.font());
    return QSize(static_cast<int>(std::ceil(kChipIcon + kChipGap + metrics.horizontalAdvance(m_label))) + 1,
                 static_cast<int>(std::ceil(kCardChipStyle.lineHeight())));
}

void NetworkStackChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = currentColor();
    const QRectF box(rect());
    AppIcons::paint(painter, QRectF(0, 0, kChipIcon, box.height()),
                    m_available ? AppIcons::checkCircle : NodesIcons::cancel, kChipIcon, color);
    painter.setFont(kCardChipStyle.font());
    painter.setPen(color);
    drawCachedText(painter, box.adjusted(kChipIcon + kChipGap, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

// ---- NetworkStackLine

NetworkStackLine::NetworkStackLine(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_stack = ServiceRegistry::instance().find<NetworkStackService>();
    if (!m_stack) {
        // Without the service no children are made and the line has no size. The other methods
        // test m_stack before they touch the children, and SelectedNodeCard leaves out the divider
        // when the hinted height is 0.
        setFixedSize(0, 0);
        return;
    }
    m_title = secondaryText(kStackStyle);
    m_title->setParent(this);
    m_title->setTranslationKey(QStringLiteral("home.stack.your_network"));
    m_detecting = secondaryText(kStackStyle, 0.7);
    m_detecting->setParent(this);
    m_detecting->setTranslationKey(QStringLiteral("home.stack.detecting"));
    m_v4 = new NetworkStackChip(appText(QStringLiteral("home.stack.v4")), false, this);
    m_v6 = new NetworkStackChip(appText(QStringLiteral("home.stack.v6")), false, this);
    connect(m_stack, &NetworkStackService::stackChanged, this, &NetworkStackLine::follow);
    connect(m_stack, &NetworkStackService::probingChanged, this, &NetworkStackLine::follow);
    // The signals report only later changes, so the state the service has already reached is read
    // here.
    follow();
}

// Only a first probe counts as detecting. When a probe runs while the stack is already known, for
// example dual, the chips stay on view with the last result.
bool NetworkStackLine::showsDetecting() const {
    return m_stack && m_stack->probing() && m_stack->stack() == NetworkStack::unknown;
}

void NetworkStackLine::follow() {
    if (!m_stack) return;
    const NetworkStack stack = m_stack->stack();
    const bool detecting = showsDetecting();
    m_detecting->setVisible(detecting);
    m_v4->setVisible(!detecting);
    m_v6->setVisible(!detecting);
    // Dual lights both chips, v4Only and v6Only light one, and unknown lights neither.
    m_v4->setAvailable(stack == NetworkStack::v4Only || stack == NetworkStack::dual);
    m_v6->setAvailable(stack == NetworkStack::v6Only || stack == NetworkStack::dual);
    place();
}

QSize NetworkStackLine::sizeHint() const {
    if (!m_stack) return QSize(0, 0);
    // The height is at least the 14 icon plus 4, so 18, or the text's line height where that is
    // greater.
    return QSize(240, static_cast<int>(std::ceil(std::max(kStackStyle.lineHeight(), kChipIcon + 4.0))));
}

void NetworkStackLine::place() {
    if (!m_stack) return;
    const int h = height();
    int right = width();
    if (m_detecting->isVisible()) {
        // The detecting text gets at most half of the line, so a long translation leaves room for
        // the title.
        const int w = std::min(m_detecting->sizeHint().width(), right / 2);
        right -= w;
        m_detecting->setGeometry(right, 0, w, h);
    } else {
        for (NetworkStackChip* chip : {m_v6, m_v4}) {
            const QSize size = chip->sizeHint();
            right -= size.width();
            chip->setGeometry(right, (h - size.height()) / 2, size.width(), size.height());
            right -= kChipSpacing;
        }
    }
    // Where the title would be cut beside the tower, the tower gives way;
    // still too long, the title is set a little smaller before it is cut.
    const int room = right - 6;
    const auto advance = [this](const TextStyle& style) {
        return QFontMetricsF(style.font()).horizontalAdvance(m_title->text());
    };
    // The tower stays only if the title fits beside it at full size. With a room of 194 and a
    // title of 190, an icon box wider than 4 drops it, and the title starts at 0.
    m_showsIcon = advance(kStackStyle) <= room - kStackIconBox;
    const int iconBox = m_showsIcon ? kStackIconBox : 0;
    // Each layout starts again from the full size, so a title made smaller grows back when there
    // is room. The steps are 12, 11.5, 11, 10.5 and 10, where it stops even if the text is still
    // too wide.
    TextStyle style = kStackStyle;
    while (style.size - 0.5 >= kSmallestStackSize && advance(style) > room - iconBox) style.size -= 0.5;
    if (style.size != m_title->textStyle().size) m_title->setStyle(style);
    m_title->setGeometry(iconBox, 0, std::max(0, room - iconBox), h);
    update();
}

void NetworkStackLine::resizeEvent(QResizeEvent*) {
    place();
}

void NetworkStackLine::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange && m_stack) {
        // A chip takes its label only at construction, so a new language needs new chips, while
        // the two texts follow their translation keys. The signals are connected to the line, not
        // to the chips, and need no new connection.
        delete m_v4;
        delete m_v6;
        m_v4 = new NetworkStackChip(appText(QStringLiteral("home.stack.v4")), false, this);
        m_v6 = new NetworkStackChip(appText(QStringLiteral("home.stack.v6")), false, this);
        // Children added to a visible widget stay hidden until shown; follow() shows the new chips
        // if due, sets their state and places them.
        follow();
    }
    QWidget::changeEvent(event);
    // The title's new text was set by now: the tower makes room if it must.
    if (event->type() == QEvent::LanguageChange && m_stack) place();
}

void NetworkStackLine::paintEvent(QPaintEvent*) {
    if (!m_stack) return;
    if (!m_showsIcon) return;
    QPainter painter(this);
    AppIcons::paint(painter, QRectF(0, 0, 16, height()), NodesIcons::cellTower, 15, AppPalette::of(this).textSecondary);
}

// ---- SelectedNodeCard

SelectedNodeCard::SelectedNodeCard(std::optional<ServerNode> node, std::optional<int> latencyMs,
                                   std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent),
      m_node(std::move(node)),
      m_latency(latencyMs),
      m_flag(new NodeFlagBadge(m_node, this)),
      m_title(new PlainTextView(this)),
      m_subtitle(secondaryText(kSubtitleStyle)),
      m_stackLine(new NetworkStackLine(this)) {
    setObjectName(QStringLiteral("SelectedNodeCard"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // secondaryText() made the view without a parent; from here the card owns it.
    m_subtitle->setParent(this);
    m_title->setStyle(kCardTitleStyle);
    m_title->setMaxLines(1);
    if (m_node) {
        m_title->setText(m_node->name);
        m_title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
        // This is finished text rather than a translation key, so changeEvent() has to set it
        // again for a new language.
        m_subtitle->setText(countryDisplayName(nodeCountryCode(*m_node)));
    } else {
        m_title->setTranslationKey(QStringLiteral("home.node.none"));
        m_title->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
        m_subtitle->setTranslationKey(QStringLiteral("home.node.none_hint"));
    }
    // The pill shows for every present latency, also 0 or less (then in the unknown colour).
    if (m_latency) m_pill = new LatencyPill(*m_latency, QColor(), this);
    // The pill was made with an invalid colour as a placeholder. This call finds that it differs
    // from the latency's colour and puts a pill in the right colour in its place.
    recolourPill();
    setOnTap(std::move(onTap));
}

void SelectedNodeCard::recolourPill() {
    if (!m_pill) return;
    const QColor color = homeLatencyColor(m_latency, AppPalette::of(this));
    if (color == m_pill->color()) return;
    // A pill is given its colour at construction, so another colour means another pill, whose
    // pulse starts afresh. The check above avoids this when the colour is the same.
    delete m_pill;
    m_pill = new LatencyPill(*m_latency, color, this);
    // A child added to a card already on screen would stay hidden without show(), and it has no
    // geometry until place() runs.
    m_pill->show();
    place();
}

// The taller of the flag tile and the two text lines with their gap of 2. The width plays no part,
// since neither text wraps.
int SelectedNodeCard::rowHeight(int) const {
    const int texts = static_cast<int>(std::ceil(kCardTitleStyle.lineHeight() + 2 + kSubtitleStyle.lineHeight()));
    return std::max(NodeFlagBadge::kTile.height(), texts);
}

int SelectedNodeCard::heightForWidth(int width) const {
    const int line = m_stackLine->sizeHint().height();
    const int below = line > 0 ? kDividerGap * 2 + 1 + line : 0;
    return kPadding + rowHeight(width) + below + kPadding;
}

QSize SelectedNodeCard::sizeHint() const {
    return QSize(360, heightForWidth(360));
}

QSize SelectedNodeCard::minimumSizeHint() const {
    return QSize(200, heightForWidth(200));
}

void SelectedNodeCard::place() {
    const int row = rowHeight(width());
    int x = kPadding;
    m_flag->setGeometry(x, kPadding + (row - NodeFlagBadge::kTile.height()) / 2, NodeFlagBadge::kTile.width(),
                        NodeFlagBadge::kTile.height());
    x += NodeFlagBadge::kTile.width() + kCardGap;
    // The texts and the pill end before the arrow: in a card 360 wide, right is 360 - 14 - 20 =
    // 326.
    int right = width() - kPadding - static_cast<int>(kChevron);
    const int title = static_cast<int>(std::ceil(kCardTitleStyle.lineHeight()));
    const int subtitle = static_cast<int>(std::ceil(kSubtitleStyle.lineHeight()));
    const int top = kPadding + (row - title - 2 - subtitle) / 2;
    // A card too narrow for the name beside the pill (the compact home's
    // half of the width) puts the pill at the end of the country's line.
    bool pillBelow = false;
    if (m_pill) {
        const QSize pill = m_pill->sizeHint();
        // With right at 326 and a pill 70 wide, the pill would start at 248. If x is 70, a name up
        // to 248 - 8 - 70 = 170 wide fits beside it; a wider one sends the pill to the country's
        // line.
        const int beside = right - 8 - pill.width();
        const qreal name = QFontMetricsF(kCardTitleStyle.font()).horizontalAdvance(m_title->text());
        pillBelow = name > beside - 8 - x;
        if (pillBelow) {
            // Where the subtitle is lower than the pill's 24, the offset is negative and the pill
            // reaches past the line above and below.
            m_pill->setGeometry(right - 8 - pill.width(), top + title + 2 + (subtitle - pill.height()) / 2,
                                pill.width(), pill.height());
        } else {
            // Moving right to the pill's start makes the text width below end 8 before it. In the
            // other case right stays, and the name gets the full width.
            right = beside;
            m_pill->setGeometry(right, kPadding + (row - pill.height()) / 2, pill.width(), pill.height());
        }
    }
    const int textWidth = std::max(0, right - 8 - x);
    m_title->setGeometry(x, top, textWidth, title);
    // With the pill below, only the country gives way to it; in the example above the name gets
    // 326 - 8 - 70 = 248 and the country 170.
    const int subtitleWidth = pillBelow ? std::max(0, m_pill->x() - 8 - x) : textWidth;
    m_subtitle->setGeometry(x, top + title + 2, subtitleWidth, subtitle);
    const int line = m_stackLine->sizeHint().height();
    if (line > 0)
        m_stackLine->setGeometry(kPadding, kPadding + row + kDividerGap * 2 + 1, width() - 2 * kPadding, line);
}

void SelectedNodeCard::resizeEvent(QResizeEvent*) {
    place();
}

void SelectedNodeCard::changeEvent(QEvent* event) {
    const QEvent::Type type = event->type();
    // The pill keeps a finished colour, not a palette role, so it is checked again whenever the
    // palette the card sees may have changed.
    if (type == QEvent::PaletteChange || type == QEvent::ParentChange || type == QEvent::StyleChange) recolourPill();
    // Without a node the subtitle has a translation key and needs nothing here.
    if (type == QEvent::LanguageChange && m_node) m_subtitle->setText(countryDisplayName(nodeCountryCode(*m_node)));
    TappableWidget::changeEvent(event);
}

// paintEvent() fills this same path, so the background and the tap shape keep the same corners.
QPainterPath SelectedNodeCard::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return path;
}

void SelectedNodeCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QPainterPath shape = tapShape();
    painter.fillPath(shape, palette.surface);
    // The ink goes over the surface and under the border, arrow and divider, so the order of these
    // calls matters.
    paintInk(painter, palette.textPrimary);
    painter.setPen(QPen(palette.brandTint, 1));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel inwards, with the radius reduced to match, the 1 wide stroke stays inside the
    // card and its outer edge follows the filled shape.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5, kRadius - 0.5);
    const int row = rowHeight(width());
    AppIcons::paint(painter, QRectF(width() - kPadding - kChevron, kPadding, kChevron, row), NodesIcons::chevronRight,
                    kChevron, palette.textSecondary);
    if (m_stackLine->sizeHint().height() > 0) {
        // The extra 0.5 centres the 1 wide line on a pixel row, which keeps it sharp. It fills the
        // 1 that place() leaves between the two gaps, so the stack line starts 10 below it.
        const qreal y = kPadding + row + kDividerGap + 0.5;
        painter.setPen(QPen(palette.brandTint, 1));
        painter.drawLine(QPointF(kPadding, y), QPointF(width() - kPadding, y));
    }
}

#include "moc_selected_node_card.cpp"
