/*
 * Shows server availability as a page and as a small tappable card. The page's rebuild() picks one
 * of three bodies from the controller's status and data; both controller signals and a change of
 * language or palette lead to it. For content it throws the old column away and makes new cards,
 * which work out uptime texts and dot colours in their constructors and do the rest in their paint
 * handlers. In the painted widgets the child dots are placed by resizeEvent() while the text
 * beside them is drawn by paintEvent(), so the offsets in the two have to agree.
 */
#include "support/ui/server_status_page.h"

#include "account/device_labels.h"
#include "connection/ui/settings_page_scaffold.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/centered_max_width.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/list_loading_placeholder.h"
#include "core/ui/kit/load_error_view.h"
#include "core/ui/kit/status_dot.h"
#include "core/ui/kit/tabular_figures.h"
#include "core/ui/kit/tappable_widget.h"
#include "core/ui/kit/text_style.h"
#include "support/server_status_controller.h"
#include "support/ui/fund_log_icons.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
const TextStyle kStateStyle{16, 600, 1.35, {}};
const TextStyle kStatValueStyle{24, 700, 1.2, {}};
const TextStyle kStatusLabelStyle{12.5, 400, 1.3, {}};
const TextStyle kNameStyle{15, 600, 1.3, {}};
const TextStyle kUptimeStyle{14, 600, 1.3, {}};
constexpr int kCardPadding = 16;
// The height of a row's text part; the daily bars, if there are any, start at this y.
constexpr int kRowHeight = 58;

// The half-pixel inset puts the 1 px border on pixel centres, which keeps it sharp and inside the
// widget. The pen and brush stay set afterwards, so a caller sets its own before drawing more.
void paintCard(QPainter& painter, const QWidget* widget, const AppPalette& palette) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.brandTint, 1));
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

// A text line painted by its parent: a secondary-colour line, one row high.
class TextLine final : public QWidget {
public:
    TextLine(QString left, QString right, Qt::Alignment align)
        : m_left(std::move(left)), m_right(std::move(right)), m_align(align) {
        // Rounded up so that a fractional line height is not cut off; the text is centred
        // vertically, which splits the extra 8 px above and below it.
        setFixedHeight(static_cast<int>(std::ceil(kStatusLabelStyle.lineHeight())) + 8);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(kStatusLabelStyle.font());
        painter.setPen(AppPalette::of(this).textSecondary);
        drawCachedText(painter, rect().adjusted(4, 0, -4, 0), m_align | Qt::AlignVCenter, m_left);
        if (!m_right.isEmpty())
            drawCachedText(painter, rect().adjusted(4, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, m_right);
    }

private:
    QString m_left;
    QString m_right;
    Qt::Alignment m_align;
};
}  // namespace

// Takes a share, where 1 is full uptime. From 99.995 on, two decimals would round to 100.00, so
// those values become a plain "100%": 0.99996 gives "100%", 0.9995 gives "99.95%".
QString formatUptimePercent(double uptime) {
    const double percent = uptime * 100;
    if (percent >= 99.995) return QStringLiteral("100%");
    return QString::number(percent, 'f', 2) + QStringLiteral("%");
}

// A text equal to its key counts as a missing translation, and the bare code is shown instead. The
// code goes into the key with its case unchanged.
QString countryName(const QString& code) {
    if (code.isEmpty()) return {};
    const QString key = QStringLiteral("country.") + code;
    const QString text = appText(key);
    return text == key ? code : text;
}

// Sizes the bars first with 1 px gaps in mind, then spreads what is left over the gaps, and
// centres the row. 30 bars in 600 px: (600 - 29) / 30 = 19.03 is held to 10, the gap (600 - 300) /
// 29 = 10.3 is held to 6, the row is 474 wide and left is 63. In 50 px both fall to the minimum of
// 1, the row needs 59, and left becomes -4.5, so it runs over evenly on both sides.
DailyAvailabilityBars::Geometry DailyAvailabilityBars::geometryFor(int count, qreal width) {
    Geometry geometry;
    if (count <= 0) return geometry;
    geometry.barWidth = std::clamp((width - (count - 1)) / count, 1.0, 10.0);
    // A single bar has no gap, and the test also keeps the divisor count - 1 from being zero.
    geometry.gap = count >= 2 ? std::clamp((width - geometry.barWidth * count) / (count - 1), 1.0, 6.0) : 0.0;
    const qreal row = geometry.barWidth * count + geometry.gap * (count - 1);
    geometry.left = (width - row) / 2;
    return geometry;
}

DailyAvailabilityBars::DailyAvailabilityBars(QList<double> series, QWidget* parent)
    : QWidget(parent), m_series(std::move(series)) {
    setFixedHeight(kHeight);
}

void DailyAvailabilityBars::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const AppPalette palette = AppPalette::of(this);
    const Geometry geometry = geometryFor(static_cast<int>(m_series.size()), width());
    qreal x = geometry.left;
    for (const double value : m_series) {
        // Both limits belong to the better colour: 0.999 is still success and 0.98 still amber,
        // while 0.979 is error.
        painter.setBrush(value >= 0.999 ? palette.success : value >= 0.98 ? palette.amber : palette.error);
        painter.drawRoundedRect(QRectF(x, 0, geometry.barWidth, kHeight), 2, 2);
        x += geometry.barWidth + geometry.gap;
    }
}

// A country without a known online state is treated as online, both in the dot's colour and in the
// state text.
ServerStatusRegionRow::ServerStatusRegionRow(const ServerStatus& status, const ServerStatusCountry& country,
                                             QWidget* parent)
    : QWidget(parent), m_country(country), m_online(country.online.value_or(true)) {
    // Its height is its own: a short window scrolls the page instead.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const AppPalette palette = AppPalette::of(this);
    m_flag = new ServerStatusFlag(country.country.toLower(), this);
    m_dot = new StatusDot(m_online ? palette.success : palette.error, 6, false, this);
    // An empty series leaves the uptime text empty and makes no bars; sizeHint(), resizeEvent()
    // and paintEvent() test for that and give the space back.
    const QList<double> series = countrySeries(status, country);
    if (!series.isEmpty()) {
        m_uptime = formatUptimePercent(countryUptime(status, country));
        m_bars = new DailyAvailabilityBars(series, this);
    }
}

QString ServerStatusRegionRow::stateText() const {
    QString text = appText(m_online ? QStringLiteral("serverStatus.state.operational")
                                    : QStringLiteral("serverStatus.state.maintenance"));
    return text;
}

// With the fixed vertical policy this is the height the row gets in its layout: 58, or with bars
// their height and 10 px of room below them on top of that.
QSize ServerStatusRegionRow::sizeHint() const {
    return QSize(360, kRowHeight + (m_bars ? DailyAvailabilityBars::kHeight + 10 : 0));
}

void ServerStatusRegionRow::resizeEvent(QResizeEvent*) {
    m_flag->move(kCardPadding, (kRowHeight - m_flag->height()) / 2);
    const int textLeft = kCardPadding + m_flag->width() + 12;
    // Half of what the widget has beyond 6 px is taken off on each axis, so its middle stays at
    // textLeft + 3 and y = 36 whatever its size. A 12 px widget, for example, goes to y = 34 - 3 -
    // 1 = 30.
    m_dot->move(textLeft - (m_dot->width() - 6) / 2, 34 - (m_dot->height() - 6) / 2 - 1);
    if (m_bars)
        m_bars->setGeometry(kCardPadding, kRowHeight, width() - 2 * kCardPadding, DailyAvailabilityBars::kHeight);
}

void ServerStatusRegionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppPalette palette = AppPalette::of(this);
    const qreal textLeft = kCardPadding + m_flag->width() + 12;
    const qreal right = width() - kCardPadding;
    const QFontMetricsF uptimeMetrics(kUptimeStyle.font());
    // The uptime claims its width and a 12 px gap first; the name and the node count are elided to
    // what remains. Without an uptime nothing is set aside.
    const qreal uptimeWidth = m_uptime.isEmpty() ? 0 : tabularTextWidth(uptimeMetrics, m_uptime) + 12;
    // Held at 0, since in a very narrow row the flag and the uptime alone can take more than the
    // width.
    const qreal textWidth = std::max<qreal>(0, right - uptimeWidth - textLeft);
    const QFontMetricsF nameMetrics(kNameStyle.font());
    painter.setFont(kNameStyle.font());
    painter.setPen(palette.textPrimary);
    drawCachedText(painter, QPointF(textLeft, 24 - nameMetrics.descent()),
                   nameMetrics.elidedText(countryName(m_country.country), Qt::ElideRight, textWidth));
    const QFontMetricsF labelMetrics(kStatusLabelStyle.font());
    painter.setFont(kStatusLabelStyle.font());
    // Leaves room for the 6 px dot and a 4 px gap after it.
    const qreal stateLeft = textLeft + 10;
    // Centres the label on y = 36, the middle of the dot placed in resizeEvent(): half of ascent
    // minus descent is how far a baseline lies below the middle of its text. Move the two
    // together.
    const qreal baseline = 34 + 3 + (labelMetrics.ascent() - labelMetrics.descent()) / 2 - 1;
    const QString state = stateText();
    painter.setPen(m_online ? palette.success : palette.error);
    drawCachedText(painter, QPointF(stateLeft, baseline), state);
    if (m_country.nodes > 0) {
        const QString nodes =
            QStringLiteral(" · ") + appText(QStringLiteral("serverStatus.country.nodes"),
                                            {{QStringLiteral("count"), QString::number(m_country.nodes)}});
        painter.setPen(palette.textSecondary);
        // The node count follows straight after the state in another colour, so its start depends
        // on the state's measured width in the current language.
        const qreal nodesLeft = stateLeft + labelMetrics.horizontalAdvance(state);
        drawCachedText(
            painter, QPointF(nodesLeft, baseline),
            labelMetrics.elidedText(nodes, Qt::ElideRight, std::max<qreal>(0, textLeft + textWidth - nodesLeft)));
    }
    if (!m_uptime.isEmpty()) {
        painter.setFont(kUptimeStyle.font());
        painter.setPen(palette.textPrimary);
        // uptimeWidth includes the 12 px gap, so adding 12 back makes the figures end exactly at
        // the right padding.
        drawTabularText(painter,
                        QPointF(right - uptimeWidth + 12,
                                kRowHeight / 2.0 + (uptimeMetrics.ascent() - uptimeMetrics.descent()) / 2),
                        m_uptime);
    }
}

ServerStatusCountryList::ServerStatusCountryList(const ServerStatus& status, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 6);
    // This 1 px between rows is where paintEvent() draws the separators, so the spacing and the
    // line's height belong together.
    layout->setSpacing(1);
    for (const ServerStatusCountry& country : status.countries) {
        auto* row = new ServerStatusRegionRow(status, country);
        m_rows.append(row);
        layout->addWidget(row);
    }
}

void ServerStatusCountryList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppPalette palette = AppPalette::of(this);
    paintCard(painter, this, palette);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.brandTint);
    // Starts at the second row and draws in the pixel just above its top, so three rows get two
    // lines and a single row gets none. It relies on m_rows being in layout order.
    for (int i = 1; i < m_rows.size(); ++i) {
        const int y = m_rows[i]->geometry().top() - 1;
        painter.drawRect(QRectF(kCardPadding, y, width() - 2 * kCardPadding, 1));
    }
}

// The state, the figures and the dot's colour are worked out once here; the page's rebuild() makes
// a new card rather than updating this one.
ServerStatusSummaryCard::ServerStatusSummaryCard(const ServerStatus& status, QWidget* parent) : QWidget(parent) {
    // Its height is its own: a short window scrolls the page instead.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const AppPalette palette = AppPalette::of(this);
    const int degraded = degradedCount(status);
    m_state = degraded == 0 ? appText(QStringLiteral("serverStatus.summary.allOperational"))
                            : appText(QStringLiteral("serverStatus.summary.degraded"),
                                      {{QStringLiteral("count"), QString::number(degraded)}});
    m_dot = new StatusDot(degraded == 0 ? palette.success : palette.amber, 8, degraded == 0, this);
    const QString days = QString::number(status.windowDays);
    // The uptime needs a window start and the node figure a total above zero, while the country
    // count is added in either case. The card therefore has one to three cells, and paintEvent()
    // shares the width among them.
    if (status.windowStart > 0)
        m_stats.append({formatUptimePercent(overallUptime(status)),
                        appText(QStringLiteral("serverStatus.stat.uptime"), {{QStringLiteral("days"), days}})});
    m_stats.append({QString::number(status.countries.size()), appText(QStringLiteral("serverStatus.stat.countries"))});
    if (status.totalNodes > 0)
        m_stats.append({QString::number(status.totalNodes), appText(QStringLiteral("serverStatus.stat.nodes"))});
}

// Has to add up to what paintEvent() uses: padding, two state lines, a 14 px gap, the 58 px row of
// figures and padding. The second state line is kept free even when the text fits on one, so the
// height does not depend on the language or the width.
QSize ServerStatusSummaryCard::sizeHint() const {
    return QSize(360, kCardPadding + static_cast<int>(2 * kStateStyle.lineHeight()) + 14 + 58 + kCardPadding);
}

void ServerStatusSummaryCard::resizeEvent(QResizeEvent*) {
    // Centred on the first state line rather than on the two-line block, so the dot stays beside
    // the start of the text when it wraps. Horizontally the widget is centred on an 8 px spot that
    // begins at the padding.
    m_dot->move(kCardPadding - (m_dot->width() - 8) / 2,
                kCardPadding + static_cast<int>(kStateStyle.lineHeight() / 2) - m_dot->height() / 2);
}

void ServerStatusSummaryCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppPalette palette = AppPalette::of(this);
    paintCard(painter, this, palette);
    painter.setFont(kStateStyle.font());
    painter.setPen(palette.textPrimary);
    const qreal stateLeft = kCardPadding + 18;
    drawCachedText(painter,
                   QRectF(stateLeft, kCardPadding, width() - stateLeft - kCardPadding, 2 * kStateStyle.lineHeight()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_state);
    const qreal top = kCardPadding + 2 * kStateStyle.lineHeight() + 14;
    // At a width of 360 with three figures a cell is (360 - 32) / 3 = 109.3 px wide. The max keeps
    // the divisor from being zero.
    const qreal share = (width() - 2.0 * kCardPadding) / std::max<qsizetype>(1, m_stats.size());
    for (int i = 0; i < m_stats.size(); ++i) {
        const QRectF cell(kCardPadding + i * share, top, share, 58);
        // The divider belongs to the cell on its right, so the first cell has none.
        if (i > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette.brandTint);
            painter.drawRect(QRectF(cell.left(), cell.top() + 6, 1, cell.height() - 12));
        }
        // Large tabular figures, scaled down to fit the cell.
        QFont valueFont = kStatValueStyle.font();
        QFontMetricsF valueMetrics(valueFont);
        const qreal natural = tabularTextWidth(valueMetrics, m_stats[i].value);
        // Text width grows roughly in step with font size, so the size is scaled by the room over
        // the natural width: in a 100 px cell the room is 92, and a figure 115 px wide gets 92 /
        // 115 = 0.8 of its size. The metrics are made again because the old ones still describe
        // the unscaled font, and the ascent and width used below must match what is drawn.
        if (natural > cell.width() - 8 && natural > 0) {
            valueFont.setPointSizeF(valueFont.pointSizeF() * (cell.width() - 8) / natural);
            valueMetrics = QFontMetricsF(valueFont);
        }
        painter.setFont(valueFont);
        painter.setPen(palette.textPrimary);
        // Measured again rather than taken from natural, which no longer holds once the font has
        // been scaled.
        const qreal valueWidth = tabularTextWidth(valueMetrics, m_stats[i].value);
        drawTabularText(painter, QPointF(cell.center().x() - valueWidth / 2, cell.top() + 4 + valueMetrics.ascent()),
                        m_stats[i].value);
        painter.setFont(kStatusLabelStyle.font());
        painter.setPen(palette.textSecondary);
        const QFontMetricsF labelMetrics(kStatusLabelStyle.font());
        drawCachedText(painter, QRectF(cell.left() + 2, cell.bottom() - 20, cell.width() - 4, 18), Qt::AlignCenter,
                       labelMetrics.elidedText(m_stats[i].label, Qt::ElideRight, cell.width() - 4));
    }
}

ServerStatusNodesCard::ServerStatusNodesCard(int count, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_count(count) {
    setObjectName(QStringLiteral("ServerStatusNodesCard"));
    m_tap = new TappableWidget(this);
    m_tap->setOnTap(std::move(onTap));
    m_tap->setCursor(Qt::PointingHandCursor);
    const AppPalette palette = AppPalette::of(this);
    m_dot = new StatusDot(count == 0 ? palette.success : palette.amber, 6, count == 0, this);
}

// Used for measuring in resizeEvent() and for drawing in paintEvent(), so the pill's width and its
// text come from one source.
QString ServerStatusNodesCard::pillText() const {
    if (m_count == 0) return appText(QStringLiteral("serverStatus.state.operational"));
    return appText(QStringLiteral("serverStatus.summary.degraded"),
                   {{QStringLiteral("count"), QString::number(m_count)}});
}

QSize ServerStatusNodesCard::sizeHint() const {
    return QSize(360, 52);
}

void ServerStatusNodesCard::changeEvent(QEvent* event) {
    // The dot keeps the colour it was given, so a new palette has to be handed to it; paintEvent()
    // looks its own colours up on each run.
    if (event->type() == QEvent::PaletteChange)
        m_dot->setColor(m_count == 0 ? AppPalette::of(this).success : AppPalette::of(this).amber);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

void ServerStatusNodesCard::resizeEvent(QResizeEvent*) {
    // The tap area covers the whole card and is a sibling of the dot, so lower() here and raise()
    // below fix the stacking with the dot on top.
    m_tap->setGeometry(rect());
    m_tap->lower();
    const QFontMetricsF labelMetrics(kStatusLabelStyle.font());
    // The 30 is 20 px before the text, made of 10 padding, the 6 px dot and a 4 px gap, and 10
    // after it. paintEvent() repeats these sums, so change both together.
    const qreal pillWidth = labelMetrics.horizontalAdvance(pillText()) + 30;
    // Counted from the right edge: 14 margin, 20 chevron, 8 gap, then the pill. At a width of 360
    // a 100 px pill starts at 218 and the dot's middle lies at 231.
    const qreal pillLeft = width() - 14 - 20 - 8 - pillWidth;
    m_dot->move(static_cast<int>(pillLeft + 10 + 3 - m_dot->width() / 2.0), height() / 2 - m_dot->height() / 2);
    m_dot->raise();
}

void ServerStatusNodesCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppPalette palette = AppPalette::of(this);
    paintCard(painter, this, palette);
    AppIcons::paint(painter, QRectF(14, 0, 24, height()), FundLogIcons::heartMonitor, 22, palette.brand);
    const QFontMetricsF labelMetrics(kStatusLabelStyle.font());
    const QString pill = pillText();
    const qreal pillWidth = labelMetrics.horizontalAdvance(pill) + 30;
    const qreal chevronLeft = width() - 14 - 20;
    const QRectF pillRect(chevronLeft - 8 - pillWidth, (height() - 24) / 2.0, pillWidth, 24);
    const QColor tone = m_count == 0 ? palette.success : palette.amber;
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(tone, 0.12));
    painter.drawRoundedRect(pillRect, 12, 12);
    painter.setFont(kStatusLabelStyle.font());
    painter.setPen(tone);
    drawCachedText(painter, pillRect.adjusted(20, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, pill);
    const QFontMetricsF titleMetrics(kNameStyle.font());
    painter.setFont(kNameStyle.font());
    painter.setPen(palette.textPrimary);
    const qreal titleLeft = 14 + 24 + 10;
    // The title gets what lies between the icon and the pill, less 8 px: with the pill at 218 that
    // is 218 - 8 - 48 = 162 px. The pill keeps its full width and the title is elided, down to
    // nothing in a very narrow card.
    drawCachedText(painter, QRectF(titleLeft, 0, std::max<qreal>(0, pillRect.left() - 8 - titleLeft), height()),
                   Qt::AlignVCenter | Qt::AlignLeft,
                   titleMetrics.elidedText(appText(QStringLiteral("serverStatus.title")), Qt::ElideRight,
                                           std::max<qreal>(0, pillRect.left() - 8 - titleLeft)));
    AppIcons::paint(painter, QRectF(chevronLeft, 0, 20, height()), FundLogIcons::chevronRight, 20,
                    palette.textSecondary);
}

// Despite the method's name this makes the small ServerStatusNodesCard, not the page's
// ServerStatusSummaryCard. The parent owns the result; without one that falls to the caller.
QWidget* ServerStatusNodesCardFactory::createServerStatusSummaryCard(int count, std::function<void()> onTap,
                                                                     QWidget* parent) {
    return new ServerStatusNodesCard(count, std::move(onTap), parent);
}

ServerStatusPage::ServerStatusPage(ServerStatusController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("ServerStatusPage"));
    auto* scroll = new AppScrollArea;
    scroll->setWidgetResizable(true);
    m_content = new QWidget;
    m_column = new QVBoxLayout;
    m_column->setContentsMargins(0, 12, 0, 24);
    m_column->setSpacing(12);
    auto* column = new QWidget;
    column->setLayout(m_column);
    auto* outer = new QVBoxLayout(m_content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new CenteredMaxWidth(column, kMaxWidth));
    // Takes up the spare height, so that short content stays at the top of the scroll area.
    outer->addStretch(1);
    scroll->setWidget(m_content);
    // The refresh and retry callbacks hold the controller and not the page, so a refresh still
    // running when the page goes does not reach into it. The controller is not owned here and must
    // outlive the page.
    ServerStatusController* status = &m_controller;
    m_refresh = new CooldownRefreshView(scroll, [status] { return status->refresh(); });
    m_placeholder = new ListLoadingPlaceholder;
    auto* body = new QWidget;
    // Only two of the bodies are in the stack from the start; rebuild() adds the error body when a
    // load first fails.
    m_stack = new QStackedLayout(body);
    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_refresh);
    m_scaffold = new SettingsPageScaffold(body, this);
    m_scaffold->setContentColumn(kMaxWidth);
    m_scaffold->setTitleKey(QStringLiteral("serverStatus.title"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);
    connect(&m_controller, &LoadableController::statusChanged, this, [this] { rebuild(); });
    connect(&m_controller, &ServerStatusController::dataChanged, this, [this] { rebuild(); });
    // The controller may already hold data or be loading, and the signals report only what changes
    // from now on.
    rebuild();
}

// m_error can still point to the view of an earlier failure after another body has taken over, so
// the body is checked first.
LoadErrorView* ServerStatusPage::errorView() const {
    return m_body == Body::error ? m_error.data() : nullptr;
}

// Queued, so that the change has been delivered to the page and its children before rebuild()
// replaces them. With the page as context, a call still waiting is dropped if the page is
// destroyed.
void ServerStatusPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    QWidget::changeEvent(event);
}

// Placeholder and error appear only while no countries are held; the remaining cases end in the
// content. A failed refresh over held countries therefore keeps them on screen, and a finished
// load without countries shows the summary alone, with the update time if there is one.
void ServerStatusPage::rebuild() {
    const ServerStatus& data = m_controller.data();
    const bool none = data.countries.isEmpty();
    const PageState status = m_controller.status();
    if (status == PageState::loading && none) {
        m_body = Body::placeholder;
        m_stack->setCurrentWidget(m_placeholder);
        return;
    }
    if (status == PageState::error && none) {
        // Further signals during the same failure keep the view that is showing. Once a retry has
        // brought up the placeholder, m_body differs and the next failure builds a view with its
        // own message.
        if (m_body == Body::error && m_error) return;
        // Other bodies leave the old holder in the stack, so it is taken out before a new one
        // joins. deleteLater() is used because the retry tap of that very view may still be on the
        // call stack.
        if (m_errorHolder) {
            m_stack->removeWidget(m_errorHolder);
            m_errorHolder->deleteLater();
        }
        ServerStatusController* controller = &m_controller;
        m_error =
            new LoadErrorView(m_controller.errorMessage(), [controller] { fireAndForget(controller->refresh()); });
        m_errorHolder = new QWidget;
        auto* holder = new QVBoxLayout(m_errorHolder);
        holder->setContentsMargins(16, 48, 16, 16);
        holder->addWidget(m_error);
        holder->addStretch(1);
        m_stack->addWidget(m_errorHolder);
        m_stack->setCurrentWidget(m_errorHolder);
        m_body = Body::error;
        return;
    }
    // While a refresh runs over shown data, the data stays.
    if (m_body == Body::content && status == PageState::loading) return;
    m_body = Body::content;
    // takeAt() hands over the layout item but not the widget in it, so both are released here;
    // taking index 0 until it returns null empties the column.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    m_summary = new ServerStatusSummaryCard(data);
    m_column->addWidget(m_summary);
    // Reset first, so that without countries it does not keep pointing to the list just given up
    // for deletion.
    m_countries = nullptr;
    if (!none) {
        // Without a window start the text stays empty, and TextLine then draws only its left part.
        const QString window = data.windowStart > 0
                                   ? appText(QStringLiteral("serverStatus.country.windowStart"),
                                             {{QStringLiteral("days"), QString::number(data.windowDays)}})
                                   : QString();
        m_column->addWidget(
            new TextLine(appText(QStringLiteral("serverStatus.section.regions")), window, Qt::AlignLeft));
        m_countries = new ServerStatusCountryList(data);
        m_column->addWidget(m_countries);
    }
    m_updated.clear();
    // The relative time is turned into text here, so it moves on only when the column is built
    // again.
    if (data.updatedAt > 0) {
        m_updated = appText(QStringLiteral("serverStatus.updatedAt"),
                            {{QStringLiteral("time"), formatRelativeTime(data.updatedAt)}});
        m_column->addWidget(new TextLine(m_updated, {}, Qt::AlignHCenter));
    }
    m_stack->setCurrentWidget(m_refresh);
}

// Returns null when no controller is registered, which the caller has to handle. The page is made
// without a parent, so the caller also takes charge of its lifetime.
QWidget* createServerStatusPage() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (!registry.isRegistered<ServerStatusController>()) return nullptr;
    return new ServerStatusPage(registry.get<ServerStatusController>());
}

#include "moc_server_status_page.cpp"
