/*
 * Draws the three states of the TV screen: the address form, the lost-pairing notice, and the
 * paired panel with its status card, region tiles and node tiles. The widgets read the controller,
 * listen to its signals and rebuild their contents, while taps start controller coroutines that
 * the click handler does not wait for. The region and node tiles come from the app's own node
 * list, cut down to the ids in the controller's tvNodes(). Main buttons go into an action column
 * lent by the host when there is one, so a rebuild has to empty it as well. The unpair question is
 * a modal layer whose closing value is turned back into a choice.
 */
#include "tv/ui/tv_push_views.h"

#include "connection/vpn_connection_controller.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/input_formatters.h"
#include "core/local_storage.h"
#include "core/service_registry.h"
#include "core/ui/kit/action_column.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/modal_frame.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"
#include "core/ui/kit/tappable_widget.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/fade_switch_transition.h"
#include "core/ui/paint/progress_ring.h"
#include "core/ui/paint/pulse_ring_dot.h"
#include "nodes/latency_format.h"
#include "nodes/server_list_controller.h"
#include "nodes/server_node.h"
#include "nodes/ui/latency_color.h"
#include "tv/country_flag.h"
#include "tv/tv_push_controller.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QSet>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtMath>

namespace {
// Glyphs of the icon font beyond the kit's set.
struct TvIcons {
    static constexpr AppIcon tv{0xe333};
    static constexpr AppIcon tvOff{0xe647};
    static constexpr AppIcon wifi{0xe63e};
    static constexpr AppIcon linkOff{0xe16f};
    static constexpr AppIcon chevronRight{0xe5cc};
    static constexpr AppIcon arrowBack{0xe5c4};
    static constexpr AppIcon playArrow{0xe037};
    static constexpr AppIcon checkCircle{0xe86c};
};

// Used by the painted box and by the tap shape alike, so the ink ends at the corners that are
// drawn.
constexpr qreal kTileRadius = 14;

// The warning colour of the palette.
QColor warningColor(const AppPalette& palette) {
    return palette.amber;
}

// Callers leave the colour of the style as an invalid QColor(), because the role supplies it from
// the palette. The text is set by key, not as a finished string.
PlainTextView* textView(const QString& key, const TextStyle& style, PlainTextView::ColorRole role, QWidget* parent) {
    auto* view = new PlainTextView(parent);
    view->setStyle(style);
    view->setTranslationKey(key);
    view->setColorRole(std::move(role));
    return view;
}

PlainTextView::ColorRole primaryText() {
    return [](const AppPalette& palette) { return palette.textPrimary; };
}

PlainTextView::ColorRole secondaryText() {
    return [](const AppPalette& palette) { return palette.textSecondary; };
}

// An icon of the palette's colour, drawn in a box of `side` pixels.
class IconView : public QWidget {
public:
    using Color = std::function<QColor(const AppPalette&)>;
    // `side` fixes the square widget and `size` the glyph inside it, so 40 and 22 give a 22 px
    // icon in a 40 px box. `tile` adds a rounded background behind it.
    IconView(AppIcon icon, int side, qreal size, Color color, bool tile, QWidget* parent)
        : QWidget(parent), m_icon(icon), m_size(size), m_color(std::move(color)), m_tile(tile) {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The palette is read on each paint and the colour is kept as a function, so a changed
        // palette needs a repaint and no new widget.
        const AppPalette palette = AppPalette::of(this);
        const QColor color = m_color(palette);
        if (m_tile) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(color, 0.12));
            painter.drawRoundedRect(QRectF(rect()), 12, 12);
        }
        AppIcons::paint(painter, QRectF(rect()), m_icon, m_size, color);
    }

private:
    AppIcon m_icon;
    qreal m_size;
    Color m_color;
    bool m_tile;
};

// A still dot of 8 px in a box the size of the pulsing one.
class StillDot : public QWidget {
public:
    using Color = std::function<QColor(const AppPalette&)>;
    StillDot(Color color, QWidget* parent) : QWidget(parent), m_color(std::move(color)) {
        // With equal boxes the row of the status header keeps its layout when the dot changes
        // between still and pulsing.
        setFixedSize(PulseRingDot::kBox, PulseRingDot::kBox);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color(AppPalette::of(this)));
        const qreal d = PulseRingDot::kDot;
        painter.drawEllipse(QRectF((width() - d) / 2, (height() - d) / 2, d, d));
    }

private:
    Color m_color;
};

// The back control of the heading: a small arrow and "tv_push.all_regions".
class BackControl : public TappableWidget {
public:
    BackControl(std::function<void()> onTap, QWidget* parent) : TappableWidget(parent) {
        setOnTap(std::move(onTap));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 4, 8, 4);
        row->setSpacing(2);
        row->addWidget(new IconView(
            TvIcons::arrowBack, 18, 16, [](const AppPalette& palette) { return palette.brand; }, false, this));
        auto* label = textView(
            QStringLiteral("tv_push.all_regions"), TextStyle{13, 500, 1.3, QColor()},
            [](const AppPalette& palette) { return palette.brand; }, this);
        label->setMaxLines(1);
        row->addWidget(label);
        // Maximum stops the control from growing past its size hint, so the heading beside it,
        // added with a stretch of 1, takes the rest of the row.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

protected:
    // Only the ink is painted here. The arrow and the label are child widgets, which draw
    // themselves on top of it.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(tapShape());
        paintInk(painter, AppPalette::of(this).brand);
    }
};

QPainterPath roundedPath(const QRect& rect) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), kTileRadius, kTileRadius);
    return path;
}

void paintTileBox(QPainter& painter, const QWidget* widget, bool strong) {
    const AppPalette palette = AppPalette::of(widget);
    const qreal border = strong ? 1.6 : 0.8;
    // A pen is centred on its path, so the box moves in by half the border. With the strong border
    // of 1.6 it starts 0.8 px inside and the whole stroke stays within the widget; without this
    // the outer half would be cut off.
    const QRectF box = QRectF(widget->rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.setPen(QPen(strong ? palette.brand : palette.brandTint, border));
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(box, kTileRadius, kTileRadius);
}

// The fallback stands for a missing status, a status that is not an object and a state that is not
// a string, so callers need no checks of their own. A state that is a string is passed on as it
// is, even when empty or unknown.
QString stateOf(const std::optional<WireJson>& status, const char* fallback) {
    if (status && status->is_object()) {
        const WireJson& state = jsonMember(*status, "state");
        if (state.is_string()) return state.get<QString>();
    }
    return QString::fromLatin1(fallback);
}

// Yields nothing unless the id is a JSON number. An id sent as the string "12" counts as none, and
// then no tile is marked as the current one.
std::optional<qint64> statusNodeId(const std::optional<WireJson>& status) {
    if (!status || !status->is_object()) return std::nullopt;
    const WireJson& id = jsonMember(*status, "node_id");
    if (id.is_number()) return jsonInt(id);
    return std::nullopt;
}

// Two lines at most, one when two do not fit the height the tile leaves.
QSizeF layoutWithin(PlainTextLayout& text, qreal width, qreal height) {
    // The line limit stays set on `text`, which the caller paints afterwards, so measuring and
    // painting agree. The half pixel allows for fractions in the text height: with 34 px
    // available, two lines of 34.3 are kept and two lines of 35 fall back to one. The single line
    // is returned even if it is still too high.
    text.setMaxLines(2);
    const QSizeF size = text.layout(width);
    if (size.height() <= height + 0.5) return size;
    text.setMaxLines(1);
    return text.layout(width);
}
}  // namespace

// --- Hints and the pairing form ---------------------------------------------

TvHintRow::TvHintRow(AppIcon icon, const QString& textKey, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Aligned to the top, the icon stays beside the first line when the text wraps.
    row->addWidget(new IconView(
                       icon, 20, 18, [](const AppPalette& palette) { return palette.brand; }, false, this),
                   0, Qt::AlignTop);
    row->addWidget(textView(textKey, TextStyle{13, 400, 1.4, QColor()}, secondaryText(), this), 1);
}

TvManualPairForm::TvManualPairForm(TvPushController& controller, QWidget* parent)
    : QWidget(parent), m_controller(&controller) {
    AppTextField::Fields ip;
    ip.hint = appText(QStringLiteral("tv_push.ip_hint"));
    ip.keyboardType = AppTextField::KeyboardType::number;
    ip.formatters = {filteringInputFormatter(QRegularExpression(QStringLiteral("[0-9.]")))};
    m_ip = new AppTextField(ip, this);
    AppTextField::Fields port;
    port.hint = appText(QStringLiteral("tv_push.port_hint"));
    port.keyboardType = AppTextField::KeyboardType::number;
    port.formatters = {filteringInputFormatter(QRegularExpression(QStringLiteral("[0-9]")))};
    m_port = new AppTextField(port, this);
    m_port->setFixedWidth(96);
    m_connect = new PrimaryButton(
        appText(QStringLiteral("tv_push.connect_manual")), [this] { fireAndForget(submit()); }, this);
    m_connect->setLabelKey(QStringLiteral("tv_push.connect_manual"));

    // Brings back the address of the last accepted input, which submit() stores before it pairs.
    // Without a registered storage the fields start empty.
    if (auto* storage = ServiceRegistry::instance().find<LocalStorage>()) {
        m_ip->setText(storage->getString(QString::fromLatin1(kIpKey)));
        m_port->setText(storage->getString(QString::fromLatin1(kPortKey)));
    }
    connect(m_ip, &AppTextField::submitted, this, [this] { fireAndForget(submit()); });
    connect(m_port, &AppTextField::submitted, this, [this] { fireAndForget(submit()); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_ip, 1);
    row->addWidget(m_port);
    row->addWidget(m_connect, 0, Qt::AlignVCenter);
}

// Checks the input, stores it and pairs while the button shows loading. The button and the Enter
// key of both fields all lead here, so m_submitting turns away a second run while the first is
// suspended. Input that does not pass ends the call before anything is stored or shown as loading.
QCoro::Task<> TvManualPairForm::submit() {
    if (m_submitting || !m_controller) co_return;
    const QString ip = m_ip->text().trimmed();
    const QString portText = m_port->text().trimmed();
    if (ip.isEmpty()) co_return;
    // An empty port field means the default port. A given one must parse and lie within 1 to
    // 65535, so 0, 70000 and a number too long for an int all end the call.
    int port = TvPushController::kDefaultPort;
    if (!portText.isEmpty()) {
        bool ok = false;
        port = portText.toInt(&ok);
        if (!ok || port < 1 || port > 65535) co_return;
    }
    // A successful pairing can make the body replace this form while the coroutine waits. The
    // guard is therefore tested after the wait, before a member is touched again.
    QPointer<TvManualPairForm> self(this);
    m_submitting = true;
    m_connect->setLoading(true);
    // Stored before the pairing starts, so a failed attempt also leaves its address for the next
    // form. The writes are not awaited and do not hold the pairing up.
    if (auto* storage = ServiceRegistry::instance().find<LocalStorage>()) {
        fireAndForget(storage->write(QString::fromLatin1(kIpKey), ip));
        // For an empty field the default number is stored, so the next form shows the port that
        // was used.
        fireAndForget(storage->write(QString::fromLatin1(kPortKey),
                                     portText.isEmpty() ? QString::number(TvPushController::kDefaultPort) : portText));
    }
    QPointer<TvPushController> controller = m_controller;
    QCoro::Task<> pairing = controller->pairManually(ip + u':' + QString::number(port));
    co_await pairing;
    if (!self) co_return;
    m_submitting = false;
    m_connect->setLoading(false);
}

// Takes no action column: its only button stands in the form beside the fields, so the host's
// action row stays empty in this state.
TvPairingView::TvPairingView(TvPushController& controller, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(12);
    column->addWidget(new TvHintRow(TvIcons::tv, QStringLiteral("tv_push.hint_open_tv"), this));
    column->addWidget(new TvHintRow(TvIcons::wifi, QStringLiteral("tv_push.hint_same_wifi"), this));
    column->addSpacing(8);
    column->addWidget(
        textView(QStringLiteral("tv_push.ip_input_label"), TextStyle{14, 600, 1.4, QColor()}, primaryText(), this));
    m_form = new TvManualPairForm(controller, this);
    column->addWidget(m_form);
    column->addStretch(1);
}

TvLostPairingView::TvLostPairingView(TvPushController& controller, ActionColumn* actions, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 24, 4, 8);
    column->setSpacing(12);
    column->addWidget(new IconView(TvIcons::linkOff, 64, 48, warningColor, false, this), 0, Qt::AlignHCenter);
    auto* title =
        textView(QStringLiteral("tv_push.lost_pairing_title"), TextStyle{18, 700, 1.35, QColor()}, primaryText(), this);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* desc =
        textView(QStringLiteral("tv_push.lost_pairing_desc"), TextStyle{14, 400, 1.5, QColor()}, secondaryText(), this);
    desc->setAlignment(Qt::AlignHCenter);
    column->addWidget(desc);
    column->addSpacing(12);
    // The button can sit in the host's column, outside this view, so its handler holds a guarded
    // pointer to the controller and does not use `this`.
    QPointer<TvPushController> guard(&controller);
    m_reconnect = new PrimaryButton(
        appText(QStringLiteral("tv_push.reconnect_tv")),
        [guard] {
            if (!guard) return;
            // Both flags must be off before TvPushBody comes to the pairing view. With paired left
            // set, it would show the paired panel instead.
            guard->setLostPairing(false);
            guard->setPaired(false);
        },
        this);
    m_reconnect->setLabelKey(QStringLiteral("tv_push.reconnect_tv"));
    m_reconnect->setFullWidth(true);
    // The stretch pushes a button that stays in this view down to its bottom edge.
    column->addStretch(1);
    if (actions)
        actions->addAction(m_reconnect);
    else
        column->addWidget(m_reconnect);
}

// --- Status header ------------------------------------------------------------

TvStatusHeader::TvStatusHeader(TvPushController& controller, QWidget* parent)
    : QWidget(parent), m_controller(&controller) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&controller, &TvPushController::reachableChanged, this, &TvStatusHeader::rebuild);
    connect(&controller, &TvPushController::tvStatusChanged, this, &TvStatusHeader::rebuild);
    rebuild();
}

QString TvStatusHeader::stateLine() const {
    return m_line ? m_line->text() : QString();
}

bool TvStatusHeader::pulsing() const {
    return m_pulsing;
}

// Builds the whole row anew on each change, because the two cases differ in icon, texts and dot.
// Both branches set m_line and m_pulsing, which stateLine() and pulsing() report, so a new branch
// has to set them too.
void TvStatusHeader::rebuild() {
    if (!m_controller) return;
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    const bool reachable = m_controller->reachable();
    if (reachable) {
        row->addWidget(new IconView(
            TvIcons::tv, 40, 22, [](const AppPalette& palette) { return palette.brand; }, true, m_content));
        column->addWidget(textView(QStringLiteral("tv_push.connected"), TextStyle{15, 600, 1.35, QColor()},
                                   primaryText(), m_content));
        const std::optional<WireJson>& status = m_controller->tvStatus();
        // With no usable status the state reads as "stopped", which matches none of the cases
        // below and so ends in the idle line, as an unknown state does.
        const QString state = stateOf(status, "stopped");
        m_line = new PlainTextView(m_content);
        m_line->setStyle(TextStyle{12, 400, 1.35, QColor()});
        m_line->setColorRole(secondaryText());
        m_line->setMaxLines(1);
        if (state == u"connected") {
            // The name comes from the TV's status, so it is used only when it is a non-empty
            // string. Otherwise the general connected text is shown.
            const WireJson& name = status ? jsonMember(*status, "node_name") : WireJson();
            if (name.is_string() && !name.get<QString>().isEmpty())
                m_line->setText(name.get<QString>());
            else
                m_line->setTranslationKey(QStringLiteral("tv_push.vpn_connected"));
        } else if (state == u"preparing" || state == u"establishing") {
            m_line->setTranslationKey(QStringLiteral("tv_push.vpn_connecting"));
        } else if (state == u"reconnecting") {
            m_line->setTranslationKey(QStringLiteral("tv_push.vpn_reconnecting"));
        } else {
            m_line->setTranslationKey(QStringLiteral("tv_push.vpn_idle"));
        }
        column->addWidget(m_line);
        row->addLayout(column, 1);
        // Read again with another fallback, but the outcome for a missing status is the same:
        // neither "stopped" nor "disconnected" equals "connected", so the dot stays still.
        m_pulsing = stateOf(status, "disconnected") == u"connected";
        if (m_pulsing)
            row->addWidget(new PulseRingDot(AppPalette::of(this).success, m_content));
        else
            row->addWidget(new StillDot(secondaryText(), m_content));
    } else {
        row->addWidget(new IconView(TvIcons::tvOff, 40, 22, warningColor, true, m_content));
        column->addWidget(textView(QStringLiteral("tv_push.unreachable"), TextStyle{15, 600, 1.35, QColor()},
                                   warningColor, m_content));
        m_line = textView(QStringLiteral("tv_push.unreachable_hint"), TextStyle{12, 400, 1.35, QColor()},
                          secondaryText(), m_content);
        column->addWidget(m_line);
        row->addLayout(column, 1);
        m_pulsing = false;
        row->addWidget(new StillDot(warningColor, m_content));
    }
    layout()->addWidget(m_content);
    // The card itself also changes, since paintEvent picks the border colour by reachable().
    // Replacing the row alone would not ask for that repaint.
    update();
}

void TvStatusHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // Without a controller the card is drawn with the ordinary border, not the warning one.
    const bool reachable = !m_controller || m_controller->reachable();
    painter.setPen(QPen(reachable ? palette.brandTint : withOpacity(warningColor(palette), 0.5), 0.8));
    painter.setBrush(palette.surface);
    // 0.4 is half the 0.8 pen, which keeps the stroke inside the widget as in paintTileBox.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4), 16, 16);
}

// --- Tiles ----------------------------------------------------------------------

TvCountryTile::TvCountryTile(TvCountryEntry entry, bool highlighted, std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent), m_entry(std::move(entry)), m_highlighted(highlighted) {
    setOnTap(std::move(onTap));
    // The tile paints its texts itself and has no label child, so assistive tools learn the name
    // only from here.
    setAccessibleName(m_entry.name);
}

QPainterPath TvCountryTile::tapShape() const {
    return roundedPath(rect());
}

void TvCountryTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    paintTileBox(painter, this, m_highlighted);
    // The right inset of 22 px is the strip where the chevron is drawn, so the texts cannot run
    // under it.
    const QRectF inner = QRectF(rect()).adjusted(10, 6, -22, -6);
    PlainTextLayout flag(m_entry.flag, TextStyle{22, 400, 1.2, palette.textPrimary});
    const QSizeF flagSize = flag.layout(30);
    // The flag is laid out 30 px wide and the texts start 1 px after it, at x = 41 in the tile (10
    // + 31).
    const qreal textLeft = inner.left() + 31;
    // The floor keeps the layout width positive in a very narrow tile. The width left is the
    // tile's minus 63, so the floor applies below 73 px.
    const qreal textWidth = std::max<qreal>(10, inner.right() - textLeft);
    PlainTextLayout count(
        appText(QStringLiteral("tv_push.node_count"), {{QStringLiteral("count"), QString::number(m_entry.count)}}),
        TextStyle{12, 400, 1.3, palette.textSecondary});
    count.setMaxLines(1);
    // The count is measured before the name, because the name may use only the height the count
    // leaves. With 50 px inside and a count line of 16, the name gets 50 - 2 - 16 = 32 px, and
    // layoutWithin decides on one or two lines.
    const QSizeF countSize = count.layout(textWidth);
    PlainTextLayout name(m_entry.name, TextStyle{13, 600, 1.3, palette.textPrimary});
    const QSizeF nameSize = layoutWithin(name, textWidth, inner.height() - 2 - countSize.height());
    const qreal textHeight = nameSize.height() + 2 + countSize.height();
    // Centres the two texts as one block. Texts too high for the tile start at its top inset,
    // since the offset is not allowed below zero.
    const qreal top = inner.top() + std::max<qreal>(0, (inner.height() - textHeight) / 2);
    flag.paint(painter, QPointF(inner.left(), inner.top() + (inner.height() - flagSize.height()) / 2));
    name.paint(painter, QPointF(textLeft, top));
    count.paint(painter, QPointF(textLeft, top + nameSize.height() + 2));
    AppIcons::paint(painter, QRectF(width() - 22, 0, 18, height()), TvIcons::chevronRight, 18,
                    m_highlighted ? palette.brand : palette.textSecondary);
    // The ink comes last so that it also covers the texts, and the clip stops it at the rounded
    // corners.
    painter.setClipPath(tapShape());
    paintInk(painter, palette.brand);
}

TvNodeTile::TvNodeTile(QString name, std::optional<int> latencyMs, bool current, bool pending,
                       std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent), m_name(std::move(name)), m_latency(latencyMs), m_current(current), m_pending(pending) {
    setOnTap(std::move(onTap));
    setAccessibleName(m_name);
    // Only a pending tile has the ring. paintEvent finds it by this object name, so the name has
    // to be the same in both places.
    if (m_pending) {
        auto* ring = new ProgressRing(18, 2, this);
        ring->followBrandColor();
        ring->setObjectName(QStringLiteral("pendingRing"));
    }
}

QPainterPath TvNodeTile::tapShape() const {
    return roundedPath(rect());
}

void TvNodeTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // A pending tile gets the strong border as well, so the tapped node stands out before the TV
    // reports it as current.
    paintTileBox(painter, this, m_current || m_pending);
    // 4 above and below: two lines of name and the latency fit a tile of the
    // grid's 2.4 ratio at the sheet's width.
    const QRectF inner = QRectF(rect()).adjusted(12, 4, -36, -4);
    // Without a latency both its line and the 2 px gap drop out of the sums below, so the name may
    // use the full height and is centred alone.
    std::optional<PlainTextLayout> latency;
    QSizeF latencySize;
    if (m_latency) {
        latency.emplace(formatLatency(*m_latency), TextStyle{12, 500, 1.3, latencyColor(m_latency, palette)});
        latencySize = latency->layout(inner.width());
    }
    PlainTextLayout name(m_name, TextStyle{13, 600, 1.3, palette.textPrimary});
    const QSizeF nameSize = layoutWithin(name, std::max<qreal>(10, inner.width()),
                                         inner.height() - (latency ? 2 + latencySize.height() : 0));
    const qreal textHeight = nameSize.height() + (latency ? 2 + latencySize.height() : 0);
    const qreal top = inner.top() + std::max<qreal>(0, (inner.height() - textHeight) / 2);
    name.paint(painter, QPointF(inner.left(), top));
    if (latency) latency->paint(painter, QPointF(inner.left(), top + nameSize.height() + 2));
    // The texts leave 36 px free on the right. This column of 22 px starts 32 px from the edge,
    // which leaves 4 px before it and 10 px after it.
    const QRectF end(width() - 32, 0, 22, height());
    if (auto* ring = findChild<ProgressRing*>(QStringLiteral("pendingRing"))) {
        // The ring is in no layout, so its place is worked out from the tile's size here. It is
        // centred in the same column where other tiles draw their icon.
        const QSize size = ring->sizeHint();
        ring->setGeometry(qRound(end.center().x() - size.width() / 2.0), qRound(end.center().y() - size.height() / 2.0),
                          size.width(), size.height());
    } else {
        AppIcons::paint(painter, end, m_current ? TvIcons::checkCircle : TvIcons::playArrow, 20,
                        m_current ? palette.success : palette.brand);
    }
    painter.setClipPath(tapShape());
    // The panel gives the current and the pending node an empty handler, so those tiles show no
    // ink.
    if (hasTapAction()) paintInk(painter, palette.brand);
}

// --- Grid -----------------------------------------------------------------------

TvTileGrid::TvTileGrid(qreal ratio, QWidget* parent) : QWidget(parent), m_ratio(ratio) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The height depends on the width through the number of columns, so the surrounding layout has
    // to ask heightForWidth.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// A width of 399 gives 2 columns, 400 gives 3 and 600 gives 4. heightForWidth and place both use
// this, and must go on doing so, or the height asked for would not match the rows laid out.
int TvTileGrid::columnsFor(int width) {
    if (width >= 600) return 4;
    if (width >= 400) return 3;
    return 2;
}

void TvTileGrid::setTiles(const QList<QWidget*>& tiles) {
    // The old tiles are deleted later and not at once, because the tap that led here may still be
    // running inside one of them: a tap on a region tile empties the grid it sits in. A tile
    // already in the grid must not be passed in again, as it would be deleted too.
    for (QWidget* tile : std::as_const(m_tiles)) tile->deleteLater();
    m_tiles = tiles;
    for (QWidget* tile : std::as_const(m_tiles)) {
        // The grid becomes the owner of the tile. setParent leaves a widget hidden, hence the
        // show() that follows.
        tile->setParent(this);
        tile->show();
    }
    place();
    updateGeometry();
}

int TvTileGrid::heightForWidth(int width) const {
    // Without this an empty grid would have 0 rows and so -1 gaps, which makes a negative height.
    if (m_tiles.isEmpty()) return 0;
    const int columns = columnsFor(width);
    const qreal cell = (width - kSpacing * (columns - 1)) / qreal(columns);
    // Rounds up to whole rows: 7 tiles in 3 columns give (7 + 2) / 3 = 3 rows, the last with one
    // tile.
    const int rows = (static_cast<int>(m_tiles.size()) + columns - 1) / columns;
    return qCeil(rows * cell / m_ratio + (rows - 1) * kSpacing);
}

QSize TvTileGrid::sizeHint() const {
    // A grid that has no width yet is measured as if it were 360 px wide, which means 2 columns.
    const int width = this->width() > 0 ? this->width() : 360;
    return QSize(width, heightForWidth(width));
}

void TvTileGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// Positions are computed in fractions and rounded only by toRect, so rounding errors do not add up
// along a row. In 3 columns the tile with index 4 lands in row 1, column 1, both counted from 0.
void TvTileGrid::place() {
    const int columns = columnsFor(width());
    const qreal cell = (width() - kSpacing * (columns - 1)) / qreal(columns);
    const qreal cellHeight = cell / m_ratio;
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int row = i / columns;
        const int column = i % columns;
        m_tiles[i]->setGeometry(
            QRectF(column * (cell + kSpacing), row * (cellHeight + kSpacing), cell, cellHeight).toRect());
    }
}

// --- Paired panel ---------------------------------------------------------------

QList<TvCountryEntry> tvCountryEntries(const TvPushController& controller) {
    // Makes one entry for each country of the app's node list that shares at least one node with
    // the TV, counting only the shared ones. A group of 5 nodes with 2 of them in tvNodes() gives
    // an entry with count 2; a group with none gives no entry. Without a node list the result is
    // empty.
    QSet<qint64> tvIds;
    for (const ServerNode& node : controller.tvNodes()) tvIds.insert(node.id);
    QList<TvCountryEntry> entries;
    auto* nodes = ServiceRegistry::instance().find<ServerListController>();
    if (!nodes) return entries;
    for (const auto& [code, group] : nodes->groupByCountry()) {
        int count = 0;
        for (const ServerNode& node : group)
            if (tvIds.contains(node.id)) ++count;
        if (count == 0 || group.isEmpty()) continue;
        // `code` stays the key of the group, since selectRegion keeps it and rebuildBody looks the
        // group up by it. The flag and the name shown come from the first node of the group.
        entries.append(TvCountryEntry{code, countryFlagEmoji(group.first()),
                                      countryDisplayName(nodeCountryCode(group.first())), count});
    }
    return entries;
}

TvPairedPanel::TvPairedPanel(TvPushController& controller, ActionColumn* actions, QWidget* parent)
    : QWidget(parent), m_controller(&controller), m_actions(actions), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Only a change of reachability rebuilds the panel with its header and button. The other
    // signals refill the heading and the grids, which leaves the button and a running fade alone;
    // the header listens to the status by itself.
    connect(&controller, &TvPushController::reachableChanged, this, &TvPairedPanel::rebuild);
    connect(&controller, &TvPushController::tvStatusChanged, this, &TvPairedPanel::rebuildBody);
    connect(&controller, &TvPushController::pendingNodeIdChanged, this, &TvPairedPanel::rebuildBody);
    connect(&controller, &TvPushController::tvPingsChanged, this, &TvPairedPanel::rebuildBody);
    if (auto* nodes = ServiceRegistry::instance().find<ServerListController>())
        connect(nodes, &ServerListController::nodesChanged, this, &TvPairedPanel::rebuildBody);
    rebuild();
}

void TvPairedPanel::rebuild() {
    if (!m_controller) return;
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->deleteLater();
    }
    // These point into the old content, and the unreachable case below does not set them all
    // again. rebuildBody reads a null m_stack as a panel without grids and returns.
    m_header = nullptr;
    m_heading = nullptr;
    m_back = nullptr;
    m_stack = nullptr;
    m_regions = nullptr;
    m_nodesGrid = nullptr;
    // The button may sit in the host's column, so removing the old content does not take it away.
    if (m_actions) m_actions->clear();
    m_disconnect = nullptr;
    m_repair = nullptr;
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(12);
    m_header = new TvStatusHeader(*m_controller, m_content);
    column->addWidget(m_header);
    QPointer<TvPushController> controller = m_controller;
    if (m_controller->reachable()) {
        auto* headingRow = new QHBoxLayout;
        headingRow->setSpacing(8);
        m_back = new BackControl([this] { selectRegion(std::nullopt); }, m_content);
        headingRow->addWidget(m_back);
        m_heading = new PlainTextView(m_content);
        m_heading->setStyle(TextStyle{15, 600, 1.35, QColor()});
        m_heading->setColorRole(primaryText());
        m_heading->setMaxLines(1);
        headingRow->addWidget(m_heading, 1);
        column->addLayout(headingRow);
        auto* stackHost = new QWidget(m_content);
        m_stack = new QStackedLayout(stackHost);
        m_regions = new TvTileGrid(2.2, stackHost);
        m_nodesGrid = new TvTileGrid(2.4, stackHost);
        m_fade = new AppAnimation(kFadeDuration, QEasingCurve(QEasingCurve::InOutQuad), m_content);
        // At 1 the shown page is fully faded in, so the first display does not animate.
        // selectRegion starts the fade again from 0.
        m_fade->setValue(1);
        // The order matters: rebuildBody switches to index 0 for the regions and to index 1 for
        // the nodes. Both pages share one animation.
        m_stack->addWidget(fadeSwitchTransition(m_regions, m_fade));
        m_stack->addWidget(fadeSwitchTransition(m_nodesGrid, m_fade));
        column->addWidget(stackHost);
        column->addStretch(1);
        m_disconnect = new SecondaryButton(
            appText(QStringLiteral("tv_push.disconnect_tv")), [this] { fireAndForget(disconnectTv()); }, m_content);
        m_disconnect->setLabelKey(QStringLiteral("tv_push.disconnect_tv"));
        m_disconnect->setFullWidth(true);
        placeAction(m_disconnect, column);
        m_layout->addWidget(m_content);
        rebuildBody();
        return;
    }
    column->addSpacing(12);
    column->addWidget(new IconView(TvIcons::tvOff, 64, 48, warningColor, false, m_content), 0, Qt::AlignHCenter);
    auto* desc = textView(QStringLiteral("tv_push.unreachable_desc"), TextStyle{14, 400, 1.5, QColor()},
                          secondaryText(), m_content);
    desc->setAlignment(Qt::AlignHCenter);
    column->addWidget(desc);
    column->addStretch(1);
    m_repair = new PrimaryButton(
        appText(QStringLiteral("tv_push.repair")),
        [controller] {
            // With false the request does not ask the TV to drop its VPN.
            if (controller) fireAndForget(controller->unpair(false));
        },
        m_content);
    m_repair->setLabelKey(QStringLiteral("tv_push.repair"));
    m_repair->setFullWidth(true);
    placeAction(m_repair, column);
    m_layout->addWidget(m_content);
}

void TvPairedPanel::placeAction(QWidget* button, QVBoxLayout* column) {
    if (m_actions)
        m_actions->addAction(button);
    else
        column->addWidget(button);
}

void TvPairedPanel::selectRegion(std::optional<QString> code) {
    if (m_selectedRegion == code) return;
    // True only when the page changes, from the region list to a region or back. Going from one
    // region straight to another refills the same page without a fade. It has to be computed
    // before the next line overwrites the old selection.
    const bool switching = m_selectedRegion.has_value() != code.has_value();
    m_selectedRegion = std::move(code);
    if (m_fade && switching) {
        m_fade->setValue(0);
        m_fade->animateTo(1);
    }
    rebuildBody();
}

// Fills the grid of the shown page and empties the other: the region tiles while no region is
// chosen, the node tiles of that region otherwise. It is called for each status, pending, ping or
// node list change, so it reads the controller and the node list afresh and keeps only the chosen
// region.
void TvPairedPanel::rebuildBody() {
    if (!m_controller || !m_stack) return;
    const QList<TvCountryEntry> entries = tvCountryEntries(*m_controller);
    const std::optional<WireJson>& status = m_controller->tvStatus();
    const std::optional<qint64> currentId = statusNodeId(status);
    const QList<ServerNode> tvNodes = m_controller->tvNodes();
    m_back->setVisible(m_selectedRegion.has_value());
    if (!m_selectedRegion) {
        m_heading->setTranslationKey(QStringLiteral("tv_push.select_region"));
        // Finds the country of the node the TV is using, to highlight its tile. node.country is
        // compared with the keys of groupByCountry, so both must be written the same way. If the
        // id is missing or not in tvNodes, no tile is highlighted.
        std::optional<QString> tvCountry;
        if (currentId)
            for (const ServerNode& node : tvNodes)
                if (node.id == *currentId) {
                    tvCountry = node.country;
                    break;
                }
        QList<QWidget*> tiles;
        for (const TvCountryEntry& entry : entries) {
            // Copied for the handler, because `entries` is gone by the time of the tap.
            const QString code = entry.code;
            tiles.append(
                new TvCountryTile(entry, tvCountry && *tvCountry == entry.code, [this, code] { selectRegion(code); }));
        }
        m_regions->setTiles(tiles);
        // A stacked layout sizes itself for its largest page, so tiles left in the hidden grid
        // could keep the panel too high.
        m_nodesGrid->setTiles({});
        m_stack->setCurrentIndex(0);
        return;
    }
    QString heading;
    auto* nodes = ServiceRegistry::instance().find<ServerListController>();
    QList<ServerNode> group;
    if (nodes)
        for (const auto& [code, members] : nodes->groupByCountry())
            if (code == *m_selectedRegion) group = members;
    // The chosen region can drop out of the node list while it is shown. The heading then falls
    // back to the bare code above an empty grid, and the back control still leads out.
    if (!group.isEmpty())
        heading = countryFlagEmoji(group.first()) + u' ' + countryDisplayName(nodeCountryCode(group.first()));
    else
        heading = *m_selectedRegion;
    m_heading->setText(heading);
    QSet<qint64> tvIds;
    for (const ServerNode& node : tvNodes) tvIds.insert(node.id);
    QList<QWidget*> tiles;
    QPointer<TvPushController> controller = m_controller;
    for (const ServerNode& node : std::as_const(group)) {
        // Nodes that only the app knows are left out. The remaining tiles keep the order of the
        // app's group.
        if (!tvIds.contains(node.id)) continue;
        const bool current = currentId && *currentId == node.id;
        const bool pending = m_controller->pendingNodeId() == node.id;
        const qint64 id = node.id;
        // Left empty for the current and the pending node, which gives the tile no tap action, so
        // the same node is not pushed twice.
        std::function<void()> tap;
        if (!current && !pending)
            tap = [controller, id] {
                if (controller) fireAndForget(controller->pushNode(id));
            };
        // A node without a ping is passed as nullopt, so its tile has no latency line instead of
        // showing a made-up value.
        const auto ping = m_controller->tvPings().find(node.id);
        tiles.append(new TvNodeTile(node.name,
                                    ping != m_controller->tvPings().end() ? std::optional<int>(*ping) : std::nullopt,
                                    current, pending, std::move(tap)));
    }
    m_nodesGrid->setTiles(tiles);
    m_regions->setTiles({});
    m_stack->setCurrentIndex(1);
}

QCoro::Task<> TvPairedPanel::disconnectTv() {
    // The panel can be deleted while this coroutine waits, so after a wait it uses only this
    // guarded copy and its own locals, never a member.
    QPointer<TvPushController> controller = m_controller;
    if (!controller) co_return;
    // The question concerns the VPN running on the TV, so it is asked only when that is connected.
    // In other states, a missing status among them, the TV is unpaired at once and its VPN is not
    // mentioned.
    if (stateOf(controller->tvStatus(), "stopped") != u"connected") {
        QCoro::Task<> unpairing = controller->unpair(false);
        co_await unpairing;
        co_return;
    }
    // Without an overlay host the question cannot be shown, and the pairing is then kept and not
    // ended unasked.
    if (!OverlayHost::current()) co_return;
    QCoro::Task<std::optional<TvUnpairChoice>> asking = showTvUnpairDialog();
    const std::optional<TvUnpairChoice> choice = co_await asking;
    // A dialog closed without a choice calls the whole action off. The controller is checked again
    // because it may have gone while the dialog was open.
    if (!choice || !controller) co_return;
    QCoro::Task<> unpairing = controller->unpair(*choice == TvUnpairChoice::disconnect);
    co_await unpairing;
}

TvPairedView::TvPairedView(TvPushController& controller, ActionColumn* actions, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_panel = new TvPairedPanel(controller, actions, this);
    layout->addWidget(m_panel);
}

namespace {
ModalFrame::Spacing unpairSpacing() {
    return {QMargins(24, 24, 24, 20), 12, 20};
}
}  // namespace

TvUnpairDialog::TvUnpairDialog(QWidget* parent) : ModalFrame(unpairSpacing(), CornerRadii::all(20), parent) {
    setObjectName(QStringLiteral("TvUnpairDialog"));
    setPreferredWidth(kMaxWidth);
    auto* title =
        textView(QStringLiteral("tv_push.unpair_title"), TextStyle{18, 700, 1.35, QColor()}, primaryText(), nullptr);
    title->setAlignment(Qt::AlignHCenter);
    auto* body =
        textView(QStringLiteral("tv_push.unpair_body"), TextStyle{14, 400, 1.5, QColor()}, secondaryText(), nullptr);
    body->setAlignment(Qt::AlignHCenter);
    auto* actions = new ActionColumn(nullptr, 12);
    // The choice leaves the dialog as an int inside the QVariant that closes the layer.
    // showTvUnpairDialog casts it back, so both ends have to use the same enum.
    m_keep = new PrimaryButton(
        appText(QStringLiteral("tv_push.unpair_keep_vpn")),
        [this] { ModalLayer::closeEnclosing(this, QVariant(static_cast<int>(TvUnpairChoice::keep))); }, actions);
    m_keep->setLabelKey(QStringLiteral("tv_push.unpair_keep_vpn"));
    m_keep->setFullWidth(true);
    actions->addAction(m_keep);
    m_disconnect = new SecondaryButton(
        appText(QStringLiteral("tv_push.unpair_and_disconnect")),
        [this] { ModalLayer::closeEnclosing(this, QVariant(static_cast<int>(TvUnpairChoice::disconnect))); }, actions);
    m_disconnect->setLabelKey(QStringLiteral("tv_push.unpair_and_disconnect"));
    m_disconnect->setFullWidth(true);
    actions->addAction(m_disconnect);
    // The title, the body and the buttons were made without a parent and are handed to the frame
    // here.
    setParts(title, body, true, actions);
}

QCoro::Task<std::optional<TvUnpairChoice>> showTvUnpairDialog() {
    OverlayHost* host = OverlayHost::current();
    if (!host) co_return std::nullopt;
    ModalLayer::Options options;
    options.kind = ModalLayer::Kind::dialog;
    // Lets a tap beside the dialog close it, so there is a way out that picks neither button. Such
    // a close carries no value and becomes nullopt below.
    options.barrierDismissible = true;
    // The width and the corner radius of the layer are the same as those the dialog sets on its
    // own frame, and should be changed together with them.
    options.maxWidth = TvUnpairDialog::kMaxWidth;
    options.panelRadii = CornerRadii::all(20);
    auto* layer = new ModalLayer(host, new TvUnpairDialog, options);
    QCoro::Task<std::optional<QVariant>> answer = awaitModal(layer->completion());
    const std::optional<QVariant> value = co_await answer;
    if (!value) co_return std::nullopt;
    // A value is present only after one of the two buttons, which pack a TvUnpairChoice, so the
    // cast gets back one of its members.
    co_return static_cast<TvUnpairChoice>(value->toInt());
}

#include "moc_tv_push_views.cpp"
